// SPDX-License-Identifier: BSD-3-Clause
//
// The rules of the load balance (parcelon/balance/balance.h), one each, for C++
// callers and host entries alike: what the balance accepts, and how one
// node of it picks its dimension and places its cut.
//
// A node cuts the dimension of its cut rule (BalanceCut). When it carries
// load but its points have no two distinct coordinates there, while they
// have in another dimension, it cuts another one (mendedCutDimension): one
// where its points spread, so that a cut between them can share their load
// out; a node cuts by volume only when its points spread in no dimension.
//
// Header-only, host-free, and exact: see parcelon/geometry/internal/exact.h.
#ifndef PARCELON_BALANCE_INTERNAL_RULES_H
#define PARCELON_BALANCE_INTERNAL_RULES_H

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#include "parcelon/geometry/box.h"
#include "parcelon/geometry/internal/exact.h"
#include "parcelon/geometry/internal/exact_sum.h"
#include "parcelon/tree/internal/weight_cut.h"

KDTREESPACE_EXACT_BEGIN

namespace KDTreeSpace {

// How a node of the load balance picks its cut dimension.
enum class BalanceCut {
  // The cell's longest side, ties to the lowest dimension: short interfaces.
  longest,
  // depth mod dim, as the weight division does.
  cycle
};

// What the balance accepts: one rule each, for C++ callers and host entries.

// Tells whether every [low, high] pair of the dim x 2 column-major bounds is
// finite, with low <= high and a finite width; then every cell's width is
// finite too.
template <typename T>
bool isBalanceBox(const T* bounds, const std::size_t dim) {
  const RegionBox<T> box = boundsBox(bounds, dim);
  for (std::size_t d = 0; d < dim; ++d) {
    const T low = box.low(d);
    const T high = box.high(d);
    if (!(std::isfinite(low) && std::isfinite(high) && low <= high &&
          std::isfinite(high - low))) {
      return false;
    }
  }
  return true;
}

// Tells whether every value is finite and non-negative.
template <typename T>
bool allFiniteNonNegative(const T* values, const std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if (!(std::isfinite(values[i]) && values[i] >= 0)) {
      return false;
    }
  }
  return true;
}

// Tells whether some value is positive.
template <typename T>
bool anyPositive(const T* values, const std::size_t count) {
  return std::any_of(values, values + count, [](const T v) { return v > 0; });
}

// Returns the sum of the weights from 0.0 in index order.
template <typename T>
T weightTotal(const T* weights, const std::size_t parts) {
  T sum = 0.0;
  for (std::size_t i = 0; i < parts; ++i) {
    sum += weights[i];
  }
  return sum;
}

// Tells whether the sum from 0.0 in index order is finite. For
// non-negative values every sum of a slice in index order is then finite
// too (rounding is monotone), which covers every node's weight sums.
template <typename T>
bool hasFiniteSum(const T* values, const std::size_t count) {
  return std::isfinite(weightTotal(values, count));
}

// Tells whether the exact sum of the values, rounded once, is finite: the
// check of the loads, whose sums are all exact (parcelon/balance/internal/loads.h).
// For non-negative values every partial sum is then finite too. A plain sum
// of the magnitudes settles it when it stays below half the largest double:
// the exact sum is at most that sum times 1 + count * eps, short of
// overflow; only beyond is the exact sum taken.
inline bool hasFiniteExactSum(const double* values, const std::size_t count) {
  double magnitudes = 0.0;
  for (std::size_t i = 0; i < count; ++i) {
    magnitudes += std::fabs(values[i]);
  }
  if (magnitudes < std::numeric_limits<double>::max() / 2) {
    return true;
  }
  ExactSum sum;
  for (std::size_t i = 0; i < count; ++i) {
    sum.add(values[i]);
  }
  return std::isfinite(sum.value());
}

// The rules of one node.

// Returns the cut between two sorted coordinates a < b (finite): halfway,
// rounded, and never an overflow. When the halfway value rounds to a (a and
// b are adjacent doubles) the cut is b, which then lies on the cut and goes
// to the upper child; so always a < cut <= b.
template <typename T>
T cutBetween(const T a, const T b) {
  const T big = std::numeric_limits<T>::max() / 2;
  T cut = 0;
  if (std::fabs(a) <= big && std::fabs(b) <= big) {
    cut = (a + b) / 2;
  } else {
    cut = a / 2 + b / 2;
  }
  if (!(cut > a) || cut > b) {
    cut = b;
  }
  return cut;
}

// Returns the weight sums of the node over parts [left, right). A node
// whose weights sum to zero shares its cell as if its weights were equal,
// where the weight division's 0/0 would make NaN cuts; its cell has no
// volume (its parent cut it off with fraction 0 or 1), so no part's volume
// share moves.
template <typename T>
WeightSums<T> balanceSums(const T* weights, const std::size_t left,
                          const std::size_t right) {
  WeightSums<T> sums = sliceSums(weights, left, right);
  if (sums.total == 0) {
    sums = weightSums<T>(right - left, [](std::size_t) { return T(1); });
  }
  return sums;
}

// Returns the weight division's cut of the cell [low, high], held at high:
// rounding can put low + (high - low) * q an ulp or more past high when q
// is 1 or near it, and a cut outside its cell would break the tiling.
template <typename T>
T volumeCut(const T low, const T high, const WeightSums<T>& sums) {
  return std::min(weightCut(low, high, sums), high);
}

// Returns the dimension of the cell's longest side; ties to the lowest.
template <typename Cell>
std::size_t longestSide(const Cell& cell) {
  const auto box = pairBox(cell);
  std::size_t best = 0;
  auto bestSide = box.high(0) - box.low(0);
  for (std::size_t d = 1; d < cell.size(); ++d) {
    const auto side = box.high(d) - box.low(d);
    if (side > bestSide) {
      best = d;
      bestSide = side;
    }
  }
  return best;
}

// Returns the cut dimension of the rule: longestSide(cell), or depth mod
// dim for BalanceCut::cycle.
template <typename Cell>
std::size_t ruleCutDimension(const BalanceCut rule, const Cell& cell,
                             const std::size_t depth) {
  return rule == BalanceCut::cycle ? depth % cell.size() : longestSide(cell);
}

// Returns the dimension that a node carrying load cuts when its points have
// no two distinct coordinates in ruleCutDimension, spreads(d) telling
// whether they have in dimension d: for longest, the longest side of the
// cell among those d (ties to the lowest); for cycle, the first such d
// after depth mod dim in cyclic order. cell.size() when there is none: the
// node cuts by volume.
template <typename Cell, typename Spreads>
std::size_t mendedCutDimension(const BalanceCut rule, const Cell& cell,
                               const std::size_t depth, const Spreads& spreads) {
  const std::size_t dim = cell.size();
  if (rule == BalanceCut::cycle) {
    for (std::size_t step = 1; step <= dim; ++step) {
      const std::size_t d = (depth + step) % dim;
      if (spreads(d)) {
        return d;
      }
    }
    return dim;
  }
  const auto box = pairBox(cell);
  std::size_t best = dim;
  for (std::size_t d = 0; d < dim; ++d) {
    if ((best == dim || box.high(d) - box.low(d) > box.high(best) - box.low(best)) &&
        spreads(d)) {
      best = d;
    }
  }
  return best;
}

}  // namespace KDTreeSpace

KDTREESPACE_EXACT_END

#endif  // PARCELON_BALANCE_INTERNAL_RULES_H
