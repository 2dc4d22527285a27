// SPDX-License-Identifier: BSD-3-Clause
//
// The tree that a region array holds: the walk over it has the tree's
// nodes, and regionsFormTree accepts exactly the arrays that hold such a
// tree, with the cut dimensions read from the array where asked.
#include <cmath>
#include <cstddef>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "region_matrix.h"
#include "test_support.h"

namespace {

using KDTreeSpace::CutRule;

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

using flat_path::PathCase;

// The walk over the region array visits the tree's nodes in the same order
// with the same cut fields: the cut dimension, low, pivot and high.
void expectWalkMatchesNodes(const KDTreeSpace::RegionTree<double>& walk,
                            const KDTreeSpace::RegionTree<double>::Node& node,
                            const Node* poolNode) {
  ASSERT_EQ(walk.isLeaf(node), isLeaf(poolNode));
  if (walk.isLeaf(node)) {
    EXPECT_EQ(walk.region(node), poolNode->lr.idx_region);
    return;
  }
  EXPECT_EQ(walk.cutDim(node), static_cast<std::size_t>(poolNode->sub.divfeat));
  EXPECT_TRUE(flat_path::sameBitsAnyNaN(walk.low(node), poolNode->sub.low));
  EXPECT_TRUE(flat_path::sameBitsAnyNaN(walk.pivot(node), poolNode->sub.pivot));
  EXPECT_TRUE(flat_path::sameBitsAnyNaN(walk.high(node), poolNode->sub.high));
  expectWalkMatchesNodes(walk, walk.lowerChild(node), poolNode->child1);
  expectWalkMatchesNodes(walk, walk.upperChild(node), poolNode->child2);
}

TEST(RegionTree, HoldsTheTreesNodes) {
  const std::vector<PathCase> cases = {
      {"five equal weights", 2, {{0, 10}, {0, 10}}, {1, 1, 1, 1, 1}},
      {"3-D, unequal", 3, {{0, 1}, {0, 2}, {0, 3}}, {4, 1, 1, 2, 5, 1, 3}},
      {"zero weights", 2, {{0, 1}, {0, 1}}, {0, 1, 0, 0}},
      {"NaN cuts", 1, {{0, 1}}, {1, -1, 2}},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto tree = ratioTree(c.dim, c.box, c.weights);
    const std::vector<double> flat = flat_path::flatRegions(
        c.weights, c.box, static_cast<std::size_t>(c.dim));
    const KDTreeSpace::RegionTree<double> walk(
        {flat.data(), c.weights.size(), static_cast<std::size_t>(c.dim)});
    expectWalkMatchesNodes(walk, walk.root(), Inspect::root(*tree));
  }
}

TEST(RegionsFormTree, AcceptsExactlyTheTree) {
  const RegionMatrix field = divided({1, 2, 3, 1, 1}, {{0, 6}, {0, 4}});
  EXPECT_TRUE(KDTreeSpace::regionsFormTree(field.view(), CutRule::depthCycle));
  EXPECT_TRUE(KDTreeSpace::regionsFormTree(field.view(), CutRule::inferred));

  struct Edit {
    std::string name;
    std::size_t region;
    std::size_t dim;
    bool high;
    double value;
  };
  const std::vector<Edit> edits = {
      {"a cut moved by one ulp", 1, 1, false, std::nextafter(4.0 / 3, 2.0)},
      {"a region grown", 0, 0, true, 2.5},
      {"the box grown", 4, 0, true, 7},
      {"a NaN limit", 2, 1, true, kNaN},
      {"an infinite box", 0, 0, false, -kInf},
  };
  for (const Edit& e : edits) {
    SCOPED_TRACE(e.name);
    RegionMatrix edited = field;
    (e.high ? edited.high(e.region, e.dim) : edited.low(e.region, e.dim)) =
        e.value;
    EXPECT_FALSE(KDTreeSpace::regionsFormTree(edited.view(), CutRule::inferred));
  }
  // A zero weight reversed by a rounding step, or NaN cuts, are no tree.
  EXPECT_FALSE(KDTreeSpace::regionsFormTree(divided({1, -1, 2}, {{0, 1}}).view()));
}

// The cut dimension read from the array: where the split region's lower
// corner moved, else where the upper corner below it did (a cut at the
// cell's lower end), else depth mod dim. A walk that reads it so holds the
// tree, and its queries follow the rules.
TEST(CutDimensionOf, ReadsEachNodesCutDimension) {
  // Two regions in 3-D over [0, 1] x [0, 2] x [0, 3] (lows of 0 and 1,
  // then highs of 0 and 1).
  struct Case {
    const char* name;
    std::vector<double> regions;
    std::size_t depth;
    std::size_t dim;
    bool rootOfATree;  // at depth 0
  };
  const std::vector<Case> cases = {
      {"the lower limits differ", {0, 0, 0, 0, 1.5, 0, 1, 1.5, 3, 1, 2, 3}, 0, 1, true},
      {"a cut at the cell's lower end", {0, 0, 0, 0, 0, 0, 1, 2, 0, 1, 2, 3}, 0, 2, true},
      {"a cell of no width: depth mod dim", {0, 0, 0, 0, 0, 0, 1, 0, 3, 1, 0, 3}, 4, 1, false},
  };
  Seeded seeded;
  std::mt19937& rng = seeded.rng;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const KDTreeSpace::RegionArray<double> r(c.regions.data(), 2, 3);
    EXPECT_EQ(KDTreeSpace::cutDimensionOf(r, 0, 2, c.depth), c.dim);
    if (c.rootOfATree) {
      EXPECT_TRUE(KDTreeSpace::regionsFormTree(r, CutRule::inferred));
      expectQueriesFollowTheRules(RegionMatrix{2, 3, c.regions}, rng);
    }
  }
}

