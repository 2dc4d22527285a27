// SPDX-License-Identifier: BSD-3-Clause
//
// The rules of one node of the load balance, one each, for both its engines
// (the serial one, internal/serial.h, and the one that divides a level at a
// time, internal/level.h): how a node picks its dimension and places its
// cut, and how a subtree without points is divided.
//
// A node cuts the dimension of its cut rule (BalanceCut), or that of the
// previous partition's node. When it carries load but its points have no
// two distinct coordinates there, while they have in another dimension, and
// no previous partition fixes it, it cuts another one (mendedCutDimension):
// one where its points spread, so that a cut between them can share their
// load out; a node cuts by volume only when its points spread in no
// dimension.
//
// Header-only, host-free, and exact: see parcelon/geometry/internal/exact.h.
#ifndef PARCELON_BALANCE_INTERNAL_RULES_H
#define PARCELON_BALANCE_INTERNAL_RULES_H

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>

#include "parcelon/balance/options.h"
#include "parcelon/balance/previous.h"
#include "parcelon/geometry/box.h"
#include "parcelon/geometry/internal/exact.h"
#include "parcelon/tree/internal/weight_cut.h"

KDTREESPACE_EXACT_BEGIN

namespace KDTreeSpace {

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

// The side of a node over parts [left, right) whose weights are all zero,
// when one side's are and the other's are not.
enum class ZeroSide { none, lower, upper };

inline ZeroSide zeroWeightSide(const double* weights, const std::size_t left,
                               const std::size_t right) {
  const std::size_t split = halvingSplit(left, right);
  const bool lowerZero = !anyPositive(weights + left, split - left);
  const bool upperZero = !anyPositive(weights + split, right - split);
  if (lowerZero == upperZero) {
    return ZeroSide::none;  // weights on both sides, or none (then shared
                            // as if equal: balanceSums)
  }
  return lowerZero ? ZeroSide::lower : ZeroSide::upper;
}

// Returns the cut of a loaded node with a side of zero weight: that side's
// end of the cell, so that its parts get no load where the points allow
// it. Points at the cell's upper limit stay above a cut there (on the box's
// upper face, an upper side of zero weight still holds them).
template <typename Pair>
double zeroSideCut(const ZeroSide side, const Pair& pair) {
  return side == ZeroSide::lower ? pair[0] : pair[1];
}

// A node's cell, dim {low, high} pairs in storage of the engine's: what the
// halving recursion and the rules above take as a cell. Pair is
// std::array<double, 2>, const where the cell is only read.
template <typename Pair>
struct CellOf {
  Pair* pairs;
  std::size_t count;

  std::size_t size() const { return count; }
  Pair& operator[](const std::size_t d) const { return pairs[d]; }
};
using CellView = CellOf<std::array<double, 2>>;
using ConstCellView = CellOf<const std::array<double, 2>>;

// Returns the dimension that the node over parts [left, right) at depth
// cuts: the previous partition's node's when there is one, else the cut
// rule's, mended (mendedCutDimension) where the node is loaded but its
// points have no two distinct coordinates there; spreads(d) tells whether
// they have in dimension d. Where they spread in no dimension the node
// cuts the rule's dimension by volume.
template <typename Cell, typename Spreads>
std::size_t nodeCutDimension(const PreviousPartition<double>* previous,
                             const BalanceCut rule, const Cell& cell,
                             const std::size_t left, const std::size_t right,
                             const std::size_t depth, const bool loaded,
                             const Spreads& spreads) {
  const std::size_t d = previous != nullptr
                            ? previous->cutDimension(left, right)
                            : ruleCutDimension(rule, cell, depth);
  if (previous != nullptr || !loaded || spreads(d)) {
    return d;
  }
  const std::size_t mended = mendedCutDimension(rule, cell, depth, spreads);
  return mended < cell.size() ? mended : d;
}

// divideHalving's division for a subtree that holds no point anywhere: it
// cuts by volume all the way down, in the balance's cut dimensions, and
// writes every leaf's region. cell is the one that divideHalving changes.
template <typename Cell>
class VolumeSubtree {
 public:
  using NodeRef = NoNode;

  VolumeSubtree(double* regions, const RegionLayout layout,
                const double* weights, const BalanceCut rule,
                const PreviousPartition<double>* previous, const Cell& cell)
      : m_regions(regions),
        m_layout(layout),
        m_weights(weights),
        m_rule(rule),
        m_previous(previous),
        m_cell(cell) {}

  NodeRef node(const std::size_t left, const std::size_t right,
               std::size_t /*depth*/) {
    m_left = left;
    m_right = right;
    return {};
  }
  void leaf(NodeRef /*node*/, const std::size_t part,
            std::size_t /*depth*/) const {
    writeRegion(m_regions, m_layout, part, pairBox(m_cell));
  }
  // Called right after node() for the same node.
  std::size_t cutDimension(const Cell& cell, const std::size_t depth) const {
    return nodeCutDimension(m_previous, m_rule, cell, m_left, m_right, depth,
                            false, [](std::size_t) { return false; });
  }
  double cut(const double low, const double high, const std::size_t left,
             const std::size_t right) const {
    return volumeCut(low, high, balanceSums(m_weights, left, right));
  }
  void inner(NodeRef /*node*/, const InnerCut<double>& /*cut*/,
             NodeRef /*lower*/, NodeRef /*upper*/) const {}

 private:
  double* m_regions;
  RegionLayout m_layout;
  const double* m_weights;
  BalanceCut m_rule;
  const PreviousPartition<double>* m_previous;
  const Cell& m_cell;
  std::size_t m_left = 0;
  std::size_t m_right = 0;
};

}  // namespace KDTreeSpace

KDTREESPACE_EXACT_END

#endif  // PARCELON_BALANCE_INTERNAL_RULES_H
