// SPDX-License-Identifier: BSD-3-Clause
//
// The tree that a region array holds, walked without being built.
//
// The weight division and the load balance write regions whose array holds
// their whole tree: the node over regions [left, right) halves at
// halvingSplit(left, right) and cuts, in its cut dimension, at the lower
// limit there of its split region. RegionTree walks that tree over the
// array; regionsFormTree tells, in O(m dim), whether an array made in any
// other way holds exactly such a tree; CutTable reads every cut once into a
// table for walks that repeat.
//
// Header-only, host-free, and exact: see parcelon/geometry/internal/exact.h.
#ifndef PARCELON_TREE_REGION_TREE_H
#define PARCELON_TREE_REGION_TREE_H

#include <array>
#include <cmath>
#include <cstddef>
#include <vector>

#include "parcelon/geometry/box.h"
#include "parcelon/geometry/internal/exact.h"
#include "parcelon/tree/internal/weight_cut.h"

KDTREESPACE_EXACT_BEGIN

namespace KDTreeSpace {

// How the walk below picks the dimension a node cuts.
enum class CutRule {
  // depth mod dim: the weight division's rule, and the default.
  depthCycle,
  // cutDimensionOf: the cut dimension of a tree that picks it any other way
  // (the longest side, say), read from the array itself.
  inferred
};

// Returns the cut dimension of the node over regions [left, right) at depth,
// right - left >= 2, of a region array of nested cells, read from the array.
// The node gives [left, s) to its lower child, s = halvingSplit(left, right),
// and cuts its cell in dimension d at region s's lower limit there; region
// s's lower corner is the node's but in d, and region s - 1's upper corner
// the node's but in d. So d is:
//   1. the first dimension in which the lower limits of regions s and left
//      differ, bit for bit; else
//   2. the first in which the upper limits of regions s - 1 and right - 1
//      differ (a cut at the cell's lower end); else
//   3. depth mod dim (a cell of no width in d, cut at its only value: any
//      such dimension gives the same regions, and this is the one that the
//      cycling rule and the weight division cut).
template <typename T>
std::size_t cutDimensionOf(const RegionArray<T>& regions,
                           const std::size_t left, const std::size_t right,
                           const std::size_t depth) {
  const std::size_t split = halvingSplit(left, right);
  for (std::size_t d = 0; d < regions.dim(); ++d) {
    if (!sameBits(regions.low(split, d), regions.low(left, d))) {
      return d;
    }
  }
  for (std::size_t d = 0; d < regions.dim(); ++d) {
    if (!sameBits(regions.high(split - 1, d), regions.high(right - 1, d))) {
      return d;
    }
  }
  return depth % regions.dim();
}

// The tree that a region array of the weight division holds, walked without
// being built. The node over regions [left, right) at depth k, right - left
// >= 2, cuts dimension k mod dim at the lower limit there of its split
// region halvingSplit(left, right); its cell spans, in that dimension, the
// lower limit of region left to the upper limit of region right - 1. These
// are bit copies of what the division wrote, NaN and reversed cells
// included. A node over one region is the leaf of that region.
template <typename T>
class RegionTree {
 public:
  struct Node {
    std::size_t left;
    std::size_t right;
    std::size_t depth;
    std::size_t cut;  // depth mod dim, carried down instead of divided
  };

  // Walks regions, which must hold at least one region, and at least one
  // dimension when it holds two or more, with the cut dimensions of rule.
  explicit RegionTree(const RegionArray<T>& regions,
                      const CutRule rule = CutRule::depthCycle)
      : m_regions(regions), m_rule(rule) {}

  Node root() const { return {0, m_regions.size(), 0, 0}; }
  bool isLeaf(const Node& node) const { return node.right - node.left <= 1; }
  std::size_t region(const Node& leaf) const { return leaf.left; }
  std::size_t cutDim(const Node& node) const {
    return m_rule == CutRule::inferred
               ? cutDimensionOf(m_regions, node.left, node.right, node.depth)
               : node.cut;
  }
  T low(const Node& node) const {
    return m_regions.low(node.left, cutDim(node));
  }
  T pivot(const Node& node) const {
    return m_regions.low(halvingSplit(node.left, node.right), cutDim(node));
  }
  T high(const Node& node) const {
    return m_regions.high(node.right - 1, cutDim(node));
  }
  bool hasLowerChild(const Node& /*node*/) const { return true; }
  bool hasUpperChild(const Node& /*node*/) const { return true; }
  Node lowerChild(const Node& node) const {
    return {node.left, halvingSplit(node.left, node.right), node.depth + 1,
            nextCut(node.cut)};
  }
  Node upperChild(const Node& node) const {
    return {halvingSplit(node.left, node.right), node.right, node.depth + 1,
            nextCut(node.cut)};
  }
  const RegionArray<T>& regions() const { return m_regions; }

 private:
  std::size_t nextCut(const std::size_t cut) const {
    return cut + 1 == m_regions.dim() ? 0 : cut + 1;
  }

