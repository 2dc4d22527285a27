// SPDX-License-Identifier: BSD-3-Clause
//
// Google Benchmark over the tree header: the weight-proportional build (with,
// side by side, the memory work alone that its records and nodes take), the
// contact search for every region, and the point-median build, each from
// 10^3 to 10^6 items. Every benchmark reports its time per item (region or
// point) as the counter per_item, and fits the growth to m log m; the
// builds also report new_per_item, the heap requests through operator new
// per item (support/heap_count.h; the node pool's blocks come from malloc
// and are not counted).
// The weight-proportional build times itself by hand, so its CPU column also
// holds the layout's time. Then the load balance with every dimension
// periodic beside the same call without the option, on points inside the
// box (10^6 and 10^7 points in 3-D, m = 64 and 1000): over_plain is the
// periodic calls' time over the plain ones', with its target in the label.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <list>
#include <random>
#include <vector>

#include "kdtree_space.h"
#include "parcelon/balance/balance.h"
#include "support/heap_count.h"
#include "support/timing.h"

using Tree = KDTreeSpace::PartitioningKDTree<double>;

namespace KDTreeSpace {
// The record type and the node size, for the layout-only bound.
template <>
struct TreeInspector<Tree> {
  using Record = Tree::NamedType;
  static constexpr std::size_t nodeSize = sizeof(Tree::Node);
};
}  // namespace KDTreeSpace

