// SPDX-License-Identifier: BSD-3-Clause
//
// The blend of several criteria: the shares that chooseBlendShares picks
// make the largest predicted ratio of the parts' loads no larger than any
// point of a fine grid of shares does, criteria without load take no share,
// and a balance of clustered particles over uniform cells keeps both
// within what either alone would leave the other.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "balance_reference.h"
#include "parcelon/balance/internal/blend.h"
#include "test_support.h"

namespace {

using KDTreeSpace::detail::chooseBlendShares;

// The largest ratio that the shares predict: part i's load of criterion c
// over its target, were it to hold its exact share of the blend.
double predictedWorst(const std::vector<double>& weights, std::size_t parts,
                      std::size_t criteria, const std::vector<double>& load,
                      const std::vector<double>& totals,
                      const std::vector<double>& shares) {
  double sum = 0;
  for (std::size_t c = 0; c < criteria; ++c) {
    sum += totals[c] > 0 ? shares[c] : 0.0;
  }
  double worst = 0;
  for (std::size_t i = 0; i < parts; ++i) {
    if (!(weights[i] > 0)) {
      continue;
    }
    double blend = 0;
    double largest = 0;
    for (std::size_t c = 0; c < criteria; ++c) {
      const double u = totals[c] > 0 ? load[c * parts + i] / totals[c] : 0.0;
      blend += shares[c] * u;
      largest = std::max(largest, u);
    }
    if (blend > 0) {
      worst = std::max(worst, largest * sum / blend);
    }
  }
  return worst;
}

TEST(BlendShares, AreWhereTheLargestPredictedRatioIsSmallest) {
  Seeded seeded;
  std::mt19937& rng = seeded.rng;
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::size_t parts = 2 + static_cast<std::size_t>(round % 30);
    const std::size_t criteria = 2 + static_cast<std::size_t>(round % 2);
    std::vector<double> weights(parts);
    for (double& w : weights) {
      w = unit(rng) < 0.1 ? 0.0 : 0.5 + unit(rng);
    }
    weights[0] = 1.0;
    std::vector<double> load(parts * criteria);
    std::vector<double> totals(criteria, 0.0);
    for (std::size_t c = 0; c < criteria; ++c) {
      for (std::size_t i = 0; i < parts; ++i) {
        load[c * parts + i] = std::floor(100 * unit(rng) * (1 + c * unit(rng)));
        totals[c] += load[c * parts + i];
      }
    }
    const std::vector<double> shares =
        chooseBlendShares(weights.data(), parts, criteria, load.data(), totals);
    ASSERT_EQ(shares.size(), criteria);
    double sum = 0;
    for (const double share : shares) {
      sum += share;
    }
    EXPECT_NEAR(sum, 1.0, 1e-12);
    const double chosen =
        predictedWorst(weights, parts, criteria, load, totals, shares);
    // Every grid point of the others' shares from 2^-10 to 2^10.
    double best = std::numeric_limits<double>::infinity();
    std::vector<double> grid(criteria, 1.0);
    const int steps = criteria == 2 ? 2001 : 161;
    for (int a = 0; a < steps; ++a) {
      grid[1] = std::exp2(-10 + 20.0 * a / (steps - 1));
      for (int b = 0; b < (criteria == 3 ? steps : 1); ++b) {
        if (criteria == 3) {
          grid[2] = std::exp2(-10 + 20.0 * b / (steps - 1));
        }
        best = std::min(best, predictedWorst(weights, parts, criteria, load,
                                             totals, grid));
      }
    }
    // The linear program's optimum: no grid point does better.
    EXPECT_LE(chosen, best * (1 + 1e-9)) << criteria << " criteria";
  }
}

TEST(BlendShares, GiveNoShareToACriterionWithoutLoad) {
  const std::vector<double> weights{1, 1};
  // Criterion 0 has no load, and no share; the parts mirror each other in
  // the two others, whose even blend balances both.
  const std::vector<double> load{0, 0, 3, 1, 1, 3};
  const std::vector<double> totals{0, 4, 4};
  const std::vector<double> shares =
      chooseBlendShares(weights.data(), 2, 3, load.data(), totals);
  EXPECT_EQ(shares[0], 0.0);
  EXPECT_DOUBLE_EQ(shares[1], 0.5);
  EXPECT_DOUBLE_EQ(shares[2], 0.5);
  // One criterion with load: nothing to choose.
  EXPECT_EQ(chooseBlendShares(weights.data(), 2, 2, load.data(), {0, 4}),
            std::vector<double>(2, 1.0));
}

// Particles in two clusters over uniform cells, as a particle-in-cell code
// has them: the blend keeps both criteria far below what balancing either
// alone leaves the other.
TEST(BlendShares, BalanceClusteredParticlesAndCellsTogether) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  balance_reference::Input in;
  in.parts = 64;
  in.dim = 3;
  in.bounds = {0, 0, 0, 1, 1, 1};
  in.weights.assign(64, 1.0);
  in.count = 100000;
  in.criteria = 2;
  in.points.resize(3 * in.count);
  in.loads.resize(2 * in.count);
  const double centres[2][3] = {{0.3, 0.3, 0.3}, {0.7, 0.6, 0.55}};
  for (std::size_t j = 0; j < in.count; ++j) {
    for (std::size_t d = 0; d < 3; ++d) {
      in.points[d * in.count + j] = unit(rng);
    }
    double particles = 1;
    for (const auto& centre : centres) {
      double r2 = 0;
      for (std::size_t d = 0; d < 3; ++d) {
        const double offset = in.points[d * in.count + j] - centre[d];
        r2 += offset * offset;
      }
      particles += std::floor(20 * std::exp(-r2 / 0.02));
    }
    in.loads[j] = 1;
    in.loads[in.count + j] = particles;
  }
  const balance_reference::Output both = balance_reference::balance(in);
  ASSERT_EQ(both.report.imbalances.size(), 2u);
  // Each criterion alone leaves the other far off.
  double other = 0;
  for (std::size_t c = 0; c < 2; ++c) {
    balance_reference::Input alone = balance_reference::criterionInput(in, c);
    const balance_reference::Output one = balance_reference::balance(alone);
    const balance_reference::Input rest = balance_reference::criterionInput(in, 1 - c);
    other = std::max(other, balance_reference::slowReport(rest, one.owners).imbalance);
  }
  EXPECT_GT(other, 1.0);
  EXPECT_LT(both.report.imbalance, 0.45);
}

}  // namespace
