// SPDX-License-Identifier: BSD-3-Clause
//
// Previous partitions: what a balance and the weight division return is
// accepted and read back as its tree (the cut dimension by each of the
// three readings), anything else is refused with its reason, and the
// descent and the region check give the owner rule's region.
#include <cmath>
#include <cstddef>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "balance_reference.h"
#include "parcelon/balance/previous.h"
#include "parcelon/tree/flat_division.h"
#include "test_support.h"

namespace {

using KDTreeSpace::PreviousProblem;

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

PreviousProblem problemOf(const std::vector<double>& regions,
                          const std::size_t parts, const std::size_t dim,
                          const std::vector<double>& bounds) {
  return KDTreeSpace::previousPartitionProblem(regions.data(), parts, dim,
                                               bounds.data());
}

TEST(PreviousPartition, AcceptsWhatTheDivisionsReturn) {
  Seeded seeded;
  std::mt19937& rng = seeded.rng;
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    balance_reference::Input in;
    in.dim = 1 + static_cast<std::size_t>(round % 4);
    in.parts = 1 + static_cast<std::size_t>(unit(rng) * 40);
    in.cut = round % 2 == 0 ? KDTreeSpace::BalanceCut::longest
                            : KDTreeSpace::BalanceCut::cycle;
    in.bounds.resize(2 * in.dim);
    for (std::size_t d = 0; d < in.dim; ++d) {
      in.bounds[d] = -1 + unit(rng);
      // A row of no width now and then: a cut there is at its only value.
      in.bounds[in.dim + d] = in.bounds[d] + (unit(rng) < 0.1 ? 0.0 : unit(rng));
    }
    for (std::size_t i = 0; i < in.parts; ++i) {
      in.weights.push_back(unit(rng) < 0.2 ? 0.0 : unit(rng));
    }
    in.weights.back() += 1;
    in.count = static_cast<std::size_t>(unit(rng) * 300);
    for (std::size_t k = 0; k < in.count * in.dim; ++k) {
      const std::size_t d = k / in.count;
      const double w = in.bounds[in.dim + d] - in.bounds[d];
      in.points.push_back(in.bounds[d] + w * std::floor(unit(rng) * 9) / 8);
    }
    const balance_reference::Output out = balance_reference::balance(in);
    ASSERT_EQ(problemOf(out.regions, in.parts, in.dim, in.bounds),
              PreviousProblem::none);
    // Read back as its tree, the same points divide into the same regions.
    balance_reference::Input again = in;
    again.previous = out.regions;
    const balance_reference::Output rebalanced = balance_reference::balance(again);
    ASSERT_TRUE(balance_reference::sameBytes(rebalanced.regions, out.regions));
    // The weight division with positive weights, wherever it tiles the box.
    std::vector<double> positive(in.parts);
    for (double& w : positive) {
      w = 0.1 + unit(rng);
    }
    std::vector<double> divided(2 * in.parts * in.dim);
    KDTreeSpace::divideByWeights(positive.data(), in.parts, in.bounds.data(),
                                 in.dim, divided.data());
    balance_reference::Input weighted = in;
    weighted.weights = positive;
    if (balance_reference::tilingProblem(weighted, {divided, {}, {}}).empty()) {
      ASSERT_EQ(problemOf(divided, in.parts, in.dim, in.bounds),
                PreviousProblem::none);
    }
  }
}

TEST(PreviousPartition, RefusesAnythingElseWithItsReason) {
  // Four regions over [0, 4] x [0, 1]: x at 2, then y at 0.5 and 0.25.
  const std::vector<double> bounds = {0, 0, 4, 1};
  const std::vector<double> good = {0, 0,   0, 0.5, 2, 0,    2, 0.25,
                                    2, 0.5, 2, 1,   4, 0.25, 4, 1};
  ASSERT_EQ(problemOf(good, 4, 2, bounds), PreviousProblem::none);
  struct Case {
    const char* name;
    std::vector<std::size_t> at;
    double value;
    PreviousProblem problem;
  };
  // The tree of another box: every region on a face of it moved, so that
  // the regions stretch to these bounds; one region alone past the box
  // is no tree.
  const std::vector<Case> cases = {
      {"NaN", {5}, kNaN, PreviousProblem::notFinite},
      {"infinite", {8}, kInf, PreviousProblem::notFinite},
      {"low above high", {3}, 1.5, PreviousProblem::notFinite},
      {"the box starts elsewhere", {0, 2}, -0.5, PreviousProblem::notTheBox},
      {"-0.0 for 0.0", {1, 5}, -0.0, PreviousProblem::notTheBox},
      {"the box ends elsewhere", {12, 14}, 4.5, PreviousProblem::notTheBox},
      {"one region past the box", {0}, -0.5, PreviousProblem::notATree},
      {"a cut that its neighbour does not share", {9}, 0.75, PreviousProblem::notATree},
      {"a gap", {6}, 2.5, PreviousProblem::notATree},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> bad = good;
    for (const std::size_t at : c.at) {
      bad[at] = c.value;
    }
    EXPECT_EQ(problemOf(bad, 4, 2, bounds), c.problem);
    EXPECT_EQ(KDTreeSpace::previousTreeProblem(bad.data(), 4, 2) ==
                  PreviousProblem::none,
              c.problem == PreviousProblem::notTheBox);
  }
  // The regions in another order: the same box, but not the tree.
  const std::vector<double> swapped = {0, 0.5, 0, 0,   2, 0,    2, 0.25,
                                       2, 1,   2, 0.5, 4, 0.25, 4, 1};
  EXPECT_NE(problemOf(swapped, 4, 2, bounds), PreviousProblem::none);
  // Two regions with no dimension to cut between them.
  EXPECT_EQ(problemOf({}, 2, 0, {}), PreviousProblem::notATree);
}

TEST(PreviousPartition, LocatesAsTheOwnerRule) {
  Seeded seeded;
  std::mt19937& rng = seeded.rng;
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    balance_reference::Input in;
    in.dim = 1 + static_cast<std::size_t>(round % 3);
    in.parts = 1 + static_cast<std::size_t>(unit(rng) * 30);
    in.bounds.resize(2 * in.dim);
    for (std::size_t d = 0; d < in.dim; ++d) {
      in.bounds[d] = 0;
      in.bounds[in.dim + d] = 1;
    }
    in.weights.assign(in.parts, 1.0);
    // Parts of no weight: regions of no width, on the upper face too.
    for (std::size_t i = round % 2; i < in.parts; i += 3) {
      in.weights[in.parts - 1 - i] = 0;
    }
    in.count = 400;
    for (std::size_t k = 0; k < in.count * in.dim; ++k) {
      in.points.push_back(std::floor(unit(rng) * 17) / 16);  // faces, cuts
    }
    const balance_reference::Output out = balance_reference::balance(in);
    const KDTreeSpace::PreviousPartition<double> tree(out.regions.data(),
                                                      in.parts, in.dim);
    for (std::size_t j = 0; j < in.count; ++j) {
      const KDTreeSpace::ColumnPoint<double> p{in.points.data(), in.count, j};
      const std::size_t owner = tree.locate(p);
      ASSERT_EQ(owner, balance_reference::ownerByRule(in, out.regions, j))
          << "point " << j;
      for (std::size_t region = 0; region < in.parts; ++region) {
        ASSERT_EQ(tree.owns(region, p), region == owner) << "point " << j;
      }
    }
  }
}

}  // namespace
