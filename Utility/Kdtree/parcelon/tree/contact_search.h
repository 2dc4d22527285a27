// SPDX-License-Identifier: BSD-3-Clause
//
// The contact search, one rule for every tree: from a node down, visit(j)
// is called, in increasing region order, for every region j other than
// self that the closed query box reaches. A child is skipped only when the
// meet rule (closedIntervalsMeet) separates the query from the child's cell
// in the node's cut dimension: the lower child spans [low, pivot], the
// upper [pivot, high]. So touching closed intervals pass and a NaN never
// prunes. The lower subtree is searched before the upper one.
//
// Tree provides isLeaf, region, cutDim, low, pivot, high, hasLowerChild,
// hasUpperChild, lowerChild and upperChild for its node references (the
// pool's nodes of PartitioningKDTree, RegionTree, CutTable); Query is a box
// view (parcelon/geometry/box.h).
//
// Header-only, host-free, and exact: see parcelon/geometry/internal/exact.h.
#ifndef PARCELON_TREE_CONTACT_SEARCH_H
#define PARCELON_TREE_CONTACT_SEARCH_H

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>
#include <vector>

#include "parcelon/geometry/box.h"
#include "parcelon/geometry/internal/exact.h"
#include "parcelon/tree/region_tree.h"

KDTREESPACE_EXACT_BEGIN

namespace KDTreeSpace {

// Whether the search goes on into a child: the query [qlow, qhigh] meets
// the lower child's cell [low, pivot], or the upper child's [pivot, high].
template <typename T>
bool reachesLowerChild(const T low, const T pivot, const T qlow,
                       const T qhigh) {
  return closedIntervalsMeet(qlow, qhigh, low, pivot);
}

template <typename T>
bool reachesUpperChild(const T pivot, const T high, const T qlow,
                       const T qhigh) {
  return closedIntervalsMeet(qlow, qhigh, pivot, high);
}

template <typename Tree, typename NodeRef, typename Query, typename Visit>
void searchContacts(const Tree& tree, const NodeRef& node,
                    const std::size_t self, const Query& query, Visit&& visit) {
  if (tree.isLeaf(node)) {
    if (tree.region(node) != self) {
      visit(tree.region(node));
    }
    return;
  }
  const auto d = tree.cutDim(node);
  const auto qlow = query.low(d);
  const auto qhigh = query.high(d);
  const auto pivot = tree.pivot(node);
  if (tree.hasLowerChild(node) &&
      reachesLowerChild(tree.low(node), pivot, qlow, qhigh)) {
    searchContacts(tree, tree.lowerChild(node), self, query, visit);
  }
  if (tree.hasUpperChild(node) &&
      reachesUpperChild(pivot, tree.high(node), qlow, qhigh)) {
    searchContacts(tree, tree.upperChild(node), self, query, visit);
  }
}

// Region i of a region array as a query box: regions.box(i), by another
// name.
template <typename T>
struct RegionQuery : RegionBox<T> {
  RegionQuery(const RegionArray<T>& regions, const std::size_t i)
      : RegionBox<T>(regions.box(i)) {}
};

// Calls visit(j), in increasing order, for every region j other than i
// whose cell the search over the tree that regions holds reaches: for a
// region array written by divideByWeights, exactly what
// PartitioningKDTree::find_neighbor finds for region i of the same input.
template <typename T, typename Visit>
void forEachContact(const RegionTree<T>& tree, const std::size_t i,
                    Visit&& visit) {
  searchContacts(tree, tree.root(), i, tree.regions().box(i), visit);
}

namespace detail {

// The search of every region at once: each node holds the regions whose
// search reaches it, and hands each child those that pass the child's test.
// Every region is tested at exactly the nodes its own search visits, with
// the same test, so the pairs are the same; the batch only saves the
// recursion per region.
template <typename T, typename Visit>
class ContactBatch {
 public:
  ContactBatch(const RegionTree<T>& tree, Visit& visit)
      : m_tree(tree), m_regions(tree.regions()), m_visit(visit) {}

