// SPDX-License-Identifier: BSD-3-Clause
//
// Bit-for-bit comparison of doubles, for the tests and the fuzzers.
#ifndef PARCELON_TESTS_SAME_BITS_H
#define PARCELON_TESTS_SAME_BITS_H

#include <cmath>
#include <cstring>
#include <vector>

namespace test_bits {

// The same bits: a NaN equals only its own bits, 0.0 differs from -0.0.
inline bool sameBits(const double a, const double b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// The same bits, except that any two NaNs agree: where two NaNs meet in a
// sum or a product, the one that comes out depends on the operand order
// the compiler picks for the instruction, which C++ leaves open.
inline bool sameBitsAnyNaN(const double a, const double b) {
  return (std::isnan(a) && std::isnan(b)) || sameBits(a, b);
}

inline bool sameBitsAnyNaN(const std::vector<double>& a,
                           const std::vector<double>& b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!sameBitsAnyNaN(a[i], b[i])) {
      return false;
    }
  }
  return true;
}

}  // namespace test_bits

#endif  // PARCELON_TESTS_SAME_BITS_H
