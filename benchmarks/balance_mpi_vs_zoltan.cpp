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
// Then, for N up to 10^7 and after the peak memory is read (it holds about
// 650 bytes a point), the migration with a payload beside a plain
// MPI_Alltoallv of the same bytes, side by side in each run: every point
// with its 64-byte record to the rank of its part from our balance (part i
// to rank i P / m). Alltoallv: the records (coordinates, owner, id and
// payload, 104 bytes), packed by rank before the clock starts, sent by
// MPI_Alltoall of the counts and MPI_Alltoallv into a buffer that is kept;
// also into a fresh buffer each time; pack + Alltoallv adds the count and
// the pack to the kept one, as a code that migrates by hand does.
// migrateToOwners: into a kept Migrated (a time-stepping code's steady
// state), and returning a fresh one.
//
// Then the step that keeps the regions: ours with the regions just made as
// previous and tolerance 0.05 (which keeps them), beside what a code would
// write by hand for the same owners and decision, a locatePoints of the
// local points into those regions, each point's load added to its part's,
// and one MPI_Allreduce of the m loads; side by side in each of 10 steps,
// medians, with unit loads and with loads; and the heap that one kept
// step takes (operator new: bytes and requests).
//
// Usage: mpiexec -n P balance_mpi_vs_zoltan [N] [m] [runs] [binBudget]
//   (m may be given as 64P: 64 parts a rank)
// Exits non-zero when ours takes more than half Zoltan's time or balances
// worse, on either set, a migration loses points, or a kept step takes
// more than 1.5 times the locate and the reduction.
//
// Weak scaling: mpiexec -n P balance_mpi_vs_zoltan weak [n] [m] [runs]
// times ours on n points a rank (N = n P) beside ours on rank 0 alone with
// its n points, which are the first n of the set, on both sets; exits
// non-zero when the P ranks take more than 1.5 times the one.
#include <mpi.h>
#include <sys/resource.h>
#include <zoltan.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <numeric>
#include <string>
#include <vector>

#include "parcelon/balance/distributed.h"
#include "parcelon/queries/locate.h"
#include "support/heap_count.h"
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

const double kBounds[2 * kDim] = {0, 0, 0, 1, 1, 1};

// Our balance of pts over comm, into partOf (and regions, when not null).
void balanceOurs(MPI_Comm comm, const Points& pts, const std::size_t m,
                 std::vector<std::size_t>& partOf,
                 std::vector<double>* kept = nullptr) {
  const std::vector<double> weights(m, 1.0);
  std::vector<double> own;
  std::vector<double>& regions = kept != nullptr ? *kept : own;
  regions.assign(2 * m * kDim, 0.0);
  partOf.assign(pts.count, 0);
  KDTreeSpace::DistributedBalanceOptions options;
  options.balance.threads = 1;
  options.binBudget = g_binBudget;
  g_ourTraffic = bench::trafficOf([&]() {
    KDTreeSpace::balanceLoadDistributed(comm, m, kBounds, kDim, weights.data(),
                                        pts.columns.data(), pts.count, nullptr,
                                        regions.data(), partOf.data(), options);
  });
}

double runOurs(const Points& pts, const std::size_t m,
               std::vector<std::size_t>& partOf) {
  return slowest([&]() { balanceOurs(MPI_COMM_WORLD, pts, m, partOf); });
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
                                         pts.columns.data(), pts.count, nullptr,
                                         ids.data(), partOf.data(), m, {});
  });
  received = moved.count;
  return s;
}

// What each point carries beside its coordinates in the payload migration.
struct Payload {
  double values[8];
};

// The payload migration's times, each the median over runs.
struct PayloadTimes {
  double alltoallv = 0;
  double fresh = 0;
  double packed = 0;
  double kept = 0;
  double returned = 0;
  // Whether the kept migration left every point on some rank.
  bool arrived = false;
};

