// SPDX-License-Identifier: BSD-3-Clause
//
// The contact search over weight-divided trees: closed intervals, the order
// of the result, and agreement with a brute-force test on random trees.
#include <cmath>
#include <list>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "contact_reference.h"
#include "tree_inspector.h"

namespace {

struct SearchCase {
  std::string name;
  int dim;
  Pairs root;
  std::vector<double> weights;
  std::vector<std::list<int>> expected;  // per region, in order
};

TEST(NeighborSearch, FindsTouchingRegionsInIncreasingOrder) {
  const SearchCase cases[] = {
      {"a single region has no neighbour", 2, {{0, 1}, {0, 1}}, {5}, {{}}},
      {"two regions share the cut face", 2, {{0, 1}, {0, 1}}, {1, 2},
       {{1}, {0}}},
      {"quadrants touch across the centre point", 2, {{0, 1}, {0, 1}},
       {1, 1, 1, 1},
       {{1, 2, 3}, {0, 2, 3}, {0, 1, 3}, {0, 1, 2}}},
      {"slabs with a gap between them do not touch", 1, {{0, 3}}, {1, 1, 1},
       {{1}, {0, 2}, {1}}},
      {"a zero-width region touches both sides", 1, {{0, 2}}, {1, 0, 1},
       {{1, 2}, {0, 2}, {0, 1}}},
  };
  for (const SearchCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto tree = ratioTree(c.dim, c.root, c.weights);
    for (std::size_t i = 0; i < c.expected.size(); ++i) {
      SCOPED_TRACE("region " + std::to_string(i));
      EXPECT_EQ(neighborsOf(*tree, static_cast<int>(i)), c.expected[i]);
    }
  }
}

TEST(NeighborSearch, AppendsToWhatTheListHolds) {
  auto tree = ratioTree(1, {{0, 3}}, {1, 1, 1});
  std::list<int> found = {42, -7};
  tree->find_neighbor(1, found);
  EXPECT_EQ(found, (std::list<int>{42, -7, 0, 2}));
}

TEST(NeighborSearch, NaNCutsNeverPrune) {
  // Weights summing to zero put a NaN cut between the two regions.
  auto tree = ratioTree(1, {{0, 1}}, {0, 0});
  EXPECT_EQ(neighborsOf(*tree, 0), std::list<int>{1});
  EXPECT_EQ(neighborsOf(*tree, 1), std::list<int>{0});
}

TEST(NeighborSearch, AnswersNothingWithoutATreeOrForAnUnknownRegion) {
  Tree unbuilt(2);
  EXPECT_TRUE(neighborsOf(unbuilt, 0).empty());

  auto tree = ratioTree(2, {{0, 1}, {0, 1}}, {1, 1, 1});
  for (int idx : {-1, 3, 1000}) {
    SCOPED_TRACE(idx);
    EXPECT_TRUE(neighborsOf(*tree, idx).empty());
  }
  tree->freeIndex();
  EXPECT_TRUE(neighborsOf(*tree, 0).empty());
}

TEST(NeighborSearch, MatchesBruteForceOnRandomTrees) {
  Seeded seeded;
  std::mt19937& random = seeded.rng;
  std::uniform_real_distribution<double> weight(0.01, 10.0);
  std::uniform_int_distribution<int> regions(1, 120);
  for (int dim = 1; dim <= 4; ++dim) {
    for (int round = 0; round < 10; ++round) {
      SCOPED_TRACE("dim " + std::to_string(dim) + ", round " +
                   std::to_string(round));
      std::vector<double> weights(static_cast<std::size_t>(regions(random)));
      for (double& w : weights) {
        // A coarse grid of weights makes cuts coincide, so that regions
        // meet at edges and corners as often as at faces.
        w = round % 2 == 0 ? weight(random) : std::ceil(weight(random) / 5);
      }
      Pairs root;
      for (int d = 0; d < dim; ++d) {
        root.push_back({-1.0 * d, 2.0 + d});
      }
      auto tree = ratioTree(dim, root, weights);
      expectSearchMatchesBruteForce(*tree);
    }
  }
}

}  // namespace
