// SPDX-License-Identifier: BSD-3-Clause
//
// The balance level by level on one process (what every rank of the MPI
// balance runs): the serial balance bit for bit on every kind of input,
// rebalancing and its report included, the ties of rounded sums, the same
// result for any order of the points, thread count and bin budget, and
// what a call hands to its collectives.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "balance_cases.h"
#include "parcelon/balance/internal/agreed_arguments.h"
#include "parcelon/balance/internal/level_process.h"
#include "test_support.h"

namespace {

using balance_reference::Input;
using balance_reference::Loads;
using balance_reference::Output;
using balance_reference::Spread;

Output byLevels(const Input& in,
                const KDTreeSpace::DistributedBalanceOptions& options = {}) {
  return balance_reference::levelBalance(in, options);
}

TEST(LevelBalance, IsTheSerialBalanceOnEveryKindOfInput) {
  Seeded seeded;
  auto& rng = seeded.rng;
  for (int round = 0; round < 400; ++round) {
    const auto spread = static_cast<Spread>(round % 4);
    const auto loads = static_cast<Loads>((round / 4) % 5);
    const std::size_t dim = 1 + static_cast<std::size_t>(round % 4);
    Input in = randomCase(rng, dim, spread, loads);
    if (round % 3 == 2) {
      in = balance_reference::rebalancing(rng, in,
                                          randomCase(rng, dim, spread, loads));
    }
    if (round % 5 == 1) {
      in = balance_reference::withCriteria(rng, in, 2 + round % 3);
    }
    SCOPED_TRACE("round " + std::to_string(round) + ": " +
                 balance_reference::spreadName(spread) + ", " +
                 balance_reference::loadsName(loads) +
                 (in.previous.empty() ? "" : ", rebalancing") +
                 (in.criteria > 1 ? ", criteria" : ""));
    KDTreeSpace::DistributedBalanceOptions options;
    options.binBudget = round % 3 == 0 ? 1 : std::size_t{1} << 18;
    const Output out = byLevels(in, options);
    const Output serial = balance_reference::balance(in);
    ASSERT_TRUE(balance_reference::sameBytes(out.regions, serial.regions));
    ASSERT_EQ(out.owners, serial.owners);
    ASSERT_EQ(balance_reference::reportProblem(out.report, serial.report), "");
  }
}

// Ties of the rounded distance: the smallest j wins, even below the target
// where the distances of different P_j round alike.
TEST(LevelBalance, TakesTheFirstOfATie) {
  struct Case {
    const char* name;
    std::vector<double> x;
    std::vector<double> loads;
    double cut;
  };
  const double huge = std::ldexp(1.0, 60);
  const std::vector<Case> cases = {
      // t = 2^59; fabs(1 - t) and fabs(2 - t) both round to 2^59. The cut
      // is cutBetween(0.1, 0.2); the last j below the target would give
      // cutBetween(0.2, 0.3).
      {"rounded distances", {0.1, 0.2, 0.3, 0.7}, {1, 1, huge, 0}, 0.15000000000000002},
      // Zero loads leave P_1 = P_2 = P_3 = the target.
      {"zero loads", {0.1, 0.2, 0.3, 0.4}, {1, 0, 0, 1}, 0.15000000000000002},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Input in;
    in.parts = 2;
    in.dim = 1;
    in.bounds = {0, 1};
    in.weights = {1, 1};
    in.count = c.x.size();
    in.points = c.x;
    in.loads = c.loads;
    const Output out = byLevels(in);
    EXPECT_EQ(out.regions[1], c.cut);
    EXPECT_EQ(balance_reference::slowBalance(in).regions, out.regions);
    EXPECT_EQ(balance_reference::balance(in).regions, out.regions);
  }
}

// The multiset of (point, load) decides: the order of the points, the
// threads and the bins do not.
TEST(LevelBalance, IsTheSameForAnyOrderThreadsAndBins) {
  Seeded seeded;
  auto& rng = seeded.rng;
  for (int round = 0; round < 40; ++round) {
    const Input in = randomCase(rng, 1 + static_cast<std::size_t>(round % 3),
                                static_cast<Spread>(round % 4),
                                static_cast<Loads>(round % 5), 64, 2000);
    SCOPED_TRACE("round " + std::to_string(round));
    const Output one = byLevels(in);
    std::vector<std::size_t> order(in.count);
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin(), order.end(), rng);
    Input shuffled = in;
    for (std::size_t k = 0; k < in.count; ++k) {
      for (std::size_t d = 0; d < in.dim; ++d) {
        shuffled.points[d * in.count + k] = in.points[d * in.count + order[k]];
      }
      if (!in.loads.empty()) {
        shuffled.loads[k] = in.loads[order[k]];
      }
    }
    KDTreeSpace::DistributedBalanceOptions options;
    options.balance.threads = 1 + static_cast<unsigned>(round % 4) * 3;
    options.binBudget = round % 2 == 0 ? 64 : 1000000;
    const Output other = byLevels(shuffled, options);
    ASSERT_TRUE(balance_reference::sameBytes(one.regions, other.regions));
    for (std::size_t k = 0; k < in.count; ++k) {
      ASSERT_EQ(other.owners[k], one.owners[order[k]]) << "point " << k;
    }
  }
}