// Times the migration of pts, with a payload, to the ranks of their parts
// (partOf) each way, side by side in each of runs.
PayloadTimes timePayloadMigration(const Points& pts, const std::size_t m,
                                  const std::vector<std::size_t>& partOf,
                                  const int runs) {
  const int p = bench::ranks();
  const std::size_t n = pts.count;
  std::vector<std::uint64_t> ids(n);
  std::vector<Payload> payload(n);
  for (std::size_t k = 0; k < n; ++k) {
    ids[k] = pts.first + k;
    for (std::size_t i = 0; i < 8; ++i) {
      payload[k].values[i] = static_cast<double>(ids[k] + i);
    }
  }
  // The record of the plain exchange: what migrateToOwners moves a point.
  constexpr std::size_t kRecord = kDim * sizeof(double) + sizeof(std::size_t) +
                                  sizeof(std::uint64_t) + sizeof(Payload);
  MPI_Datatype record = MPI_DATATYPE_NULL;
  MPI_Type_contiguous(static_cast<int>(kRecord), MPI_BYTE, &record);
  MPI_Type_commit(&record);
  std::vector<int> sendCounts(static_cast<std::size_t>(p));
  std::vector<int> recvCounts(static_cast<std::size_t>(p));
  std::vector<int> sendAt(static_cast<std::size_t>(p));
  std::vector<int> recvAt(static_cast<std::size_t>(p));
  std::vector<unsigned char> send(n * kRecord);
  const auto pack = [&]() {
    std::fill(sendCounts.begin(), sendCounts.end(), 0);
    for (const std::size_t part : partOf) {
      ++sendCounts[part * static_cast<std::size_t>(p) / m];
    }
    for (int r = 1; r < p; ++r) {
      sendAt[r] = sendAt[r - 1] + sendCounts[r - 1];
    }
    std::vector<std::size_t> next(sendAt.begin(), sendAt.end());
    for (std::size_t k = 0; k < n; ++k) {
      unsigned char* at =
          &send[next[partOf[k] * static_cast<std::size_t>(p) / m]++ * kRecord];
      for (std::size_t d = 0; d < kDim; ++d) {
        std::memcpy(at + d * sizeof(double), &pts.columns[d * n + k],
                    sizeof(double));
      }
      at += kDim * sizeof(double);
      std::memcpy(at, &partOf[k], sizeof(std::size_t));
      std::memcpy(at + sizeof(std::size_t), &ids[k], sizeof(std::uint64_t));
      std::memcpy(at + sizeof(std::size_t) + sizeof(std::uint64_t),
                  &payload[k], sizeof(Payload));
    }
  };
  const auto exchange = [&](std::vector<unsigned char>& receive) {
    MPI_Alltoall(sendCounts.data(), 1, MPI_INT, recvCounts.data(), 1, MPI_INT,
                 MPI_COMM_WORLD);
    for (int r = 1; r < p; ++r) {
      recvAt[r] = recvAt[r - 1] + recvCounts[r - 1];
    }
    const std::size_t total =
        static_cast<std::size_t>(recvAt[p - 1] + recvCounts[p - 1]);
    receive.resize(total * kRecord);
    MPI_Alltoallv(send.data(), sendCounts.data(), sendAt.data(), record,
                  receive.data(), recvCounts.data(), recvAt.data(), record,
                  MPI_COMM_WORLD);
  };
  // Sized and touched before any clock starts.
  pack();
  std::vector<unsigned char> receive;
  exchange(receive);
  KDTreeSpace::Migrated<std::uint64_t, Payload> kept;
  const auto migrateInto = [&](KDTreeSpace::Migrated<std::uint64_t, Payload>&
                                   into) {
    KDTreeSpace::migrateToOwners(MPI_COMM_WORLD, kDim, pts.columns.data(), n,
                                 nullptr, ids.data(), partOf.data(), m, {},
                                 payload.data(), into);
  };
  migrateInto(kept);
  std::vector<double> alltoallv, fresh, packed, keptTimes, returned;
  for (int r = 0; r < runs; ++r) {
    alltoallv.push_back(slowest([&]() { exchange(receive); }));
    fresh.push_back(slowest([&]() {
      std::vector<unsigned char> into;
      exchange(into);
    }));
    packed.push_back(slowest([&]() {
      pack();
      exchange(receive);
    }));
    keptTimes.push_back(slowest([&]() { migrateInto(kept); }));
    returned.push_back(slowest([&]() {
      const auto fresh = KDTreeSpace::migrateToOwners(
          MPI_COMM_WORLD, kDim, pts.columns.data(), n, nullptr, ids.data(),
          partOf.data(), m, {}, payload.data());
    }));
  }
  MPI_Type_free(&record);
  std::uint64_t arrived = kept.count;
  MPI_Allreduce(MPI_IN_PLACE, &arrived, 1, MPI_UINT64_T, MPI_SUM,
                MPI_COMM_WORLD);
  std::uint64_t total = n;
  MPI_Allreduce(MPI_IN_PLACE, &total, 1, MPI_UINT64_T, MPI_SUM,
                MPI_COMM_WORLD);
  return {bench::median(alltoallv), bench::median(fresh),     bench::median(packed),
          bench::median(keptTimes), bench::median(returned), arrived == total};
}

