// SPDX-License-Identifier: BSD-3-Clause
//
// The tree of a region array laid out level by level: its descent gives
// the owners of the walk, eight points side by side or one at a time, and
// its box search reaches exactly the regions that meet a query, in order,
// however wide the search grows.
#include <cstddef>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "halo_cases.h"
#include "parcelon/tree/internal/level_tree.h"
#include "test_support.h"

namespace {

using KDTreeSpace::CutRule;
using KDTreeSpace::LevelTree;

// Query boxes as LevelTree::forEachReached reads them.
struct Boxes {
  const std::vector<std::vector<double>>& lows;
  const std::vector<std::vector<double>>& highs;
  double low(const std::size_t q, const std::size_t d) const { return lows[q][d]; }
  double high(const std::size_t q, const std::size_t d) const {
    return highs[q][d];
  }
};

// A random region array that forms a tree: the division's, of count
// regions, cut dimensions by depth or (longest) by a balance.
RegionMatrix treeOf(const std::size_t count, const std::size_t dim,
                    std::mt19937& rng) {
  std::vector<double> weights(count);
  for (double& w : weights) {
    w = std::uniform_real_distribution<double>(0.5, 2)(rng);
  }
  return divided(weights, unitBox(dim));
}

TEST(LevelTree, DescendsToTheWalksOwners) {
  Seeded seeded;
  std::mt19937& rng = seeded.rng;
  for (const std::size_t count : {1u, 2u, 5u, 9u, 64u, 1000u}) {
    for (std::size_t dim = 1; dim <= 4; ++dim) {
      SCOPED_TRACE(std::to_string(count) + " regions in " + std::to_string(dim) +
                   "-D");
      const RegionMatrix matrix = treeOf(count, dim, rng);
      const Regions r = matrix.view();
      ASSERT_TRUE(KDTreeSpace::regionsFormTree(r, CutRule::inferred));
      const LevelTree<double> tree(r, CutRule::inferred);
      const Queries walk(r);
      // 203 points: the batches of eight and a remainder.
      const auto points = probePoints(r, rng, 203);
      const std::vector<double> x = halo_cases::columnPoints(points, dim);
      std::vector<std::size_t> owners(points.size(), 7);
      tree.owners(x.data(), points.size(), 0, points.size(),
                  [&owners](std::size_t p, std::size_t owner) { owners[p] = owner; });
      for (std::size_t p = 0; p < points.size(); ++p) {
        const auto point = [&](std::size_t d) { return points[p][d]; };
        ASSERT_EQ(owners[p], walk.owner(point)) << "point " << p;
        ASSERT_EQ(tree.owner(point), owners[p]) << "point " << p;
      }
    }
  }
}

TEST(LevelTree, ReachesExactlyTheRegionsThatMeet) {
  Seeded seeded;
  std::mt19937& rng = seeded.rng;
  std::uniform_real_distribution<double> unit(-0.2, 1.2);
  std::uniform_int_distribution<int> kind(0, 9);
  for (const std::size_t count : {1u, 3u, 17u, 300u, 3000u}) {
    const std::size_t dim = 1 + count % 3;
    SCOPED_TRACE(std::to_string(count) + " regions in " + std::to_string(dim) +
                 "-D");
    const RegionMatrix matrix = treeOf(count, dim, rng);
    const Regions r = matrix.view();
    const LevelTree<double> tree(r, CutRule::inferred);
    for (std::size_t group = 1; group <= KDTreeSpace::kQueryGroup; group += 5) {
      // Small boxes, reversed ones, boxes with NaN or infinite limits, and
      // boxes over everything (the widest searches go depth first).
      std::vector<std::vector<double>> lows(group, std::vector<double>(dim));
      std::vector<std::vector<double>> highs = lows;
      for (std::size_t q = 0; q < group; ++q) {
        for (std::size_t d = 0; d < dim; ++d) {
          double a = unit(rng);
          double b = a + 0.1 * unit(rng);
          switch (kind(rng)) {
            case 0: a = halo_cases::kNaN; break;
            case 1: b = halo_cases::kInf; break;
            case 2: std::swap(a, b); break;
            case 3: a = -1; b = 2; break;
            default: break;
          }
          lows[q][d] = a;
          highs[q][d] = b;
        }
      }
      std::vector<std::pair<std::size_t, std::size_t>> reached;
      tree.forEachReached(Boxes{lows, highs}, group,
                          [&reached](std::size_t q, std::size_t j) {
                            reached.emplace_back(q, j);
                          });
      std::vector<std::pair<std::size_t, std::size_t>> expected;
      for (std::size_t q = 0; q < group; ++q) {
        const periodic_reference::Box query{lows[q], highs[q]};
        for (std::size_t j = 0; j < count; ++j) {
          if (periodic_reference::meet(query, periodic_reference::boxOf(r, j))) {
            expected.emplace_back(q, j);
          }
        }
      }
      ASSERT_EQ(reached, expected) << "a group of " << group;
    }
  }
}

}  // namespace