// One part needs no dimension: records of no size, with and without loads.
TEST(LevelBalance, TakesOnePartInNoDimension) {
  for (const bool withLoads : {false, true}) {
    SCOPED_TRACE(withLoads ? "loads" : "no loads");
    Input in;
    in.parts = 1;
    in.dim = 0;
    in.weights = {1};
    in.count = 3;
    if (withLoads) {
      in.loads = {1, 2, 0.5};
    }
    const Output out = byLevels(in);
    EXPECT_EQ(out.owners, std::vector<std::size_t>(3, 0));
    EXPECT_EQ(balance_reference::balance(in).owners, out.owners);
  }
}

// The Exchange of one process, counting its collectives and their words.
struct CountingExchange {
  std::size_t calls = 0;
  std::size_t words = 0;

  void sum(std::int64_t* /*words*/, const std::size_t count) {
    ++calls;
    words += count;
  }
  void max(double* /*values*/, const std::size_t count) {
    ++calls;
    words += count;
  }
  void combine(std::int64_t* /*words*/,
               const KDTreeSpace::detail::Combined& layout) {
    ++calls;
    words += layout.words();
  }
  int rank() const { return 0; }
  int size() const { return 1; }
};

// The division level by level, as balanceOnOneProcess runs it, over a
// CountingExchange; returns the exchange and checks the serial bits.
CountingExchange countedDivision(
    const Input& in,
    const KDTreeSpace::DistributedBalanceOptions& options = {}) {
  CountingExchange exchange;
  Output out{std::vector<double>(2 * in.parts * in.dim),
             std::vector<std::size_t>(in.count),
             {}};
  const KDTreeSpace::detail::PointColumns columns(
      in.points.data(), in.count, in.dim, KDTreeSpace::CoordinateWrap(),
      KDTreeSpace::Parallel{});
  KDTreeSpace::detail::LevelBalance<CountingExchange> balance(
      exchange, in.parts, in.bounds.data(), in.dim, in.weights.data(),
      columns, in.count, in.loadData(), out.regions.data(),
      out.owners.data(), options, nullptr, nullptr);
  balance.prepare();
  balance.setCodec(
      KDTreeSpace::detail::LoadFacts::of(in.loadData(), in.count).codec());
  balance.run();
  const Output serial = balance_reference::balance(in);
  EXPECT_TRUE(balance_reference::sameBytes(out.regions, serial.regions));
  EXPECT_EQ(out.owners, serial.owners);
  return exchange;
}