const char* setName(const bool clustered) {
  return clustered ? "clustered" : "uniform";
}

// The kept step's medians beside the hand-written locate and reduction,
// and the heap of one kept step.
struct KeptTimes {
  double kept = 0;
  double locate = 0;
  bool keptAll = true;  // every step kept the regions, same owners
  bench::HeapCount heap;
  bench::Traffic traffic;
};

// Times steps kept steps of ours (regions as previous, tolerance 0.05) and,
// beside each, locatePoints into regions with a sum of the loads (null: 1)
// by part and one MPI_Allreduce of them.
KeptTimes timeKeptStep(const Points& pts, const std::size_t m,
                       const std::vector<double>& regions,
                       const double* loads, const int steps) {
  constexpr double kTolerance = 0.05;
  const std::size_t n = pts.count;
  const std::vector<double> weights(m, 1.0);
  std::vector<double> out(regions.size());
  std::vector<std::size_t> owners(n);
  std::vector<std::size_t> located(n);
  std::vector<double> partLoads(m);
  KDTreeSpace::DistributedBalanceOptions options;
  options.balance.threads = 1;
  options.balance.previous = regions.data();
  options.balance.tolerance = kTolerance;
  KDTreeSpace::BalanceReport report;
  KeptTimes t;
  const auto keep = [&]() {
    KDTreeSpace::balanceLoadDistributed(
        MPI_COMM_WORLD, m, kBounds, kDim, weights.data(), pts.columns.data(),
        n, loads, out.data(), owners.data(), options, &report);
  };
  bool kept = true;
  const auto locate = [&]() {
    std::fill(partLoads.begin(), partLoads.end(), 0.0);
    KDTreeSpace::locatePoints(
        KDTreeSpace::RegionArray<double>(regions.data(), m, kDim),
        pts.columns.data(), n, KDTreeSpace::Parallel{1, nullptr, nullptr},
        [&](const std::size_t p, const std::size_t owner) {
          located[p] = owner;
          if (owner != KDTreeSpace::noRegion) {
            partLoads[owner] += loads != nullptr ? loads[p] : 1.0;
          }
        });
    MPI_Allreduce(MPI_IN_PLACE, partLoads.data(), static_cast<int>(m),
                  MPI_DOUBLE, MPI_SUM, MPI_COMM_WORLD);
    const double total =
        std::accumulate(partLoads.begin(), partLoads.end(), 0.0);
    const double most = *std::max_element(partLoads.begin(), partLoads.end());
    kept = most * static_cast<double>(m) / total - 1 <= kTolerance;
  };
  // The first of each warms the caches and MPI's connections.
  keep();
  locate();
  t.heap = bench::heapCountOf([&]() { t.traffic = bench::trafficOf(keep); });
  std::vector<double> keptTimes, locateTimes;
  for (int s = 0; s < steps; ++s) {
    keptTimes.push_back(slowest(keep));
    t.keptAll = t.keptAll && !report.rebalanced;
    locateTimes.push_back(slowest(locate));
    t.keptAll = t.keptAll && kept && owners == located;
  }
  t.kept = bench::median(keptTimes);
  t.locate = bench::median(locateTimes);
  int all = t.keptAll ? 1 : 0;
  MPI_Allreduce(MPI_IN_PLACE, &all, 1, MPI_INT, MPI_MIN, MPI_COMM_WORLD);
  t.keptAll = all != 0;
  return t;
}

