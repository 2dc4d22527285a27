// SPDX-License-Identifier: BSD-3-Clause
//
// The descent rule, one for every tree: at a node that cuts dimension d at
// c, a point with x(d) < c goes to the lower child and any other (x(d) >= c,
// or NaN) to the upper one; so a point on a cut belongs to the upper side.
//
// Tree provides, for its node references, isLeaf, region, cutDim, pivot,
// hasLowerChild, hasUpperChild, lowerChild and upperChild: the pool's nodes
// of PartitioningKDTree, RegionTree and CutTable do.
//
// Header-only and host-free.
#ifndef PARCELON_TREE_DESCENT_H
#define PARCELON_TREE_DESCENT_H

#include <cstddef>
#include <limits>

namespace KDTreeSpace {

// What the queries return for a point that no region holds.
constexpr std::size_t noRegion = std::numeric_limits<std::size_t>::max();

// Returns the region of the leaf that point reaches from node by the
// descent rule, or noRegion where a child it must go to is missing (never
// in a built tree: every inner node has both). point(d) is coordinate d. No
// box is checked: a point outside the node's cell reaches a leaf all the
// same.
template <typename Tree, typename NodeRef, typename Point>
std::size_t descendToRegion(const Tree& tree, NodeRef node,
                            const Point& point) {
  while (!tree.isLeaf(node)) {
    const auto d = tree.cutDim(node);
    if (point(d) < tree.pivot(node)) {
      if (!tree.hasLowerChild(node)) {
        return noRegion;
      }
      node = tree.lowerChild(node);
    } else {
      if (!tree.hasUpperChild(node)) {
        return noRegion;
      }
      node = tree.upperChild(node);
    }
  }
  return static_cast<std::size_t>(tree.region(node));
}

}  // namespace KDTreeSpace

#endif  // PARCELON_TREE_DESCENT_H
