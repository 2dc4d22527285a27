// SPDX-License-Identifier: BSD-3-Clause
//
// The load balance over MPI beside the recursive coordinate bisection of
// the Zoltan library (LB_Partition, LB_METHOD=RCB), on the same ranks and
// the same distributed points: N points in the unit cube, uniform or
// clustered (80 % in a Gaussian blob of standard deviation 0.02), point j
// made from j alone, so that every rank count sees the same set; rank r
// holds points [r N / P, (r + 1) N / P). m parts of equal size, unit loads,
// one thread a rank. For each set it prints the median over runs of each
// call's time (the slowest rank's), the imbalance (max over parts of count
// / target - 1) of both, the time of migrateToOwners moving every point to
// its part's rank, and the collectives of one call of each (calls and
// bytes a rank, counted through MPI's profiling interface).
//
// Usage: mpiexec -n P balance_mpi_vs_zoltan [N] [m] [runs] [binBudget]
// Exits non-zero when ours takes more than half Zoltan's time or balances
// worse, on either set.
#include <mpi.h>
#include <sys/resource.h>
#include <zoltan.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "parcelon/balance/distributed.h"
#include "support/mpi_traffic.h"
#include "support/mpi_world.h"
#include "support/timing.h"
#include "support/zoltan_rcb.h"

