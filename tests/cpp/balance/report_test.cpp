// SPDX-License-Identifier: BSD-3-Clause
//
// The arithmetic of a balance's report: the targets, the quotient formed
// first, and the imbalance over the parts with a positive target.
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "parcelon/balance/report.h"
#include "test_support.h"

namespace {

TEST(BalanceReport, TargetsAreSharesOfTheTotal) {
  const std::vector<double> weights = {1, 0, 2};
  std::vector<double> target(3);
  KDTreeSpace::detail::writeTargets(weights.data(), 3, 10.0, target.data());
  // (1 / 3) * 10 and (2 / 3) * 10, each quotient rounded first.
  EXPECT_TRUE(sameBits(target[0], (1.0 / 3.0) * 10.0));
  EXPECT_TRUE(sameBits(target[1], 0.0));
  EXPECT_TRUE(sameBits(target[2], (2.0 / 3.0) * 10.0));
  EXPECT_FALSE(sameBits(target[2], 2.0 * 10.0 / 3.0));
}

TEST(BalanceReport, ImbalanceIsTheWorstRatioOverPositiveTargets) {
  struct Case {
    const char* name;
    std::vector<double> load;
    std::vector<double> target;
    double imbalance;
  };
  const std::vector<Case> cases = {
      {"the worst part", {3, 1, 2}, {2, 2, 2}, 0.5},
      {"a part without target or load is left out", {3, 1, 0}, {3, 1, 0}, 0.0},
      {"a part without target that holds load is infinitely over",
       {3, 1, 5}, {3, 1, 0}, std::numeric_limits<double>::infinity()},
      {"no load", {0, 0}, {0, 0}, 0.0},
      {"a part short of its share", {1, 3}, {2, 2}, 0.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(KDTreeSpace::detail::imbalanceOf(c.load.data(), c.target.data(),
                                       c.load.size()),
              c.imbalance);
  }
}

}  // namespace
