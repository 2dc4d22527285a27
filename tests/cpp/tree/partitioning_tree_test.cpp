// SPDX-License-Identifier: BSD-3-Clause
//
// The tree object: its empty state, region measures, extremes, mode
// selection, rebuilding, and what it refuses to build.
#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "tree_inspector.h"

namespace {

// Checks the tree object from the outside with its public calls and from the inside with Inspect,
// which reads the root node, the pool's counters, the extremes and the root box. Trees come ready
// built from ratioTree, or are set up by hand with set_dim, the input calls and setInitBox before
// buildIndex. A build makes nodes and region records afresh, while the extremes carry over from
// one build to the next. Most results are compared with exact equality, so the order of the
// floating-point operations matters too.
const Pairs kUnitSquare = {{0, 1}, {0, 1}};

TEST(TreeObject, FreshTreeIsEmpty) {
  Tree tree(2);
  EXPECT_EQ(Inspect::root(tree), nullptr);
  EXPECT_TRUE(tree.get_regions().empty());
  EXPECT_EQ(Inspect::pool(tree).usedMemory, 0u);
  EXPECT_EQ(Inspect::pool(tree).wastedMemory, 0u);
  // The largest share starts at 0 and the smallest at 1, so a first region with a share strictly
  // between them replaces both.
  const Inspect::Extremes e = Inspect::extremes(tree);
  EXPECT_EQ(e.lrat, 0.0);
  EXPECT_EQ(e.srat, 1.0);
  EXPECT_EQ(e.lbox, 0);
  EXPECT_EQ(e.sbox, 0);
  EXPECT_EQ(Inspect::rootBox(tree).rat, 1.0);
  EXPECT_EQ(Inspect::rootBox(tree).depth, 1u);
}

TEST(TreeObject, MeasuresRegionsAsProductsAndDiagonals) {
  // The root is cut in dimension 0 at 1/6, then the upper part in dimension 1 at 2/(2+3) = 0.4.
  // That gives shares of 1/6, 5/6 * 0.4 and 5/6 * 0.6.
  auto tree = ratioTree(2, kUnitSquare, {1, 2, 3});
  const auto& regions = tree->get_regions();
  ASSERT_EQ(regions.size(), 3u);
  // (1 - 1/6) * 0.4 is not exactly one third.
  const double rat[] = {0.16666666666666666, 0.33333333333333337, 0.5};
  // Region 0 is 1/6 wide and 1 high, so its diagonal is sqrt(1/36 + 1), about 1.0138.
  const double diagonal[] = {1.0137937550497031, 0.9243616415908033,
                             1.026861453383291};
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(regions[i].rat, rat[i]);
    EXPECT_EQ(regions[i].volume, diagonal[i]);
  }
  // Region 1 has the shortest diagonal but region 0 the smallest share, so sbox being 0 shows that
  // the extremes rank shares and not diagonals.
  const Inspect::Extremes e = Inspect::extremes(*tree);
  EXPECT_EQ(e.lrat, 0.5);
  EXPECT_EQ(e.lbox, 2);
  EXPECT_EQ(e.srat, 0.16666666666666666);
  EXPECT_EQ(e.sbox, 0);
}

TEST(TreeObject, VolumeIsTheDiagonalNotTheProduct) {
  Tree tree(2);
  tree.set_dim(2);
  // The root area is 6 * 8 = 48 and the region's 3 * 4 = 12, a share of 0.25, while the diagonal
  // of the 3 by 4 region is 5.
  tree.setInitBox({{0, 6}, {0, 8}});
  Inspect::Box region;
  region.box = {{0, 3}, {0, 4}};
  // The last argument is the index stored with an extreme. A share of 0.25 is above 0 and below 1,
  // so 7 lands in both lbox and sbox.
  Inspect::boxRatio(tree, region, 7);
  EXPECT_EQ(region.rat, 0.25);
  EXPECT_EQ(region.volume, 5.0);
  EXPECT_EQ(Inspect::extremes(tree).lbox, 7);
  EXPECT_EQ(Inspect::extremes(tree).sbox, 7);
}

// With no dimension to go through, the product stays at 1 and the sum of squares at 0. The box
// still has a pair of width 3, which must not count in either.
TEST(TreeObject, NoDimensionsGiveUnitShareAndZeroDiagonal) {
  for (int dim : {0, -2}) {
    SCOPED_TRACE(dim);
    Tree tree(2);
    tree.set_dim(dim);
    Inspect::Box region;
    region.box = {{0, 3}};
    Inspect::boxRatio(tree, region, 0);
    EXPECT_EQ(region.rat, 1.0);
    EXPECT_EQ(region.volume, 0.0);
  }
}