namespace {

constexpr std::size_t kDim = 3;

std::uint64_t mix(std::uint64_t z) {
  z += 0x9e3779b97f4a7c15ULL;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

// A uniform double in (0, 1) from a counter.
double uniform(const std::uint64_t j, const std::uint64_t k) {
  return (static_cast<double>(mix(j * 16 + k) >> 11) + 0.5) * 0x1.0p-53;
}

// This rank's points, column-major (Zoltan's callback reads them too).
struct Points {
  std::size_t first = 0;
  std::size_t count = 0;
  std::vector<double> columns;
};

Points makePoints(const std::size_t total, const bool clustered) {
  const auto p = static_cast<std::size_t>(bench::ranks());
  const auto r = static_cast<std::size_t>(bench::rank());
  Points pts;
  pts.first = total * r / p;
  pts.count = total * (r + 1) / p - pts.first;
  pts.columns.resize(pts.count * kDim);
  const double centre[kDim] = {0.3, 0.6, 0.45};
  for (std::size_t k = 0; k < pts.count; ++k) {
    const std::uint64_t j = pts.first + k;
    const bool inBlob = clustered && uniform(j, 0) < 0.8;
    for (std::size_t d = 0; d < kDim; ++d) {
      double x = uniform(j, 1 + d);
      if (inBlob) {
        const double radius = std::sqrt(-2 * std::log(uniform(j, 4 + d)));
        const double angle = 6.283185307179586 * uniform(j, 7 + d);
        x = std::clamp(centre[d] + 0.02 * radius * std::cos(angle), 0.0, 1.0);
      }
      pts.columns[d * pts.count + k] = x;
    }
  }
  return pts;
}

// The slowest rank's time of f, all ranks starting together.
double slowest(const std::function<void()>& f) {
  MPI_Barrier(MPI_COMM_WORLD);
  double s = bench::secondsOf(f);
  MPI_Allreduce(MPI_IN_PLACE, &s, 1, MPI_DOUBLE, MPI_MAX, MPI_COMM_WORLD);
  return s;
}

// max over parts of count / target - 1, from every rank's parts of its
// points.
double imbalance(const std::vector<std::size_t>& partOf, const std::size_t m,
                 const std::size_t total) {
  std::vector<std::int64_t> counts(m, 0);
  for (const std::size_t part : partOf) {
    ++counts[part];
  }
  MPI_Allreduce(MPI_IN_PLACE, counts.data(), static_cast<int>(m), MPI_INT64_T,
                MPI_SUM, MPI_COMM_WORLD);
  const double target = static_cast<double>(total) / static_cast<double>(m);
  double worst = -1;
  for (const std::int64_t c : counts) {
    worst = std::max(worst, static_cast<double>(c) / target - 1);
  }
  return worst;
}

// The collectives of the last call of each.
bench::Traffic g_zoltanTraffic;
bench::Traffic g_ourTraffic;

// Zoltan's time and the part of each local point.
double runZoltan(const Points& pts, const std::size_t m,
                 std::vector<std::size_t>& partOf) {
  zoltan_rcb::Points view;
  view.first = pts.first;
  view.count = pts.count;
  view.columns = pts.columns.data();
  Zoltan_Struct* zz = zoltan_rcb::create(view, m, false);
  double s = 0;
  const auto timeAndCount = [](const auto& f) {
    return slowest([&]() { g_zoltanTraffic = bench::trafficOf(f); });
  };
  partOf = zoltan_rcb::partition(zz, pts.count, timeAndCount, s);
  Zoltan_Destroy(&zz);
  return s;
}

std::size_t g_binBudget = KDTreeSpace::DistributedBalanceOptions().binBudget;

double runOurs(const Points& pts, const std::size_t m,
               std::vector<std::size_t>& partOf) {
  const double bounds[2 * kDim] = {0, 0, 0, 1, 1, 1};
  const std::vector<double> weights(m, 1.0);
  std::vector<double> regions(2 * m * kDim);
  partOf.assign(pts.count, 0);
  KDTreeSpace::DistributedBalanceOptions options;
  options.balance.threads = 1;
  options.binBudget = g_binBudget;
  return slowest([&]() {
    g_ourTraffic = bench::trafficOf([&]() {
      KDTreeSpace::balanceLoadDistributed(
          MPI_COMM_WORLD, m, bounds, kDim, weights.data(), pts.columns.data(),
          pts.count, nullptr, regions.data(), partOf.data(), options);
    });
  });
}

double runMigrate(const Points& pts, const std::size_t m,
                  const std::vector<std::size_t>& partOf,
                  std::size_t& received) {
  std::vector<std::uint64_t> ids(pts.count);
  for (std::size_t k = 0; k < pts.count; ++k) {
    ids[k] = pts.first + k;
  }
  KDTreeSpace::Migrated<std::uint64_t> moved;
  const double s = slowest([&]() {
    moved = KDTreeSpace::migrateToOwners(MPI_COMM_WORLD, kDim,
                                         pts.columns.data(), pts.count,
                                         nullptr, ids.data(), partOf.data(), m,
                                         {});
  });
  received = moved.count;
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  int provided = 0;
  MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &provided);
  float version = 0;
  if (Zoltan_Initialize(argc, argv, &version) != ZOLTAN_OK) {
    std::fprintf(stderr, "Zoltan_Initialize failed\n");
    return 1;
  }
  const std::size_t total =
      argc > 1 ? static_cast<std::size_t>(std::atof(argv[1])) : 10000000;
  const std::size_t m =
      argc > 2 ? static_cast<std::size_t>(std::atol(argv[2])) : 1000;
  const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
  if (argc > 4) {
    g_binBudget = static_cast<std::size_t>(std::atof(argv[4]));
  }
  bool met = true;
  for (const bool clustered : {false, true}) {
    Points pts = makePoints(total, clustered);
    std::vector<double> tz, to, tm;
    std::vector<std::size_t> zoltanParts, ourParts;
    std::size_t received = 0;
    for (int r = 0; r < runs; ++r) {
      tz.push_back(runZoltan(pts, m, zoltanParts));
      to.push_back(runOurs(pts, m, ourParts));
      tm.push_back(runMigrate(pts, m, ourParts, received));
    }
    const double zoltanTime = bench::median(tz);
    const double ourTime = bench::median(to);
    const double zoltanImbalance = imbalance(zoltanParts, m, total);
    const double ourImbalance = imbalance(ourParts, m, total);
    std::uint64_t arrived = received;
    MPI_Allreduce(MPI_IN_PLACE, &arrived, 1, MPI_UINT64_T, MPI_SUM,
                  MPI_COMM_WORLD);
    const bool ok = ourTime <= 0.5 * zoltanTime &&
                    ourImbalance <= zoltanImbalance &&
                    arrived == static_cast<std::uint64_t>(total);
    met = met && ok;
    if (bench::rank() == 0) {
      std::printf("ranks %d  N %.0e  m %zu  %-9s | Zoltan %.3f s  ours %.3f s "
                  "(%.2fx) | imbalance Zoltan %.2e  ours %.2e | "
                  "migrateToOwners %.3f s | %s\n",
                  bench::ranks(), static_cast<double>(total), m,
                  clustered ? "clustered" : "uniform", zoltanTime, ourTime,
                  ourTime / zoltanTime, zoltanImbalance, ourImbalance,
                  bench::median(tm), ok ? "met" : "NOT met");
      std::printf("  collectives of a call: Zoltan %lld (%.1f KB a rank), "
                  "ours %lld (%.1f KB a rank)\n",
                  static_cast<long long>(g_zoltanTraffic.calls),
                  static_cast<double>(g_zoltanTraffic.bytes) / 1e3,
                  static_cast<long long>(g_ourTraffic.calls),
                  static_cast<double>(g_ourTraffic.bytes) / 1e3);
    }
  }
  // Peak resident memory: the largest rank's and all ranks' together.
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::int64_t kib[2] = {usage.ru_maxrss, usage.ru_maxrss};
  MPI_Allreduce(MPI_IN_PLACE, &kib[0], 1, MPI_INT64_T, MPI_MAX,
                MPI_COMM_WORLD);
  MPI_Allreduce(MPI_IN_PLACE, &kib[1], 1, MPI_INT64_T, MPI_SUM,
                MPI_COMM_WORLD);
  if (bench::rank() == 0) {
    std::printf("Zoltan %.2f; peak resident memory %.2f GB a rank at most, "
                "%.2f GB in all\n",
                static_cast<double>(version), kib[0] / 1e6, kib[1] / 1e6);
  }
  MPI_Finalize();
  return met ? 0 : 1;
}
