// SPDX-License-Identifier: BSD-3-Clause
//
// The rules of one node of the load balance, one at a time: where a cut
// between two points goes, the volume cut held in its cell, the zero-sum
// group, and the longest side.
#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "parcelon/balance/internal/rules.h"
#include "test_support.h"

namespace {

const double kMax = std::numeric_limits<double>::max();
const double kTiny = std::numeric_limits<double>::denorm_min();

TEST(BalanceRules, CutBetweenIsHalfwayAndNeverOnTheLowerPoint) {
  struct Case {
    const char* name;
    double a;
    double b;
    double cut;
  };
  const double one = 1.0;
  const double next = std::nextafter(one, 2.0);
  const std::vector<Case> cases = {
      {"halfway", 0.0, 1.0, 0.5},
      {"negative", -3.0, -1.0, -2.0},
      {"across zero", -0.25, 0.75, 0.25},
      {"adjacent doubles: the upper one", one, next, next},
      {"adjacent denormals", 0.0, kTiny, kTiny},
      {"no overflow at the extremes", -kMax, kMax, 0.0},
      {"no overflow near the top", kMax / 2, kMax, 0.75 * kMax},
      {"from -0.0", -0.0, 2.0, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const double cut = KDTreeSpace::cutBetween(c.a, c.b);
    EXPECT_TRUE(sameBits(cut, c.cut)) << cut;
    EXPECT_TRUE(c.a < cut && cut <= c.b);
  }
}

TEST(BalanceRules, VolumeCutStaysInItsCell) {
  // The weight division's cut of these cells with q = 1 rounds past high.
  const std::vector<std::array<double, 2>> cells = {
      {-36188519276.2771, -1.6046967682981869e-06},
      {-196151413.34417382, -3.1149945990844606e-46},
  };
  const KDTreeSpace::WeightSums<double> all{1.0, 1.0};
  for (const auto& cell : cells) {
    EXPECT_GT(KDTreeSpace::weightCut(cell[0], cell[1], all), cell[1]);
    EXPECT_TRUE(
        sameBits(KDTreeSpace::volumeCut(cell[0], cell[1], all), cell[1]));
  }
  // Elsewhere it is the weight division's cut, bit for bit.
  const KDTreeSpace::WeightSums<double> third{1.0, 3.0};
  EXPECT_TRUE(sameBits(KDTreeSpace::volumeCut(0.5, 10.25, third),
                       KDTreeSpace::weightCut(0.5, 10.25, third)));
}

TEST(BalanceRules, ZeroSumGroupSharesAsIfEqual) {
  const std::vector<double> weights{2, 0, 0, 0, 0, 3};
  const auto zero = KDTreeSpace::balanceSums(weights.data(), 1, 5);
  EXPECT_EQ(zero.lower, 2.0);
  EXPECT_EQ(zero.total, 4.0);
  const auto some = KDTreeSpace::balanceSums(weights.data(), 0, 3);
  EXPECT_EQ(some.lower, 2.0);
  EXPECT_EQ(some.total, 2.0);
}

TEST(BalanceRules, LoadsHaveAFiniteSumWhenTheirExactSumRoundsFinite) {
  const double half = std::ldexp(1.0, 969);  // half the largest double's ulp
  struct Case {
    const char* name;
    std::vector<double> loads;
    bool finite;
  };
  const std::vector<Case> cases = {
      {"small", {1, 2, 3}, true},
      {"the largest twice", {kMax, kMax}, false},
      {"just below the rounding up", {kMax, half}, true},
      // kMax + 2^970 is a tie, which rounds to even: up, to infinity; the
      // sum in index order stays at kMax.
      {"a tie past the largest", {kMax, half, half}, false},
      {"NaN", {1, std::nan("")}, false},
      {"infinite", {std::numeric_limits<double>::infinity()}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(KDTreeSpace::hasFiniteExactSum(c.loads.data(), c.loads.size()),
              c.finite);
  }
  const std::vector<double> tie = {kMax, half, half};
  EXPECT_TRUE(KDTreeSpace::hasFiniteSum(tie.data(), tie.size()));
}

TEST(BalanceRules, LongestSideTiesToTheLowestDimension) {
  using Cell = std::vector<std::array<double, 2>>;
  EXPECT_EQ(KDTreeSpace::longestSide(Cell{{0, 1}, {0, 2}, {1, 3}}), 1u);
  EXPECT_EQ(KDTreeSpace::longestSide(Cell{{0, 0}, {5, 5}}), 0u);
  EXPECT_EQ(KDTreeSpace::longestSide(Cell{{0, 1}, {0, 1.5}, {-1, 1}}), 2u);
}

}  // namespace
