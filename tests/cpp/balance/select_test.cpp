// SPDX-License-Identifier: BSD-3-Clause
//
// The cut search of one node (parcelon/balance/internal/select.h) against the rule
// written the slow way: the distinct values sorted, every prefix load summed
// exactly afresh, the closest one taken, ties to the smallest. The cases
// that make the fast search work hardest: few distinct values, signed
// zeros, zero loads (runs of equal prefixes), loads whose sums round, so
// that distances tie, and targets at both ends.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "parcelon/balance/internal/select.h"
#include "stop_after.h"
#include "test_support.h"

namespace {

using KDTreeSpace::CutBetween;
using KDTreeSpace::ExactSum;
using KDTreeSpace::NodeWindow;
using KDTreeSpace::PointLoads;
using KDTreeSpace::UnitLoads;

struct Slow {
  bool found = false;
  std::size_t lower = 0;  // points with x <= low
  double low = 0;
  double high = 0;
  double lowerLoad = 0;
};

Slow slowCut(const std::vector<double>& x, const std::vector<double>& load,
             const double target) {
  std::vector<std::size_t> order(x.size());
  for (std::size_t p = 0; p < x.size(); ++p) {
    order[p] = p;
  }
  std::sort(order.begin(), order.end(),
            [&x](std::size_t a, std::size_t b) { return x[a] < x[b]; });
  Slow best;
  double bestDistance = 0;
  ExactSum prefix;  // of the points up to the value at hand, each afresh
  for (std::size_t i = 0; i < order.size();) {
    const double v = x[order[i]];
    std::size_t j = i;
    for (; j < order.size() && x[order[j]] == v; ++j) {
      prefix.add(load[order[j]]);
    }
    if (j == order.size()) {
      break;  // the last value: no cut above it
    }
    const double distance = std::fabs(prefix.value() - target);
    if (!best.found || distance < bestDistance) {
      best = {true, j, v, x[order[j]], prefix.value()};
      bestDistance = distance;
    }
    i = j;
  }
  return best;
}

struct Case {
  std::vector<double> x;
  std::vector<double> load;  // empty: loads of 1
  double target;
};

Case randomCase(std::mt19937& rng) {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::uniform_int_distribution<int> pick(0, 5);
  const std::size_t n = std::uniform_int_distribution<std::size_t>(
      1, unit(rng) < 0.3 ? 30 : 3000)(rng);
  Case c;
  const int spread = pick(rng);
  const int distinct = std::uniform_int_distribution<int>(1, 8)(rng);
  for (std::size_t i = 0; i < n; ++i) {
    double v = unit(rng);
    if (spread <= 1) {  // few values, signed zeros among them
      v = std::floor(unit(rng) * distinct) - 2;
      v = v == 0 && unit(rng) < 0.5 ? -0.0 : v;
    } else if (spread == 2) {
      v = std::ldexp(1.0, -1074) * std::floor(unit(rng) * 4);  // subnormals
    }
    c.x.push_back(v);
  }
  const int loads = pick(rng);
  if (loads > 0) {
    for (std::size_t i = 0; i < n; ++i) {
      double l = 1;
      switch (loads) {
        case 1:  // runs of zeros: equal prefixes
          l = unit(rng) < 0.6 ? 0.0 : std::floor(4 * unit(rng));
          break;
        case 2:  // sums that round and distances that tie
          l = unit(rng) < 0.1 ? std::ldexp(1.0, 53) : std::floor(3 * unit(rng));
          break;
        case 3:
          l = std::ldexp(unit(rng), std::uniform_int_distribution<int>(-60, 60)(rng));
          break;
        default:
          l = unit(rng);
      }
      c.load.push_back(l);
    }
  }
  ExactSum total;
  for (std::size_t i = 0; i < n; ++i) {
    total.add(c.load.empty() ? 1.0 : c.load[i]);
  }
  const double q = pick(rng) == 0 ? std::floor(2 * unit(rng)) : unit(rng);
  c.target = KDTreeSpace::product(q, total.value());
  return c;
}

// Runs the search on the case's points at positions [begin, begin + n) of
// arrays holding other points around them, and checks it against the slow
// rule: the same cut, the window's lower points first, no point lost.
template <typename Loads>
void expectTheRule(const Case& c, const Loads& loads, const std::size_t begin) {
  const std::size_t n = c.x.size();
  // Points 0 .. n - 1 are the case's; the padding around them is not.
  std::vector<std::uint32_t> index(begin + n + 3, 999999);
  std::vector<std::uint32_t> twin(index.size(), 888888);
  for (std::size_t i = 0; i < n; ++i) {
    index[begin + i] = static_cast<std::uint32_t>((i * 7919) % n);
  }
  NodeWindow<std::uint32_t> node{index.data(), twin.data(), begin, begin + n};
  typename Loads::Sum total{};
  for (std::size_t p = 0; p < n; ++p) {
    loads.add(total, p);
  }
  KDTreeSpace::SearchStop status;
  const CutBetween<Loads> cut = KDTreeSpace::chooseCutBetween(
      c.x.data(), loads, node, total, c.target, KDTreeSpace::neverStop(),
      status);
  std::vector<double> load(c.load);
  load.resize(n, 1.0);
  const Slow slow = slowCut(c.x, load, c.target);
  ASSERT_FALSE(status.stopped);
  ASSERT_EQ(cut.found, slow.found);
  const std::uint32_t* held = node.index;
  std::vector<std::uint32_t> points(held + begin, held + begin + n);
  std::sort(points.begin(), points.end());
  for (std::size_t i = 0; i < n; ++i) {
    ASSERT_EQ(points[i], i) << "a point was lost";
  }
  if (!slow.found) {
    return;
  }
  ASSERT_EQ(cut.split - begin, slow.lower);
  ASSERT_TRUE(sameBits(cut.low, slow.low) || cut.low == slow.low);
  ASSERT_EQ(cut.high, slow.high);
  ASSERT_TRUE(sameBits(Loads::value(cut.lowerLoad), slow.lowerLoad));
  for (std::size_t i = begin; i < begin + n; ++i) {
    const double x = c.x[held[i]];
    ASSERT_TRUE(i < cut.split ? x <= cut.low : x >= cut.high) << "position " << i;
  }
}

TEST(CutSearch, IsTheRulesClosestPrefix) {
  Seeded seeded;
  std::mt19937& rng = seeded.rng;
  for (int round = 0; round < 600; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const Case c = randomCase(rng);
    const std::size_t begin = static_cast<std::size_t>(round % 3) * 5;
    if (c.load.empty()) {
      expectTheRule(c, UnitLoads{}, begin);
    } else {
      expectTheRule(c, PointLoads(c.load.data()), begin);
    }
  }
}

TEST(CutSearch, PinsTiesAndRounding) {
  const double big = std::ldexp(1.0, 53);
  struct Pinned {
    const char* name;
    Case c;
    std::size_t lower;  // points with x <= the cut's lower value
  };
  const std::vector<Pinned> cases = {
      // Prefixes 2^53 + 2 and 2^53 + 3, which rounds to 2^53 + 4: the
      // first equals the target.
      {"a prefix that rounds", {{0, 0, 0, 1, 2}, {1, 1, big, 1, big + 2}, big + 2}, 3},
      // Prefixes 1, 1, 1, 2 against 1.5: 1 and 2 tie, and the smallest j
      // of the run of equal prefixes wins.
      {"a run of equal prefixes", {{0, 1, 2, 3, 4}, {1, 0, 0, 1, 1}, 1.5}, 1},
      // -0.0 and 0.0 are one value.
      {"signed zeros", {{-0.0, 0.0, -0.0, 1, 2}, {}, 2.6}, 3},
      {"target 0: the first value", {{3, 1, 2}, {}, 0}, 1},
      {"target all: the last but one", {{3, 1, 2}, {}, 3}, 2},
      {"one value: no cut", {{5, 5, 5}, {}, 1.5}, 0},
  };
  for (const Pinned& p : cases) {
    SCOPED_TRACE(p.name);
    std::vector<double> load(p.c.load);
    load.resize(p.c.x.size(), 1.0);
    EXPECT_EQ(slowCut(p.c.x, load, p.c.target).lower, p.lower);
    if (p.c.load.empty()) {
      expectTheRule(p.c, UnitLoads{}, 0);
    } else {
      expectTheRule(p.c, PointLoads(p.c.load.data()), 0);
    }
  }
}

TEST(CutSearch, AStopEndsTheSearch) {
  const std::size_t n = 300000;
  std::vector<double> x(n);
  std::vector<std::uint32_t> index(n);
  std::vector<std::uint32_t> twin(n);
  for (std::size_t i = 0; i < n; ++i) {
    x[i] = static_cast<double>((i * 7919) % n);
    index[i] = static_cast<std::uint32_t>(i);
  }
  stop_test::StopAfter host{1};
  const KDTreeSpace::StopRequest stop(&stop_test::StopAfter::poll, &host);
  NodeWindow<std::uint32_t> node{index.data(), twin.data(), 0, n};
  KDTreeSpace::SearchStop status;
  const auto cut = KDTreeSpace::chooseCutBetween(
      x.data(), UnitLoads{}, node, std::uint64_t{n}, 1000.0, stop, status);
  EXPECT_TRUE(status.stopped);
  EXPECT_FALSE(cut.found);
}

}  // namespace
