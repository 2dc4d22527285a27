// SPDX-License-Identifier: BSD-3-Clause
//
// 64-bit digests by which processes compare lists that must be the same on
// each, instead of sending the lists: a reduction then carries a word a
// list whatever its length (internal/agreed_arguments.h, and the
// migration's partToRank in parcelon/balance/distributed.h).
//
// Each step is a bijection of the state (splitmix64's finalizer), so lists
// of one size that first differ at an entry differ there, and two
// different lists end with the same digest with a chance of about 2^-64:
// about the chance that processes which pass different lists go unnoticed
// (for lists not made to collide).
//
// Header-only and host-free.
#ifndef PARCELON_BALANCE_INTERNAL_DIGEST_H
#define PARCELON_BALANCE_INTERNAL_DIGEST_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace KDTreeSpace {
namespace detail {

// A list's digest, word by word.
class Digest {
 public:
  explicit Digest(const std::size_t size) : m_state(mix(size + kGolden)) {}

  void add(const std::uint64_t word) { m_state = mix(m_state + word + kGolden); }

  std::uint64_t value() const { return m_state; }

 private:
  static constexpr std::uint64_t kGolden = 0x9e3779b97f4a7c15ULL;

  static std::uint64_t mix(std::uint64_t z) {
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }

  std::uint64_t m_state;
};

// The digest of count doubles by their bits (null for none).
inline std::uint64_t digestOf(const double* values, const std::size_t count) {
  Digest digest(count);
  for (std::size_t i = 0; i < count; ++i) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &values[i], sizeof bits);
    digest.add(bits);
  }
  return digest.value();
}

// The digest of a list of ranks.
inline std::uint64_t digestOf(const std::vector<int>& ranks) {
  Digest digest(ranks.size());
  for (const int r : ranks) {
    digest.add(static_cast<std::uint32_t>(r));
  }
  return digest.value();
}

}  // namespace detail
}  // namespace KDTreeSpace

#endif  // PARCELON_BALANCE_INTERNAL_DIGEST_H
