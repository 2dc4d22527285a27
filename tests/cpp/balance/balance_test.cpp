// SPDX-License-Identifier: BSD-3-Clause
//
// The load balance of a point set: whole divisions against the slow
// reference (bit for bit), the owner rule, the tiling and the load bound,
// against the weight division when there are no points, and for every
// thread count.
#include <cmath>
#include <cstddef>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "balance_cases.h"
#include "balance_reference.h"
#include "parcelon/balance/balance.h"
#include "parcelon/tree/flat_division.h"
#include "test_support.h"

namespace {

using balance_reference::Input;
using balance_reference::Output;
using KDTreeSpace::BalanceCut;

// The largest finite double. Two of them added, or the span from -kMax to kMax, overflow to
// infinity, which the refusal cases below rely on.
const double kMax = std::numeric_limits<double>::max();
const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Builds a case in the unit square. The bounds are both lows, then both highs, and xy holds two
// columns of equal length, so count is half its size. Loads, previous regions and periodic flags
// keep their defaults; a case that needs them sets them on the result.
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

// Small divisions worked out by hand and compared without tolerance. A region array holds the lows
// of region after region, then the highs in the same order: {0, 0, 0.35, 0, 0.35, 0.6, ...} starts
// with the low corners (0, 0), (0.35, 0) and (0.35, 0.6).
TEST(LoadBalance, PinsSmallDivisions) {
  struct Case {
    const char* name;
    Input in;
    std::vector<double> regions;
    std::vector<std::size_t> owners;
  };
  // The points are (0.1, 0.2), (0.4, 0.9), (0.45, 0.5), (0.8, 0.1), (0.9, 0.7) and (0.3, 0.3). For
  // three equal parts the first takes two points: x is cut midway between 0.3 and 0.4, at 0.35.
  // The other four have y 0.1, 0.5, 0.7 and 0.9, so the second cut falls between 0.5 and 0.7, at
  // 0.6.
  const std::vector<double> six = {0.1, 0.4, 0.45, 0.8, 0.9, 0.3,
                                   0.2, 0.9, 0.5,  0.1, 0.7, 0.3};
  // The point at x = 0.3 carries 5 of the total load 10, and the first part wants 10/3. A prefix
  // of 1 is 2.33 away from that and a prefix of 6 is 2.67 away, so the cut goes after one point,
  // midway between 0.1 and 0.3.
  Input loaded = square(2, {1, 2}, six, BalanceCut::longest);
  loaded.loads = {1, 1, 1, 1, 1, 5};
  // The points are (0.5, 0.25), (2, 0.5), (NaN, 0.5) and (0.5, 0.75). The second and third lie in
  // no region and must get noOwner, and they must not pull on the cut either: y is cut at 0.5,
  // midway between the two points that remain.
  Input outside = square(2, {1, 1}, {0.5, 2, kNaN, 0.5, 0.25, 0.5, 0.5, 0.75},
                         BalanceCut::cycle);
  // The point (0.5, 0.25) twice. No cut can part the two, so equal weights halve the square at x =
  // 0.5. A point exactly on a cut belongs to the upper side, which gives both to region 1.
  const Input twice =
      square(2, {1, 1}, {0.5, 0.5, 0.25, 0.25}, BalanceCut::cycle);
  // Three points at x = 0 whose loads sum, in index order, to 2^53 + 2
  // when the big one comes last, and to 2^53 when it comes first: exact
  // sums give 2^53 + 2 either way, the target itself.
  const double big = std::ldexp(1.0, 53);
  // In plain double sums 2^53 + 1 rounds back to 2^53, so adding the two ones after the big load
  // would lose both, while adding them first keeps them. The two orders of this line would then
  // see different prefix loads at x = 0.
  Input line;
  line.parts = 2;
  line.bounds = {0, 2};
  line.weights = {1, 1};
  line.count = 5;
  line.points = {0, 0, 0, 1, 2};
  line.loads = {1, 1, big, 1, big + 2};
  // The same three loads at x = 0 in another order. As the points there are equal, the regions and
  // owners must not change.
  Input bigFirst = line;
  bigFirst.loads = {big, 1, 1, 1, big + 2};
  const std::size_t none = KDTreeSpace::noOwner;
  const std::vector<Case> cases = {
      // x first (a tie of sides), then the taller upper cell in y.
      {"three equal parts",
       square(3, {1, 1, 1}, six, BalanceCut::longest),
       {0, 0, 0.35, 0, 0.35, 0.6, 0.35, 1, 1, 0.6, 1, 1},
       {0, 2, 1, 1, 2, 0}},
      // Prefix loads 1, 6, ... against 10/3: k = 1.
      {"loads", loaded, {0, 0, 0.2, 0, 0.2, 1, 1, 1}, {0, 1, 1, 1, 1, 1}},
      // Two points in the box, at one x, which cycling cuts first: they
      // differ in y, so the node cuts y between them.
      {"outside, NaN and one coordinate",
       outside,
       {0, 0, 0, 0.5, 1, 0.5, 1, 1},
       {0, none, none, 1}},
      // Both points at one x and one y: by volume, both on the cut.
      {"one point twice", twice, {0, 0, 0.5, 0, 0.5, 1, 1, 1}, {1, 1}},
      {"exact sums, whatever the order of equal coordinates",
       line,
       {0, 0.5, 0.5, 2},
       {0, 0, 0, 1, 1}},
      {"the same loads, the big one first", bigFirst, {0, 0.5, 0.5, 2},
       {0, 0, 0, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Output out = balance_reference::balance(c.in);
    // Exact equality on purpose: a cut that is off by one bit is a failure here.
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
  // The generator is shared by a whole test, and how many numbers one input takes depends on its
  // own sizes and branches. An added or moved draw therefore changes every later input of that
  // run.
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  Input in;
  in.dim = dim;
  in.cut = cut;
  in.parts = std::uniform_int_distribution<std::size_t>(1, 40)(rng);
  // Zero points is a valid draw, so tests that need a point have to skip or handle it.
  in.count = std::uniform_int_distribution<std::size_t>(0, 400)(rng);
  in.bounds.resize(2 * dim);
  for (std::size_t d = 0; d < dim; ++d) {
    in.bounds[d] = -5 + 10 * unit(rng);
    // The width is at least about 0.1, so no box made here is flat or inverted.
    in.bounds[dim + d] = in.bounds[d] + 0.1 + 8 * unit(rng);
  }
  in.weights.resize(in.parts);
  for (double& w : in.weights) {
    w = unit(rng) < 0.15 ? 0.0 : 0.1 + 4 * unit(rng);
  }
  // Each weight may have been drawn as 0, and a division whose weights are all zero is refused.
  // Raising the last one keeps the sum positive.
  in.weights[in.parts - 1] += 0.5;  // never all zero
  const int spread = std::uniform_int_distribution<int>(0, 2)(rng);
  in.points.resize(in.count * dim);
  for (std::size_t d = 0; d < dim; ++d) {
    const double low = in.bounds[d];
    const double width = in.bounds[dim + d] - low;
    for (std::size_t j = 0; j < in.count; ++j) {
      double x = low + width * unit(rng);
      if (spread == 1) {
        // floor(5u) / 4 gives 0, 0.25, 0.5, 0.75 or 1, so a coordinate can land on the low face or
        // the high face of the box as well as between them.
        x = low + width * std::floor(unit(rng) * 5) / 4;  // on the faces too
      } else if (spread == 2) {
        // The cluster fills one hundredth of the width, from 0.30 to 0.31 of it. The values still
        // vary continuously, unlike those of the grid.
        x = low + width * (0.3 + 0.01 * unit(rng));
      }
      if (spread == 1 && d == 0 && in.dim > 1 && j % 2 == 0) {
        // Every second point of a grid input shares this x. A node that holds only such points
        // cannot be cut in x and has to turn to another dimension.
        x = low + width / 3;  // one value in x: nodes mend to another
      }
      // One draw decides the odd cases: below 0.02 the coordinate becomes NaN, from 0.02 to 0.05
      // it moves below the low face. As this is done per coordinate, a point in four dimensions is
      // odd more often than one on a line.
      const double odd = unit(rng);
      if (odd < 0.02) {
        x = kNaN;
      } else if (odd < 0.05) {
        x = low - width * unit(rng);
      }
      // Points are stored by column: all values of dimension 0, then all of dimension 1, and so
      // on.
      in.points[d * in.count + j] = x;
    }
  }
  // Kind 0 leaves the loads empty, which stands for a load of 1 at each point.
  const int loads = std::uniform_int_distribution<int>(0, 2)(rng);
  if (loads > 0) {
    in.loads.resize(in.count);
    for (double& l : in.loads) {
      // Kind 1 gives the integers 0 to 3. Kind 2 scales a fraction by 2^-30 up to 2^60, far more
      // than the 53 bits of a double can hold in one sum, so a plain running sum would depend on
      // the order of the points.
      l = loads == 1 ? std::floor(4 * unit(rng))
                     : std::ldexp(unit(rng), std::uniform_int_distribution<int>(
                                                 -30, 60)(rng));
    }
  }
  return in;
}

// Pairs the input with a second random one of the same dimension and cut rule and lets the
// reference helper make a rebalancing case of the two. The second input is drawn in full before
// the helper starts.
Input rebalancing(std::mt19937& rng, const Input& in) {
  return balance_reference::rebalancing(rng, in,
                                        randomInput(rng, in.dim, in.cut));
}

using balance_reference::reportProblem;

// The round number picks the variant. Its remainder by 8 pairs each dimension from 1 to 4 with
// each cut rule, and the tests by 3 and by 5 are independent of that, so every combination recurs
// after 120 rounds. Round 5, for example, has dimension 2, cuts by cycling and rebalances.
TEST(LoadBalance, MatchesTheSlowDivisionAndItsPromises) {
  Seeded seeded;
  std::mt19937& rng = seeded.rng;
  // Counts the rounds in which the load bound was checked, since the condition further down may
  // skip it.
  int bounded = 0;
  for (int round = 0; round < 400; ++round) {
    const std::size_t dim = 1 + static_cast<std::size_t>(round % 4);
    const BalanceCut cut =
        round % 8 < 4 ? BalanceCut::longest : BalanceCut::cycle;
    Input in = randomInput(rng, dim, cut);
    if (round % 3 == 2) {
      in = rebalancing(rng, in);
    }
    // Several loads a point, one round in five.
    if (round % 5 == 4) {
      in = balance_reference::withCriteria(rng, in, 2 + round % 2);
    }
    SCOPED_TRACE("round " + std::to_string(round));
    const Output out = balance_reference::balance(in);
    const Output slow = balance_reference::slowBalance(in);
    // NaNs are matched whatever their payload; all other values must agree in every bit.
    ASSERT_TRUE(balance_reference::sameBitsAnyNaN(out.regions, slow.regions));
    ASSERT_EQ(out.owners, slow.owners);
    // The problem helpers answer with a description of what is wrong, or an empty string.
    // Comparing with "" makes a failure print that description.
    ASSERT_EQ(reportProblem(out.report, slow.report), "");
    ASSERT_EQ(balance_reference::tilingProblem(in, out), "");
    ASSERT_EQ(balance_reference::ownerProblem(in, out), "");
    // Previous regions kept by the tolerance owe no bound, nor do blends.
    if (out.report.rebalanced && in.criteria == 1 &&
        balance_reference::coordinatesDistinct(in)) {
      ASSERT_EQ(balance_reference::loadBoundProblem(in, out), "");
      ++bounded;
    }
  }
  // Without this floor a change to the generator or to the condition above could leave the bound
  // unchecked while the test still passed.
  EXPECT_GT(bounded, 100);  // the bound was held to often enough
}

// Compares with the legacy division, but only after shaping the input so that the rules that
// differ cannot come into play: the loads are made whole and small, zero weights are replaced, and
// inputs with a mended node are skipped.
TEST(LoadBalance, KeepsTodaysResultsWhereNoRuleChanged) {
  // Integer loads below 2^53 in total, no weight of 0 and no node that
  // mends its cut dimension: the division as it was before its sums were
  // exact.
  Seeded seeded;
  std::mt19937& rng = seeded.rng;
  int compared = 0;
  for (int round = 0; round < 300; ++round) {
    Input in = randomInput(rng, 1 + static_cast<std::size_t>(round % 4),
                           round % 2 == 0 ? BalanceCut::longest : BalanceCut::cycle);
    for (double& l : in.loads) {
      // Brings wide loads down to whole numbers whose total is exact in a double. A load is below
      // 2^60, about 1.15e18, so it becomes at most about 1.15e12, and 400 of them stay below
      // 4.7e14, well under 2^53 or about 9e15. Small integer loads pass through unchanged.
      l = std::floor(l) > 1e6 ? std::floor(l / 1e6) : std::floor(l);
    }
    // Parts of zero weight have a rule of their own since.
    for (double& w : in.weights) {
      w = w == 0 ? 1.0 : w;
    }
    // The slow division is run here only to learn whether some node had to leave its usual cut
    // dimension. The count is read after run(), which does the dividing.
    balance_reference::SlowBalance slow(in);
    slow.run();
    if (slow.mended() > 0) {
      continue;
    }
    SCOPED_TRACE("round " + std::to_string(round));
    const Output out = balance_reference::balance(in);
    const Output legacy = balance_reference::legacyBalance(in);
    ASSERT_TRUE(balance_reference::sameBytes(out.regions, legacy.regions));
    ASSERT_EQ(out.owners, legacy.owners);
    ++compared;
  }
  // Skipped rounds must stay the minority: more than 200 of the 300 have to reach the comparison.
  EXPECT_GT(compared, 200);
}

// Permutes the points together with their loads, divides again and expects identical regions and
// report, with the owners permuted in the same way. Fresh, rebalancing and two-criteria inputs all
// take part.
TEST(LoadBalance, DependsOnThePointsAndLoadsAloneNotTheirOrder) {
  Seeded seeded;
  std::mt19937& rng = seeded.rng;
  for (int round = 0; round < 40; ++round) {
    Input in = randomInput(rng, 1 + static_cast<std::size_t>(round % 4),
                           round % 2 == 0 ? BalanceCut::longest : BalanceCut::cycle);
    if (round % 4 == 3) {
      in = rebalancing(rng, in);
    }
    if (round % 3 == 1) {
      in = balance_reference::withCriteria(rng, in, 2);
    }
    SCOPED_TRACE("round " + std::to_string(round));
    const Output out = balance_reference::balance(in);
    // order[j] is the original index of the point that stands at place j after the shuffle. The
    // points, the loads and the check of the owners all use it in this direction.
    std::vector<std::size_t> order(in.count);
    for (std::size_t j = 0; j < in.count; ++j) {
      order[j] = j;
    }
    std::shuffle(order.begin(), order.end(), rng);
    Input shuffled = in;
    for (std::size_t j = 0; j < in.count; ++j) {
      for (std::size_t d = 0; d < in.dim; ++d) {
        shuffled.points[d * in.count + j] = in.x(order[j], d);
      }
      // Loads lie in one column per criterion, so each column is permuted alike. Empty loads mean
      // 1 for each point and have nothing to move.
      for (std::size_t c = 0; c < in.criteria && !in.loads.empty(); ++c) {
        shuffled.loads[c * in.count + j] = in.loads[c * in.count + order[j]];
      }
    }
    // The second run also uses one to five threads and the smallest grain, so neither the order of
    // the points nor the way the work is shared may show in the result.
    KDTreeSpace::BalanceOptions threaded;
    threaded.threads = 1 + static_cast<unsigned>(round % 5);
    threaded.grain = 1;
    const Output again = balance_reference::balance(shuffled, threaded);
    ASSERT_TRUE(balance_reference::sameBytes(again.regions, out.regions));
    for (std::size_t j = 0; j < in.count; ++j) {
      ASSERT_EQ(again.owners[j], out.owners[order[j]]);
    }
    ASSERT_EQ(reportProblem(again.report, out.report), "");
  }
}

// Large sets with four fifths of the points crowded about (0.4, 0.4, 0.4), where cuts by volume
// would be far from balanced. The part counts include 7 and 100, which do not halve evenly all the
// way down.
TEST(LoadBalance, HoldsTheLoadBoundOnClusteredSets) {
  Seeded seeded;
  std::mt19937& rng = seeded.rng;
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
        // Weights run 1, 2, 3, 4 and repeat, so the parts are owed unequal loads.
        in.weights[i] = 1.0 + static_cast<double>(i % 4);
      }
      in.count = 20000;
      in.points.resize(3 * in.count);
      for (std::size_t j = 0; j < in.count; ++j) {
        const bool inBlob = unit(rng) < 0.8;
        for (std::size_t d = 0; d < 3; ++d) {
          // Clamping keeps a stray point of the blob inside the box, so that each point has an
          // owner and counts towards the bound.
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
      // The bound is owed only where coordinates are distinct: points that share a coordinate
      // cannot be parted by a cut there, and their loads move together. Asserting it first keeps a
      // poor draw from looking like a broken bound.
      ASSERT_TRUE(balance_reference::coordinatesDistinct(in));
      const Output out = balance_reference::balance(in);
      EXPECT_EQ(balance_reference::loadBoundProblem(in, out), "");
      EXPECT_EQ(balance_reference::tilingProblem(in, out), "");
    }
  }
}

// With no points there is nothing to balance, and the cuts follow the weights and volumes alone.
// Under the cycling rule that must give divideByWeights bit for bit wherever its own result is a
// tiling.
TEST(LoadBalance, WithoutPointsCyclingIsTheWeightDivision) {
  Seeded seeded;
  std::mt19937& rng = seeded.rng;
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  int compared = 0;
  int clamped = 0;
  for (int round = 0; round < 300; ++round) {
    Input in = randomInput(rng, 1 + static_cast<std::size_t>(round % 4),
                           BalanceCut::cycle);
    // The count, the points and the loads have to be emptied together, as the arrays are sized by
    // the count.
    in.count = 0;
    in.points.clear();
    in.loads.clear();
    if (round % 3 == 0) {  // zeros in the weights, whose groups may sum to 0
      for (double& w : in.weights) {
        w = unit(rng) < 0.4 ? 0.0 : std::floor(1 + 3 * unit(rng));
      }
      // Keeps the total positive when all the draws above were zero; a group further down may
      // still sum to zero, which is the case wanted here.
      in.weights[0] = 1.0;
    }
    SCOPED_TRACE("round " + std::to_string(round));
    const Output out = balance_reference::balance(in);
    std::vector<double> parcelon(out.regions.size());
    KDTreeSpace::divideByWeights(in.weights.data(), in.parts, in.bounds.data(),
                                 in.dim, parcelon.data());
    // Wraps the plain region array in an Output with no owners and an empty report, so that the
    // tiling check can be applied to it.
    const Output asParcelon{parcelon, {}, {}};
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
  EXPECT_GT(compared, 150);
  // Rounds in which the weight division is no tiling have to occur too, or the branch above would
  // never be tried.
  EXPECT_GT(clamped, 0);
}

// One thread with the default grain is the yardstick. Each other run sets the grain to 1, so that
// even these small inputs are split among threads, and must give the same bytes and owners.
TEST(LoadBalance, IsTheSameForEveryThreadCount) {
  Seeded seeded;
  std::mt19937& rng = seeded.rng;
  for (int round = 0; round < 12; ++round) {
    Input in =
        randomInput(rng, 1 + static_cast<std::size_t>(round % 4),
                    round % 2 == 0 ? BalanceCut::longest : BalanceCut::cycle);
    if (round % 3 == 2) {
      in = balance_reference::withCriteria(rng, in, 3);
    }
    SCOPED_TRACE("round " + std::to_string(round));
    KDTreeSpace::BalanceOptions options;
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

// balanceLoad keeps its index arrays in the owners' memory and writes the
// owners at the end; a writer of single owners gets them as it goes. Both
// must give the same owners, fresh or rebalancing, kept by a tolerance or
// not, with points outside the box, on one thread or several.
TEST(LoadBalance, OwnersInTheirOwnMemoryAreTheWritersOwners) {
  Seeded seeded;
  std::mt19937& rng = seeded.rng;
  for (int round = 0; round < 60; ++round) {
    Input in = randomInput(rng, 1 + static_cast<std::size_t>(round % 4),
                           BalanceCut::longest);
    if (round % 2 == 1) {
      in = rebalancing(rng, in);
    }
    SCOPED_TRACE("round " + std::to_string(round));
    KDTreeSpace::BalanceOptions options;
    options.threads = round % 3 == 0 ? 1 : 4;
    options.grain = 1;
    const Output borrowed = balance_reference::balance(in, options);
    // The calls below go straight to the library, which takes the previous regions and the
    // tolerance from its options. A null pointer stands for a fresh division.
    options.previous = in.previous.empty() ? nullptr : in.previous.data();
    options.tolerance = in.tolerance;
    std::vector<double> regions(2 * in.parts * in.dim);
    // No input has more than 40 parts, so 12345 can be no owner, and an entry that was never
    // written shows up in the comparison.
    std::vector<std::size_t> written(in.count, 12345);
    KDTreeSpace::balanceLoadWith(
        in.parts, in.bounds.data(), in.dim, in.weights.data(),
        in.points.data(), in.count, in.loadData(), regions.data(),
        [&written](const std::size_t j, const std::size_t owner) {
          // Called once an owner is known, possibly from several threads. Each point has its own
          // element, so the writes need no lock.
          written[j] = owner;
        },
        options);
    ASSERT_EQ(borrowed.owners, written);
    ASSERT_TRUE(balance_reference::sameBytes(borrowed.regions, regions));
    // -1 is neither the 0 of a point without an owner nor a region number counted from 1, so a
    // slot left unwritten or unconverted is noticed.
    std::vector<double> octave(in.count, -1.0);
    KDTreeSpace::balanceLoadIntoSlots(
        in.parts, in.bounds.data(), in.dim, in.weights.data(),
        in.points.data(), in.count, in.loadData(), regions.data(),
        octave.data(),
        [](const std::size_t owner) {
          // Turns an owner into what Octave expects: regions count from 1 and 0 means none. Owner
          // 4 becomes 5.0.
          return owner == KDTreeSpace::noOwner ? 0.0 : owner + 1.0;
        },
        options);
    for (std::size_t j = 0; j < in.count; ++j) {
      ASSERT_EQ(octave[j], written[j] == KDTreeSpace::noOwner
                               ? 0.0
                               : static_cast<double>(written[j]) + 1.0);
    }
  }
}

// Each row breaks one rule and must end in std::invalid_argument with the output arrays untouched.
// The checks therefore have to come before the first write, for whoever changes the order of the
// work.
TEST(LoadBalance, RefusesWhatItCannotDivide) {
  struct Case {
    const char* name;
    std::size_t parts;
    std::size_t dim;
    std::vector<double> bounds;
    std::vector<double> weights;
    std::vector<double> loads;
    std::vector<bool> periodic;
    std::size_t criteria = 1;
  };
  // Bounds are lows, then highs: {0, 2, 1, 1} has the low 2 above the high 1 in its second
  // dimension, and {0, 0, 1, 0} asks a dimension of width 0 to wrap. With two criteria over two
  // points, {1, 1, 1, kNaN} puts the NaN at the second point of the second criterion.
  const std::vector<Case> cases = {
      {"no part", 0, 1, {0, 1}, {}, {}, {}},
      {"no dimension for two parts", 2, 0, {}, {1, 1}, {}, {}},
      {"NaN bound", 1, 1, {kNaN, 1}, {1}, {}, {}},
      {"infinite bound", 1, 1, {0, kInf}, {1}, {}, {}},
      {"low above high", 1, 2, {0, 2, 1, 1}, {1}, {}, {}},
      {"infinite width", 1, 1, {-kMax, kMax}, {1}, {}, {}},
      {"negative weight", 2, 1, {0, 1}, {1, -1}, {}, {}},
      {"NaN weight", 2, 1, {0, 1}, {1, kNaN}, {}, {}},
      {"all weights zero", 2, 1, {0, 1}, {0, 0}, {}, {}},
      {"weights sum past the largest double", 2, 1, {0, 1}, {kMax, kMax}, {}, {}},
      {"negative load", 1, 1, {0, 1}, {1}, {1, -1}, {}},
      {"infinite load", 1, 1, {0, 1}, {1}, {kInf, 1}, {}},
      {"loads sum past the largest double", 1, 1, {0, 1}, {1}, {kMax, kMax}, {}},
      {"periodic of another size", 1, 1, {0, 1}, {1}, {}, {true, false}},
      {"wraps without a period", 1, 2, {0, 0, 1, 0}, {1}, {}, {false, true}},
      {"no criterion", 1, 1, {0, 1}, {1}, {1, 1}, {}, 0},
      {"criteria without loads", 1, 1, {0, 1}, {1}, {}, {}, 2},
      {"a NaN in the second criterion", 1, 1, {0, 1}, {1}, {1, 1, 1, kNaN}, {}, 2},
      {"the second criterion sums past the largest double", 1, 1, {0, 1}, {1},
       {1, 1, kMax, kMax}, {}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<double> points{0.5, 0.5};
    // One element more than the regions need, so that the array is not empty, and its content
    // still checked, when there are no parts or no dimensions.
    std::vector<double> regions(2 * c.parts * c.dim + 1, -1.0);
    std::vector<std::size_t> owners(2, 7);
    KDTreeSpace::BalanceOptions options;
    options.periodic = c.periodic;
    options.criteria = c.criteria;
    // The two stored coordinates make two points on a line or one in the plane. With no dimension
    // the count is given as 2 directly, which avoids dividing by zero.
    EXPECT_THROW(KDTreeSpace::balanceLoad(
                     c.parts, c.bounds.data(), c.dim, c.weights.data(),
                     points.data(), c.dim == 0 ? 2 : 2 / c.dim,
                     c.loads.empty() ? nullptr : c.loads.data(), regions.data(),
                     owners.data(), options),
                 std::invalid_argument);
    EXPECT_EQ(regions, std::vector<double>(regions.size(), -1.0));
    EXPECT_EQ(owners, std::vector<std::size_t>(2, 7));
  }
}

TEST(LoadBalance, WrapsWherePeriodicAsTheWrappedPointsDo) {
  // Some coordinates moved by whole periods, some on the upper face, some
  // far out; with previous regions and tolerances now and then; in both
  // engines. The answer is the balance of the wrapped points, bit for bit.
  Seeded seeded;
  std::mt19937& rng = seeded.rng;
  std::uniform_real_distribution<double> unit(0, 1);
  int wrapped = 0;
  for (int round = 0; round < 120; ++round) {
    const std::size_t dim = 1 + static_cast<std::size_t>(round % 4);
    Input in = randomInput(rng, dim, round % 2 == 0 ? BalanceCut::longest
                                                    : BalanceCut::cycle);
    if (round % 3 == 2) {
      in = rebalancing(rng, in);
    }
    in.periodic.assign(dim, false);
    for (std::size_t d = 0; d < dim; ++d) {
      // About three in five dimensions wrap, so most inputs mix periodic and plain ones. The loop
      // below leaves the plain ones as they are.
      in.periodic[d] = unit(rng) < 0.6;
      const double low = in.bounds[d];
      const double high = in.bounds[dim + d];
      for (std::size_t j = 0; j < in.count && in.periodic[d]; ++j) {
        double& x = in.points[d * in.count + j];
        const double u = unit(rng);
        // A tenth of the coordinates go to the high face, which wraps to the low one. For u from
        // 0.1 to 0.3 the factor floor(6u - 3) is -3 or -2: u = 0.12 moves a point back three
        // periods, u = 0.25 two. A twentieth move by 1e6, in general no whole number of periods;
        // the rest stay.
        x = u < 0.1 ? high : (u < 0.3 ? x + (high - low) * std::floor(6 * u - 3)
                                      : (u < 0.35 ? x + 1e6 : x));
      }
    }
    SCOPED_TRACE("round " + std::to_string(round));
    const Input reads = balance_reference::wrappedInput(in);
    const Output out = balance_reference::balance(in);
    const Output plain = balance_reference::balance(reads);
    ASSERT_TRUE(balance_reference::sameBitsAnyNaN(out.regions, plain.regions));
    ASSERT_EQ(out.owners, plain.owners);
    ASSERT_EQ(reportProblem(out.report, plain.report), "");
    // The level-by-level engine gets the unwrapped input as well, so it has to wrap by the same
    // rule down to the last bit.
    const Output levels = balance_reference::levelBalance(in);
    ASSERT_TRUE(balance_reference::sameBitsAnyNaN(levels.regions, out.regions));
    ASSERT_EQ(levels.owners, out.owners);
    ASSERT_EQ(reportProblem(levels.report, out.report), "");
    wrapped += reads.points != in.points ? 1 : 0;
  }
  EXPECT_GT(wrapped, 50);
}

// The count and load of the points outside must agree between the reference, the value balanceLoad
// returns, its report and the level engine.
TEST(LoadBalance, CountsThePointsThatNoRegionHolds) {
  Seeded seeded;
  std::mt19937& rng = seeded.rng;
  for (int round = 0; round < 60; ++round) {
    const std::size_t dim = 1 + static_cast<std::size_t>(round % 4);
    Input in = randomInput(rng, dim, BalanceCut::longest);
    if (round % 2 == 1) {
      // Odd rounds pass flags of the full size, alternately all true and all false; all false must
      // act like the empty vector of the even rounds.
      in.periodic.assign(dim, round % 4 == 1);
    }
    if (round % 3 == 2) {
      in = rebalancing(rng, in);
      // A tolerance this large keeps the previous regions practically whatever the imbalance, so
      // the early way out has to count the outside points as well.
      in.tolerance = 1e300;  // the kept step counts them too
    }
    SCOPED_TRACE("round " + std::to_string(round));
    const KDTreeSpace::OutsidePoints expected = balance_reference::outsideOf(in);
    KDTreeSpace::BalanceOptions options;
    options.cut = in.cut;
    options.previous = in.previous.empty() ? nullptr : in.previous.data();
    options.tolerance = in.tolerance;
    options.periodic = in.periodic;
    std::vector<double> regions(2 * in.parts * dim);
    KDTreeSpace::BalanceReport report;
    // The owners are null here: the counts must not depend on the caller asking for owners.
    const KDTreeSpace::OutsidePoints outside = KDTreeSpace::balanceLoad(
        in.parts, in.bounds.data(), dim, in.weights.data(), in.points.data(),
        in.count, in.loadData(), regions.data(), nullptr, options, &report);
    EXPECT_EQ(outside.points, expected.points);
    EXPECT_TRUE(sameBits(outside.load, expected.load));
    EXPECT_EQ(report.outside, expected.points);
    EXPECT_TRUE(sameBits(report.outsideLoad, expected.load));
    const Output levels = balance_reference::levelBalance(in);
    EXPECT_EQ(levels.report.outside, expected.points);
    EXPECT_TRUE(sameBits(levels.report.outsideLoad, expected.load));
  }
}

// Runs an input once with bounds taken from its points and once with the same hull worked out by
// the reference and passed in, and expects equal results from both engines and the slow division.
TEST(LoadBalance, BoundsFromThePointsAreTheirFiniteHull) {
  Seeded seeded;
  std::mt19937& rng = seeded.rng;
  for (int round = 0; round < 60; ++round) {
    const std::size_t dim = 1 + static_cast<std::size_t>(round % 4);
    Input in = randomInput(rng, dim, BalanceCut::longest);
    if (in.count == 0) {
      continue;
    }
    // Plants a negative zero and an infinity. The results are compared by bits, so the sign of a
    // zero bound counts, and a point with an infinite coordinate must stay out of the hull.
    in.points[rng() % in.points.size()] = -0.0;
    in.points[rng() % in.points.size()] =
        std::numeric_limits<double>::infinity();
    if (round % 3 == 2) {
      in = rebalancing(rng, in);
    }
    SCOPED_TRACE("round " + std::to_string(round));
    Input fromPoints = in;
    // NaN bounds make any use of them visible, as they must be ignored once the hull is asked for.
    fromPoints.bounds.assign(2 * dim, std::numeric_limits<double>::quiet_NaN());
    fromPoints.boundsFromPoints = true;
    in.bounds = balance_reference::finiteHull(in);
    const Output expected = balance_reference::balance(in);
    const Output out = balance_reference::balance(fromPoints);
    ASSERT_TRUE(balance_reference::sameBitsAnyNaN(out.regions, expected.regions));
    ASSERT_EQ(out.owners, expected.owners);
    ASSERT_EQ(reportProblem(out.report, expected.report), "");
    EXPECT_EQ(out.report.outside, balance_reference::outsideOf(in).points);
    const Output levels = balance_reference::levelBalance(fromPoints);
    ASSERT_TRUE(balance_reference::sameBitsAnyNaN(levels.regions, expected.regions));
    ASSERT_EQ(levels.owners, expected.owners);
    const Output slow = balance_reference::slowBalance(fromPoints);
    ASSERT_TRUE(balance_reference::sameBitsAnyNaN(slow.regions, expected.regions));
  }
}

TEST(LoadBalance, BoundsFromThePointsNeedOneFinitePoint) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<double> weights{1, 1};
  // By columns these are the points (NaN, 1.0) and (0.5, NaN). Each dimension has a finite value,
  // yet neither point is finite throughout, so a hull taken dimension by dimension would wrongly
  // succeed.
  const std::vector<double> points{nan, 0.5, 1.0, nan};  // 2 x 2
  std::vector<double> regions(8);
  KDTreeSpace::BalanceOptions options;
  options.boundsFromPoints = true;
  for (const std::size_t count : {std::size_t{0}, std::size_t{2}}) {
    try {
      KDTreeSpace::balanceLoad(2, nullptr, 2, weights.data(), points.data(),
                               count, nullptr, regions.data(), nullptr, options);
      // Reached only when nothing was thrown.
      ADD_FAILURE() << count << " points accepted";
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(),
                   "balanceLoad: bounds from the points need a point whose "
                   "coordinates are all finite");
    }
  }
}

// The balance at least widths: the slow division's bits and failures, in
// both engines and any thread count, every region that wide, fresh and
// rebalancing, one load a point or two.
TEST(LoadBalance, KeepsEveryRegionAtLeastItsWidth) {
  Seeded seeded;
  std::mt19937& rng = seeded.rng;
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  // Rounds that end in a refusal and rounds that end in a division are counted apart, as both have
  // to occur often enough.
  int unreachable = 0;
  int reached = 0;
  for (int round = 0; round < 300; ++round) {
    const std::size_t dim = 1 + static_cast<std::size_t>(round % 3);
    Input in = randomInput(rng, dim, round % 2 == 0 ? BalanceCut::longest
                                                    : BalanceCut::cycle);
    if (round % 4 == 3) {
      in = rebalancing(rng, in);
    }
    if (round % 9 == 5) {
      in = balance_reference::withCriteria(rng, in, 2);
    }
    // About the width that parts regions of the box's volume would have,
    // times 0.2 to 1.2: now room enough, now not.
    const double scale =
        (0.2 + unit(rng)) /
        std::pow(static_cast<double>(in.parts), 1.0 / static_cast<double>(dim));
    // Every third round gives one width per dimension, the others a single width for all, derived
    // from the extent of dimension 0. With 8 parts in three dimensions the scale is a half of 0.2
    // to 1.2, so 0.1 to 0.6 of a side.
    const bool each = round % 3 == 0;
    in.minWidth.assign(each ? dim : 1, 0.0);
    for (std::size_t d = 0; d < in.minWidth.size(); ++d) {
      in.minWidth[d] = scale * (in.bounds[dim + d] - in.bounds[d]) *
                       (each ? 0.5 + unit(rng) : 1.0);
    }
    SCOPED_TRACE("round " + std::to_string(round));
    // The slow division reports an impossible width as text in its output, whereas the two engines
    // throw. Their messages are caught below so that all three can be compared.
    const Output slow = balance_reference::slowBalance(in);
    std::string message;
    Output out;
    try {
      out = balance_reference::balance(in);
    } catch (const KDTreeSpace::WidthUnreachable& e) {
      message = e.what();
    }
    std::string levelMessage;
    Output levels;
    KDTreeSpace::BalanceOptions threaded;
    threaded.threads = 3;
    threaded.grain = 1;
    try {
      levels = balance_reference::levelBalance(in, threaded);
    } catch (const KDTreeSpace::WidthUnreachable& e) {
      levelMessage = e.what();
    }
    if (!slow.unreachable.empty()) {
      // Each engine puts its own name before the message; the rest, with the cell and the number
      // of parts it names, must be the same text.
      ASSERT_EQ(message, "balanceLoad: " + slow.unreachable);
      ASSERT_EQ(levelMessage, "balanceOnOneProcess: " + slow.unreachable);
      ++unreachable;
      continue;
    }
    ASSERT_EQ(message, "");
    ASSERT_EQ(levelMessage, "");
    ASSERT_TRUE(balance_reference::sameBitsAnyNaN(out.regions, slow.regions));
    ASSERT_EQ(out.owners, slow.owners);
    ASSERT_EQ(reportProblem(out.report, slow.report), "");
    ASSERT_TRUE(balance_reference::sameBytes(levels.regions, out.regions));
    ASSERT_EQ(levels.owners, out.owners);
    // The width is checked on the regions themselves too, not only through agreement with the slow
    // division.
    ASSERT_EQ(balance_reference::narrowProblem(in, out), "");
    ASSERT_EQ(balance_reference::tilingProblem(in, out), "");
    ++reached;
  }
  EXPECT_GT(unreachable, 20);
  EXPECT_GT(reached, 100);
}

TEST(LoadBalance, WidthsOfZeroChangeNoBit) {
  Seeded seeded;
  std::mt19937& rng = seeded.rng;
  for (int round = 0; round < 40; ++round) {
    Input in = randomInput(rng, 1 + static_cast<std::size_t>(round % 4),
                           BalanceCut::longest);
    const Output none = balance_reference::balance(in);
    // A single zero for all dimensions and one zero per dimension must both act as if no width
    // were given.
    in.minWidth.assign(round % 2 == 0 ? 1 : in.dim, 0.0);
    const Output zero = balance_reference::balance(in);
    ASSERT_TRUE(balance_reference::sameBytes(zero.regions, none.regions));
    ASSERT_EQ(zero.owners, none.owners);
  }
}

TEST(LoadBalance, NamesTheCellThatCannotHoldItsParts) {
  struct Case {
    const char* name;
    std::size_t parts;
    std::vector<double> bounds;
    std::vector<double> minWidth;
    std::string message;
  };
  // The first row needs 3 x 0.4 = 1.2 of a length of 1. The second fails even with one part,
  // because its side of 0.5 is below the width 1. In each row the cell named is the whole box.
  const std::vector<Case> cases = {
      {"three parts in a box of two widths", 3, {0, 1}, {0.4},
       "no dimension of the cell [0, 1] can hold its 3 parts, each at least "
       "0.4 wide"},
      {"one part in a box too narrow", 1, {0, 0, 2, 0.5}, {1},
       "no dimension of the cell [0, 2] x [0, 0.5] can hold its 1 part, each "
       "at least 1 x 1 wide"},
      // Four parts fit the box's 2 x 2 room, but halving gives 2 and 2
      // along x first, then each half needs 2 rows of 1 in y: it fits.
      // Nine in a 3 x 3 room do not: the halves of 4 and 5 need 2 and 2
      // columns of 3 rows.
      // A box of no width has no cut to give either side its room.
      {"two parts in a box of no width", 2, {1, 1, 1, 1}, {1},
       "no dimension of the cell [1, 1] x [1, 1] can hold its 2 parts, each "
       "at least 1 x 1 wide"},
      {"nine parts in a room of three by three", 9, {0, 0, 3, 3}, {1, 1},
       "no dimension of the cell [0, 3] x [0, 3] can hold its 9 parts, each "
       "at least 1 x 1 wide"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t dim = c.bounds.size() / 2;
    const std::vector<double> weights(c.parts, 1.0);
    std::vector<double> regions(2 * c.parts * dim);
    KDTreeSpace::BalanceOptions options;
    options.minWidth = c.minWidth;
    // Stands in the comparison when no exception comes, so a division that wrongly succeeds fails
    // with a readable text.
    std::string message = "nothing thrown";
    try {
      KDTreeSpace::balanceLoad(c.parts, c.bounds.data(), dim, weights.data(),
                               nullptr, 0, nullptr, regions.data(), nullptr,
                               options);
    } catch (const KDTreeSpace::WidthUnreachable& e) {
      message = e.what();
    }
    EXPECT_EQ(message, "balanceLoad: " + c.message);
  }
  // Four parts in a 2 x 2 room fit, every region 1 x 1.
  const std::vector<double> bounds{0, 0, 2, 2};
  const std::vector<double> weights(4, 1.0);
  std::vector<double> regions(16);
  KDTreeSpace::BalanceOptions options;
  options.minWidth = {1};
  KDTreeSpace::balanceLoad(4, bounds.data(), 2, weights.data(), nullptr, 0,
                           nullptr, regions.data(), nullptr, options);
  // The lows (0, 0), (0, 1), (1, 0), (1, 1) and then the highs: x is cut at 1 first, and y at 1 in
  // each half, so regions 0 and 1 share the left column.
  EXPECT_EQ(regions, (std::vector<double>{0, 0, 0, 1, 1, 0, 1, 1,
                                          1, 1, 1, 2, 2, 1, 2, 2}));
}

// Points crowded at one end push the cuts against their least positions;
// a cell left exactly k widths long then had no double to cut it at (0.9,
// 1.8, 2.7, 3.6 leave 4.5 - 3.6 < 0.9). Every row that fits must divide.
TEST(LoadBalance, DividesEveryRowThatFitsItsWidths) {
  struct Case {
    std::size_t parts;
    double high;
    double width;
  };
  // Rows of parts, length and least width, all of which fit: 11 x 0.9 = 9.9 of 10 and 50 x 0.0199
  // = 0.995 of 1 leave little room, and 7 x 1 = 7 of 7 leaves none, so each cut there has a single
  // possible place.
  const std::vector<Case> cases = {
      {11, 10, 0.9}, {8, 10, 0.7}, {14, 10, 0.4}, {50, 1, 0.0199}, {7, 7, 1}};
  std::mt19937 rng(7);
  std::normal_distribution<double> crowd(0.3, 0.05);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.parts) + " parts at " +
                 std::to_string(c.width));
    std::vector<double> points(200);
    for (double& x : points) {
      // The points gather about three tenths of the way along. Balance alone would make the
      // regions there very narrow, so the widths decide the cuts.
      x = std::clamp(crowd(rng) * c.high, 0.0, c.high);
    }
    const std::vector<double> bounds{0, c.high};
    const std::vector<double> weights(c.parts, 1.0);
    std::vector<double> regions(2 * c.parts);
    KDTreeSpace::BalanceOptions options;
    options.minWidth = {c.width};
    KDTreeSpace::balanceLoad(c.parts, bounds.data(), 1, weights.data(),
                             points.data(), points.size(), nullptr,
                             regions.data(), nullptr, options);
    for (std::size_t i = 0; i < c.parts; ++i) {
      // The difference as a double must reach the width, with no allowance for rounding.
      EXPECT_GE(regions[c.parts + i] - regions[i], c.width) << "region " << i;
    }
  }
}

// A single part needs no cut, so dimension 0 is allowed for it, unlike for two parts. There are no
// bounds or coordinates to read, and each of the four points goes to region 0.
TEST(LoadBalance, OneRegionOfNoDimensionHoldsEveryPoint) {
  const std::vector<double> weights{3};
  std::vector<std::size_t> owners(4, 9);
  // An address to pass for the regions; one region of no dimension has 2 x 1 x 0 = 0 limits to
  // store.
  double noRegions = 0;
  KDTreeSpace::balanceLoad(1, nullptr, 0, weights.data(), nullptr, 4,
                                   nullptr, &noRegions, owners.data());
  EXPECT_EQ(owners, std::vector<std::size_t>(4, 0));
}

}  // namespace
