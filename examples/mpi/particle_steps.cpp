// SPDX-License-Identifier: BSD-3-Clause
//
// Particles that drift through the unit square, held by the ranks of MPI:
// every step balances them over 4 parts a rank (from the second step on,
// rebalancing the previous step's regions, which it keeps while their
// imbalance stays within 5 %), moves each particle with its velocity to the
// rank of its part, checks that every particle arrived exactly once, and
// moves them on. Each rank starts with a block of particle numbers, not of
// space; after the first step a rank holds the particles of its parts. The
// migration fills a Migrated kept from step to step, whose arrays the
// particles' swap places with: once the counts settle, a step allocates
// nothing for it.
//
//   mpiexec -n 4 particle_steps [particles] [steps]
#include <mpi.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "parcelon/balance/distributed.h"

namespace {

constexpr std::size_t kDim = 2;

// What travels with each particle besides its position and number.
struct Velocity {
  double x;
  double y;
};

// The swirl about the square's centre at (x, y).
Velocity swirl(const double x, const double y) {
  return {-0.08 * (y - 0.5), 0.08 * (x - 0.5)};
}

double hashUnit(const std::uint64_t id, const std::uint64_t salt) {
  std::uint64_t z = id * 0x9e3779b97f4a7c15ULL + salt;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return static_cast<double>((z ^ (z >> 31)) >> 11) * 0x1.0p-53;
}

// Tells, on every rank, whether the particles 0 .. total - 1 are each held
// by exactly one rank.
bool eachArrivedOnce(const std::vector<std::uint64_t>& ids,
                     const std::uint64_t total) {
  std::vector<std::int64_t> seen(total, 0);
  bool inRange = true;
  for (const std::uint64_t id : ids) {
    inRange = inRange && id < total;
    if (id < total) {
      ++seen[id];
    }
  }
  MPI_Allreduce(MPI_IN_PLACE, seen.data(), static_cast<int>(total),
                MPI_INT64_T, MPI_SUM, MPI_COMM_WORLD);
  int ok = inRange && std::all_of(seen.begin(), seen.end(),
                                  [](const std::int64_t n) { return n == 1; });
  MPI_Allreduce(MPI_IN_PLACE, &ok, 1, MPI_INT, MPI_MIN, MPI_COMM_WORLD);
  return ok != 0;
}

}  // namespace

int main(int argc, char** argv) {
  int provided = 0;
  MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &provided);
  int rank = 0;
  int ranks = 1;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  MPI_Comm_size(MPI_COMM_WORLD, &ranks);
  const std::uint64_t total = argc > 1 ? std::strtoull(argv[1], nullptr, 10)
                                       : 20000;
  const int steps = argc > 2 ? std::atoi(argv[2]) : 6;

  // This rank's particles: a block of numbers, in a cluster that drifts.
  const std::uint64_t first = total * static_cast<unsigned>(rank) /
                              static_cast<unsigned>(ranks);
  const std::uint64_t last = total * (static_cast<unsigned>(rank) + 1) /
                             static_cast<unsigned>(ranks);
  std::size_t count = last - first;
  std::vector<std::uint64_t> ids(count);
  std::vector<double> points(count * kDim);  // column-major: x, then y
  std::vector<Velocity> velocities(count);
  for (std::size_t k = 0; k < count; ++k) {
    ids[k] = first + k;
    const double r = 0.25 * std::sqrt(hashUnit(ids[k], 1));
    const double a = 6.283185307179586 * hashUnit(ids[k], 2);
    points[k] = 0.3 + r * std::cos(a);
    points[count + k] = 0.5 + r * std::sin(a);
    velocities[k] = swirl(points[k], points[count + k]);
  }

  const std::size_t parts = 4 * static_cast<std::size_t>(ranks);
  const std::vector<double> bounds{0, 0, 1, 1};  // the lows, then the highs
  const std::vector<double> speeds(parts, 1.0);
  std::vector<double> regions(2 * parts * kDim);
  KDTreeSpace::DistributedBalanceOptions options;
  KDTreeSpace::Migrated<std::uint64_t, Velocity> moved;
  bool ok = true;
  for (int step = 0; step < steps; ++step) {
    // Collective: every rank gets the same regions and report.
    std::vector<std::size_t> owners(count);
    KDTreeSpace::BalanceReport report;
    KDTreeSpace::balanceLoadDistributed(
        MPI_COMM_WORLD, parts, bounds.data(), kDim, speeds.data(),
        points.data(), count, nullptr, regions.data(), owners.data(), options,
        &report);
    // From now on, rebalance these regions: only their cuts move.
    options.balance.previous = regions.data();
    options.balance.tolerance = 0.05;
    std::uint64_t leaving = 0;
    for (const std::size_t owner : owners) {
      leaving += owner * static_cast<std::size_t>(ranks) / parts !=
                 static_cast<std::size_t>(rank);
    }
    MPI_Allreduce(MPI_IN_PLACE, &leaving, 1, MPI_UINT64_T, MPI_SUM,
                  MPI_COMM_WORLD);
    // Part i to rank floor(i * ranks / parts): four parts a rank. The
    // particles take moved's arrays, and moved theirs for the next step.
    KDTreeSpace::migrateToOwners(MPI_COMM_WORLD, kDim, points.data(), count,
                                 nullptr, ids.data(), owners.data(), parts, {},
                                 velocities.data(), moved);
    for (std::size_t k = 0; k < moved.count; ++k) {
      ok = ok && moved.owners[k] * static_cast<std::size_t>(ranks) / parts ==
                     static_cast<std::size_t>(rank);
    }
    count = moved.count;
    points.swap(moved.points);
    ids.swap(moved.ids);
    velocities.swap(moved.records);
    // Each velocity came with its particle: the swirl where it stands.
    for (std::size_t k = 0; k < count; ++k) {
      const Velocity v = swirl(points[k], points[count + k]);
      ok = ok && v.x == velocities[k].x && v.y == velocities[k].y;
    }
    const bool once = eachArrivedOnce(ids, total);
    ok = ok && once;
    std::uint64_t most = count;
    std::uint64_t fewest = count;
    MPI_Allreduce(MPI_IN_PLACE, &most, 1, MPI_UINT64_T, MPI_MAX,
                  MPI_COMM_WORLD);
    MPI_Allreduce(MPI_IN_PLACE, &fewest, 1, MPI_UINT64_T, MPI_MIN,
                  MPI_COMM_WORLD);
    if (rank == 0) {
      std::printf("step %d: %s, imbalance %.3f; %llu changed rank; particles "
                  "a rank %llu to %llu, each arrived once: %s\n",
                  step, report.rebalanced ? "rebalanced" : "regions kept",
                  report.imbalance, static_cast<unsigned long long>(leaving),
                  static_cast<unsigned long long>(fewest),
                  static_cast<unsigned long long>(most), once ? "yes" : "NO");
    }
    // The drift: each particle by its velocity, kept inside, then the
    // swirl where it lands.
    for (std::size_t k = 0; k < count; ++k) {
      double& x = points[k];
      double& y = points[count + k];
      x = std::clamp(x + velocities[k].x, 0.0, 1.0);
      y = std::clamp(y + velocities[k].y, 0.0, 1.0);
      velocities[k] = swirl(x, y);
    }
  }
  if (rank == 0) {
    std::printf("%s\n", ok ? "every step: each particle on its part's rank "
                             "with its velocity, each arrived once"
                           : "FAILED");
  }
  MPI_Finalize();
  return ok ? 0 : 1;
}
