// SPDX-License-Identifier: BSD-3-Clause
//
// The tree that a region array holds (RegionTree, parcelon/tree/region_tree.h),
// laid out for queries of many points or boxes: level by level in one array,
// node k's children at 2k + 1 and 2k + 2, every leaf at the same depth. A
// leaf of the tree that lies above that depth is carried down by padding
// nodes that cut at +inf: every finite coordinate goes below such a cut, and
// the subtree above it holds no region. So every descent takes the same
// number of steps, and several descents run side by side without a branch.
//
// The rules are those of the tree itself:
// - the descent (owner): at a node that cuts dimension d at c, x(d) < c
//   goes to the lower child and anything else to the upper one, as
//   descendToRegion does (parcelon/tree/descent.h); a point outside the closed root
//   box has no owner;
// - the box search (forEachReached): a child is reached when the query's
//   interval in the cut dimension meets the child's side of the cut by the
//   meet rule (closedIntervalsMeet). For an array that regionsFormTree
//   accepts, the leaves that a query meeting the root box reaches are
//   exactly the regions whose closed boxes meet it: each limit of a region
//   is the root's or a cut on its path, and each was tested on the way.
//
// Header-only, host-free, and exact: see parcelon/geometry/internal/exact.h.
#ifndef PARCELON_TREE_INTERNAL_LEVEL_TREE_H
#define PARCELON_TREE_INTERNAL_LEVEL_TREE_H

#include <array>
#include <cstddef>
#include <limits>
#include <vector>

#include "parcelon/geometry/box.h"
#include "parcelon/geometry/internal/exact.h"
#include "parcelon/tree/descent.h"
#include "parcelon/tree/region_tree.h"

KDTREESPACE_EXACT_BEGIN

namespace KDTreeSpace {

// How many queries one box search (LevelTree::forEachReached) takes.
constexpr std::size_t kQueryGroup = 16;

// The tree of a region array that regionsFormTree accepts (with the same
// cut rule), level by level. It views nothing: it copies the cuts and the
// root box, O(m) memory.
template <typename T>
class LevelTree {
 public:
  // Lays out the tree that regions holds, read with rule. regions must
  // form that tree (regionsFormTree).
  LevelTree(const RegionArray<T>& regions, const CutRule rule)
      : m_dim(regions.dim()), m_root(2 * regions.dim()) {
    const std::size_t count = regions.size();
    while ((std::size_t{1} << m_depth) < count) {
      ++m_depth;
    }
    m_inner = (std::size_t{1} << m_depth) - 1;
    m_nodes.resize(m_inner);
    m_leaves.resize(m_inner + 1);
    for (std::size_t d = 0; d < m_dim; ++d) {
      m_root[d] = regions.low(0, d);
      m_root[m_dim + d] = regions.high(count - 1, d);
    }
    const RegionTree<T> tree(regions, rule);
    place(tree, tree.root(), 0, 0);
  }

  std::size_t dim() const { return m_dim; }
  // The closed root box: region 0's lower limits, region m - 1's upper ones.
  RegionBox<T> root() const { return {m_root.data(), m_root.data() + m_dim}; }

  // Returns the region that holds the point by the descent, or noRegion
  // for a point outside the closed root box (a NaN coordinate included).
  template <typename Point>
  std::size_t owner(const Point& point) const {
    if (!closedBoxHolds(root(), point, m_dim)) {
      return noRegion;
    }
    std::size_t k = 0;
    for (std::size_t level = 0; level < m_depth; ++level) {
      k = lowerChild(k) + (point(m_nodes[k].dim) < m_nodes[k].pivot ? 0 : 1);
    }
    return m_leaves[k - m_inner];
  }

  // Calls store(p, owner(point p)) for the points p in [begin, end) of the
  // count x dim column-major matrix x, eight descents side by side.
  template <typename Store>
  void owners(const T* x, const std::size_t count, const std::size_t begin,
              const std::size_t end, Store&& store) const {
    ownersOf([x, count](const std::size_t d,
                        const std::size_t p) { return x[d * count + p]; },
             begin, end, store);
  }