TEST(RegionsFormTree, InfersTheCutDimension) {
  // Cut as a load balancer would, the longest side first: the root of this
  // 2 x 4 box cuts dimension 1 (y at 2), then each half cuts x at 1.
  //   region 0: [0 1] x [0 2]   region 1: [1 2] x [0 2]
  //   region 2: [0 1] x [2 4]   region 3: [1 2] x [2 4]
  const RegionMatrix balanced{4, 2, {0, 0, 1, 0, 0, 2, 1, 2,  //
                                     1, 2, 2, 2, 1, 4, 2, 4}};
  EXPECT_TRUE(KDTreeSpace::regionsFormTree(balanced.view(), CutRule::inferred));
  EXPECT_FALSE(
      KDTreeSpace::regionsFormTree(balanced.view(), CutRule::depthCycle));
  const Queries queries(balanced.view());
  EXPECT_TRUE(queries.walksTree());
  Seeded seeded;
  std::mt19937& rng = seeded.rng;
  expectQueriesFollowTheRules(balanced, rng);

  // Parcelon's arrays read the same dimensions under both rules.
  const RegionMatrix field = divided({1, 0, 3, 1, 0, 2, 2}, unitBox(3));
  const KDTreeSpace::RegionTree<double> cycled(field.view(), CutRule::depthCycle);
  const KDTreeSpace::RegionTree<double> inferred(field.view(), CutRule::inferred);
  std::vector<KDTreeSpace::RegionTree<double>::Node> pending{cycled.root()};
  while (!pending.empty()) {
    const auto node = pending.back();
    pending.pop_back();
    if (cycled.isLeaf(node)) {
      continue;
    }
    EXPECT_EQ(inferred.cutDim(node), cycled.cutDim(node))
        << "node [" << node.left << ", " << node.right << ")";
    pending.push_back(cycled.lowerChild(node));
    pending.push_back(cycled.upperChild(node));
  }
}

}  // namespace