namespace {

using Pairs = std::vector<std::vector<double>>;
using Layout = KDTreeSpace::TreeInspector<Tree>;

Pairs unitBox(const int dim) {
  return Pairs(static_cast<std::size_t>(dim), std::vector<double>{0.0, 1.0});
}

void setUp(Tree& tree, const int dim, const std::int64_t m) {
  tree.set_dim(dim);
  tree.inputData(std::vector<double>(static_cast<std::size_t>(m), 1.0));
  tree.setInitBox(unitBox(dim));
}

// Seconds per item, from the iteration count and the wall time.
void reportPerItem(benchmark::State& state, const std::int64_t items) {
  state.SetComplexityN(items);
  state.counters["per_item"] = benchmark::Counter(
      static_cast<double>(items),
      benchmark::Counter::kIsIterationInvariantRate |
          benchmark::Counter::kInvert);
}

void reportAllocationsPerItem(benchmark::State& state,
                              const std::size_t requests,
                              const std::int64_t items) {
  state.counters["new_per_item"] = static_cast<double>(requests) /
                                   static_cast<double>(state.iterations()) /
                                   static_cast<double>(items);
}

// The module's whole use of a tree, construction to destruction.
void buildAndFree(const int dim, const std::int64_t m) {
  Tree tree(2);
  setUp(tree, dim, m);
  tree.buildIndex();
  benchmark::DoNotOptimize(tree.get_regions().data());
}

// What such a build holds, made and freed with no division: the weights and
// the index array, m records each owning its box, 2m - 1 nodes written in
// the pool, taken in the order a build takes them (an inner node, then a
// leaf's node and its record). No build of this layout can be faster.
void layoutAndFree(const int dim, const std::int64_t m) {
  const auto count = static_cast<std::size_t>(m);
  std::vector<double> weights(count, 1.0);
  std::vector<std::uint64_t> index(count);
  for (std::size_t i = 0; i < count; ++i) {
    index[i] = i;
  }
  KDTreeSpace::PooledAllocator pool;
  std::vector<Layout::Record> records;
  records.reserve(count);
  Layout::Record root;
  root.box = unitBox(dim);
  for (std::size_t i = 0; i < count; ++i) {
    if (i != 0) {
      std::memset(pool.malloc(Layout::nodeSize), 0, Layout::nodeSize);
    }
    std::memset(pool.malloc(Layout::nodeSize), 0, Layout::nodeSize);
    records.push_back(root);
  }
  benchmark::DoNotOptimize(records.data());
  benchmark::DoNotOptimize(weights.data());
  benchmark::DoNotOptimize(index.data());
}

// Times the build; the layout alone runs beside it in every iteration, the
// two swapping order each time, and over_layout is the build's total time
// over the layout's.
void BM_RatioBuild(benchmark::State& state, const int dim) {
  const std::int64_t m = state.range(0);
  std::size_t requests = 0;
  double buildSeconds = 0.0;
  double layoutSeconds = 0.0;
  bool layoutFirst = false;
  for (auto _ : state) {
    if (layoutFirst) {
      layoutSeconds += bench::secondsOf([&] { layoutAndFree(dim, m); });
    }
    double build = 0;
    requests += bench::heapCountOf([&] {
                  build = bench::secondsOf([&] { buildAndFree(dim, m); });
                }).calls;
    if (!layoutFirst) {
      layoutSeconds += bench::secondsOf([&] { layoutAndFree(dim, m); });
    }
    layoutFirst = !layoutFirst;
    buildSeconds += build;
    state.SetIterationTime(build);
  }
  reportPerItem(state, m);
  reportAllocationsPerItem(state, requests, m);
  state.counters["over_layout"] = buildSeconds / layoutSeconds;
}

// The search for every region of one built tree, one fresh list each.
void BM_SearchEveryRegion(benchmark::State& state, const int dim) {
  const std::int64_t m = state.range(0);
  Tree tree(2);
  setUp(tree, dim, m);
  tree.buildIndex();
  for (auto _ : state) {
    std::size_t found = 0;
    for (int i = 0; i < static_cast<int>(m); ++i) {
      std::list<int> neighbors;
      tree.find_neighbor(i, neighbors);
      found += neighbors.size();
    }
    benchmark::DoNotOptimize(found);
  }
  reportPerItem(state, m);
}

// Rebuilds from the same points, so each iteration also frees the build
// before it, as buildIndex does.
void BM_PointMedianBuild(benchmark::State& state) {
  const std::int64_t n = state.range(0);
  std::mt19937_64 random(12345);
  std::uniform_real_distribution<double> coordinate(0.0, 1.0);
  Pairs points(static_cast<std::size_t>(n));
  for (std::vector<double>& point : points) {
    point = {coordinate(random), coordinate(random), coordinate(random)};
  }
  Tree tree(1);
  tree.set_dim(3);
  tree.inputPoints(points);
  tree.setInitBox(unitBox(3));
  const bench::HeapCount before = bench::heapCount();
  for (auto _ : state) {
    tree.buildIndex();
    benchmark::DoNotOptimize(tree.get_regions().data());
  }
  reportPerItem(state, n);
  reportAllocationsPerItem(state, bench::heapCount().calls - before.calls, n);
}

// Times balanceLoad with every dimension periodic on uniform points in the
// unit cube; the same call without the option runs beside it in every
// iteration, the two swapping order each time. Inside the box a wrap
// changes no coordinate, so the periodic call may cost at most 5 % more.
void BM_BalancePeriodic(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const auto m = static_cast<std::size_t>(state.range(1));
  std::mt19937_64 random(2026);
  std::uniform_real_distribution<double> coordinate(0.0, 1.0);
  std::vector<double> points(3 * n);
  for (double& x : points) {
    x = coordinate(random);
  }
  const double bounds[6] = {0, 0, 0, 1, 1, 1};
  const std::vector<double> weights(m, 1.0);
  std::vector<double> regions(6 * m);
  std::vector<std::size_t> owners(n);
  KDTreeSpace::BalanceOptions periodic;
  periodic.periodic = {true, true, true};
  const auto secondsWith = [&](const KDTreeSpace::BalanceOptions& options) {
    return bench::secondsOf([&] {
      KDTreeSpace::balanceLoad(m, bounds, 3, weights.data(), points.data(), n,
                               nullptr, regions.data(), owners.data(),
                               options);
    });
  };
  double plainSeconds = 0.0;
  double periodicSeconds = 0.0;
  bool plainFirst = false;
  for (auto _ : state) {
    if (plainFirst) {
      plainSeconds += secondsWith({});
    }
    const double wrapped = secondsWith(periodic);
    if (!plainFirst) {
      plainSeconds += secondsWith({});
    }
    plainFirst = !plainFirst;
    periodicSeconds += wrapped;
    state.SetIterationTime(wrapped);
  }
  constexpr double kTarget = 1.05;
  const double ratio = periodicSeconds / plainSeconds;
  state.counters["over_plain"] = ratio;
  state.SetLabel(ratio <= kTarget ? "target <= 1.05 met"
                                  : "target <= 1.05 NOT met");
}

void sizes(benchmark::internal::Benchmark* b) {
  b->RangeMultiplier(10)
      ->Range(1000, 1000000)
      ->Unit(benchmark::kMillisecond)
      ->Complexity(benchmark::oNLogN);
}

BENCHMARK_CAPTURE(BM_RatioBuild, 2d, 2)->Apply(sizes)->UseManualTime();
BENCHMARK_CAPTURE(BM_RatioBuild, 3d, 3)->Apply(sizes)->UseManualTime();
BENCHMARK_CAPTURE(BM_SearchEveryRegion, 2d, 2)->Apply(sizes);
BENCHMARK_CAPTURE(BM_SearchEveryRegion, 3d, 3)->Apply(sizes);
BENCHMARK(BM_PointMedianBuild)->Apply(sizes);
BENCHMARK(BM_BalancePeriodic)
    ->ArgsProduct({{1000000, 10000000}, {64, 1000}})
    ->ArgNames({"points", "m"})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(6);

}  // namespace

BENCHMARK_MAIN();
