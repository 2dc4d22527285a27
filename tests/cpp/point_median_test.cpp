// SPDX-License-Identifier: BSD-3-Clause
//
// Point-median division: where it cuts, which equal point becomes the
// sample point, the order it leaves the index array in, and what it refuses.
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "contact_reference.h"
#include "tree_inspector.h"

namespace {

using Index = std::vector<std::uint64_t>;

// Checks trees that are cut at the median of their points. Each cut passes through one sample
// point, which then belongs to neither half, and a cell without points becomes a leaf, so N points
// give N + 1 regions. Some tests compare whole trees built by pointTree, including the index array
// that the build reorders; others call planeSplit and middleSplit directly on an unbuilt tree. The
// rest cover rebuilding, refused input and random points checked against brute force.
struct MedianCase {
  std::string name;
  int dim;
  Pairs root;
  Pairs points;
  std::vector<Pairs> regions;  // expected, in region order
  Index order;                 // the index array after the build
};

// The median of n points is entry n / 2 in sorted order, so points 4 and 7 cut at 7 first and then
// at 4. In "equal coordinates" the root cuts at 5 through point 0, leaving points 2 and 1 below
// and point 3 above; point 1 cuts at 5 again, which makes a region of zero width. Points outside
// the box are not clamped: 12 in [0, 10] gives [0, 12] and [12, 10].
std::vector<MedianCase> medianCases() {
  return {
      {"no points", 1, {{0, 10}}, {}, {{{0, 10}}}, {}},
      {"one point", 1, {{2, 9}}, {{5}}, {{{2, 5}}, {{5, 9}}}, {0}},
      {"three points", 1, {{0, 10}}, {{3}, {1}, {2}},
       {{{0, 1}}, {{1, 2}}, {{2, 3}}, {{3, 10}}}, {1, 2, 0}},
      {"an even count cuts at the upper middle value", 1, {{0, 10}}, {{4}, {7}},
       {{{0, 4}}, {{4, 7}}, {{7, 10}}}, {0, 1}},
      {"two dimensions alternate", 2, {{0, 10}, {0, 10}},
       {{1, 8}, {6, 2}, {4, 5}},
       {{{0, 4}, {0, 8}},
        {{0, 4}, {8, 10}},
        {{4, 10}, {0, 2}},
        {{4, 10}, {2, 10}}},
       {0, 2, 1}},
      {"equal coordinates", 1, {{0, 10}}, {{5}, {5}, {1}, {5}},
       {{{0, 1}}, {{1, 5}}, {{5, 5}}, {{5, 5}}, {{5, 10}}}, {2, 1, 0, 3}},
      {"all equal: regions of zero width are made", 1, {{0, 10}},
       {{5}, {5}, {5}, {5}},
       {{{0, 5}}, {{5, 5}}, {{5, 5}}, {{5, 5}}, {{5, 10}}}, {0, 1, 2, 3}},
      {"a point outside the box", 1, {{0, 10}}, {{12}}, {{{0, 12}}, {{12, 10}}},
       {0}},
      {"infinite coordinates are ordinary values", 1, {{0, 10}},
       {{std::numeric_limits<double>::infinity()}, {3}},
       {{{0, 3}}, {{3, std::numeric_limits<double>::infinity()}},
        {{std::numeric_limits<double>::infinity(), 10}}},
       {1, 0}},
  };
}

TEST(PointMedian, CutsAtMediansAndOrdersTheIndexArray) {
  for (const MedianCase& c : medianCases()) {
    SCOPED_TRACE(c.name);
    auto tree = pointTree(c.dim, c.root, c.points);
    ASSERT_EQ(tree->get_regions().size(), c.regions.size());
    for (std::size_t i = 0; i < c.regions.size(); ++i) {
      SCOPED_TRACE("region " + std::to_string(i));
      EXPECT_EQ(regionBoxes(*tree, i), c.regions[i]);
    }
    // The order matters beyond the boxes: with equal coordinates, different sample points could
    // give the same regions.
    EXPECT_EQ(Inspect::vind(*tree), c.order);
  }
}

TEST(PointMedian, InnerNodesRecordTheirSamplePoints) {
  auto tree = pointTree(1, {{0, 10}}, {{3}, {1}, {2}});
  const Node* root = Inspect::root(*tree);
  ASSERT_FALSE(isLeaf(root));
  EXPECT_EQ(root->sub.divfeat, 0);
  EXPECT_EQ(root->sub.pivot, 2.0);
  // This is the point's number in the input, not its place in the index array: the value 2 was
  // given third, so it is point 2.
  EXPECT_EQ(root->sub.idx_sample, 2u);
  EXPECT_EQ(root->sub.low, 0.0);
  EXPECT_EQ(root->sub.high, 10.0);
  EXPECT_EQ(root->depth, 0u);
  EXPECT_EQ(root->child1->sub.pivot, 1.0);
  EXPECT_EQ(root->child1->sub.idx_sample, 1u);
  EXPECT_EQ(root->child1->sub.high, 2.0);
  EXPECT_EQ(root->child2->sub.pivot, 3.0);
  // The right child's only point is the value 3, which was given first.
  EXPECT_EQ(root->child2->sub.idx_sample, 0u);
  EXPECT_EQ(root->child2->sub.low, 2.0);
  EXPECT_EQ(root->child2->parent, root);

  // Leaf nodes carry their own depth; the records keep the root record's.
  for (const Node* n : preorder(root)) {
    if (isLeaf(n)) {
      EXPECT_EQ(n->depth, 2u);
    }
  }
  for (const auto& region : tree->get_regions()) {
    EXPECT_EQ(region.depth, 1u);
  }
}

TEST(PointMedian, OnePointMakesOneCutWithTwoLeaves) {
  auto tree = pointTree(1, {{2, 9}}, {{5}});
  const Node* root = Inspect::root(*tree);
  EXPECT_EQ(root->sub.pivot, 5.0);
  EXPECT_EQ(root->sub.low, 2.0);
  EXPECT_EQ(root->sub.high, 9.0);
  ASSERT_TRUE(isLeaf(root->child1));
  ASSERT_TRUE(isLeaf(root->child2));
  EXPECT_EQ(root->child1->depth, 1u);
  // Leaves are numbered from the lower side, so the upper leaf is region 1.
  EXPECT_EQ(root->child2->lr.idx_region, 1u);
}

// An unbuilt one-dimensional tree over the given coordinates, for calling
// the split steps directly.
std::unique_ptr<Tree> pointsOnALine(const std::vector<double>& coordinates) {
  Pairs points;
  for (double x : coordinates) {
    points.push_back({x});
  }
  auto tree = std::make_unique<Tree>(1);
  tree->set_dim(1);
  // buildIndex is not called, so the caller's own slice is the one that gets reordered.
  tree->inputPoints(points);
  tree->setInitBox({{0, 10}});
  return tree;
}

// The starting order 0, 1, 2, ... makes the expected slices show exactly which entries were
// swapped.
Index identity(std::size_t count) {
  Index slice(count);
  for (std::size_t i = 0; i < count; ++i) {
    slice[i] = i;
  }
  return slice;
}

struct SplitCase {
  std::string name;
  std::vector<double> coordinates;  // of points 0, 1, ...
  double cutval;
  Index slice;  // after the split
  std::uint64_t lim1;
  std::uint64_t lim2;
};

// After the split, [0, lim1) lies below the cut value, [lim1, lim2) equals it and [lim2, count)
// lies above. For 2, 8, 6, 4, 6 at 6, the first pass swaps 8 with 4 to gather the smaller values,
// giving lim1 = 2; the second swaps 8 with the last 6, giving lim2 = 4.
TEST(PointMedian, PlaneSplitGroupsBelowEqualAbove) {
  const SplitCase cases[] = {
      {"both passes swap once", {2, 8, 6, 4, 6}, 6, {0, 3, 2, 4, 1}, 2, 4},
      {"an even slice", {7, 3, 5, 5, 9, 1}, 5, {5, 1, 2, 3, 4, 0}, 2, 4},
      {"all equal keeps the order", {5, 5, 5, 5}, 5, {0, 1, 2, 3}, 0, 4},
      {"one entry", {3}, 3, {0}, 0, 1},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto tree = pointsOnALine(c.coordinates);
    Index slice = identity(c.coordinates.size());
    // No case expects 99, so a limit that is never written shows up.
    std::uint64_t lim1 = 99;
    std::uint64_t lim2 = 99;
    Inspect::planeSplit(*tree, slice.data(), slice.size(), 0, c.cutval, lim1,
                        lim2);
    EXPECT_EQ(slice, c.slice);
    EXPECT_EQ(lim1, c.lim1);
    EXPECT_EQ(lim2, c.lim2);
  }
}

// The sample point depends on the order the split leaves, not just on the value. For 5, 5, 1, 5
// the sorted entry 4 / 2 = 2 is 5; moving the 1 to the front gives the slice 2, 1, 0, 3, so
// position 2 holds point 0.
TEST(PointMedian, MiddleSplitTakesTheMedianAsSamplePoint) {
  struct Case {
    std::vector<double> coordinates;
    double cutval;
    std::uint64_t index;
    std::uint64_t sample;
  };
  const Case cases[] = {
      {{2, 8, 6, 4, 6}, 6, 2, 2},
      {{5, 5, 1, 5}, 5, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.coordinates.size());
    auto tree = pointsOnALine(c.coordinates);
    Index slice = identity(c.coordinates.size());
    std::uint64_t index = 0;
    // Starts at an impossible dimension, so the 0 expected below must have been written by the
    // call.
    int cutfeat = -1;
    double cutval = 0;
    Inspect::middleSplit(*tree, slice.data(), slice.size(), index, cutfeat,
                         cutval, 3);
    EXPECT_EQ(cutfeat, 0);
    EXPECT_EQ(cutval, c.cutval);
    EXPECT_EQ(index, c.index);
    EXPECT_EQ(slice[index], c.sample);
  }
}

TEST(PointMedian, RebuildGivesTheSameTree) {
  std::mt19937 random(testSeed());
  std::uniform_int_distribution<int> grid(0, 6);  // many equal coordinates
  // 200 points on a 7 by 7 grid must share positions, so the result depends on how ties are
  // ordered.
  Pairs points(200);
  for (auto& p : points) {
    p = {static_cast<double>(grid(random)), static_cast<double>(grid(random))};
  }
  auto tree = pointTree(2, {{0, 6}, {0, 6}}, points);
  const Index order = Inspect::vind(*tree);
  // Nodes are copied by value, because the rebuild may replace those the pointers lead to. The
  // copied child pointers are not followed afterwards.
  std::vector<Node> before;
  for (const Node* n : preorder(Inspect::root(*tree))) {
    before.push_back(*n);
  }
  tree->buildIndex();
  EXPECT_EQ(Inspect::vind(*tree), order);
  const std::vector<const Node*> after = preorder(Inspect::root(*tree));
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t k = 0; k < after.size(); ++k) {
    if (!isLeaf(after[k])) {
      EXPECT_EQ(after[k]->sub.pivot, before[k].sub.pivot);
      EXPECT_EQ(after[k]->sub.idx_sample, before[k].sub.idx_sample);
    }
  }
}

