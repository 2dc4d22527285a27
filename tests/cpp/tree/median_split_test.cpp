// SPDX-License-Identifier: BSD-3-Clause
//
// The split steps of the point-median division: which entry goes where in
// the plane split, and which point the median selection takes.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "tree_inspector.h"

namespace {

using Index = std::vector<std::uint64_t>;

// An unbuilt one-dimensional tree over the given coordinates, for calling
// the split steps directly.
std::unique_ptr<Tree> pointsOnALine(const std::vector<double>& coordinates) {
  Pairs points;
  for (double x : coordinates) {
    points.push_back({x});
  }
  // The tree gets its dimension, points and box but is not built, so each test passes in its own
  // index slice.
  auto tree = std::make_unique<Tree>(1);
  tree->set_dim(1);
  tree->inputPoints(points);
  tree->setInitBox({{0, 10}});
  return tree;
}

Index identity(std::size_t count) {
  // Starting in point order makes the expected slice show exactly which entries were moved.
  Index slice(count);
  for (std::size_t i = 0; i < count; ++i) {
    slice[i] = i;
  }
  return slice;
}

// Entries before lim1 lie below the cut, those from lim1 up to lim2 equal it, and the rest lie
// above. In the first case the slice {0, 3, 2, 4, 1} reads 2, 4 | 6, 6 | 8, which gives the limits
// 2 and 4.
struct SplitCase {
  std::string name;
  std::vector<double> coordinates;  // of points 0, 1, ...
  double cutval;
  Index slice;  // after the split
  std::uint64_t lim1;
  std::uint64_t lim2;
};

TEST(MedianSplit, PlaneSplitGroupsBelowEqualAbove) {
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
    // No slice here has 99 entries, so a limit that was never written shows up.
    std::uint64_t lim1 = 99;
    std::uint64_t lim2 = 99;
    Inspect::planeSplit(*tree, slice.data(), slice.size(), 0, c.cutval, lim1,
                        lim2);
    EXPECT_EQ(slice, c.slice);
    EXPECT_EQ(lim1, c.lim1);
    EXPECT_EQ(lim2, c.lim2);
  }
}

TEST(MedianSplit, MiddleSplitTakesTheMedianAsSamplePoint) {
  struct Case {
    std::vector<double> coordinates;
    double cutval;
    std::uint64_t index;
    std::uint64_t sample;
  };
  // The cut is the value at position count / 2 in sorted order: 2, 4, 6, 6, 8 gives 6 at position
  // 2, and 1, 5, 5, 5 gives 5 there.
  const Case cases[] = {
      {{2, 8, 6, 4, 6}, 6, 2, 2},
      {{5, 5, 1, 5}, 5, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.coordinates.size());
    auto tree = pointsOnALine(c.coordinates);
    Index slice = identity(c.coordinates.size());
    std::uint64_t index = 0;
    int cutfeat = -1;
    double cutval = 0;
    Inspect::middleSplit(*tree, slice.data(), slice.size(), index, cutfeat,
                         cutval, 3);
    EXPECT_EQ(cutfeat, 0);
    EXPECT_EQ(cutval, c.cutval);
    EXPECT_EQ(index, c.index);
    // The index is a position in the reordered slice and not a point number; among equal points,
    // this pins which one is taken.
    EXPECT_EQ(slice[index], c.sample);
  }
}

}  // namespace
