// SPDX-License-Identifier: BSD-3-Clause
//
// How the sums of a histogram's bins travel in the level search
// (internal/level_search.h), and where its threshold falls among them.
//
// A bin's count travels exact, packed with others into words of 63 bits
// (CountPacking: no bin's count over all processes exceeds the range's).
// With loads, its load travels as whole units (SumCodec::unitBit): each
// process sends its exact sum rounded down, so the sum over the processes
// lies below the bin's exact load, by less than one unit for each process
// with points in it, at most min(count, P). Loads of 1 are counts, exact.
// The crossing of the threshold is then known to lie in a run of bins,
// one bin but where the threshold falls within the bounds of a bin's
// end; the exact load below the run follows a round later, as each
// process's exact sum of its points there. Units are as fine as the
// range's load allows, and their bits enough that the bounds stay far
// below a bin's load.
//
// Header-only, host-free, and exact: see parcelon/geometry/internal/exact.h.
#ifndef PARCELON_BALANCE_INTERNAL_BIN_SUMS_H
#define PARCELON_BALANCE_INTERNAL_BIN_SUMS_H

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "parcelon/balance/internal/load_sums.h"
#include "parcelon/geometry/internal/exact.h"

KDTREESPACE_EXACT_BEGIN

namespace KDTreeSpace {
namespace detail {

// Counts of at most most each, packed into words of 63 bits: fields of
// bitLength(most) bits, as many as fit.
struct CountPacking {
  unsigned width;
  std::size_t perWord;

  explicit CountPacking(const std::int64_t most)
      : width(std::max(1u, bitLength(static_cast<std::uint64_t>(most)))),
        perWord(63 / width) {}

  std::size_t words(const std::size_t counts) const {
    return (counts + perWord - 1) / perWord;
  }

  // Packs n counts, stride words apart, into words(n) words at out.
  void pack(const std::int64_t* counts, const std::size_t n,
            const std::size_t stride, std::int64_t* out) const {
    for (std::size_t w = 0; w < words(n); ++w) {
      std::uint64_t word = 0;
      const std::size_t last = std::min(n, (w + 1) * perWord);
      for (std::size_t i = w * perWord; i < last; ++i) {
        word |= static_cast<std::uint64_t>(counts[i * stride])
                << ((i - w * perWord) * width);
      }
      out[w] = static_cast<std::int64_t>(word);
    }
  }

  void unpack(const std::int64_t* packed, const std::size_t n,
              const std::size_t stride, std::int64_t* counts) const {
    const std::uint64_t mask = (std::uint64_t{1} << width) - 1;
    for (std::size_t i = 0; i < n; ++i) {
      const auto word = static_cast<std::uint64_t>(packed[i / perWord]);
      counts[i * stride] =
          static_cast<std::int64_t>((word >> ((i % perWord) * width)) & mask);
    }
  }
};

// The first value whose P, the load at or below it rounded, reaches a
// threshold lies in bins [first, last] of a histogram: last the first bin
// certain to reach it, first the first that may. Their points number
// count, their load is below 2^(loadTop - 1074); below first lie
// unitsBelow units. Where exact, first is last and the load below is
// known exactly; otherwise it follows a round later.
struct Crossing {
  std::size_t first;
  std::size_t last;
  std::int64_t count;
  int loadTop;
  std::uint64_t unitsBelow;
  bool exact;
};

// How a search's bins carry their loads: as counts (loads of 1), as
// units, or exactly, the codec's chunk words (a round after an ambiguous
// one, which units could not resolve).
enum class BinLoads : unsigned char { counts, units, exact };

// The sums of one search's histogram as a round carries them: the bins'
// counts, packed; with loads, their loads (in units of 2^(unitBit - 1074)
// packed, or exactly), then the load that the process's last narrowing
// dropped below the range, exact. No allocation.
class BinSums {
 public:
  // For bins bins over a range of count points whose load is below
  // 2^(loadTop - 1074), among processes processes; exact asks for exact
  // loads.
  BinSums(const SumCodec& codec, const std::int64_t count,
          const std::size_t bins, const int loadTop,
          const std::int64_t processes, const bool exact)
      : m_codec(codec),
        m_bins(bins),
        m_counts(count),
        m_loads(codec.counting() ? BinLoads::counts
                                 : (exact ? BinLoads::exact : BinLoads::units)),
        m_unitBit(codec.unitBit(loadTop, unitWidth(bins, processes))),
        m_units((std::int64_t{1} << unitWidth(bins, processes)) - 1),
        m_processes(processes) {}

