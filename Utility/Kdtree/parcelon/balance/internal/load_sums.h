// SPDX-License-Identifier: BSD-3-Clause
//
// How the load sums of the level balance (parcelon/balance/internal/level.h)
// travel between processes: exactly, as words that a reduction adds one by one.
//
// An exact sum (ExactSum) goes as its normalized 32-bit chunks, only those
// that the loads can occupy: from the chunk of the smallest positive load's
// lowest bit to that of the largest possible total, agreed once for the
// call (ChunkRange). Normalized chunks are below 2^32, so a word holds the
// sum of any 2^31 of them. With loads of 1 on every process a sum is its
// count alone.
//
// Header-only and host-free.
#ifndef PARCELON_BALANCE_INTERNAL_LOAD_SUMS_H
#define PARCELON_BALANCE_INTERNAL_LOAD_SUMS_H

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#include "parcelon/geometry/internal/exact_sum.h"

namespace KDTreeSpace {

namespace detail {

// The bits of n.
inline unsigned bitLength(std::uint64_t n) {
  unsigned bits = 0;
  for (; n != 0; n >>= 1) {
    ++bits;
  }
  return bits;
}

// The chunks of ExactSum that a call's load sums can occupy: count chunks
// from first on. Every partial sum of the loads, normalized, is zero
// outside them.
struct ChunkRange {
  std::size_t first = 0;
  std::size_t count = 0;
  int lowestBit = 0;   // of the smallest positive load (ExactSum's bits)
  int highestBit = 0;  // above the largest load

  // From the exponents (std::frexp) of the smallest positive and the
  // largest load and the number of loads of all processes.
  static ChunkRange of(const int lowestExponent, const int highestExponent,
                       const std::uint64_t loads) {
    // Bit positions as ExactSum numbers them: 2^(p - 1074).
    const int lowestBit = std::max(0, lowestExponent - 53 + 1074);
    const int topBit =
        highestExponent + 1074 + static_cast<int>(bitLength(loads));
    const auto last = std::min<std::size_t>(
        ExactSum::kChunks - 1, static_cast<std::size_t>(topBit / 32));
    ChunkRange range;
    range.first = static_cast<std::size_t>(lowestBit / 32);
    range.count = last + 1 - range.first;
    range.lowestBit = lowestBit;
    range.highestBit = highestExponent + 1074;
    return range;
  }
};

// A load sum as it travels: the number of points, then (with loads) the
// chunk range's words of the exact sum. Words are kept normalized.
class SumCodec {
 public:
  SumCodec(const bool counting, const ChunkRange range)
      : m_counting(counting), m_range(counting ? ChunkRange{} : range) {}

  std::size_t words() const { return 1 + m_range.count; }
  bool counting() const { return m_counting; }

  ExactSum exact(const std::int64_t* words) const {
    ExactSum::Chunks chunks{};
    for (std::size_t i = 0; i < m_range.count; ++i) {
      chunks[m_range.first + i] = words[1 + i];
    }
    return ExactSum::fromChunks(chunks);
  }

  // Writes count and sum, normalized, as words.
  void store(const std::int64_t count, const ExactSum& sum,
             std::int64_t* words) const {
    words[0] = count;
    if (m_range.count > 0) {
      const ExactSum::Chunks chunks = sum.normalizedChunks();
      for (std::size_t i = 0; i < m_range.count; ++i) {
        words[1 + i] = chunks[m_range.first + i];
      }
    }
  }

  // The sum rounded once to a double.
  double rounded(const std::int64_t* words) const {
    return m_counting ? static_cast<double>(words[0]) : exact(words).value();
  }

  // out += b, word by word: out's words then need not be normalized, but
  // stay far from overflow while fewer than 2^31 normalized sums are added.
  void add(std::int64_t* out, const std::int64_t* b) const {
    for (std::size_t i = 0; i < words(); ++i) {
      out[i] += b[i];
    }
  }

  // Adds one point with its finite, non-negative load x to words, which
  // then need not be normalized: normalize them before 2^30 terms more.
  // x lies within the range's loads, so its chunks are words of the range.
  void addTerm(std::int64_t* words, const double x) const {
    ++words[0];
    if (m_range.count == 0 || x == 0) {
      return;
    }
    const ExactSum::Term term = ExactSum::termOf(x);
    std::int64_t* at = words + 1 + term.chunk - m_range.first;
    // The lowest part lies in the range; a higher part lies there where it
    // is not zero, but a zero part may lie above the range's last chunk.
    at[0] += term.parts[0];
    if (term.parts[1] != 0) {
      at[1] += term.parts[1];
    }
    if (term.parts[2] != 0) {
      at[2] += term.parts[2];
    }
  }

  // Whether every load is a whole number below 2^64 of units of the
  // range's lowest bit (unitsOf): where the loads' exponents differ by at
  // most 11, loads within a factor of 2048 or so.
  // A point's load then adds as one 128-bit integer, and addUnits brings
  // the sum into words.
  bool narrow() const {
    return !m_counting && m_range.count > 0 &&
           m_range.highestBit - m_range.lowestBit <= 64;
  }

  // A load within the range's loads, finite and non-negative, in units of
  // the range's lowest bit; exact where narrow(). A positive load's lowest
  // bit is at or above the range's.
  std::uint64_t unitsOf(const double x) const {
    if (x == 0) {
      return 0;
    }
    const ExactSum::Bits bits = ExactSum::bitsOf(x);
    return bits.mantissa
           << (static_cast<int>(bits.position) - m_range.lowestBit);
  }