// What the cost model of distributed.h allows a call of 8 levels: 3 to 5
// rounds a level, each within the bin budget, counts packed several to a
// word (with loads, units besides). Points in the unit cube, uniform or
// 80 % in a blob (as the benchmarks make them), or with loads.
TEST(LevelBalance, HandsItsCollectivesLittle) {
  struct Case {
    const char* name;
    bool blob;
    bool loaded;
    std::size_t parts;
    std::size_t calls;  // at most
    std::size_t words;  // at most
  };
  const std::vector<Case> cases = {
      {"uniform", false, false, 256, 60, 12000},
      {"a blob", true, false, 256, 64, 16000},
      {"loads", false, true, 256, 60, 36000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::normal_distribution<double> blob(0.3, 0.02);
    Input in;
    in.parts = c.parts;
    in.dim = 3;
    in.bounds = {0, 0, 0, 1, 1, 1};
    in.weights.assign(c.parts, 1.0);
    in.count = 200000;
    in.points.resize(3 * in.count);
    for (std::size_t j = 0; j < in.count; ++j) {
      const bool inBlob = c.blob && unit(rng) < 0.8;
      for (std::size_t d = 0; d < 3; ++d) {
        in.points[d * in.count + j] =
            inBlob ? std::clamp(blob(rng), 0.0, 1.0) : unit(rng);
      }
      if (c.loaded) {
        in.loads.push_back(0.5 + unit(rng));
      }
    }
    const CountingExchange exchange = countedDivision(in);
    EXPECT_LE(exchange.calls, c.calls);
    EXPECT_LE(exchange.words, c.words);
  }
}

// A step that keeps the previous regions, as balanceLoadDistributed runs
// it over the ranks (the arguments agreed, then the run): three
// collectives, the arguments', the memory's and the parts' sums, whose m + 2
// sums of the codec's words are the largest.
TEST(LevelBalance, KeepsThePreviousRegionsInThreeCollectives) {
  for (const bool loaded : {false, true}) {
    SCOPED_TRACE(loaded ? "loads" : "loads of 1");
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    Input in;
    in.parts = 64;
    in.dim = 3;
    in.bounds = {0, 0, 0, 1, 1, 1};
    in.weights.assign(in.parts, 1.0);
    in.count = 20000;
    for (std::size_t j = 0; j < 3 * in.count; ++j) {
      in.points.push_back(unit(rng));
    }
    if (loaded) {
      for (std::size_t j = 0; j < in.count; ++j) {
        in.loads.push_back(0.5 + unit(rng));
      }
    }
    const std::vector<double> previous = balance_reference::balance(in).regions;
    KDTreeSpace::DistributedBalanceOptions options;
    options.balance.previous = previous.data();
    options.balance.tolerance = 0.05;
    CountingExchange exchange;
    const KDTreeSpace::detail::AgreedBalance agreed =
        KDTreeSpace::detail::agreeOnBalance(
            exchange, KDTreeSpace::detail::DistributedCall{
                          "kept: ", in.parts, in.bounds.data(), in.dim,
                          in.weights.data(), in.points.data(), in.count,
                          in.loadData(), &options, true});
    const KDTreeSpace::detail::PointColumns columns(
        in.points.data(), in.count, in.dim, KDTreeSpace::CoordinateWrap(),
        KDTreeSpace::Parallel{});
    std::vector<double> regions(previous.size());
    std::vector<std::size_t> owners(in.count);
    KDTreeSpace::BalanceReport report;
    const auto noBlend = [](const double*) -> KDTreeSpace::detail::SumCodec {
      throw std::logic_error("one criterion blends nothing");
    };
    KDTreeSpace::detail::runLevelBalance(
        exchange,
        KDTreeSpace::detail::LevelCall{"kept: ", in.parts, agreed.box(),
                                       in.dim, in.weights.data(), &columns,
                                       in.count, in.loadData(),
                                       regions.data(), owners.data(),
                                       options},
        agreed.codec, noBlend, &report);
    EXPECT_FALSE(report.rebalanced);
    EXPECT_TRUE(balance_reference::sameBytes(regions, previous));
    EXPECT_EQ(exchange.calls, 3u);
    EXPECT_LE(exchange.words, 40 + (in.parts + 2) * agreed.codec.words());
  }
}

// Values spread over a thousand binades, where bins of values leave all
// but the largest in their first bin: bins of keys take over, and the
// search still takes a few rounds a level.
TEST(LevelBalance, ReachesValuesOverManyBinadesInFewRounds) {
  Input in;
  in.parts = 16;
  in.dim = 1;
  in.bounds = {0, 1e300};
  in.weights.assign(16, 1.0);
  for (int k = -1000; k <= 995; ++k) {
    for (const double scale : {1.0, 1.25, 1.5, 1.75}) {
      in.points.push_back(std::ldexp(scale, k));
    }
  }
  in.count = in.points.size();
  const CountingExchange exchange = countedDivision(in);
  EXPECT_LE(exchange.calls, 40u);
}

TEST(LevelBalance, OrdersDoublesWithOneKeyForBothZeros) {
  using KDTreeSpace::detail::orderKey;
  const std::vector<double> ascending = {
      -std::numeric_limits<double>::max(), -1.5, -4.9e-324, 0.0, 4.9e-324,
      1.0, std::numeric_limits<double>::max()};
  for (std::size_t i = 1; i < ascending.size(); ++i) {
    EXPECT_LT(orderKey(ascending[i - 1]), orderKey(ascending[i])) << i;
  }
  EXPECT_EQ(orderKey(-0.0), orderKey(0.0));
}

}  // namespace
