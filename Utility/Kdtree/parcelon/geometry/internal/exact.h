// SPDX-License-Identifier: BSD-3-Clause
//
// Exact arithmetic: what keeps every cut of this library the same bits
// under any compiler, CPU and contraction setting (-ffp-contract).
//
// - product(a, b) rounds a product on its own, so that no build fuses it
//   with the sum it feeds into a multiply-add;
// - KDTREESPACE_EXACT_BEGIN / KDTREESPACE_EXACT_END bracket the code of
//   every header that does arithmetic, turning contraction off for it under
//   clang, whatever the includer's setting;
// - sameBits(a, b) compares doubles by their bits, NaN payloads included.
//
// Never build with -ffast-math: reassociation would move cuts by an ulp.
#ifndef PARCELON_GEOMETRY_INTERNAL_EXACT_H
#define PARCELON_GEOMETRY_INTERNAL_EXACT_H

#include <algorithm>
#include <type_traits>

// Contraction off for a header's code, back to the includer's setting at its
// end. Clang marks each expression, so this holds wherever the code is
// inlined, except under -ffp-contract=fast, which disregards the pragma.
// GCC's only means, #pragma GCC optimize, stops every header function from
// being inlined into code built with other options (measured: the
// point-median build 15 % slower), so GCC relies on product() alone.
#if defined(__clang__)
#define KDTREESPACE_EXACT_BEGIN \
  _Pragma("float_control(push)") _Pragma("clang fp contract(off)")
#define KDTREESPACE_EXACT_END _Pragma("float_control(pop)")
#else
#define KDTREESPACE_EXACT_BEGIN
#define KDTREESPACE_EXACT_END
#endif

// An inline-asm constraint that keeps a float or a double in a
// floating-point register, where there is one.
#if defined(__GNUC__) && defined(__x86_64__)
#define KDTREESPACE_FP_REGISTER "+x"
#elif defined(__GNUC__) && defined(__aarch64__)
#define KDTREESPACE_FP_REGISTER "+w"
#endif

namespace KDTreeSpace {

// The product a * b rounded on its own: never fused with an addition or a
// subtraction that uses it. Every product that feeds a sum goes through it,
// so that the cuts do not depend on the compiler's contraction setting.
// Pragmas cannot promise that (see above), so the rounded product passes
// through an empty asm that the compiler must take as changing it: nothing
// fuses across it, in any function it is inlined into, and it emits no
// instruction. Without such a register (long double, other targets or
// compilers) a volatile round trip through memory does the same.
template <typename T>
inline T product(const T a, const T b) {
  T p = a * b;
  if constexpr (!std::is_floating_point<T>::value) {
    return p;
#if defined(KDTREESPACE_FP_REGISTER)
  } else if constexpr (std::is_same<T, float>::value ||
                       std::is_same<T, double>::value) {
    __asm__("" : KDTREESPACE_FP_REGISTER(p));
    return p;
#endif
  } else {
    volatile T rounded = p;
    return rounded;
  }
}

// True when a and b have the same bits (a NaN equals only its own bits,
// 0.0 differs from -0.0).
template <typename T>
bool sameBits(const T a, const T b) {
  const auto* pa = reinterpret_cast<const unsigned char*>(&a);
  const auto* pb = reinterpret_cast<const unsigned char*>(&b);
  return std::equal(pa, pa + sizeof(T), pb);
}

}  // namespace KDTreeSpace

#undef KDTREESPACE_FP_REGISTER

#endif  // PARCELON_GEOMETRY_INTERNAL_EXACT_H
