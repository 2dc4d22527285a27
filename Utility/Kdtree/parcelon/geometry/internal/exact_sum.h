// SPDX-License-Identifier: BSD-3-Clause
//
// ExactSum: the exact sum of doubles, rounded once when it is read. Its
// value depends only on the multiset of its terms: not on their order, on
// how they were shared among threads, or on how partial sums were merged.
//
// The sum is held as a fixed-point number over the whole range of doubles:
// chunks of 32 bits, chunk i worth 2^(32 i - 1074), each kept in a signed
// 64-bit word whose upper half is headroom for carries. A term adds its 53
// mantissa bits, read from its IEEE 754 bits, into three chunks; carries
// are propagated only every 2^30 terms and before the sum is read, merged
// or sent. Normalized chunks are
// below 2^32, so the chunk arrays of up to 2^31 sums may be added word by
// word (an MPI_SUM over 64-bit integers) without overflow.
//
// Header-only and host-free.
#ifndef PARCELON_GEOMETRY_INTERNAL_EXACT_SUM_H
#define PARCELON_GEOMETRY_INTERNAL_EXACT_SUM_H

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

namespace KDTreeSpace {

class ExactSum {
 public:
  // Chunks: 2046 exponent positions plus 84 bits of a shifted mantissa, and
  // one chunk above for the carries of a sum beyond the largest double.
  static constexpr std::size_t kChunks = 68;
  using Chunks = std::array<std::int64_t, kChunks>;

  // A finite term's magnitude in chunks: |x| = (parts[0] + parts[1] * 2^32
  // + parts[2] * 2^64) * 2^(32 chunk - 1074), each part below 2^32.
  struct Term {
    std::size_t chunk;
    std::int64_t parts[3];
    bool negative;
  };

  // A finite x's magnitude as |x| = mantissa * 2^(position - 1074): the
  // implicit bit for a normal x, none for a subnormal one (whose position
  // is 0, like the smallest normal's).
  struct Bits {
    std::uint64_t mantissa;
    unsigned position;
  };