  std::size_t words() const {
    return m_counts.words(m_bins) + loadWords() +
           (m_loads == BinLoads::counts ? 0 : m_codec.words());
  }

  // Writes this process's bins, each the codec's words stride apart, and
  // its dropped load, at out.
  void write(const std::int64_t* sums, const std::size_t stride,
             const std::int64_t* dropped, std::int64_t* out) const {
    m_counts.pack(sums, m_bins, stride, out);
    std::int64_t* loads = out + m_counts.words(m_bins);
    if (m_loads == BinLoads::counts) {
      return;
    }
    const std::size_t chunks = m_codec.words() - 1;
    for (std::size_t b = 0; b < m_bins; ++b) {
      if (m_loads == BinLoads::exact) {
        std::copy_n(sums + b * stride + 1, chunks, loads + b * chunks);
        continue;
      }
      const std::uint64_t whole = m_codec.units(sums + b * stride, m_unitBit);
      const std::size_t at = b / m_units.perWord;
      const auto shift =
          static_cast<unsigned>((b % m_units.perWord) * m_units.width);
      loads[at] = static_cast<std::int64_t>(
          (shift == 0 ? 0 : static_cast<std::uint64_t>(loads[at])) |
          (whole << shift));
    }
    std::copy_n(dropped, m_codec.words(), loads + loadWords());
  }

  // Reads the round's bins of all processes at in: adds the dropped load
  // to below, and finds where threshold falls. counts, prefix and bound
  // hold a word per bin, scratch two of the codec's sums.
  Crossing cross(const std::int64_t* in, std::int64_t* below,
                 const double threshold, std::int64_t* counts,
                 std::uint64_t* prefix, std::uint64_t* bound,
                 std::int64_t* scratch) const {
    m_counts.unpack(in, m_bins, 1, counts);
    const std::int64_t* loads = in + m_counts.words(m_bins);
    if (m_loads != BinLoads::counts) {
      m_codec.add(below, loads + loadWords());
      m_codec.normalize(below);
    }
    if (m_loads == BinLoads::exact) {
      return crossExactly(loads, below, threshold, counts, scratch);
    }
    if (m_loads == BinLoads::units) {
      // The units in place of their prefix, unpacked.
      m_units.unpack(loads, m_bins, 1, reinterpret_cast<std::int64_t*>(prefix));
    }
    const bool counting = m_loads == BinLoads::counts;
    const bool exact = m_codec.exactIn(m_unitBit);
    std::uint64_t through = 0;
    std::uint64_t error = 0;
    for (std::size_t b = 0; b < m_bins; ++b) {
      through += counting ? static_cast<std::uint64_t>(counts[b]) : prefix[b];
      if (!exact && counts[b] > 0) {
        error += static_cast<std::uint64_t>(
            std::min<std::int64_t>(counts[b], m_processes));
      }
      prefix[b] = through;
      bound[b] = error;
    }
    Crossing crossing = crossingOf(below, threshold, counts, prefix, bound);
    crossing.exact = counting;
    if (counting) {
      below[0] += static_cast<std::int64_t>(crossing.unitsBelow);
    }
    return crossing;
  }

 private:
  std::size_t loadWords() const {
    switch (m_loads) {
      case BinLoads::counts:
        return 0;
      case BinLoads::units:
        return m_units.words(m_bins);
      case BinLoads::exact:
        break;
    }
    return m_bins * (m_codec.words() - 1);
  }