// Prints the kept step beside the locate and the reduction, with unit
// loads and with loads in [0.5, 1.5); true when it takes at most 1.5 times
// as long and keeps the regions.
bool keptBesideLocate(const Points& pts, const std::size_t total,
                      const std::size_t m, const bool clustered) {
  std::vector<double> regions;
  std::vector<std::size_t> partOf;
  balanceOurs(MPI_COMM_WORLD, pts, m, partOf, &regions);
  std::vector<double> loads(pts.count);
  for (std::size_t k = 0; k < pts.count; ++k) {
    loads[k] = 0.5 + uniform(pts.first + k, 10);
  }
  bool met = true;
  for (const bool withLoads : {false, true}) {
    const KeptTimes t = timeKeptStep(pts, m, regions,
                                     withLoads ? loads.data() : nullptr, 10);
    const bool ok = t.kept <= 1.5 * t.locate && t.keptAll;
    met = met && ok;
    if (bench::rank() == 0) {
      std::printf(
          "ranks %d  N %.0e  m %zu  %-9s | kept step, %s: %.4f s, locate + "
          "Allreduce %.4f s (%.2fx) | a kept step: %lld collectives, "
          "%.1f KB, heap %.1f KB in %zu requests | target <= 1.5x: %s%s\n",
          bench::ranks(), static_cast<double>(total), m,
          setName(clustered), withLoads ? "loads" : "unit loads", t.kept,
          t.locate, t.kept / t.locate,
          static_cast<long long>(t.traffic.calls),
          static_cast<double>(t.traffic.bytes) / 1e3,
          static_cast<double>(t.heap.bytes) / 1e3, t.heap.calls,
          ok ? "met" : "NOT met", t.keptAll ? "" : " (NOT kept alike)");
    }
  }
  return met;
}

// Ours and Zoltan's on N points into m parts, both sets; true when the
// targets are met.
bool besideZoltan(const std::size_t total, const std::size_t m,
                  const int runs) {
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
      std::printf(
          "ranks %d  N %.0e  m %zu  %-9s | Zoltan %.3f s  ours %.3f s "
          "(%.2fx) | imbalance Zoltan %.2e  ours %.2e | "
          "migrateToOwners %.3f s | target <= 0.5x: %s\n",
          bench::ranks(), static_cast<double>(total), m, setName(clustered),
          zoltanTime, ourTime, ourTime / zoltanTime, zoltanImbalance,
          ourImbalance, bench::median(tm), ok ? "met" : "NOT met");
      std::printf(
          "  collectives of a call, a rank: Zoltan %lld, %.1f KB, "
          "%.3f s in them; ours %lld, %.1f KB, %.3f s in them\n",
          static_cast<long long>(g_zoltanTraffic.calls),
          static_cast<double>(g_zoltanTraffic.bytes) / 1e3,
          g_zoltanTraffic.seconds, static_cast<long long>(g_ourTraffic.calls),
          static_cast<double>(g_ourTraffic.bytes) / 1e3, g_ourTraffic.seconds);
    }
    met = keptBesideLocate(pts, total, m, clustered) && met;
  }
  return met;
}