TEST(TreeObject, SingleWeightGivesTheRootBoxAsOneRegion) {
  auto tree = ratioTree(2, {{0, 3}, {1, 5}}, {7});
  const auto& regions = tree->get_regions();
  ASSERT_EQ(regions.size(), 1u);
  EXPECT_EQ(regions[0].box, (Pairs{{0, 3}, {1, 5}}));
  EXPECT_EQ(regions[0].rat, 1.0);
  EXPECT_EQ(regions[0].volume, 5.0);
  EXPECT_EQ(regions[0].depth, 1u);  // the root record's own
  const Node* root = Inspect::root(*tree);
  ASSERT_NE(root, nullptr);
  EXPECT_TRUE(isLeaf(root));
  // Node depth counts from 0 but the root box record starts at 1, so the two differ when the root
  // is itself the leaf.
  EXPECT_EQ(root->depth, 0u);
  EXPECT_EQ(root->lr.idx_region, 0u);
  const Inspect::Extremes e = Inspect::extremes(*tree);
  EXPECT_EQ(e.lrat, 1.0);
  EXPECT_EQ(e.srat, 1.0);  // 1.0 is not below the starting 1.0
  EXPECT_EQ(e.lbox, 0);
  EXPECT_EQ(e.sbox, 0);
}

// An extreme moves only on a strict comparison, so an equal share leaves the stored index alone.
TEST(TreeObject, TiesKeepTheEarlierRegion) {
  auto tree = ratioTree(1, {{0, 1}}, {1, 1});
  // Region 0 sets both extremes; region 1 ties with it on both.
  const Inspect::Extremes e = Inspect::extremes(*tree);
  EXPECT_EQ(e.lrat, 0.5);
  EXPECT_EQ(e.lbox, 0);
  EXPECT_EQ(e.srat, 0.5);
  EXPECT_EQ(e.sbox, 0);
}

// The root has no width in dimension 1, so the share comes down to 0/0. Comparisons with NaN are
// false, which leaves the extremes at their starting values.
TEST(TreeObject, ZeroWidthRootGivesNaNSharesThatSetNoExtreme) {
  auto tree = ratioTree(2, {{0, 1}, {2, 2}}, {1, 1, 1});
  for (const auto& region : tree->get_regions()) {
    EXPECT_TRUE(std::isnan(region.rat));
    EXPECT_EQ(region.box[1][0], 2.0);
    EXPECT_EQ(region.box[1][1], 2.0);
  }
  const Inspect::Extremes e = Inspect::extremes(*tree);
  EXPECT_EQ(e.lrat, 0.0);
  EXPECT_EQ(e.srat, 1.0);
}

