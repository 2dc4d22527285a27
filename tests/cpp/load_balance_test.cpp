// SPDX-License-Identifier: BSD-3-Clause
//
// The load balance of a point set: its rules one at a time, then whole
// divisions against the slow reference (bit for bit), the owner rule, the
// tiling and the load bound, against the weight division when there are no
// points, and for every thread count.
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "balance_reference.h"
#include "contact_reference.h"
#include "kdtree_balance.h"

namespace {

using balance_reference::Input;
using balance_reference::Output;
using KDTreeSpace::BalanceCut;

const double kMax = std::numeric_limits<double>::max();
const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();
// The smallest positive double: nothing representable lies between 0 and it, so a midpoint of the
// two has to round to one of them.
const double kTiny = std::numeric_limits<double>::denorm_min();

// Compares representations, where == would take -0.0 for 0.0 and would fail a NaN against itself.
bool sameBits(const double a, const double b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST(BalanceRules, CutBetweenIsHalfwayAndNeverOnTheLowerPoint) {
  struct Case {
    const char* name;
    double a;
    double b;
    double cut;
  };
  const double one = 1.0;
  const double next = std::nextafter(one, 2.0);
  // The rows rule out the plain midpoint formulas: with -kMax and kMax, b - a overflows, and with
  // kMax / 2 and kMax, a + b does. For 1 and its successor the exact middle is a tie that rounds
  // to even, back to 1, so the cut has to move up to b.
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
    // The lower bound is strict because a point on a cut belongs to the upper side: a cut equal to
    // a would move a itself across, while a cut equal to b still leaves b above it.
    EXPECT_TRUE(c.a < cut && cut <= c.b);
  }
}

TEST(BalanceRules, VolumeCutStaysInItsCell) {
  // The weight division's cut of these cells with q = 1 rounds past high.
  const std::vector<std::array<double, 2>> cells = {
      {-36188519276.2771, -1.6046967682981869e-06},
      {-196151413.34417382, -3.1149945990844606e-46},
  };
  // Lower sum equal to total, so q = 1 and the exact cut would be the cell's high limit.
  const KDTreeSpace::WeightSums<double> all{1.0, 1.0};
  for (const auto& cell : cells) {
    // Holds the premise of the case: if the weight division's cut did not pass high here, the next
    // check would no longer show that volumeCut limits it.
    EXPECT_GT(KDTreeSpace::weightCut(cell[0], cell[1], all), cell[1]);
    EXPECT_TRUE(
        sameBits(KDTreeSpace::volumeCut(cell[0], cell[1], all), cell[1]));
  }
  // Elsewhere it is the weight division's cut, bit for bit.
  const KDTreeSpace::WeightSums<double> third{1.0, 3.0};
  // With q = 1/3 the cut is about 0.5 + 9.75 / 3 = 3.75, well inside the cell, so the limit at
  // high must not change a bit.
  EXPECT_TRUE(sameBits(KDTreeSpace::volumeCut(0.5, 10.25, third),
                       KDTreeSpace::weightCut(0.5, 10.25, third)));
}

TEST(BalanceRules, ZeroSumGroupSharesAsIfEqual) {
  const std::vector<double> weights{2, 0, 0, 0, 0, 3};
  // Regions 1 to 4 all weigh 0, and a share of 0 / 0 would be NaN. Each counts as 1 instead: two
  // of the four lie in the lower half, which gives 2 of 4.
  const auto zero = KDTreeSpace::balanceSums(weights.data(), 1, 5);
  EXPECT_EQ(zero.lower, 2.0);
  EXPECT_EQ(zero.total, 4.0);
  // One positive weight in the group is enough for the real weights to be used: the total is 2,
  // where equal shares would give 3.
  const auto some = KDTreeSpace::balanceSums(weights.data(), 0, 3);
  EXPECT_EQ(some.lower, 2.0);
  EXPECT_EQ(some.total, 2.0);
}

TEST(BalanceRules, LongestSideTiesToTheLowestDimension) {
  using Cell = std::vector<std::array<double, 2>>;
  // The sides are 1, 2 and 2, so the tie goes to dimension 1. In the next row both sides are 0 and
  // dimension 0 wins, so a cell without extent still gets a valid dimension.
  EXPECT_EQ(KDTreeSpace::longestSide(Cell{{0, 1}, {0, 2}, {1, 3}}), 1u);
  EXPECT_EQ(KDTreeSpace::longestSide(Cell{{0, 0}, {5, 5}}), 0u);
  EXPECT_EQ(KDTreeSpace::longestSide(Cell{{0, 1}, {0, 1.5}, {-1, 1}}), 2u);
}

// A division of the unit square. Bounds hold both lows and then both highs, and xy has to hold an
// even number of values, since its first half is x and its second half y.
Input square(const std::size_t parts, const std::vector<double>& weights,
             const std::vector<double>& xy, const BalanceCut cut) {
  Input in;
  in.parts = parts;
  in.dim = 2;
  in.bounds = {0, 0, 1, 1};
  in.weights = weights;
  in.count = xy.size() / 2;
  in.points = xy;  // x column, then y column
  in.cut = cut;
  return in;
}

TEST(LoadBalance, PinsSmallDivisions) {
  struct Case {
    const char* name;
    Input in;
    // The lows of region 0, 1, ... with the dimensions of one region side by side, then the highs
    // in the same order: the low of region i in dimension d is at i * dim + d, its high parts *
    // dim places later.
    std::vector<double> regions;
    std::vector<std::size_t> owners;
  };
  const std::vector<double> six = {0.1, 0.4, 0.45, 0.8, 0.9, 0.3,
                                   0.2, 0.9, 0.5,  0.1, 0.7, 0.3};
  Input loaded = square(2, {1, 2}, six, BalanceCut::longest);
  // The load of 5 sits on the point at x = 0.3, second in x order. Of the total 10 the first
  // region should get 10/3; a prefix of 1 misses that by 2.33 and one of 6 by 2.67, so the cut
  // falls between 0.1 and 0.3.
  loaded.loads = {1, 1, 1, 1, 1, 5};
  Input outside = square(2, {1, 1}, {0.5, 2, kNaN, 0.5, 0.25, 0.5, 0.5, 0.75},
                         BalanceCut::cycle);
  // Three points at x = 0 whose loads sum, in index order, to 2^53 + 2
  // when the big one comes last, and to 2^53 when it comes first: the
  // closest k moves with that.
  const double big = std::ldexp(1.0, 53);
  Input line;
  line.parts = 2;
  line.bounds = {0, 2};
  line.weights = {1, 1};
  line.count = 5;
  line.points = {0, 0, 0, 1, 2};
  // Prefixes after the points at 0 and at 1 are 2^53 + 2 and, as 2^53 + 3 rounds to even, 2^53 +
  // 4. The total rounds to 2^54 + 8, whose half is exactly the second prefix, so the cut is
  // halfway between 1 and 2.
  line.loads = {1, 1, big, 1, big + 2};
  Input bigFirst = line;
  // Each 1 added to 2^53 is now lost in rounding, so the prefixes at 0 and at 1 are both 2^53. The
  // total rounds to 2^54 and both meet its half exactly; the earlier one wins, and the cut is
  // halfway between 0 and 1.
  bigFirst.loads = {big, 1, 1, 1, big + 2};
  const std::size_t none = KDTreeSpace::noOwner;
  // In the first row a third of six points is two: x cuts between 0.3 and 0.4 at 0.35, then the
  // four points left have y of 0.1, 0.5, 0.7 and 0.9 and are halved at 0.6.
  const std::vector<Case> cases = {
      // x first (a tie of sides), then the taller upper cell in y.
      {"three equal parts",
       square(3, {1, 1, 1}, six, BalanceCut::longest),
       {0, 0, 0.35, 0, 0.35, 0.6, 0.35, 1, 1, 0.6, 1, 1},
       {0, 2, 1, 1, 2, 0}},
      // Prefix loads 1, 6, ... against 10/3: k = 1.
      {"loads", loaded, {0, 0, 0.2, 0, 0.2, 1, 1, 1}, {0, 1, 1, 1, 1, 1}},
      // Two points in the box, at one x: no distinct pair, so by volume,
      // and both on the cut.
      {"outside, NaN and one coordinate",
       outside,
       {0, 0, 0.5, 0, 0.5, 1, 1, 1},
       {1, none, none, 1}},
      {"equal coordinates sum in index order",
       line,
       {0, 1.5, 1.5, 2},
       {0, 0, 0, 0, 1}},
      {"the same loads, the big one first",
       bigFirst,
       {0, 0.5, 0.5, 2},
       {0, 0, 0, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Output out = balance_reference::balance(c.in);
    EXPECT_EQ(out.regions, c.regions);
    EXPECT_EQ(out.owners, c.owners);
  }
}

// Random input: coordinates from a continuous spread (distinct), a coarse
// grid (ties everywhere) or a tight cluster, some outside the box or NaN;
// loads of 1, integers with zeros, or wide-ranging doubles whose sums
// depend on their order; weights with zeros.
Input randomInput(std::mt19937& rng, const std::size_t dim,
                  const BalanceCut cut) {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  Input in;
  in.dim = dim;
  in.cut = cut;
  // Parts and points are drawn independently, so there can be more regions than points, or no
  // points at all, and some cells then have to be cut without any.
  in.parts = std::uniform_int_distribution<std::size_t>(1, 40)(rng);
  in.count = std::uniform_int_distribution<std::size_t>(0, 400)(rng);
  in.bounds.resize(2 * dim);
  for (std::size_t d = 0; d < dim; ++d) {
    in.bounds[d] = -5 + 10 * unit(rng);
    // The width is at least 0.1, so low stays below high and the bounds are accepted.
    in.bounds[dim + d] = in.bounds[d] + 0.1 + 8 * unit(rng);
  }
  in.weights.resize(in.parts);
  for (double& w : in.weights) {
    w = unit(rng) < 0.15 ? 0.0 : 0.1 + 4 * unit(rng);
  }
  in.weights[in.parts - 1] += 0.5;  // never all zero
  const int spread = std::uniform_int_distribution<int>(0, 2)(rng);
  in.points.resize(in.count * dim);
  for (std::size_t d = 0; d < dim; ++d) {
    const double low = in.bounds[d];
    const double width = in.bounds[dim + d] - low;
    for (std::size_t j = 0; j < in.count; ++j) {
      double x = low + width * unit(rng);
      if (spread == 1) {
        // The factor is one of 0, 0.25, 0.5, 0.75 and 1, so many points share a coordinate and
        // some lie exactly on the low or high face.
        x = low + width * std::floor(unit(rng) * 5) / 4;  // on the faces too
      } else if (spread == 2) {
        x = low + width * (0.3 + 0.01 * unit(rng));
      }
      // Drawn per coordinate, not per point: about 5% of coordinates are odd, so in four
      // dimensions nearly a fifth of the points have at least one.
      const double odd = unit(rng);
      if (odd < 0.02) {
        x = kNaN;
      } else if (odd < 0.05) {
        x = low - width * unit(rng);
      }
      in.points[d * in.count + j] = x;
    }
  }
  // With 0 the loads stay empty, which stands for a load of 1 per point.
  const int loads = std::uniform_int_distribution<int>(0, 2)(rng);
  if (loads > 0) {
    in.loads.resize(in.count);
    for (double& l : in.loads) {
      l = loads == 1 ? std::floor(4 * unit(rng))
                     : std::ldexp(unit(rng), std::uniform_int_distribution<int>(
                                                 -30, 60)(rng));
    }
  }
  return in;
}

TEST(LoadBalance, MatchesTheSlowDivisionAndItsPromises) {
  const std::uint32_t seed = testSeed();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  int bounded = 0;
  for (int round = 0; round < 400; ++round) {
    // Dimension repeats every 4 rounds and the cut rule every 8, so each of the eight pairs gets
    // 50 of the 400 rounds.
    const std::size_t dim = 1 + static_cast<std::size_t>(round % 4);
    const BalanceCut cut =
        round % 8 < 4 ? BalanceCut::longest : BalanceCut::cycle;
    const Input in = randomInput(rng, dim, cut);
    SCOPED_TRACE("round " + std::to_string(round));
    const Output out = balance_reference::balance(in);
    const Output slow = balance_reference::slowBalance(in);
    ASSERT_TRUE(balance_reference::sameBits(out.regions, slow.regions));
    ASSERT_EQ(out.owners, slow.owners);
    // The problem functions return a description, empty when the rule holds, so a failure prints
    // what went wrong.
    ASSERT_EQ(balance_reference::tilingProblem(in, out), "");
    ASSERT_EQ(balance_reference::ownerProblem(in, out), "");
    // The bound is only asked for where coordinates differ: a cut cannot separate points that
    // share one, so on the coarse grid a whole column of load may land on one side.
    if (balance_reference::coordinatesDistinct(in)) {
      ASSERT_EQ(balance_reference::loadBoundProblem(in, out), "");
      ++bounded;
    }
  }
  EXPECT_GT(bounded, 100);  // the bound was held to often enough
}

// Four fifths of the points crowd into a small blob, so cuts that follow volume rather than load
// would leave the regions far out of balance.
TEST(LoadBalance, HoldsTheLoadBoundOnClusteredSets) {
  const std::uint32_t seed = testSeed();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  std::normal_distribution<double> blob(0.0, 0.01);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (const std::size_t parts : {2u, 7u, 64u, 100u}) {
    for (const BalanceCut cut : {BalanceCut::longest, BalanceCut::cycle}) {
      Input in;
      in.parts = parts;
      in.dim = 3;
      in.bounds = {0, 0, 0, 1, 1, 1};
      in.weights.resize(parts);
      for (std::size_t i = 0; i < parts; ++i) {
        in.weights[i] = 1.0 + static_cast<double>(i % 4);
      }
      in.count = 20000;
      in.points.resize(3 * in.count);
      for (std::size_t j = 0; j < in.count; ++j) {
        const bool inBlob = unit(rng) < 0.8;
        for (std::size_t d = 0; d < 3; ++d) {
          // Clamping keeps blob points in the box. The nearest face is 40 standard deviations from
          // the centre, so points do not pile up on a face and lose their distinct coordinates.
          in.points[d * in.count + j] =
              inBlob ? std::clamp(0.4 + blob(rng), 0.0, 1.0) : unit(rng);
        }
      }
      in.loads.resize(in.count);
      for (double& l : in.loads) {
        l = 0.5 + unit(rng);
      }
      in.cut = cut;
      SCOPED_TRACE("parts " + std::to_string(parts));
      // The bound below presupposes this, so the test stops here if the generator ever draws a
      // tie.
      ASSERT_TRUE(balance_reference::coordinatesDistinct(in));
      const Output out = balance_reference::balance(in);
      EXPECT_EQ(balance_reference::loadBoundProblem(in, out), "");
      EXPECT_EQ(balance_reference::tilingProblem(in, out), "");
    }
  }
}

TEST(LoadBalance, WithoutPointsCyclingIsTheWeightDivision) {
  const std::uint32_t seed = testSeed();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  int compared = 0;
  int clamped = 0;
  for (int round = 0; round < 300; ++round) {
    Input in = randomInput(rng, 1 + static_cast<std::size_t>(round % 4),
                           BalanceCut::cycle);
    // Count, points and loads describe the same set and have to be emptied together.
    in.count = 0;
    in.points.clear();
    in.loads.clear();
    if (round % 3 == 0) {  // zeros in the weights, whose groups may sum to 0
      for (double& w : in.weights) {
        w = unit(rng) < 0.4 ? 0.0 : std::floor(1 + 3 * unit(rng));
      }
      // Keeps the sum of all weights positive, as an all-zero array is refused, while groups
      // further down may still sum to 0.
      in.weights[0] = 1.0;
    }
    SCOPED_TRACE("round " + std::to_string(round));
    const Output out = balance_reference::balance(in);
    std::vector<double> parcelon(out.regions.size());
    KDTreeSpace::divideByWeights(in.weights.data(), in.parts, in.bounds.data(),
                                 in.dim, parcelon.data());
    const Output asParcelon{parcelon, {}};
    // The weight division is only a model where its own result tiles the box, so that decides
    // which check applies: equal bytes, or just a valid tiling of ours.
    if (balance_reference::tilingProblem(in, asParcelon).empty()) {
      ASSERT_TRUE(balance_reference::sameBytes(out.regions, parcelon));
      ++compared;
    } else {
      // A NaN of a zero-sum group or a cut past its cell: then only ours
      // is a tiling.
      ASSERT_EQ(balance_reference::tilingProblem(in, out), "");
      ++clamped;
    }
  }
  // Both branches have to have been taken, or the test would pass without having compared one of
  // the two situations.
  EXPECT_GT(compared, 150);
  EXPECT_GT(clamped, 0);
}

TEST(LoadBalance, IsTheSameForEveryThreadCount) {
  const std::uint32_t seed = testSeed();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  for (int round = 0; round < 12; ++round) {
    Input in =
        randomInput(rng, 1 + static_cast<std::size_t>(round % 4),
                    round % 2 == 0 ? BalanceCut::longest : BalanceCut::cycle);
    SCOPED_TRACE("round " + std::to_string(round));
    KDTreeSpace::BalanceOptions options;
    // The single-threaded result is the reference for all thread counts below.
    options.threads = 1;
    const Output one = balance_reference::balance(in, options);
    for (const unsigned threads : {2u, 3u, 8u, 16u}) {
      options.threads = threads;
      options.grain = 1;  // a thread for every split, however small
      const Output many = balance_reference::balance(in, options);
      ASSERT_TRUE(balance_reference::sameBytes(many.regions, one.regions))
          << threads << " threads";
      ASSERT_EQ(many.owners, one.owners) << threads << " threads";
    }
  }
}

TEST(LoadBalance, RefusesWhatItCannotDivide) {
  struct Case {
    const char* name;
    std::size_t parts;
    std::size_t dim;
    std::vector<double> bounds;
    std::vector<double> weights;
    std::vector<double> loads;
  };
  // Each row breaks one precondition. Some have only finite values and fail in the arithmetic:
  // -kMax to kMax has an infinite width, and two weights or loads of kMax have an infinite sum. In
  // "low above high" the lows are 0 and 2 and the highs 1 and 1, so only dimension 1 is reversed.
  const std::vector<Case> cases = {
      {"no part", 0, 1, {0, 1}, {}, {}},
      {"no dimension for two parts", 2, 0, {}, {1, 1}, {}},
      {"NaN bound", 1, 1, {kNaN, 1}, {1}, {}},
      {"infinite bound", 1, 1, {0, kInf}, {1}, {}},
      {"low above high", 1, 2, {0, 2, 1, 1}, {1}, {}},
      {"infinite width", 1, 1, {-kMax, kMax}, {1}, {}},
      {"negative weight", 2, 1, {0, 1}, {1, -1}, {}},
      {"NaN weight", 2, 1, {0, 1}, {1, kNaN}, {}},
      {"all weights zero", 2, 1, {0, 1}, {0, 0}, {}},
      {"weights sum past the largest double", 2, 1, {0, 1}, {kMax, kMax}, {}},
      {"negative load", 1, 1, {0, 1}, {1}, {1, -1}},
      {"infinite load", 1, 1, {0, 1}, {1}, {kInf, 1}},
      {"loads sum past the largest double", 1, 1, {0, 1}, {1}, {kMax, kMax}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<double> points{0.5, 0.5};
    // One element more than the regions need, so that even with no part or no dimension there is a
    // marker to check. The -1 here and the 7 in owners are values whose survival shows that
    // nothing was written.
    std::vector<double> regions(2 * c.parts * c.dim + 1, -1.0);
    std::vector<std::size_t> owners(2, 7);
    // The two coordinates make two points in one dimension and one in two, so the count always
    // fits the array.
    EXPECT_THROW(KDTreeSpace::balanceLoad(
                     c.parts, c.bounds.data(), c.dim, c.weights.data(),
                     points.data(), c.dim == 0 ? 2 : 2 / c.dim,
                     c.loads.empty() ? nullptr : c.loads.data(), regions.data(),
                     owners.data()),
                 std::invalid_argument);
    // A refused call must leave both outputs as they were, so the input has to be checked before
    // the first write.
    EXPECT_EQ(regions, std::vector<double>(regions.size(), -1.0));
    EXPECT_EQ(owners, std::vector<std::size_t>(2, 7));
  }
}

TEST(LoadBalance, OneRegionOfNoDimensionHoldsEveryPoint) {
  const std::vector<double> weights{3};
  std::vector<std::size_t> owners(4, 9);
  double noRegions = 0;
  // Without dimensions there are no bounds or coordinates to read, hence the null pointers, and 2
  // * 1 * 0 limits to write. The scalar type is spelled out because nullptr gives the template
  // nothing to deduce it from.
  KDTreeSpace::balanceLoad<double>(1, nullptr, 0, weights.data(), nullptr, 4,
                                   nullptr, &noRegions, owners.data());
  EXPECT_EQ(owners, std::vector<std::size_t>(4, 0));
}

}  // namespace