// The setters accept the bad input and buildIndex refuses it. The tree is made by hand because it
// must still exist after the throw, to show that no root is left and no pool memory is counted as
// used.
TEST(PointMedian, RefusesPointsItCannotCut) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::string name;
    int dim;
    Pairs root;
    Pairs points;
  };
  const Case cases[] = {
      {"no dimension", 0, {}, {{1}}},
      {"a point with too few coordinates", 2, {{0, 1}, {0, 1}}, {{0.5, 0.5}, {0.5}}},
      {"a root box with too few pairs", 2, {{0, 1}}, {{0.5, 0.5}}},
      {"a NaN coordinate", 2, {{0, 1}, {0, 1}}, {{0.5, 0.5}, {0.2, nan}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tree tree(1);
    tree.set_dim(c.dim);
    tree.inputPoints(c.points);
    tree.setInitBox(c.root);
    EXPECT_THROW(tree.buildIndex(), std::invalid_argument);
    EXPECT_EQ(Inspect::root(tree), nullptr);
    EXPECT_EQ(Inspect::pool(tree).usedMemory, 0u);
  }
}

// Only the first dim coordinates of a point take part: with dim 1, the NaN in second place neither
// throws nor affects the count of 2 + 1 regions.
TEST(PointMedian, NaNBeyondTheUsedDimensionsIsIgnored) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  auto tree = pointTree(1, {{0, 10}}, {{4, nan}, {6, nan}});
  EXPECT_EQ(tree->get_regions().size(), 3u);
}