  // Adds count points and load units of the range's lowest bit (a sum of
  // unitsOf) to words, which then need not be normalized, as after addTerm.
  void addUnits(std::int64_t* words, const std::uint64_t count,
                const unsigned __int128 load) const {
    words[0] += static_cast<std::int64_t>(count);
    // Chunk first + k holds the load's bits from 32 k - offset on; what
    // lies above the last is zero, as the total's top bit is in range.
    const int offset = m_range.lowestBit - static_cast<int>(32 * m_range.first);
    for (std::size_t k = 0; k < m_range.count; ++k) {
      const int from = static_cast<int>(32 * k) - offset;
      const unsigned __int128 bits =
          from < 0 ? load << -from : (from < 128 ? load >> from : 0);
      words[1 + k] += static_cast<std::int64_t>(bits & 0xffffffffu);
    }
  }

  // Normalizes words in place.
  void normalize(std::int64_t* words) const {
    if (!m_counting) {
      store(words[0], exact(words), words);
    }
  }

  // The bit above the non-negative sum of words (ExactSum's bits: bit p
  // is worth 2^(p - 1074)): the sum is below 2^(topBit - 1074).
  int topBit(const std::int64_t* words) const {
    const ExactSum::Chunks chunks = exact(words).normalizedChunks();
    for (std::size_t i = ExactSum::kChunks; i-- > 0;) {
      if (chunks[i] != 0) {
        return static_cast<int>(
            32 * i + bitLength(static_cast<std::uint64_t>(chunks[i])));
      }
    }
    return 0;
  }

  // The bit of a unit for sums below 2^(top - 1074): the lowest that keeps
  // them below 2^width units, and none below the smallest load's lowest
  // bit, where units are exact (exactIn).
  int unitBit(const int top, const unsigned width) const {
    return std::max(m_range.lowestBit, top - static_cast<int>(width));
  }

  bool exactIn(const int bit) const {
    return m_counting || bit <= m_range.lowestBit;
  }

  // The whole units of the normalized words' sum, rounded down.
  std::uint64_t units(const std::int64_t* words, const int bit) const {
    if (m_counting) {
      return static_cast<std::uint64_t>(words[0]);
    }
    unsigned __int128 whole = 0;
    for (std::size_t i = m_range.count; i-- > 0;) {
      const int low = static_cast<int>(32 * (m_range.first + i));
      const auto chunk = static_cast<std::uint64_t>(words[1 + i]);
      if (low + 32 <= bit) {
        break;
      }
      whole = low >= bit ? whole + (static_cast<unsigned __int128>(chunk)
                                    << (low - bit))
                         : whole + (chunk >> (bit - low));
    }
    return static_cast<std::uint64_t>(whole);
  }

  // The words' sum and units more, rounded once to a double.
  double roundedPlus(const std::int64_t* words, const std::uint64_t units,
                     const int bit) const {
    if (m_counting) {
      return static_cast<double>(static_cast<std::uint64_t>(words[0]) + units);
    }
    // Two doubles that hold the units exactly, scaled by a power of two.
    ExactSum sum = exact(words);
    sum.add(std::ldexp(static_cast<double>(units >> 31), bit - 1074 + 31));
    sum.add(std::ldexp(static_cast<double>(units & 0x7fffffffu), bit - 1074));
    return sum.value();
  }

 private:
  bool m_counting;
  ChunkRange m_range;
};

// One process's part of what fixes how load sums travel: the exponents of
// its smallest positive and largest load, its number of points, and
// whether it passed loads. Several processes' facts combine by the
// largest and the sum (parcelon/balance/internal/agreed_arguments.h).
struct LoadFacts {
  int lowestExponent = std::numeric_limits<int>::max();  // none positive
  int highestExponent = std::numeric_limits<int>::min();
  std::uint64_t count = 0;
  bool loads = false;

  // The facts of count loads (null: loads of 1), finite and non-negative.
  static LoadFacts of(const double* loads, const std::size_t count) {
    LoadFacts facts;
    facts.count = count;
    facts.loads = loads != nullptr;
    if (loads == nullptr) {
      if (count > 0) {
        facts.lowestExponent = 1;  // of 1.0
        facts.highestExponent = 1;
      }
      return facts;
    }
    // The extreme positive loads first, their exponents once: a pass of
    // comparisons only. A NaN is never compared true, so it is skipped.
    double smallest = std::numeric_limits<double>::infinity();
    double largest = 0;
    for (std::size_t j = 0; j < count; ++j) {
      const double x = loads[j];
      smallest = x > 0 && x < smallest ? x : smallest;
      largest = x > largest ? x : largest;
    }
    if (largest > 0) {
      facts.lowestExponent = exponentOf(smallest);
      facts.highestExponent = exponentOf(largest);
    }
    return facts;
  }

  // Whether the loads' exact total may round to an infinity: each load is
  // below 2^highestExponent, so count of them add to less than
  // 2^(highestExponent + bitLength(count)), a finite double up to 2^1023.
  bool mayOverflow() const {
    return lowestExponent <= highestExponent &&
           highestExponent + static_cast<int>(bitLength(count)) > 1023;
  }

  // std::frexp's exponent of a positive finite x, read from its bits where
  // x is normal (frexp is a call per load).
  static int exponentOf(const double x) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &x, sizeof bits);
    const auto biased = static_cast<int>((bits >> 52) & 0x7ff);
    if (biased == 0) {
      int exponent = 0;
      std::frexp(x, &exponent);
      return exponent;
    }
    return biased - 1022;
  }

  // How sums travel: as counts when no process passed loads.
  SumCodec codec() const {
    if (lowestExponent > highestExponent) {  // no positive load
      return SumCodec(!loads, ChunkRange{});
    }
    return SumCodec(!loads,
                    ChunkRange::of(lowestExponent, highestExponent, count));
  }
};

}  // namespace detail

}  // namespace KDTreeSpace

#endif  // PARCELON_BALANCE_INTERNAL_LOAD_SUMS_H
