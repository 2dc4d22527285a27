// SPDX-License-Identifier: BSD-3-Clause
//
// White-box access to the tree for the tests, and small builders.
#ifndef PARCELON_TESTS_TREE_INSPECTOR_H
#define PARCELON_TESTS_TREE_INSPECTOR_H

#include <cstdint>
#include <memory>
#include <vector>

#include "kdtree_space.h"

using Tree = KDTreeSpace::PartitioningKDTree<double>;
using Pairs = std::vector<std::vector<double>>;

namespace KDTreeSpace {

// Specializes the library's own template, so it has to sit in that template's namespace. The
// pointer and references its getters return point into the tree, which must outlive them.
template <>
struct TreeInspector<Tree> {
  using Node = Tree::Node;
  using Box = Tree::NamedType;

  struct Extremes {
    double lrat;
    double srat;
    int lbox;
    int sbox;
  };

  static const Node* root(const Tree& t) { return t.m_root; }
  static const PooledAllocator& pool(const Tree& t) { return t.m_pool; }
  static const Box& rootBox(const Tree& t) { return t.m_rootBbox; }
  static const std::vector<std::uint64_t>& vind(const Tree& t) {
    return t.m_vind;
  }
  // The braces fill Extremes by position, so this list and the field order there must change
  // together. The result is a copy and keeps its values when the tree changes later.
  static Extremes extremes(const Tree& t) {
    return {t.m_lrat, t.m_srat, t.m_lbox, t.m_sbox};
  }
  static void boxRatio(Tree& t, Box& box, std::uint32_t idx) {
    t.boxRatio(box, idx);
  }
  static void planeSplit(Tree& t, std::uint64_t* ind, std::uint64_t count,
                         int cutfeat, double cutval, std::uint64_t& lim1,
                         std::uint64_t& lim2) {
    t.planeSplit(ind, count, cutfeat, cutval, lim1, lim2);
  }
  // The box is always the root's, whichever indices ind holds.
  static void middleSplit(Tree& t, std::uint64_t* ind, std::uint64_t count,
                          std::uint64_t& index, int& cutfeat, double& cutval,
                          int depth) {
    t.middleSplit_(ind, count, index, cutfeat, cutval, t.m_rootBbox, depth);
  }
};

}  // namespace KDTreeSpace

using Inspect = KDTreeSpace::TreeInspector<Tree>;
using Node = Inspect::Node;

// The tree owns a pool and cannot be copied or moved, hence the pointer.
inline std::unique_ptr<Tree> ratioTree(int dim, const Pairs& box,
                                       const std::vector<double>& weights,
                                       int mode = 2) {
  auto tree = std::make_unique<Tree>(mode);
  tree->set_dim(dim);
  tree->inputData(weights);
  tree->setInitBox(box);
  tree->buildIndex();
  return tree;
}

// Unlike ratioTree(), this fixes the mode at 1 and feeds points instead of weights; here too all
// input is set before buildIndex().
inline std::unique_ptr<Tree> pointTree(int dim, const Pairs& box,
                                       const Pairs& points) {
  auto tree = std::make_unique<Tree>(1);
  tree->set_dim(dim);
  tree->inputPoints(points);
  tree->setInitBox(box);
  tree->buildIndex();
  return tree;
}

// Nodes in pre-order: a node, its first subtree, then its second.
inline std::vector<const Node*> preorder(const Node* node) {
  std::vector<const Node*> nodes;
  std::vector<const Node*> pending{node};
  while (!pending.empty()) {
    const Node* n = pending.back();
    pending.pop_back();
    // Children are pushed unchecked, so nulls are dropped here; a null root gives an empty list.
    if (n == nullptr) {
      continue;
    }
    nodes.push_back(n);
    // The stack is last in, first out, so child2 goes in first. With children A and B, pending
    // holds B, A: A and its whole subtree come out before B.
    pending.push_back(n->child2);
    pending.push_back(n->child1);
  }
  return nodes;
}

// A node with one child is no leaf. Unlike preorder(), this needs a non-null node.
inline bool isLeaf(const Node* n) {
  return n->child1 == nullptr && n->child2 == nullptr;
}

// Returns a copy of the box; i is not checked here.
inline Pairs regionBoxes(Tree& tree, std::size_t i) {
  return tree.get_regions()[i].box;
}

#endif  // PARCELON_TESTS_TREE_INSPECTOR_H
