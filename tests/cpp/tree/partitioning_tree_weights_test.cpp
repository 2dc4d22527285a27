// SPDX-License-Identifier: BSD-3-Clause
//
// Weight-proportional division: cut coordinates to the last bit, the shape
// of the tree, and what odd weights make.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tree_inspector.h"

namespace {

// Checks where weights put the cuts and what tree results. A range of weights is halved by count,
// and its cell is cut in dimension depth mod dim at low + (high - low) * (weight of the lower half
// / weight of the range). The table of cases fixes coordinates exactly, expectShape walks the
// nodes against the region records, and the last test compares volumes with weights. Regions are
// numbered in weight order, so region i belongs to weight i.
struct RegionCase {
  std::string name;
  int dim;
  Pairs root;
  std::vector<double> weights;
  std::vector<Pairs> regions;  // expected, in region order
};

const double kThird10 = 3.333333333333333;  // 10 * (1/3), not 10/3

std::vector<RegionCase> regionCases() {
  // With five equal weights on [0, 10] squared, the halves hold 2 and 3 items, so x is cut at 10 *
  // 2/5 = 4. The upper three are cut in y at 10 * (1/3), and their last two in x at 4 + 6 * 1/2 =
  // 7. With weights -1 and 2 the lower share is -1/1, which puts the cut at -1.
  return {
      {"two weights cut dimension 0 at their share", 2, {{2, 10}, {0, 1}},
       {1, 3}, {{{2, 4}, {0, 1}}, {{4, 10}, {0, 1}}}},
      {"weights 1, 2, 3 in the unit square", 2, {{0, 1}, {0, 1}}, {1, 2, 3},
       {{{0, 0.16666666666666666}, {0, 1}},
        {{0.16666666666666666, 1}, {0, 0.4}},
        {{0.16666666666666666, 1}, {0.4, 1}}}},
      {"five equal weights: the quotient is formed first", 2,
       {{0, 10}, {0, 10}}, {1, 1, 1, 1, 1},
       {{{0, 4}, {0, 5}},
        {{0, 4}, {5, 10}},
        {{4, 10}, {0, kThird10}},
        {{4, 7}, {kThird10, 10}},
        {{7, 10}, {kThird10, 10}}}},
      {"order of operations in the cut", 1, {{0.1, 0.9}}, {1, 2, 3, 4},
       {{{0.1, 0.18}},
        {{0.18, 0.33999999999999997}},
        {{0.33999999999999997, 0.58}},
        {{0.58, 0.9}}}},
      {"one dimension gives slabs in weight order", 1, {{0, 8}}, {1, 1, 1, 1},
       {{{0, 2}}, {{2, 4}}, {{4, 6}}, {{6, 8}}}},
      {"eight equal weights give octants, dimension 0 slowest", 3,
       {{0, 2}, {0, 2}, {0, 2}}, std::vector<double>(8, 1),
       {{{0, 1}, {0, 1}, {0, 1}},
        {{0, 1}, {0, 1}, {1, 2}},
        {{0, 1}, {1, 2}, {0, 1}},
        {{0, 1}, {1, 2}, {1, 2}},
        {{1, 2}, {0, 1}, {0, 1}},
        {{1, 2}, {0, 1}, {1, 2}},
        {{1, 2}, {1, 2}, {0, 1}},
        {{1, 2}, {1, 2}, {1, 2}}}},
      {"a negative weight puts the cut outside the cell", 1, {{0, 1}},
       {-1, 2}, {{{0, -1}}, {{-1, 1}}}},
      {"a zero weight makes a region of zero width", 1, {{0, 2}}, {1, 0, 1},
       {{{0, 1}}, {{1, 1}}, {{1, 2}}}},
      {"low above high is cut at the same fraction from low", 1, {{4, 0}},
       {1, 3}, {{{4, 3}}, {{3, 0}}}},
  };
}

TEST(RatioDivision, PlacesEveryCutExactly) {
  for (const RegionCase& c : regionCases()) {
    SCOPED_TRACE(c.name);
    auto tree = ratioTree(c.dim, c.root, c.weights);
    // The count has to match before the loop uses the expected index on the tree's regions.
    ASSERT_EQ(tree->get_regions().size(), c.regions.size());
    for (std::size_t i = 0; i < c.regions.size(); ++i) {
      SCOPED_TRACE("region " + std::to_string(i));
      EXPECT_EQ(regionBoxes(*tree, i), c.regions[i]);
    }
  }
}

// Both weights are 0, so the share is 0/0 and the cut NaN. Only the side the two regions have in
// common is affected; the outer limits still come from the root. NaN equals nothing, itself
// included, so this case needs isnan and cannot sit in the table above.
TEST(RatioDivision, ZeroSumSliceGivesNaNCuts) {
  auto tree = ratioTree(1, {{0, 1}}, {0, 0});
  const auto& regions = tree->get_regions();
  ASSERT_EQ(regions.size(), 2u);
  EXPECT_EQ(regions[0].box[0][0], 0.0);
  EXPECT_TRUE(std::isnan(regions[0].box[0][1]));
  EXPECT_TRUE(std::isnan(regions[1].box[0][0]));
  EXPECT_EQ(regions[1].box[0][1], 1.0);
}

TEST(RatioDivision, RootRecordsItsCut) {
  auto tree = ratioTree(2, {{0, 1}, {0, 1}}, {1, 2, 3});
  const Node* root = Inspect::root(*tree);
  ASSERT_FALSE(isLeaf(root));
  EXPECT_EQ(root->sub.divfeat, 0);
  EXPECT_EQ(root->sub.pivot, 0.16666666666666666);
  // idx_sample is the first item of the upper half: 0 + 3/2 = 1 in whole numbers. The right child
  // holds items 1 and 2, so it splits at 1 + 2/2 = 2 and cuts at 2/(2+3) = 0.4.
  EXPECT_EQ(root->sub.idx_sample, 1u);
  EXPECT_EQ(root->sub.low, 0.0);
  EXPECT_EQ(root->sub.high, 1.0);
  const Node* right = root->child2;
  EXPECT_EQ(right->sub.divfeat, 1);
  EXPECT_EQ(right->sub.pivot, 0.4);
  EXPECT_EQ(right->sub.idx_sample, 2u);
  EXPECT_EQ(right->parent, root);
  EXPECT_EQ(root->child1->parent, root);
}

// Walks the tree checking the shape every build must have: halves of the
// item range, cut dimension by depth, the cell bounds recorded at each cut,
// leaves numbered in order with their record's depth equal to the leaf's.
void expectShape(const Node* node, std::uint64_t left, std::uint64_t right,
                 std::size_t depth, int dim, const Pairs& cell,
                 std::uint64_t& nextRegion, Tree& tree) {
  // A failed ASSERT leaves only this call; the callers further up go on with their other child.
  ASSERT_EQ(node->depth, depth);
  if (right - left <= 1) {
    ASSERT_TRUE(isLeaf(node));
    EXPECT_EQ(node->lr.idx_region, nextRegion);
    // nextRegion is shared by the whole recursion and the lower child is visited first, so leaves
    // must come in region order.
    const auto& record = tree.get_regions()[nextRegion];
    EXPECT_EQ(record.box, cell);
    // A leaf at the root keeps the root record's starting depth of 1.
    EXPECT_EQ(record.depth, depth == 0 ? 1u : depth);
    ++nextRegion;
    return;
  }
  ASSERT_FALSE(isLeaf(node));
  const int cutfeat = static_cast<int>(depth % static_cast<std::size_t>(dim));
  // An odd count puts the extra item in the upper half: 5 items split into 2 and 3.
  const std::uint64_t split = left + (right - left) / 2;
  EXPECT_EQ(node->sub.divfeat, cutfeat);
  EXPECT_EQ(node->sub.idx_sample, split);
  EXPECT_EQ(node->sub.low, cell[cutfeat][0]);
  EXPECT_EQ(node->sub.high, cell[cutfeat][1]);
  EXPECT_EQ(node->child1->parent, node);
  EXPECT_EQ(node->child2->parent, node);
  // The child cells are built from the recorded pivot, so a leaf's box must agree exactly with the
  // cuts above it.
  Pairs lower = cell;
  lower[cutfeat][1] = node->sub.pivot;
  Pairs upper = cell;
  upper[cutfeat][0] = node->sub.pivot;
  expectShape(node->child1, left, split, depth + 1, dim, lower, nextRegion,
              tree);
  expectShape(node->child2, split, right, depth + 1, dim, upper, nextRegion,
              tree);
}

TEST(RatioDivision, TreeHasTheShapeOfHalvedRanges) {
  struct Case {
    int dim;
    std::size_t m;
  };
  // Counts such as 3, 5, 13 and 100 are no powers of two, so their leaves lie at different depths.
  const Case cases[] = {{1, 2}, {2, 3}, {2, 5}, {3, 8}, {3, 13}, {4, 100}};
  for (const Case& c : cases) {
    SCOPED_TRACE("dim " + std::to_string(c.dim) + ", m " + std::to_string(c.m));
    std::vector<double> weights;
    for (std::size_t i = 0; i < c.m; ++i) {
      // The weights run through 1 to 7, all positive, so no cut falls on or outside its cell's
      // limits.
      weights.push_back(1.0 + static_cast<double>(i % 7));
    }
    const Pairs root(static_cast<std::size_t>(c.dim), std::vector<double>{-1, 3});
    auto tree = ratioTree(c.dim, root, weights);
    std::uint64_t nextRegion = 0;
    expectShape(Inspect::root(*tree), 0, c.m, 0, c.dim, root, nextRegion,
                *tree);
    // Ending at m means that each region was reached by exactly one leaf.
    EXPECT_EQ(nextRegion, c.m);
    EXPECT_EQ(tree->get_regions().size(), c.m);
  }
}

TEST(RatioDivision, VolumesFollowTheWeights) {
  const std::vector<double> weights = {0.5, 3, 1, 1, 2.25, 7, 0.125};
  double total = 0;
  for (double w : weights) {
    total += w;
  }
  const Pairs root = {{0, 2}, {-1, 1}, {10, 13}};
  auto tree = ratioTree(3, root, weights);
  for (std::size_t i = 0; i < weights.size(); ++i) {
    SCOPED_TRACE(i);
    const auto& box = tree->get_regions()[i].box;
    // The volume is multiplied out here because the record's own volume field holds the diagonal.
    const double volume = (box[0][1] - box[0][0]) * (box[1][1] - box[1][0]) *
                          (box[2][1] - box[2][0]);
    // The root measures 2 * 2 * 3 = 12. The rounding of several cuts adds up, hence a tolerance;
    // weight 7 of 14.875 should fill about 0.47 of the box.
    EXPECT_NEAR(volume / 12.0, weights[i] / total, 1e-12);
  }
}

}  // namespace