  static Bits bitsOf(const double x) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &x, sizeof bits);
    const auto biased = static_cast<unsigned>((bits >> 52) & 0x7ff);
    std::uint64_t mantissa = bits & kMantissaMask;
    if (biased != 0) {
      mantissa |= kImplicitBit;
    }
    return {mantissa, biased != 0 ? biased - 1 : 0};
  }

  // Returns the chunks of a finite x. Zero has no parts, whatever its sign.
  static Term termOf(const double x) {
    const Bits b = bitsOf(x);
    // The mantissa shifted by s < 32, in two words: the low 64 bits, and
    // those above (two shifts, so that s = 0 shifts by 64 nowhere).
    const unsigned s = b.position % 32;
    const std::uint64_t low = b.mantissa << s;
    const std::uint64_t high = (b.mantissa >> 1) >> (63 - s);
    return {b.position / 32,
            {static_cast<std::int64_t>(low & kChunkMask),
             static_cast<std::int64_t>(low >> 32),
             static_cast<std::int64_t>(high)},
            std::signbit(x)};
  }

  // Adds x. A NaN, or infinities of both signs, make the sum NaN; an
  // infinity makes it that infinity.
  void add(const double x) {
    if (!std::isfinite(x)) {
      addNonFinite(x);
      return;
    }
    const Term term = termOf(x);
    m_first = std::min(m_first, term.chunk);
    m_last = std::max(m_last, term.chunk + 2);
    for (std::size_t k = 0; k < 3; ++k) {
      m_chunks[term.chunk + k] +=
          term.negative ? -term.parts[k] : term.parts[k];
    }
    if (++m_pending == kTermsPerCarry) {
      normalize();
    }
  }

  // Adds every term of other.
  void add(const ExactSum& other) {
    ExactSum normalized = other;
    normalized.normalize();
    normalize();
    widen(normalized);
    for (std::size_t i = m_first; i <= m_last && i < kChunks; ++i) {
      m_chunks[i] += normalized.m_chunks[i];
    }
    m_pending = 1;  // the chunks may now exceed 2^32: carry before long
    m_positiveInfinity = m_positiveInfinity || other.m_positiveInfinity;
    m_negativeInfinity = m_negativeInfinity || other.m_negativeInfinity;
    m_nan = m_nan || other.m_nan;
  }

  // Subtracts every term of other: adds its terms' negations (so an
  // infinity of other counts with the opposite sign).
  void subtract(const ExactSum& other) {
    ExactSum normalized = other;
    normalized.normalize();
    normalize();
    widen(normalized);
    for (std::size_t i = m_first; i <= m_last && i < kChunks; ++i) {
      m_chunks[i] -= normalized.m_chunks[i];
    }
    m_pending = 1;
    m_positiveInfinity = m_positiveInfinity || other.m_negativeInfinity;
    m_negativeInfinity = m_negativeInfinity || other.m_positiveInfinity;
    m_nan = m_nan || other.m_nan;
  }

  // Returns the sum rounded to the nearest double, ties to even; beyond the
  // largest double, an infinity.
  double value() const {
    if (m_nan || (m_positiveInfinity && m_negativeInfinity)) {
      return std::numeric_limits<double>::quiet_NaN();
    }
    if (m_positiveInfinity || m_negativeInfinity) {
      return m_positiveInfinity ? std::numeric_limits<double>::infinity()
                                : -std::numeric_limits<double>::infinity();
    }
    ExactSum magnitude = *this;
    magnitude.normalize();
    const bool negative = magnitude.m_chunks[kChunks - 1] < 0;
    if (negative) {
      magnitude.negate();
    }
    const double rounded = magnitude.roundMagnitude();
    return negative ? -rounded : rounded;
  }

  // The chunks with every carry propagated: all but the last in [0, 2^32).
  Chunks normalizedChunks() const {
    ExactSum copy = *this;
    copy.normalize();
    return copy.m_chunks;
  }

  // A sum of finite terms from normalized chunks, such as the word-by-word
  // sum of several sums' normalizedChunks().
  static ExactSum fromChunks(const Chunks& chunks) {
    ExactSum sum;
    sum.m_chunks = chunks;
    for (std::size_t i = 0; i < kChunks; ++i) {
      if (chunks[i] != 0) {
        sum.m_first = std::min(sum.m_first, i);
        sum.m_last = i;
      }
    }
    sum.m_pending = 1;
    return sum;
  }

 private:
  static constexpr std::uint64_t kChunkMask = 0xffffffffu;
  static constexpr std::uint64_t kImplicitBit = std::uint64_t{1} << 52;
  static constexpr std::uint64_t kMantissaMask = kImplicitBit - 1;
  // A chunk grows by less than 2^32 a term: 2^30 terms stay far from 2^63.
  static constexpr std::uint32_t kTermsPerCarry = std::uint32_t{1} << 30;

  void addNonFinite(const double x) {
    if (std::isnan(x)) {
      m_nan = true;
    } else if (x > 0) {
      m_positiveInfinity = true;
    } else {
      m_negativeInfinity = true;
    }
  }

  // Moves every chunk's bits above 32 into the next chunk (an arithmetic
  // shift, so negative chunks borrow); the value is unchanged.
  // Only the chunks from m_first on can change: below it all are 0, and
  // above m_last a carry stops once it is 0 (a negative sum borrows up to
  // the top chunk).
  void normalize() {
    if (m_pending == 0) {
      return;
    }
    for (std::size_t i = m_first; i + 1 < kChunks; ++i) {
      const std::int64_t carry = m_chunks[i] >> 32;  // floor division
      m_chunks[i] -= carry * (std::int64_t{1} << 32);
      m_chunks[i + 1] += carry;
      if (carry != 0) {
        m_last = std::max(m_last, i + 1);
      } else if (i >= m_last) {
        break;
      }
    }
    m_pending = 0;
  }

  // Makes the chunk range cover other's too.
  void widen(const ExactSum& other) {
    m_first = std::min(m_first, other.m_first);
    m_last = std::max(m_last, other.m_last);
  }

  // Two's complement negation of normalized chunks, leaving them normalized.
  void negate() {
    std::int64_t borrow = 0;
    for (std::size_t i = 0; i + 1 < kChunks; ++i) {
      std::int64_t v = -m_chunks[i] - borrow;
      borrow = 0;
      if (v < 0) {
        v += std::int64_t{1} << 32;
        borrow = 1;
      }
      m_chunks[i] = v;
    }
    m_chunks[kChunks - 1] = -m_chunks[kChunks - 1] - borrow;
    m_first = 0;
    m_last = kChunks - 1;
  }

  // The nearest double to the non-negative normalized sum, ties to even.
  double roundMagnitude() const {
    std::size_t top = std::min(m_last + 1, kChunks);
    while (top > 0 && m_chunks[top - 1] == 0) {
      --top;
    }
    if (top == 0) {
      return 0.0;
    }
    // Chunk 66 starts at 2^1038: far beyond the largest double.
    if (top > kChunks - 2) {
      return std::numeric_limits<double>::infinity();
    }
    const std::size_t highest = top - 1;
    // The top four chunks as one 128-bit integer M; the chunks below only
    // tell whether anything is left (sticky).
    unsigned __int128 m = 0;
    const std::size_t lowest = highest >= 3 ? highest - 3 : 0;
    for (std::size_t i = highest + 1; i-- > lowest;) {
      m = (m << 32) | static_cast<std::uint64_t>(m_chunks[i]);
    }
    bool sticky = false;
    for (std::size_t i = m_first; i < lowest; ++i) {
      sticky = sticky || m_chunks[i] != 0;
    }
    const auto upper = static_cast<std::uint64_t>(m >> 64);
    const auto lower = static_cast<std::uint64_t>(m);
    const int bits = upper != 0 ? 128 - __builtin_clzll(upper)
                                : 64 - __builtin_clzll(lower);  // m > 0
    int scale = 32 * static_cast<int>(lowest) - 1074;
    if (bits > 53) {
      const int shift = bits - 53;
      const unsigned __int128 one = 1;
      const unsigned __int128 rest = m & ((one << shift) - 1);
      const unsigned __int128 half = one << (shift - 1);
      m >>= shift;
      scale += shift;
      const bool odd = (m & 1) != 0;
      if (rest > half || (rest == half && (sticky || odd))) {
        ++m;
      }
    }
    // Exact: at most 2^53, times a power of two; overflow gives infinity.
    return std::ldexp(static_cast<double>(static_cast<std::uint64_t>(m)), scale);
  }

  Chunks m_chunks{};
  // Every chunk outside [m_first, m_last] is 0 (none when m_first > m_last).
  std::size_t m_first = kChunks;
  std::size_t m_last = 0;
  std::uint32_t m_pending = 0;  // terms added since the last carry
  bool m_positiveInfinity = false;
  bool m_negativeInfinity = false;
  bool m_nan = false;
};

}  // namespace KDTreeSpace

#endif  // PARCELON_GEOMETRY_INTERNAL_EXACT_SUM_H