// Ours on n points a rank beside ours on rank 0 alone with its n, both
// sets; true when the targets are met.
bool weakScaling(const std::size_t perRank, const std::size_t m,
                 const int runs) {
  bool met = true;
  const std::size_t total = perRank * static_cast<std::size_t>(bench::ranks());
  for (const bool clustered : {false, true}) {
    const Points pts = makePoints(total, clustered);
    std::vector<double> all, alone;
    std::vector<std::size_t> partOf;
    for (int r = 0; r < runs; ++r) {
      all.push_back(runOurs(pts, m, partOf));
      // Rank 0's share is the first n points; the other ranks wait.
      double s = 0;
      MPI_Barrier(MPI_COMM_WORLD);
      if (bench::rank() == 0) {
        s = bench::secondsOf(
            [&]() { balanceOurs(MPI_COMM_SELF, pts, m, partOf); });
      }
      MPI_Bcast(&s, 1, MPI_DOUBLE, 0, MPI_COMM_WORLD);
      alone.push_back(s);
    }
    const double ratio = bench::median(all) / bench::median(alone);
    const bool ok = ratio <= 1.5;
    met = met && ok;
    if (bench::rank() == 0) {
      std::printf(
          "weak scaling  %.3g points a rank  m %zu  %-9s | 1 rank "
          "%.3f s  %d ranks %.3f s (%.2fx) | target <= 1.5x: %s\n",
          static_cast<double>(perRank), m, setName(clustered),
          bench::median(alone), bench::ranks(), bench::median(all), ratio,
          ok ? "met" : "NOT met");
    }
  }
  return met;
}

// Parts from an argument: a count, or a count a rank ("64P").
std::size_t partsOf(const char* text) {
  const auto parts = static_cast<std::size_t>(std::atol(text));
  const bool perRank = text[0] != '\0' && text[std::strlen(text) - 1] == 'P';
  return perRank ? parts * static_cast<std::size_t>(bench::ranks()) : parts;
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
  const bool weak = argc > 1 && std::strcmp(argv[1], "weak") == 0;
  const int first = weak ? 2 : 1;
  const std::size_t count =
      argc > first ? static_cast<std::size_t>(std::atof(argv[first]))
                   : (weak ? 12500000 : 10000000);
  const std::size_t m = argc > first + 1 ? partsOf(argv[first + 1]) : 1000;
  const int runs =
      argc > first + 2 ? std::max(1, std::atoi(argv[first + 2])) : 3;
  if (argc > first + 3) {
    g_binBudget = static_cast<std::size_t>(std::atof(argv[first + 3]));
  }
  bool met =
      weak ? weakScaling(count, m, runs) : besideZoltan(count, m, runs);
  // Peak resident memory: the largest rank's and all ranks' together.
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::int64_t kib[2] = {usage.ru_maxrss, usage.ru_maxrss};
  MPI_Allreduce(MPI_IN_PLACE, &kib[0], 1, MPI_INT64_T, MPI_MAX, MPI_COMM_WORLD);
  MPI_Allreduce(MPI_IN_PLACE, &kib[1], 1, MPI_INT64_T, MPI_SUM, MPI_COMM_WORLD);
  if (bench::rank() == 0) {
    std::printf(
        "Zoltan %.2f; peak resident memory %.2f GB a rank at most, "
        "%.2f GB in all\n",
        static_cast<double>(version), kib[0] / 1e6, kib[1] / 1e6);
  }
  for (const bool clustered : {false, true}) {
    if (weak || count > 10000000) {
      break;
    }
    const Points pts = makePoints(count, clustered);
    std::vector<std::size_t> ourParts;
    runOurs(pts, m, ourParts);
    const PayloadTimes t = timePayloadMigration(pts, m, ourParts, runs);
    met = met && t.arrived;
    if (bench::rank() == 0) {
      std::printf("ranks %d  N %.0e  m %zu  %-9s | 64-byte payload: "
                  "Alltoallv %.3f s (into a fresh buffer %.3f s), pack + "
                  "Alltoallv %.3f s | migrateToOwners kept %.3f s (%.2fx "
                  "Alltoallv, %.2fx pack + Alltoallv), returned %.3f s "
                  "(%.2fx Alltoallv into a fresh buffer)%s\n",
                  bench::ranks(), static_cast<double>(count), m,
                  setName(clustered), t.alltoallv, t.fresh,
                  t.packed, t.kept, t.kept / t.alltoallv, t.kept / t.packed,
                  t.returned, t.returned / t.fresh,
                  t.arrived ? "" : " | NOT every point arrived");
    }
  }
  MPI_Finalize();
  return met ? 0 : 1;
}
