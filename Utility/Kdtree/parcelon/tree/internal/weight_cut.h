// SPDX-License-Identifier: BSD-3-Clause
//
// The weight-proportional cut and the halving recursion that every weight
// division of this library runs: the tree object's, the flat division's,
// and the load balance's cuts by volume.
//
// A node over parts [left, right), right - left >= 2, gives its first
// floor(count/2) parts to the lower child and the rest to the upper child
// (halvingSplit), and cuts its cell so that the lower child gets the
// fraction lower / total of the cell's extent in the cut dimension
// (weightCut). Region i is the leaf over [i, i + 1): regions follow the leaf
// order, depth first, lower child first.
//
// Header-only, host-free, and exact: see parcelon/geometry/internal/exact.h.
#ifndef PARCELON_TREE_INTERNAL_WEIGHT_CUT_H
#define PARCELON_TREE_INTERNAL_WEIGHT_CUT_H

#include <cstddef>

#include "parcelon/geometry/internal/exact.h"

KDTREESPACE_EXACT_BEGIN

namespace KDTreeSpace {

// The sums of one node: lower, of the lower child's weights, and total, of
// all count weights. Both start from 0.0 and add in index order, and the
// node sums its own slice afresh: differences of running totals over the
// whole list would round differently.
template <typename T>
struct WeightSums {
  T lower;
  T total;
};

// Additions made between two calls of weightSums' between(): about a
// millisecond of them.
constexpr std::size_t kWeightsBetween = std::size_t{1} << 20;

namespace detail {

// Adds weightAt(i) to total for i = begin ... end - 1, in that order, and
// calls between() after every kWeightsBetween of them but at the end. The
// additions of a run come in a loop with no call, which keeps total in a
// register.
template <typename T, typename WeightAt, typename Between>
void addInOrder(T& total, std::size_t begin, const std::size_t end,
                const WeightAt& weightAt, const Between& between) {
  while (begin < end) {
    const std::size_t runEnd =
        end - begin > kWeightsBetween ? begin + kWeightsBetween : end;
    for (std::size_t i = begin; i < runEnd; ++i) {
      total += weightAt(i);
    }
    begin = runEnd;
    if (begin < end) {
      between();
    }
  }
}

}  // namespace detail

// Returns the sums of a node's count weights; weightAt(i) is its i-th
// weight, i = 0 ... count - 1. between() is called every kWeightsBetween
// additions (a stop's poll, which may throw); it changes no sum.
template <typename T, typename WeightAt, typename Between>
WeightSums<T> weightSums(const std::size_t count, const WeightAt& weightAt,
                         const Between& between) {
  const std::size_t half = count / 2;
  T total = 0.0;
  detail::addInOrder(total, 0, half, weightAt, between);
  const T lower = total;
  detail::addInOrder(total, half, count, weightAt, between);
  return {lower, total};
}

template <typename T, typename WeightAt>
WeightSums<T> weightSums(const std::size_t count, const WeightAt& weightAt) {
  return weightSums<T>(count, weightAt, []() {});
}

// Returns the sums of the weights [left, right) of a weight list, calling
// between() as weightSums does.
template <typename T, typename Between>
WeightSums<T> sliceSums(const T* weights, const std::size_t left,
                        const std::size_t right, const Between& between) {
  const T* slice = weights + left;
  return weightSums<T>(
      right - left, [slice](const std::size_t i) { return slice[i]; },
      between);
}

template <typename T>
WeightSums<T> sliceSums(const T* weights, const std::size_t left,
                        const std::size_t right) {
  return sliceSums(weights, left, right, []() {});
}

// Returns the lower child's fraction of the node's weight, lower / total
// (0/0 gives NaN).
template <typename T>
T lowerFraction(const WeightSums<T>& sums) {
  return sums.lower / sums.total;
}

// Returns the cut coordinate of a cell spanning [low, high] in the cut
// dimension. The quotient is formed first and every step is rounded on its
// own: (high - low) * lower / total would round differently. Zero, negative
// or NaN weights go through the same formula (0/0 gives a NaN cut).
template <typename T>
T weightCut(const T low, const T high, const WeightSums<T>& sums) {
  const T q = lowerFraction(sums);
  const T w = high - low;
  const T p = product(w, q);
  return p + low;
}

// The children's cells, one pair {low, high} of the cut dimension at a
// time: the lower child's is the node's with the upper bound replaced by
// the cut, the upper child's the node's with the lower bound replaced.
template <typename Pair, typename T>
void toLowerChild(Pair& pair, const T cut) {
  pair[1] = cut;
}

template <typename Pair, typename T>
void lowerToUpperChild(Pair& pair, const T nodeHigh, const T cut) {
  pair[1] = nodeHigh;
  pair[0] = cut;
}

// Returns the first part of a node's upper child: node [left, right)
// halves at left + floor((right - left) / 2).
inline std::size_t halvingSplit(const std::size_t left,
                                const std::size_t right) {
  return left + (right - left) / 2;
}

// The halving recursion over parts [left, right) at depth, on the cell
// (cell[d] the {low, high} pair of dimension d). The cell is changed in the
// cut dimension on the way down and restored on the way up, so that one
// cell serves the whole tree. The division decides the rest:
//
//   NodeRef node(left, right, depth)      first, at every node (pre-order);
//   void leaf(NodeRef, region, depth)     at a node over one part or none,
//                                         with the cell being the region's;
//   size_t cutDimension(cell, depth)      at an inner node, then
//   T cut(low, high, left, right)         its cut of [low, high];
//   void inner(NodeRef, InnerCut, lower, upper)
//                                         once both subtrees are made.
template <typename T>
struct InnerCut {
  std::size_t dim;    // the cut dimension
  T low;              // the node's cell in dim, before the cut
  T high;
  T cut;
  std::size_t split;  // the upper child's first part
  std::size_t depth;
};

template <typename Division, typename Cell>
typename Division::NodeRef divideHalving(Division& division, Cell& cell,
                                         const std::size_t left,
                                         const std::size_t right,
                                         const std::size_t depth) {
  using NodeRef = typename Division::NodeRef;
  const NodeRef node = division.node(left, right, depth);
  if (right - left <= 1) {
    division.leaf(node, left, depth);
    return node;
  }
  const std::size_t d = division.cutDimension(cell, depth);
  auto& pair = cell[d];
  const auto low = pair[0];
  const auto high = pair[1];
  const InnerCut<decltype(+low)> inner{
      d, low, high, division.cut(low, high, left, right),
      halvingSplit(left, right), depth};

  toLowerChild(pair, inner.cut);
  const NodeRef lower =
      divideHalving(division, cell, left, inner.split, depth + 1);
  lowerToUpperChild(pair, high, inner.cut);
  const NodeRef upper =
      divideHalving(division, cell, inner.split, right, depth + 1);
  pair[0] = low;
  pair[1] = high;
  division.inner(node, inner, lower, upper);
  return node;
}

// The NodeRef of a division that keeps no nodes.
struct NoNode {};

}  // namespace KDTreeSpace

KDTREESPACE_EXACT_END

#endif  // PARCELON_TREE_INTERNAL_WEIGHT_CUT_H