  // The same for points of dim columns: coordinate d of point p at
  // columns[d][p].
  template <typename Store>
  void ownersOfColumns(const T* const* columns, const std::size_t begin,
                       const std::size_t end, Store&& store) const {
    ownersOf([columns](const std::size_t d,
                       const std::size_t p) { return columns[d][p]; },
             begin, end, store);
  }

  // Calls emit(q, j) for every region j that the query box q reaches, for
  // q < count <= kQueryGroup, in increasing (q, j) order. queries.low(q, d)
  // and queries.high(q, d) are query q's limits; a query that does not meet
  // the root box reaches nothing.
  template <typename Queries, typename Emit>
  void forEachReached(const Queries& queries, const std::size_t count,
                      Emit&& emit) const {
    // A frontier entry is a node and a query: node * kQueryGroup + query.
    constexpr std::size_t kWidth = 1024;
    // Left uninitialised: an entry is read only after it is written.
    std::array<std::size_t, 2 * kWidth> frontier;
    std::size_t* here = frontier.data();
    std::size_t* next = frontier.data() + kWidth;
    std::size_t size = 0;
    for (std::size_t q = 0; q < count; ++q) {
      here[size] = q;
      size += meetsRoot(queries, q) ? 1 : 0;
    }
    for (std::size_t level = 0; level < m_depth; ++level) {
      if (2 * size > kWidth) {
        // Too wide to go on level by level: each entry alone, in order.
        for (std::size_t e = 0; e < size; ++e) {
          searchBelow(queries, here[e], level, emit);
        }
        return;
      }
      std::size_t reached = 0;
      for (std::size_t e = 0; e < size; ++e) {
        const std::size_t entry = here[e];
        const std::size_t q = entry % kQueryGroup;
        const Sides sides = reachedSides(queries, q, entry / kQueryGroup);
        // The entry of node k's lower child, (2k + 1) * kQueryGroup + q,
        // from the entry itself: fewer instructions in the inner loop.
        const std::size_t lower = 2 * entry - q + kQueryGroup;
        next[reached] = lower;
        reached += sides.lower ? 1 : 0;
        next[reached] = lower + kQueryGroup;
        reached += sides.upper ? 1 : 0;
      }
      std::swap(here, next);
      size = reached;
    }
    for (std::size_t e = 0; e < size; ++e) {
      emitLeaf(here[e], emit);
    }
  }

 private:
  // A node's cut: the children split dimension dim at pivot. Padding nodes
  // cut at +inf.
  struct Node {
    T pivot;
    std::size_t dim;
  };
  struct Sides {
    bool lower;
    bool upper;
  };

  static std::size_t lowerChild(const std::size_t k) { return 2 * k + 1; }

  // Point p as x(d, p) gives it, as a point of the box rules.
  template <typename X>
  struct PointOf {
    const X& x;
    std::size_t p;
    T operator()(const std::size_t d) const { return x(d, p); }
  };

  // owners(), with x(d, p) the coordinate d of point p.
  template <typename X, typename Store>
  void ownersOf(const X& x, const std::size_t begin, const std::size_t end,
                Store&& store) const {
    constexpr std::size_t kSide = 8;
    std::size_t p = begin;
    for (; p + kSide <= end; p += kSide) {
      std::array<std::size_t, kSide> k{};
      for (std::size_t level = 0; level < m_depth; ++level) {
        for (std::size_t s = 0; s < kSide; ++s) {
          const Node& node = m_nodes[k[s]];
          const bool below = x(node.dim, p + s) < node.pivot;
          k[s] = lowerChild(k[s]) + (below ? 0 : 1);
        }
      }
      for (std::size_t s = 0; s < kSide; ++s) {
        const bool inside =
            closedBoxHolds(root(), PointOf<X>{x, p + s}, m_dim);
        store(p + s, inside ? m_leaves[k[s] - m_inner] : noRegion);
      }
    }
    for (; p < end; ++p) {
      store(p, owner(PointOf<X>{x, p}));
    }
  }