// Random points inside the box: N + 1 regions that tile it, each sample
// point on its cut, and contacts that agree with a brute-force test.
TEST(PointMedian, RandomTreesTileTheBoxAndAnswerContacts) {
  const std::uint32_t seed = testSeed();
  SCOPED_TRACE("PARCELON_TEST_SEED=" + std::to_string(seed));
  std::mt19937 random(seed);
  for (int dim = 1; dim <= 4; ++dim) {
    for (int round = 0; round < 6; ++round) {
      SCOPED_TRACE("dim " + std::to_string(dim) + ", round " +
                   std::to_string(round));
      std::uniform_real_distribution<double> coordinate(0.0, 1.0);
      std::uniform_int_distribution<int> grid(0, 4);
      // The rounds use 1, 18, 35, 52, 69 and 86 points.
      Pairs points(static_cast<std::size_t>(1 + 17 * round));
      for (auto& p : points) {
        for (int d = 0; d < dim; ++d) {
          // Even rounds draw arbitrary reals; odd rounds draw multiples of 1/4, which gives many
          // ties and points on the box's faces.
          p.push_back(round % 2 == 0 ? coordinate(random) : grid(random) / 4.0);
        }
      }
      const Pairs root(static_cast<std::size_t>(dim), std::vector<double>{0, 1});
      auto tree = pointTree(dim, root, points);
      const auto& regions = tree->get_regions();
      ASSERT_EQ(regions.size(), points.size() + 1);
      double volume = 0;
      for (const auto& region : regions) {
        double v = 1;
        for (int d = 0; d < dim; ++d) {
          v *= region.box[d][1] - region.box[d][0];
          // Equality is allowed, since tied coordinates produce regions of zero width.
          ASSERT_LE(region.box[d][0], region.box[d][1]);
        }
        volume += v;
      }
      EXPECT_NEAR(volume, 1.0, 1e-12);
      for (const Node* n : preorder(Inspect::root(*tree))) {
        if (!isLeaf(n)) {
          // Exact equality holds because the pivot is the sample point's coordinate itself, not a
          // mean of two values.
          EXPECT_EQ(points[n->sub.idx_sample][n->sub.divfeat], n->sub.pivot);
        }
      }
      expectSearchMatchesBruteForce(*tree);
    }
  }
}

}  // namespace