  // The first non-empty bin whose cumulative load, rounded, reaches the
  // threshold (the last stands in should rounding disagree), from exact
  // loads; below becomes the load under it.
  Crossing crossExactly(const std::int64_t* loads, std::int64_t* below,
                        const double threshold, const std::int64_t* counts,
                        std::int64_t* scratch) const {
    const std::size_t words = m_codec.words();
    std::int64_t* through = scratch;
    std::int64_t* bin = scratch + words;
    const auto binWords = [&](const std::size_t b) {
      bin[0] = counts[b];
      std::copy_n(loads + b * (words - 1), words - 1, bin + 1);
      return bin;
    };
    std::copy_n(below, words, through);
    std::size_t found = m_bins;
    std::size_t last = 0;
    for (std::size_t b = 0; b < m_bins && found == m_bins; ++b) {
      if (counts[b] > 0) {
        last = b;
        m_codec.add(through, binWords(b));
        found = m_codec.rounded(through) >= threshold ? b : found;
      }
    }
    found = found == m_bins ? last : found;
    for (std::size_t b = 0; b < found; ++b) {
      m_codec.add(below, binWords(b));
    }
    m_codec.normalize(below);
    Crossing crossing{};
    crossing.first = found;
    crossing.last = found;
    crossing.count = counts[found];
    crossing.loadTop = m_codec.topBit(binWords(found));
    crossing.exact = true;
    return crossing;
  }

  // Bits of a bin's units: its load's bound over the bins must stay far
  // (2^8 times) below a bin's even share of the range's load, and two
  // bins fit a word where that allows.
  static unsigned unitWidth(const std::size_t bins,
                            const std::int64_t processes) {
    const unsigned need = bitLength(static_cast<std::uint64_t>(processes)) +
                          2 * bitLength(bins) + 8;
    return std::min(62u, std::max(31u, need));
  }

  Crossing crossingOf(const std::int64_t* below, const double threshold,
                      const std::int64_t* counts, const std::uint64_t* prefix,
                      const std::uint64_t* bound) const {
    // The first bin at which reaches(b) holds, of a monotone reaches. Bins
    // of no points add nothing: the first is never one.
    const auto firstWhere = [&](const auto& reaches) {
      std::size_t low = 0;
      std::size_t high = m_bins;
      while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        if (reaches(middle)) {
          high = middle;
        } else {
          low = middle + 1;
        }
      }
      return low;
    };
    const auto surely = [&](const std::size_t b) {
      return m_codec.roundedPlus(below, prefix[b], m_unitBit) >= threshold;
    };
    const auto maybe = [&](const std::size_t b) {
      return m_codec.roundedPlus(below, prefix[b] + bound[b], m_unitBit) >=
             threshold;
    };
    // The range's values reach the threshold at its largest, so its last
    // non-empty bin may; it stands in should bounds or rounding disagree.
    std::size_t lastFull = m_bins - 1;
    while (lastFull > 0 && counts[lastFull] == 0) {
      --lastFull;
    }
    Crossing crossing{};
    crossing.last = std::min(firstWhere(surely), lastFull);
    crossing.first = std::min(firstWhere(maybe), crossing.last);
    const std::size_t first = crossing.first;
    for (std::size_t b = first; b <= crossing.last; ++b) {
      crossing.count += counts[b];
    }
    crossing.unitsBelow = first > 0 ? prefix[first - 1] : 0;
    // The run's load is below its units and their bound: the next round's
    // units are as fine as that allows.
    const std::uint64_t most = prefix[crossing.last] - crossing.unitsBelow +
                               bound[crossing.last] -
                               (first > 0 ? bound[first - 1] : 0);
    crossing.loadTop = m_unitBit + static_cast<int>(bitLength(most));
    return crossing;
  }

  const SumCodec& m_codec;
  std::size_t m_bins;
  CountPacking m_counts;
  BinLoads m_loads;
  int m_unitBit;
  CountPacking m_units;
  std::int64_t m_processes;
};

}  // namespace detail
}  // namespace KDTreeSpace

KDTREESPACE_EXACT_END

#endif  // PARCELON_BALANCE_INTERNAL_BIN_SUMS_H