  // Writes the node of tree over its regions as node k, at level, and its
  // subtree below.
  template <typename TreeNode>
  void place(const RegionTree<T>& tree, const TreeNode& node, const std::size_t k,
             const std::size_t level) {
    if (level == m_depth) {
      m_leaves[k - m_inner] = tree.region(node);
      return;
    }
    if (tree.isLeaf(node)) {
      m_nodes[k] = {std::numeric_limits<T>::infinity(), 0};
      place(tree, node, lowerChild(k), level + 1);
      placeEmpty(lowerChild(k) + 1, level + 1);
      return;
    }
    m_nodes[k] = {tree.pivot(node), tree.cutDim(node)};
    place(tree, tree.lowerChild(node), lowerChild(k), level + 1);
    place(tree, tree.upperChild(node), lowerChild(k) + 1, level + 1);
  }

  void placeEmpty(const std::size_t k, const std::size_t level) {
    if (level == m_depth) {
      m_leaves[k - m_inner] = noRegion;
      return;
    }
    m_nodes[k] = {std::numeric_limits<T>::infinity(), 0};
    placeEmpty(lowerChild(k), level + 1);
    placeEmpty(lowerChild(k) + 1, level + 1);
  }

  template <typename Queries>
  bool meetsRoot(const Queries& queries, const std::size_t q) const {
    return closedBoxesMeet(root(), IndexedBox<Queries>{queries, q}, m_dim);
  }

  // Which children of node k query q reaches: the lower side of the cut when
  // the query starts at or below it, the upper side when the query ends at
  // or above it. The other limit of each side was tested above (or with the
  // root box), so these tests alone are the meet rule. A padding node's
  // upper side holds no region and is never reached.
  template <typename Queries>
  Sides reachedSides(const Queries& queries, const std::size_t q,
                     const std::size_t k) const {
    const Node& node = m_nodes[k];
    const T low = queries.low(q, node.dim);
    const T high = queries.high(q, node.dim);
    const bool real = node.pivot < std::numeric_limits<T>::infinity();
    // & rather than &&: no branch in the search's inner loop.
    const bool upper = static_cast<bool>(!(node.pivot > high) & real);
    return {!(low > node.pivot), upper};
  }

  template <typename Emit>
  void emitLeaf(const std::size_t entry, Emit& emit) const {
    const std::size_t region = m_leaves[entry / kQueryGroup - m_inner];
    if (region != noRegion) {
      emit(entry % kQueryGroup, region);
    }
  }

  // The search of one entry from its node at level down, depth first, lower
  // child first: its leaves in increasing order.
  template <typename Queries, typename Emit>
  void searchBelow(const Queries& queries, const std::size_t entry,
                   const std::size_t level, Emit& emit) const {
    const std::size_t q = entry % kQueryGroup;
    // At most one pending upper child per level, and fewer than 64 levels.
    std::array<std::size_t, 64> pending;
    std::array<std::size_t, 64> pendingLevel;
    std::size_t top = 0;
    std::size_t k = entry / kQueryGroup;
    std::size_t at = level;
    for (;;) {
      while (at < m_depth) {
        const Sides sides = reachedSides(queries, q, k);
        if (sides.lower && sides.upper) {
          pending[top] = lowerChild(k) + 1;
          pendingLevel[top] = at + 1;
          ++top;
        }
        if (!sides.lower && !sides.upper) {
          break;
        }
        k = lowerChild(k) + (sides.lower ? 0 : 1);
        ++at;
      }
      if (at == m_depth) {
        emitLeaf(k * kQueryGroup + q, emit);
      }
      if (top == 0) {
        return;
      }
      --top;
      k = pending[top];
      at = pendingLevel[top];
    }
  }

  std::size_t m_dim;
  std::size_t m_depth = 0;
  std::size_t m_inner = 0;      // inner nodes: 2^depth - 1
  std::vector<T> m_root;        // dim lower limits, then dim upper ones
  std::vector<Node> m_nodes;    // the inner nodes, level by level
  std::vector<std::size_t> m_leaves;  // 2^depth regions, noRegion padding
};

}  // namespace KDTreeSpace

KDTREESPACE_EXACT_END

#endif  // PARCELON_TREE_INTERNAL_LEVEL_TREE_H
