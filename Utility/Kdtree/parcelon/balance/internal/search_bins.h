// SPDX-License-Identifier: BSD-3-Clause
//
// How a histogram round of the level search (internal/level_search.h)
// bins a search's range: how many bins, and which bin a key falls in.
//
// A range of keys (orderKey) is binned either by its keys, bins of 2^shift
// keys each, or by its values, bins of equal width between its smallest
// and largest value. Bins of keys halve a range's keys at least B / 2
// times a round, whatever the values; bins of values split values that
// are spread evenly over many binades (a range that reaches down to zero)
// where bins of keys would spend most bins on the few values near zero.
// Either way a bin is a run of consecutive keys, so the points of a bin
// are those of a range of keys.
//
// Header-only, host-free, and exact: see parcelon/geometry/internal/exact.h.
#ifndef PARCELON_BALANCE_INTERNAL_SEARCH_BINS_H
#define PARCELON_BALANCE_INTERNAL_SEARCH_BINS_H

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "parcelon/balance/internal/combine.h"
#include "parcelon/geometry/internal/exact.h"

KDTREESPACE_EXACT_BEGIN

namespace KDTreeSpace {
namespace detail {

// Most points of all processes that a final round lists.
constexpr std::size_t kFinalEntries = 8;
// The fewest and the most bins of a histogram.
constexpr std::size_t kLeastBins = 4;
constexpr std::size_t kMostBins = 4096;

// The smallest power of two of at least n, n <= 2^62.
inline std::size_t powerOfTwoAtLeast(const std::uint64_t n) {
  std::size_t p = 1;
  while (p < n) {
    p *= 2;
  }
  return p;
}

// The most bins that a search spends to end its histograms in one round:
// more would cost more words than a round saves.
constexpr std::size_t kOneRoundBins = 256;

// The bins of a histogram of count points with an allowance of at most
// allowance (a power of two, at least kLeastBins): enough to bring count to
// kFinalEntries / 2 in as few rounds as the allowance permits, and as few
// bins as take no more rounds; one round only where that takes at most
// kOneRoundBins, two at least otherwise. Integers only: every process
// plans the same rounds.
inline std::size_t binsFor(const std::int64_t count,
                           const std::size_t allowance) {
  const auto shrink = static_cast<std::uint64_t>(
      (2 * count + kFinalEntries - 1) / kFinalEntries);
  if (shrink <= std::min<std::uint64_t>(allowance, kOneRoundBins)) {
    return std::max(kLeastBins, powerOfTwoAtLeast(shrink));
  }
  unsigned rounds = 2;
  for (std::uint64_t reach = allowance * allowance; reach < shrink; ++rounds) {
    reach = reach > shrink / allowance ? shrink : reach * allowance;
  }
  std::size_t bins = kLeastBins;
  for (;;) {
    std::uint64_t reach = 1;
    for (unsigned r = 0; r < rounds && reach < shrink; ++r) {
      reach = reach > shrink / bins ? shrink : reach * bins;
    }
    if (reach >= shrink || bins >= allowance) {
      return bins;
    }
    bins *= 2;
  }
}

// The bins of a range of keys [keyLow, keyHigh]: bins of them, of keys
// (2^shift keys each, from keyLow) or of values (bin floor((x - low) *
// scale), the last one holding the top).
struct BinMap {
  std::uint64_t keyLow = 0;
  std::uint64_t keyHigh = 0;
  std::size_t bins = 1;
  bool byValue = false;
  unsigned shift = 0;
  double low = 0;
  double scale = 0;

  // At most most bins (a power of two) over [keyLow, keyHigh]: of values
  // where byValue asks and the values' width and scale are finite, else of
  // keys; a range of fewer keys than most gets a bin per key.
  static BinMap over(const std::uint64_t keyLow, const std::uint64_t keyHigh,
                     const std::size_t most, const bool byValue) {
    BinMap map;
    map.keyLow = keyLow;
    map.keyHigh = keyHigh;
    const std::uint64_t span = keyHigh - keyLow;
    if (byValue && span >= most) {
      map.low = valueOfKey(keyLow);
      const double width = valueOfKey(keyHigh) - map.low;
      map.scale = static_cast<double>(most) / width;
      if (std::isfinite(width) && std::isfinite(map.scale) && map.scale > 0) {
        map.byValue = true;
        map.bins = most;
        return map;
      }
    }
    while ((span >> map.shift) >= most) {
      ++map.shift;
    }
    map.bins = static_cast<std::size_t>(span >> map.shift) + 1;
    return map;
  }

  // The bin of a key of the range.
  std::size_t binOf(const std::uint64_t key) const {
    return byValue ? binOfValue(valueOfKey(key))
                   : static_cast<std::size_t>((key - keyLow) >> shift);
  }

  // The bin of x, of key key in the range: its value's bin where bins are
  // of values (x's zero may be -0.0, which falls where 0.0 does).
  std::size_t binOf(const double x, const std::uint64_t key) const {
    return byValue ? binOfValue(x)
                   : static_cast<std::size_t>((key - keyLow) >> shift);
  }

  // x >= low, so the product is never negative, and its conversion (to
  // zero) is its floor; monotone in x.
  std::size_t binOfValue(const double x) const {
    const double at = product(x - low, scale);
    return at < static_cast<double>(bins) ? static_cast<std::size_t>(at)
                                          : bins - 1;
  }

  // The keys of bin b: [firstKey(b), lastKey(b)], for a b that some key
  // of the range falls in.
  std::uint64_t firstKey(const std::size_t b) const {
    if (!byValue) {
      return keyLow + (static_cast<std::uint64_t>(b) << shift);
    }
    // The bins rise with the keys: the first key of bin b or above, or
    // keyHigh where none is.
    std::uint64_t from = keyLow;
    std::uint64_t to = keyHigh;
    while (from < to) {
      const std::uint64_t middle = from + (to - from) / 2;
      if (binOf(middle) >= b) {
        to = middle;
      } else {
        from = middle + 1;
      }
    }
    return from;
  }

  std::uint64_t lastKey(const std::size_t b) const {
    if (b + 1 == bins) {
      return keyHigh;
    }
    // Below the next bin's first key, unless no key falls above b.
    const std::uint64_t next = firstKey(b + 1);
    return binOf(next) > b ? next - 1 : keyHigh;
  }
};

}  // namespace detail
}  // namespace KDTreeSpace

KDTREESPACE_EXACT_END

#endif  // PARCELON_BALANCE_INTERNAL_SEARCH_BINS_H
