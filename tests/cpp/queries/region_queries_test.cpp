// SPDX-License-Identifier: BSD-3-Clause
//
// Queries on a region array: the owner of a point, the contacts and the
// shared faces, on both paths (the walk over the tree the array holds, the
// box index for any other array), against brute-force statements of the
// rules.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "region_matrix.h"
#include "test_support.h"

namespace {

using KDTreeSpace::noRegion;

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

TEST(RegionQueries, FollowTheRulesOnBothPaths) {
  Seeded seeded;
  std::mt19937& rng = seeded.rng;
  for (int round = 0; round < 40; ++round) {
    const std::size_t dim = 1 + round % 4;
    const std::size_t count =
        std::uniform_int_distribution<std::size_t>(1, 120)(rng);
    std::vector<double> weights(count);
    for (double& w : weights) {
      w = drawWeight(rng);
    }
    RegionMatrix matrix = divided(weights, unitBox(dim));
    SCOPED_TRACE("round " + std::to_string(round) + ", " +
                 std::to_string(count) + " regions in " +
                 std::to_string(dim) + "-D");
    ASSERT_EQ(Queries(matrix.view()).walksTree(),
              finiteAndOrdered(matrix.view()));
    expectQueriesFollowTheRules(matrix, rng);

    // The same boxes made into no tree: every second region grown into its
    // neighbours, one reversed, one with a NaN limit.
    for (std::size_t i = 0; i < count; i += 2) {
      matrix.high(i, i % dim) += 0.05;
    }
    matrix.low(count / 2, 0) = matrix.high(count / 2, 0) + 0.01;
    if (count > 3) {
      matrix.high(count - 2, dim - 1) = kNaN;
    }
    ASSERT_FALSE(Queries(matrix.view()).walksTree());
    expectQueriesFollowTheRules(matrix, rng);
  }
}

TEST(RegionQueries, FollowTheRulesOnOddArrays) {
  struct Case {
    std::string name;
    RegionMatrix matrix;
  };
  // Two regions of [low high] per dimension, as matrix rows (data order).
  const std::vector<Case> cases = {
      {"one region", {1, 2, {0, 0, 1, 1}}},
      {"identical boxes", {2, 1, {0, 0, 1, 1}}},
      {"nested boxes", {2, 2, {0, 0, 0.2, 0.2, 1, 1, 0.5, 0.5}}},
      {"a gap between", {2, 1, {0, 2, 1, 3}}},
      {"touching at a corner", {2, 2, {0, 0, 1, 1, 1, 1, 2, 2}}},
      {"zero-width region on the outer face", {2, 1, {0, 1, 1, 1}}},
      {"infinite limits", {2, 1, {-kInf, 0, 0, kInf}}},
      {"NaN everywhere", {2, 1, {kNaN, kNaN, kNaN, kNaN}}},
      {"reversed box", {2, 1, {0, 1, 2, 0.5}}},
  };
  Seeded seeded;
  std::mt19937& rng = seeded.rng;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expectQueriesFollowTheRules(c.matrix, rng);
  }
}

TEST(RegionQueries, OwnersOfTheReadmesExample) {
  const RegionMatrix matrix = divided({1, 1, 1}, {{0, 6}, {0, 1}});
  const Queries queries(matrix.view());
  struct Case {
    std::vector<double> x;
    std::size_t owner;
  };
  const std::vector<Case> cases = {
      {{1, 0.5}, 0},  {{2, 0.25}, 1}, {{2, 0.5}, 2},   {{6, 1}, 2},
      {{0, 0}, 0},    {{6, 0}, 1},    {{0, 1}, 0},     {{6.5, 0.5}, noRegion},
      {{3, -1e-300}, noRegion},       {{kNaN, 0.5}, noRegion},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x[0]) + ", " + std::to_string(c.x[1]));
    EXPECT_EQ(queries.owner([&c](std::size_t d) { return c.x[d]; }), c.owner);
  }
}

TEST(RegionQueries, RefuseNoRegionOrNoDimension) {
  const std::vector<double> none;
  EXPECT_THROW(Queries(Regions(none.data(), 0, 2)), std::invalid_argument);
  const std::vector<double> one{0, 1};
  EXPECT_THROW(Queries(Regions(one.data(), 1, 0)), std::invalid_argument);
}

}  // namespace