TEST(TreeObject, ModeOneDividesThePointsAndEveryOtherModeTheWeights) {
  struct Case {
    int mode;
    std::size_t regions;
  };
  // Two weights make two regions and three points make four, so the region count tells which input
  // was divided.
  const Case cases[] = {{1, 4}, {0, 2}, {2, 2}, {3, 2}, {-1, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    Tree tree(c.mode);
    tree.set_dim(1);
    tree.inputData({1, 1});
    tree.inputPoints({{0.5}, {0.2}, {0.7}});
    tree.setInitBox({{0, 1}});
    tree.buildIndex();
    EXPECT_EQ(tree.get_regions().size(), c.regions);
  }
}

TEST(TreeObject, NodesComeFromThePool) {
  auto tree = ratioTree(3, {{0, 1}, {0, 1}, {0, 1}}, std::vector<double>(500, 1));
  // A binary tree with 500 leaves has 499 inner nodes.
  const std::size_t nodes = 2 * 500 - 1;
  // The pool rounds each request up to a whole number of words, so the node size is rounded the
  // same way here; with 16-byte words, 72 bytes take 80.
  const std::size_t nodeBytes =
      (sizeof(Node) + KDTreeSpace::WORDSIZE - 1) / KDTreeSpace::WORDSIZE *
      KDTreeSpace::WORDSIZE;
  EXPECT_EQ(Inspect::pool(*tree).usedMemory, nodes * nodeBytes);
  EXPECT_EQ(preorder(Inspect::root(*tree)).size(), nodes);
}

TEST(TreeObject, RebuildGivesTheSameTreeAndKeepsTheExtremes) {
  auto tree = ratioTree(2, kUnitSquare, {3, 1, 2, 5, 4});
  const std::vector<const Node*> first = preorder(Inspect::root(*tree));
  // Nodes are copied by value, so the comparison does not rely on the first build's nodes being
  // alive after the rebuild.
  std::vector<Node> before;
  for (const Node* n : first) {
    before.push_back(*n);
  }
  const auto regionsBefore = tree->get_regions();
  const Inspect::Extremes extremesBefore = Inspect::extremes(*tree);

  tree->buildIndex();
  const std::vector<const Node*> second = preorder(Inspect::root(*tree));
  ASSERT_EQ(second.size(), before.size());
  for (std::size_t k = 0; k < before.size(); ++k) {
    SCOPED_TRACE(k);
    const Node& a = before[k];
    const Node& b = *second[k];
    // Leaves are compared through lr and inner nodes through sub, so both must be of the same kind
    // before either is read.
    ASSERT_EQ(isLeaf(&a), isLeaf(&b));
    EXPECT_EQ(a.depth, b.depth);
    if (isLeaf(&b)) {
      EXPECT_EQ(a.lr.idx_region, b.lr.idx_region);
    } else {
      EXPECT_EQ(a.sub.divfeat, b.sub.divfeat);
      EXPECT_EQ(a.sub.pivot, b.sub.pivot);
      EXPECT_EQ(a.sub.idx_sample, b.sub.idx_sample);
      EXPECT_EQ(a.sub.low, b.sub.low);
      EXPECT_EQ(a.sub.high, b.sub.high);
    }
  }
  ASSERT_EQ(tree->get_regions().size(), regionsBefore.size());
  for (std::size_t i = 0; i < regionsBefore.size(); ++i) {
    EXPECT_EQ(tree->get_regions()[i].box, regionsBefore[i].box);
  }
  EXPECT_EQ(Inspect::extremes(*tree).lrat, extremesBefore.lrat);

  // A new build goes on from the extremes seen so far: these shares are all
  // below the largest one already seen.
  tree->inputData(std::vector<double>(8, 1));
  tree->buildIndex();
  // The weights 3, 1, 2, 5, 4 gave a largest share of 5/15, and eight equal weights give 1/8 each.
  // Starting over would leave 0.125 here.
  EXPECT_EQ(Inspect::extremes(*tree).lrat, extremesBefore.lrat);
  EXPECT_EQ(Inspect::extremes(*tree).lbox, extremesBefore.lbox);
}

TEST(TreeObject, FreeIndexReturnsToConfigured) {
  auto tree = ratioTree(2, kUnitSquare, {1, 2, 3});
  tree->freeIndex();
  EXPECT_EQ(Inspect::root(*tree), nullptr);
  EXPECT_TRUE(tree->get_regions().empty());
  EXPECT_EQ(Inspect::pool(*tree).usedMemory, 0u);
  // No input is set again: the dimension, weights and root box must outlast freeIndex.
  tree->buildIndex();
  EXPECT_EQ(tree->get_regions().size(), 3u);
}

TEST(TreeObject, RefusesCutsItCannotMake) {
  struct Case {
    const char* name;
    int dim;
    Pairs box;
    std::vector<double> weights;
  };
  // The last case has one weight and so needs no cut, yet a malformed box entry is refused all the
  // same.
  const Case cases[] = {
      {"two weights, no dimension", 0, {}, {1, 1}},
      {"two weights, negative dimension", -1, {{0, 1}}, {1, 1}},
      {"fewer box pairs than dimensions", 3, {{0, 1}, {0, 1}}, {1, 1}},
      {"a box entry without its upper bound", 2, {{0, 1}, {0}}, {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tree tree(2);
    tree.set_dim(c.dim);
    tree.inputData(c.weights);
    tree.setInitBox(c.box);
    EXPECT_THROW(tree.buildIndex(), std::invalid_argument);
    EXPECT_EQ(Inspect::root(tree), nullptr);
    EXPECT_EQ(Inspect::pool(tree).usedMemory, 0u);  // no node was taken
  }
}

TEST(TreeObject, RefusedBuildKeepsTheCurrentTree) {
  auto tree = ratioTree(2, kUnitSquare, {1, 2, 3});
  const Node* root = Inspect::root(*tree);
  tree->set_dim(0);
  EXPECT_THROW(tree->buildIndex(), std::invalid_argument);
  // The same root pointer and the old regions show that the refusal comes before the current tree
  // is given up.
  EXPECT_EQ(Inspect::root(*tree), root);
  EXPECT_EQ(tree->get_regions().size(), 3u);
  EXPECT_EQ(tree->get_regions()[0].box, (Pairs{{0, 0.16666666666666666}, {0, 1}}));
}

// One weight needs no cut, so no cut dimension has to be chosen and dimension 0 is accepted. The
// share is the empty product 1.
TEST(TreeObject, OneWeightNeedsNoDimension) {
  auto tree = ratioTree(0, {}, {4});
  ASSERT_EQ(tree->get_regions().size(), 1u);
  EXPECT_TRUE(tree->get_regions()[0].box.empty());
  EXPECT_EQ(tree->get_regions()[0].rat, 1.0);
  EXPECT_EQ(tree->get_regions()[0].volume, 0.0);
}

// An empty range of weights ends in a leaf just as a range of one does, so the result is one
// region and not none.
TEST(TreeObject, NoWeightsGiveTheRootBox) {
  auto tree = ratioTree(2, kUnitSquare, {});
  ASSERT_EQ(tree->get_regions().size(), 1u);
  EXPECT_EQ(tree->get_regions()[0].box, kUnitSquare);
}

}  // namespace