  void run() {
    const std::size_t count = m_regions.size();
    std::size_t depth = 1;  // levels of the halving tree over count regions
    for (std::size_t n = count; n > 1; n = n - n / 2) {
      ++depth;
    }
    // Left uninitialised: a slot is read only up to the size written.
    m_lists.reset(new std::uint32_t[2 * depth * count]);
    m_sizes.assign(2 * depth, 0);
    std::uint32_t* all = slot(0, 0);
    for (std::size_t i = 0; i < count; ++i) {
      all[i] = static_cast<std::uint32_t>(i);
    }
    m_sizes[0] = count;
    visitNode(m_tree.root(), 0, 0);
  }

 private:
  using Node = typename RegionTree<T>::Node;

  // The list of the child on side (0 lower, 1 upper) at depth: both of a
  // node's children are filled before the lower one is visited.
  std::uint32_t* slot(const std::size_t depth, const std::size_t side) {
    return m_lists.get() + (2 * depth + side) * m_regions.size();
  }

  void visitNode(const Node& node, const std::size_t depth,
                 const std::size_t side) {
    const std::uint32_t* here = slot(depth, side);
    const std::size_t size = m_sizes[2 * depth + side];
    if (m_tree.isLeaf(node)) {
      const std::size_t j = m_tree.region(node);
      for (std::size_t k = 0; k < size; ++k) {
        if (here[k] != j) {
          m_visit(static_cast<std::size_t>(here[k]), j);
        }
      }
      return;
    }
    splitList(node, here, size, depth + 1);
    visitNode(m_tree.lowerChild(node), depth + 1, 0);
    visitNode(m_tree.upperChild(node), depth + 1, 1);
  }

  // Each region of the node's list goes, in order, into the list of every
  // child it reaches; written without a branch on the tests.
  void splitList(const Node& node, const std::uint32_t* here,
                 const std::size_t size, const std::size_t childDepth) {
    const std::size_t d = m_tree.cutDim(node);
    const T low = m_tree.low(node);
    const T pivot = m_tree.pivot(node);
    const T high = m_tree.high(node);
    std::uint32_t* lower = slot(childDepth, 0);
    std::uint32_t* upper = slot(childDepth, 1);
    std::size_t lowerSize = 0;
    std::size_t upperSize = 0;
    for (std::size_t k = 0; k < size; ++k) {
      const std::uint32_t i = here[k];
      const T qlow = m_regions.low(i, d);
      const T qhigh = m_regions.high(i, d);
      lower[lowerSize] = i;
      upper[upperSize] = i;
      lowerSize += reachesLowerChild(low, pivot, qlow, qhigh) ? 1 : 0;
      upperSize += reachesUpperChild(pivot, high, qlow, qhigh) ? 1 : 0;
    }
    m_sizes[2 * childDepth] = lowerSize;
    m_sizes[2 * childDepth + 1] = upperSize;
  }

  const RegionTree<T>& m_tree;
  const RegionArray<T>& m_regions;
  Visit& m_visit;
  // The lists of the current path: two of m_regions.size() slots per depth.
  std::unique_ptr<std::uint32_t[]> m_lists;
  std::vector<std::size_t> m_sizes;
};

}  // namespace detail

// Calls visit(i, j) for every pair that forEachContact(tree, i, ...) would
// give, in increasing j and, for each j, in increasing i: all regions'
// contacts in one pass. The regions must number fewer than 2^32.
template <typename T, typename Visit>
void forEachContactPair(const RegionTree<T>& tree, Visit&& visit) {
  if (tree.regions().size() > std::numeric_limits<std::uint32_t>::max()) {
    throw std::length_error("forEachContactPair: too many regions");
  }
  detail::ContactBatch<T, Visit> batch(tree, visit);
  batch.run();
}

}  // namespace KDTreeSpace

KDTREESPACE_EXACT_END

#endif  // PARCELON_TREE_CONTACT_SEARCH_H