  RegionArray<T> m_regions;
  CutRule m_rule;
};

namespace detail {

// Recomputes every cell from the root box down, as the division makes them
// (lower child: the upper limit in the cut dimension becomes the pivot;
// upper child: the lower limit does), and compares each leaf's cell with
// its region's row.
template <typename T>
class TreeCheck {
 public:
  explicit TreeCheck(const RegionTree<T>& tree)
      : m_tree(tree), m_cell(tree.regions().dim()) {
    const RegionArray<T>& regions = tree.regions();
    for (std::size_t d = 0; d < regions.dim(); ++d) {
      m_cell[d] = {regions.low(0, d), regions.high(regions.size() - 1, d)};
    }
  }

  bool matches(const typename RegionTree<T>::Node& node) {
    if (m_tree.isLeaf(node)) {
      const RegionArray<T>& regions = m_tree.regions();
      const std::size_t i = m_tree.region(node);
      for (std::size_t d = 0; d < regions.dim(); ++d) {
        if (!sameBits(m_cell[d][0], regions.low(i, d)) ||
            !sameBits(m_cell[d][1], regions.high(i, d))) {
          return false;
        }
      }
      return true;
    }
    std::array<T, 2>& pair = m_cell[m_tree.cutDim(node)];
    const std::array<T, 2> saved = pair;
    const T pivot = m_tree.pivot(node);
    toLowerChild(pair, pivot);
    bool same = matches(m_tree.lowerChild(node));
    if (same) {
      lowerToUpperChild(pair, saved[1], pivot);
      same = matches(m_tree.upperChild(node));
    }
    pair = saved;
    return same;
  }

 private:
  const RegionTree<T>& m_tree;
  std::vector<std::array<T, 2>> m_cell;
};

}  // namespace detail

// True when regions is exactly the tree that RegionTree walks over it with
// the cut dimensions of rule, every cell recomputed from the root box (the
// lower limits of region 0, the upper limits of region m - 1) equal bit for
// bit to its region's row, and every limit finite with low <= high. Then
// the descent and the contact search over that walk answer the region
// queries (parcelon/queries/region_queries.h) exactly. O(m dim); false for no region
// or no dimension.
template <typename T>
bool regionsFormTree(const RegionArray<T>& regions,
                     const CutRule rule = CutRule::depthCycle) {
  if (regions.size() == 0 || regions.dim() == 0) {
    return false;
  }
  for (std::size_t i = 0; i < regions.size(); ++i) {
    for (std::size_t d = 0; d < regions.dim(); ++d) {
      const T low = regions.low(i, d);
      const T high = regions.high(i, d);
      if (!(std::isfinite(low) && std::isfinite(high) && low <= high)) {
        return false;
      }
    }
  }
  const RegionTree<T> tree(regions, rule);
  detail::TreeCheck<T> check(tree);
  return check.matches(tree.root());
}

// The walk of a RegionTree with every inner node's cut read once into a
// table: the same nodes, cut dimensions and limits, one cache line a node.
// Every region k >= 1 is the split region of exactly one inner node, so the
// table is indexed by the split region.
template <typename T>
class CutTable {
 public:
  struct Node {
    std::size_t left;
    std::size_t right;
    std::size_t depth;
  };

  explicit CutTable(const RegionTree<T>& tree) : m_cuts(tree.regions().size()) {
    if (!m_cuts.empty()) {
      record(tree, tree.root());
    }
  }

  Node root() const { return {0, m_cuts.size(), 0}; }
  bool isLeaf(const Node& node) const { return node.right - node.left <= 1; }
  std::size_t region(const Node& leaf) const { return leaf.left; }
  std::size_t cutDim(const Node& node) const { return cut(node).dim; }
  T low(const Node& node) const { return cut(node).low; }
  T pivot(const Node& node) const { return cut(node).pivot; }
  T high(const Node& node) const { return cut(node).high; }
  bool hasLowerChild(const Node& /*node*/) const { return true; }
  bool hasUpperChild(const Node& /*node*/) const { return true; }
  Node lowerChild(const Node& node) const {
    return {node.left, halvingSplit(node.left, node.right), node.depth + 1};
  }
  Node upperChild(const Node& node) const {
    return {halvingSplit(node.left, node.right), node.right, node.depth + 1};
  }

 private:
  struct Cut {
    T pivot;
    std::size_t dim;
    T low;
    T high;
  };

  const Cut& cut(const Node& node) const {
    return m_cuts[halvingSplit(node.left, node.right)];
  }

  void record(const RegionTree<T>& tree,
              const typename RegionTree<T>::Node& node) {
    if (tree.isLeaf(node)) {
      return;
    }
    const RegionArray<T>& regions = tree.regions();
    const std::size_t split = halvingSplit(node.left, node.right);
    const std::size_t d = tree.cutDim(node);
    m_cuts[split] = {regions.low(split, d), d, regions.low(node.left, d),
                     regions.high(node.right - 1, d)};
    record(tree, tree.lowerChild(node));
    record(tree, tree.upperChild(node));
  }

  std::vector<Cut> m_cuts;  // entry 0 unused
};

}  // namespace KDTreeSpace

KDTREESPACE_EXACT_END

#endif  // PARCELON_TREE_REGION_TREE_H
