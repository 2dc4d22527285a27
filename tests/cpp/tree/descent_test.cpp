// SPDX-License-Identifier: BSD-3-Clause
//
// The descent of a point over the tree class's nodes (find_region): from
// inside the root box it reaches the owner by the rule over the tree's own
// records; outside the box, or without a tree, it reaches none.
#include <cmath>
#include <cstddef>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "region_matrix.h"
#include "test_support.h"

namespace {

using KDTreeSpace::noRegion;
using query_reference::ownerByRule;

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// find_region on built trees: the descent from inside the root box gives
// the owner by the rule over the tree's own records; outside, none.
void expectFindRegionFollowsTheRule(Tree& tree, const std::size_t dim,
                                    std::mt19937& rng) {
  const auto& records = tree.get_regions();
  std::vector<double> flat(2 * records.size() * dim);
  for (std::size_t i = 0; i < records.size(); ++i) {
    for (std::size_t d = 0; d < dim; ++d) {
      flat[i * dim + d] = records[i].box[d][0];
      flat[records.size() * dim + i * dim + d] = records[i].box[d][1];
    }
  }
  const Regions r(flat.data(), records.size(), dim);
  for (const std::vector<double>& x : probePoints(r, rng, 400)) {
    ASSERT_EQ(tree.find_region(x.data()), ownerByRule(r, x)) << "point " << x[0];
  }
}

TEST(FindRegion, DescendsWeightAndPointMedianTrees) {
  Seeded seeded;
  std::mt19937& rng = seeded.rng;
  for (int round = 0; round < 24; ++round) {
    const int dim = 1 + round % 3;
    const Pairs box = unitBox(static_cast<std::size_t>(dim));
    SCOPED_TRACE("round " + std::to_string(round));
    if (round % 2 == 0) {
      std::vector<double> weights(1 + round * 5);
      for (double& w : weights) {
        w = drawWeight(rng);
      }
      auto tree = ratioTree(dim, box, weights);
      expectFindRegionFollowsTheRule(*tree, static_cast<std::size_t>(dim), rng);
    } else {
      // Coarse coordinates, so that points fall on one another's cuts.
      Pairs points(static_cast<std::size_t>(round * 4));
      for (auto& p : points) {
        for (int d = 0; d < dim; ++d) {
          p.push_back(std::uniform_int_distribution<int>(0, 8)(rng) / 8.0);
        }
      }
      auto tree = pointTree(dim, box, points);
      expectFindRegionFollowsTheRule(*tree, static_cast<std::size_t>(dim), rng);
    }
  }
}

TEST(FindRegion, GivesNoneWithoutATreeOrOutsideTheBox) {
  Tree unbuilt(2);
  const double inside[] = {0.5, 0.5};
  EXPECT_EQ(unbuilt.find_region(inside), noRegion);
  auto tree = ratioTree(2, {{0, 1}, {0, 1}}, {1, 1, 1, 1});
  const std::vector<std::vector<double>> outside = {
      {-0.1, 0.5}, {0.5, 1.5}, {kNaN, 0.5}, {0.5, kInf}};
  for (const auto& x : outside) {
    EXPECT_EQ(tree->find_region(x.data()), noRegion);
  }
  const double corner[] = {1, 1};
  EXPECT_EQ(tree->find_region(corner), 3u);
  tree->setInitBox({{0, 1}});  // one pair too few, after the build
  EXPECT_EQ(tree->find_region(inside), noRegion);
  tree->freeIndex();
  EXPECT_EQ(tree->find_region(inside), noRegion);
}

}  // namespace
