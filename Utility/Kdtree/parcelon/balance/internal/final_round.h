// SPDX-License-Identifier: BSD-3-Clause
//
// What the level search (internal/level_search.h) makes of a search's
// final round: the node's cut by the rule of internal/rules.h, from the
// range's distinct values with their exact loads, the exact load below
// the range, the value below it with its load and the value above it.
//
// Where the value found is v_B, the first whose P reaches the target, and
// v_A the one before it: the cut is cutBetween(v_B, v_B+1) when v_B is
// closer to the target (or v_A does not exist), cutBetween(v_A, v_B) when
// v_A is and no smaller j is as close; otherwise the smallest j of the tie
// is still to be found, by a second search up to v_A whose threshold
// firstOfTie gives.
//
// Header-only, host-free, and exact: see parcelon/geometry/internal/exact.h.
#ifndef PARCELON_BALANCE_INTERNAL_FINAL_ROUND_H
#define PARCELON_BALANCE_INTERNAL_FINAL_ROUND_H

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "parcelon/balance/internal/combine.h"
#include "parcelon/balance/internal/load_sums.h"
#include "parcelon/balance/internal/rules.h"
#include "parcelon/geometry/internal/exact.h"

KDTREESPACE_EXACT_BEGIN

namespace KDTreeSpace {
namespace detail {

// The smallest double P in [0, upper] with fabs(P - target) <= distance,
// for upper < target with fabs(upper - target) == distance: below the
// target the rounded distance never grows with P, so the rule's ties
// before the target's crossing are the P_j from this value on.
inline double firstOfTie(const double upper, const double target,
                         const double distance) {
  // Non-negative doubles are ordered as their bit patterns.
  std::uint64_t low = 0;
  std::uint64_t high = 0;
  std::memcpy(&high, &upper, sizeof high);
  while (low < high) {
    const std::uint64_t middle = low + (high - low) / 2;
    double p = 0;
    std::memcpy(&p, &middle, sizeof p);
    if (std::fabs(p - target) <= distance) {
      high = middle;
    } else {
      low = middle + 1;
    }
  }
  double p = 0;
  std::memcpy(&p, &low, sizeof p);
  return p;
}

// A final round as combined (internal/combine.h): at lists, the list of
// the range's distinct keys with their load sums (length entries), then
// the list of the largest key below the range, complemented, with its
// load sum; above, the smallest key above the range (kNoKey for none).
struct FinalRound {
  const std::int64_t* lists;
  std::size_t length;
  std::uint64_t above;
};

// The cut, or where the first of a tie is to be found: the first value up
// to upTo whose P reaches threshold, among count points.
struct FinalCut {
  bool tie;
  double cut;
  double threshold;
  double upTo;
  std::int64_t count;
};

// Words of scratch that cutOfFinalRound takes, in sums of the codec.
constexpr std::size_t kFinalScratch = 3;

// The cut of a search for the first value whose P reaches threshold, the
// load below its range being below; with target, the node rule's, else
// (the search for a tie's first) the cut after the value found. scratch
// holds kFinalScratch sums.
inline FinalCut cutOfFinalRound(const SumCodec& codec, const FinalRound& round,
                                const std::int64_t* below,
                                const double threshold, const double* target,
                                std::int64_t* scratch) {
  const std::size_t words = codec.words();
  const std::size_t entry = 1 + words;
  const std::int64_t* list = round.lists + 1;
  const std::int64_t* belowList = list + round.length * entry + 1;
  const auto keyAt = [&](const std::size_t i) {
    return static_cast<std::uint64_t>(list[i * entry]);
  };
  std::size_t listed = 0;
  while (listed < round.length && keyAt(listed) != kNoKey) {
    ++listed;
  }
  // P just below the value found (lower) and through it (upper). The
  // range's values reach the threshold at its largest; the last one
  // stands in should rounding disagree.
  std::int64_t* lower = scratch;
  std::int64_t* upper = scratch + words;
  std::copy_n(below, words, upper);
  std::size_t at = 0;
  for (;; ++at) {
    std::copy_n(upper, words, lower);
    codec.add(upper, list + at * entry + 1);
    if (at + 1 == listed || codec.rounded(upper) >= threshold) {
      break;
    }
  }
  const double vB = valueOfKey(keyAt(at));
  const std::uint64_t nextKey = at + 1 < listed ? keyAt(at + 1) : round.above;
  const double next = valueOfKey(nextKey);
  FinalCut cut{false, 0, 0, 0, 0};
  if (target == nullptr) {
    cut.cut = cutBetween(vB, next);
    return cut;
  }
  // The list of the key below holds it complemented.
  const auto belowKey = static_cast<std::uint64_t>(belowList[0]);
  const bool hasPrevious = at > 0 || belowKey != kNoKey;
  const double previous =
      at > 0 ? valueOfKey(keyAt(at - 1)) : valueOfKey(~belowKey);
  const std::int64_t* previousLoad =
      at > 0 ? list + (at - 1) * entry + 1 : belowList + 1;
  const double t = *target;
  const double distanceLower = std::fabs(codec.rounded(lower) - t);
  const double distanceUpper = std::fabs(codec.rounded(upper) - t);
  if (!(hasPrevious && (nextKey == kNoKey || distanceLower <= distanceUpper))) {
    cut.cut = cutBetween(vB, next);
    return cut;
  }
  // v_A, unless a smaller value lies as close: then every P_j from the
  // tie's first on does.
  std::int64_t* beforePrevious = scratch + 2 * words;
  for (std::size_t w = 0; w < words; ++w) {
    beforePrevious[w] = lower[w] - previousLoad[w];
  }
  const bool smallerExists = beforePrevious[0] > 0;
  if (!(smallerExists &&
        std::fabs(codec.rounded(beforePrevious) - t) <= distanceLower)) {
    cut.cut = cutBetween(previous, vB);
    return cut;
  }
  cut.tie = true;
  cut.threshold = firstOfTie(codec.rounded(lower), t, distanceLower);
  cut.upTo = previous;
  cut.count = lower[0];
  return cut;
}

}  // namespace detail
}  // namespace KDTreeSpace

KDTREESPACE_EXACT_END

#endif  // PARCELON_BALANCE_INTERNAL_FINAL_ROUND_H
