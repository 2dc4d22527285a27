// SPDX-License-Identifier: BSD-3-Clause
//
// Queries on a region array: the owner of a point, the contacts and the
// shared faces, on both paths (the walk over the tree the array holds, the
// box index for any other array), against brute-force statements of the
// rules; and the descent on built trees.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "contact_reference.h"
#include "flat_path_reference.h"
#include "query_reference.h"
#include "tree_inspector.h"

namespace {

using KDTreeSpace::CutRule;
using KDTreeSpace::noRegion;
using Regions = KDTreeSpace::RegionArray<double>;
using Queries = KDTreeSpace::RegionQueries<double>;

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// A region matrix held with its shape.
struct RegionMatrix {
  std::size_t count;
  std::size_t dim;
  std::vector<double> data;  // the layout of RegionArray
  Regions view() const { return {data.data(), count, dim}; }
  double& low(std::size_t i, std::size_t d) { return data[i * dim + d]; }
  double& high(std::size_t i, std::size_t d) {
    return data[count * dim + i * dim + d];
  }
};

RegionMatrix divided(const std::vector<double>& weights, const Pairs& box) {
  const std::size_t dim = box.size();
  return {weights.size(), dim, flat_path::flatRegions(weights, box, dim)};
}

using query_reference::ownerByRule;

// Points that stress the rule: inside, on cuts and outer faces and corners
// (coordinates copied from region limits), outside, NaN.
std::vector<std::vector<double>> probePoints(const Regions& r,
                                             std::mt19937& rng,
                                             const std::size_t count) {
  std::uniform_int_distribution<std::size_t> region(0, r.size() - 1);
  std::uniform_int_distribution<int> kind(0, 9);
  std::uniform_real_distribution<double> unit(-0.2, 1.2);
  std::vector<std::vector<double>> points;
  for (std::size_t p = 0; p < count; ++p) {
    std::vector<double> x(r.dim());
    for (std::size_t d = 0; d < r.dim(); ++d) {
      switch (kind(rng)) {
        case 0:
        case 1:
          x[d] = r.low(region(rng), d);
          break;
        case 2:
        case 3:
          x[d] = r.high(region(rng), d);
          break;
        case 4:
          x[d] = p % 50 == 0 ? kNaN : unit(rng);
          break;
        default: {
          const std::size_t i = region(rng);
          const double t = std::uniform_real_distribution<double>(0, 1)(rng);
          x[d] = r.low(i, d) + t * (r.high(i, d) - r.low(i, d));
        }
      }
    }
    points.push_back(x);
  }
  return points;
}

void expectQueriesFollowTheRules(const RegionMatrix& matrix,
                                 std::mt19937& rng) {
  const Regions r = matrix.view();
  EXPECT_EQ(query_reference::mismatch(r, probePoints(r, rng, 300)), "");
}

double drawWeight(std::mt19937& rng) {
  switch (std::uniform_int_distribution<int>(0, 9)(rng)) {
    case 0:
      return 0.0;
    case 1:
    case 2:
      return std::uniform_int_distribution<int>(1, 3)(rng);
    default:
      return std::uniform_real_distribution<double>(0.01, 10)(rng);
  }
}

Pairs unitBox(const std::size_t dim) { return Pairs(dim, {0.0, 1.0}); }

// Every limit finite and low <= high: where the division's regions are so,
// they are the tree (a zero weight can leave a region reversed by one
// rounding step, and then they are not).
bool finiteAndOrdered(const Regions& r) {
  for (std::size_t i = 0; i < r.size(); ++i) {
    for (std::size_t d = 0; d < r.dim(); ++d) {
      if (!(std::isfinite(r.low(i, d)) && std::isfinite(r.high(i, d)) &&
            r.low(i, d) <= r.high(i, d))) {
        return false;
      }
    }
  }
  return true;
}

TEST(RegionQueries, FollowTheRulesOnBothPaths) {
  const std::uint32_t seed = testSeed();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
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
  std::mt19937 rng(testSeed());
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

TEST(RegionQueries, ContactsOfTheWalkAreTheTreesSearch) {
  // Where every region is finite with low <= high, S is the tree's A.
  std::mt19937 rng(testSeed());
  for (int round = 0; round < 20; ++round) {
    const int dim = 1 + round % 4;
    std::vector<double> weights(1 + round * 7);
    for (double& w : weights) {
      w = drawWeight(rng);
    }
    const Pairs box = unitBox(static_cast<std::size_t>(dim));
    auto tree = ratioTree(dim, box, weights);
    const RegionMatrix matrix = divided(weights, box);
    if (!finiteAndOrdered(matrix.view())) {
      continue;
    }
    const auto graph = KDTreeSpace::contactColumns(matrix.view());
    for (std::size_t i = 0; i < weights.size(); ++i) {
      std::list<int> expected = neighborsOf(*tree, static_cast<int>(i));
      expected.insert(std::lower_bound(expected.begin(), expected.end(),
                                       static_cast<int>(i)),
                      static_cast<int>(i));
      const std::list<int> found(graph.rows.begin() + graph.starts[i],
                                 graph.rows.begin() + graph.starts[i + 1]);
      ASSERT_EQ(found, expected) << "round " << round << ", region " << i;
    }
  }
}

TEST(SharedFace, IsSymmetricBitForBit) {
  std::mt19937 rng(testSeed());
  std::uniform_int_distribution<int> pick(0, 7);
  const std::vector<double> values = {0.0, -0.0, 0.5, 1.0, 1.0 / 3, kNaN, kInf, 2.0};
  for (int round = 0; round < 2000; ++round) {
    RegionMatrix m{2, 3, std::vector<double>(12)};
    for (double& v : m.data) {
      v = values[static_cast<std::size_t>(pick(rng))];
    }
    const Regions r = m.view();
    double ij = kNaN;
    double ji = kNaN;
    const bool a = KDTreeSpace::sharedFace(KDTreeSpace::RegionQuery<double>{r, 0},
                                           KDTreeSpace::RegionQuery<double>{r, 1},
                                           3, ij);
    const bool b = KDTreeSpace::sharedFace(KDTreeSpace::RegionQuery<double>{r, 1},
                                           KDTreeSpace::RegionQuery<double>{r, 0},
                                           3, ji);
    ASSERT_EQ(a, b) << "round " << round;
    if (a) {
      ASSERT_TRUE(flat_path::sameBits(ij, ji)) << "round " << round;
    }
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
  std::mt19937 rng(testSeed());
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

TEST(RegionQueries, RefuseNoRegionOrNoDimension) {
  const std::vector<double> none;
  EXPECT_THROW(Queries(Regions(none.data(), 0, 2)), std::invalid_argument);
  const std::vector<double> one{0, 1};
  EXPECT_THROW(Queries(Regions(one.data(), 1, 0)), std::invalid_argument);
}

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
  std::mt19937 rng(testSeed());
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
