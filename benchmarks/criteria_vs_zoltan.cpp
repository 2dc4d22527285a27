// SPDX-License-Identifier: BSD-3-Clause
//
// The balance of two loads a point beside Zoltan's recursive coordinate
// bisection with two object weights (serial, one process, LB_METHOD=RCB,
// RCB_MULTICRITERIA_NORM 1, 2 and 3), on the set of a particle-in-cell
// code: N points uniform in the unit cube, each a cell of load 1 with
// 1 + floor(20 exp(-|x - c|^2 / 0.02)) particles for each of two centres
// c. For m parts of equal size it prints each criterion's imbalance (the
// largest load / target - 1 over the parts) and the median time of a few
// runs, ours with the default threads and one thread; each criterion
// balanced alone, and what that leaves the other (the price of the
// second); and the targets, at m = 1000: every criterion no worse than
// under Zoltan's best norm (the one whose worse criterion is smallest),
// the worse of ours at most 0.75 times its worse, in at most half its
// time. Exits non-zero when one is missed.
//
// Usage: criteria_vs_zoltan [points] [runs]
#include <mpi.h>
#include <zoltan.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "parcelon/balance/balance.h"
#include "support/timing.h"
#include "support/zoltan_rcb.h"

namespace {

constexpr std::size_t kDim = 3;
constexpr std::size_t kCriteria = 2;

struct CellSet {
  std::size_t count = 0;
  std::vector<double> columns;  // count x 3, for balanceLoad
  std::vector<double> rows;     // 3 a point, for Zoltan
  std::vector<double> loads;    // count x 2: cells, then particles
  std::vector<float> weights;   // 2 a point, for Zoltan
};

CellSet makeCells(const std::size_t count) {
  std::mt19937_64 rng(1);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const double centres[2][kDim] = {{0.3, 0.3, 0.3}, {0.7, 0.6, 0.55}};
  CellSet set;
  set.count = count;
  set.columns.resize(kDim * count);
  set.rows.resize(kDim * count);
  set.loads.resize(kCriteria * count);
  set.weights.resize(kCriteria * count);
  for (std::size_t j = 0; j < count; ++j) {
    double particles = 1;
    std::array<double, kDim> x{};
    for (std::size_t d = 0; d < kDim; ++d) {
      x[d] = unit(rng);
      set.columns[d * count + j] = x[d];
      set.rows[j * kDim + d] = x[d];
    }
    for (const auto& c : centres) {
      double r2 = 0;
      for (std::size_t d = 0; d < kDim; ++d) {
        r2 += (x[d] - c[d]) * (x[d] - c[d]);
      }
      particles += std::floor(20 * std::exp(-r2 / 0.02));
    }
    set.loads[j] = 1;
    set.loads[count + j] = particles;
    set.weights[2 * j] = 1.0F;
    set.weights[2 * j + 1] = static_cast<float>(particles);
  }
  return set;
}

// Each criterion's imbalance of the parts that owners give the points.
std::array<double, kCriteria> imbalances(const CellSet& set,
                                         const std::vector<std::size_t>& owners,
                                         const std::size_t parts) {
  std::array<double, kCriteria> worst{};
  for (std::size_t c = 0; c < kCriteria; ++c) {
    std::vector<double> load(parts, 0.0);
    double total = 0;
    for (std::size_t j = 0; j < set.count; ++j) {
      load[owners[j]] += set.loads[c * set.count + j];
      total += set.loads[c * set.count + j];
    }
    worst[c] = *std::max_element(load.begin(), load.end()) /
                   (total / static_cast<double>(parts)) -
               1;
  }
  return worst;
}

struct Run {
  std::array<double, kCriteria> imbalance{};
  double seconds = 0;
};

Run runOurs(const CellSet& set, const std::size_t parts, const unsigned threads,
            const int runs, const std::size_t criteria,
            const std::size_t first) {
  const std::vector<double> bounds{0, 0, 0, 1, 1, 1};
  const std::vector<double> weights(parts, 1.0);
  std::vector<double> regions(2 * parts * kDim);
  std::vector<std::size_t> owners(set.count);
  KDTreeSpace::BalanceOptions options;
  options.threads = threads;
  options.criteria = criteria;
  std::vector<double> times;
  for (int r = 0; r < runs; ++r) {
    times.push_back(bench::secondsOf([&]() {
      KDTreeSpace::balanceLoad(parts, bounds.data(), kDim, weights.data(),
                               set.columns.data(), set.count,
                               set.loads.data() + first * set.count,
                               regions.data(), owners.data(), options);
    }));
  }
  return {imbalances(set, owners, parts), bench::median(times)};
}

Run runZoltan(const CellSet& set, const std::size_t parts, const int norm,
              const int runs) {
  zoltan_rcb::Points points;
  points.count = set.count;
  points.rows = set.rows.data();
  points.weights = set.weights.data();
  points.weightDim = kCriteria;
  std::vector<double> times;
  std::vector<std::size_t> owners;
  for (int r = 0; r < runs; ++r) {
    Zoltan_Struct* zz = zoltan_rcb::create(points, parts, false);
    Zoltan_Set_Param(zz, "RCB_MULTICRITERIA_NORM", std::to_string(norm).c_str());
    double seconds = 0;
    owners = zoltan_rcb::partition(
        zz, set.count,
        [](const auto& work) { return bench::secondsOf(work); }, seconds);
    times.push_back(seconds);
    Zoltan_Destroy(&zz);
  }
  return {imbalances(set, owners, parts), bench::median(times)};
}

void printRow(const char* name, const Run& run) {
  std::printf("%-34s %9.3f %10.3f %9.3f\n", name, run.imbalance[0],
              run.imbalance[1], run.seconds);
}

}  // namespace

int main(int argc, char** argv) {
  MPI_Init(&argc, &argv);
  float version = 0;
  Zoltan_Initialize(argc, argv, &version);
  const auto count = static_cast<std::size_t>(argc > 1 ? std::atof(argv[1]) : 1e6);
  const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
  const CellSet set = makeCells(count);
  bool met = true;
  for (const std::size_t parts : {std::size_t{64}, std::size_t{1000}}) {
    std::printf("\n%zu points, m = %zu          cells imbalance  particles   seconds\n",
                count, parts);
    const Run ours = runOurs(set, parts, 0, runs, kCriteria, 0);
    printRow("ours, both criteria", ours);
    printRow("ours, both criteria, 1 thread", runOurs(set, parts, 1, runs, kCriteria, 0));
    printRow("ours, cells alone", runOurs(set, parts, 0, runs, 1, 0));
    printRow("ours, particles alone", runOurs(set, parts, 0, runs, 1, 1));
    Run best;
    int bestNorm = 0;
    for (int norm = 1; norm <= 3; ++norm) {
      const Run z = runZoltan(set, parts, norm, runs);
      const std::string name = "Zoltan RCB, norm " + std::to_string(norm);
      printRow(name.c_str(), z);
      const double worse = std::max(z.imbalance[0], z.imbalance[1]);
      if (bestNorm == 0 || worse < std::max(best.imbalance[0], best.imbalance[1])) {
        best = z;
        bestNorm = norm;
      }
    }
    const double zoltanWorse = std::max(best.imbalance[0], best.imbalance[1]);
    const double oursWorse = std::max(ours.imbalance[0], ours.imbalance[1]);
    const bool each = ours.imbalance[0] <= best.imbalance[0] &&
                      ours.imbalance[1] <= best.imbalance[1];
    const bool worse = oursWorse <= 0.75 * zoltanWorse;
    const bool time = ours.seconds <= 0.5 * best.seconds;
    // The targets are set at m = 1000; at 64 the figures are reported.
    const bool judged = parts == 1000;
    const auto verdict = [judged](const bool ok) {
      return !judged ? "(reported)" : ok ? "met" : "NOT met";
    };
    std::printf("beside norm %d: each criterion no worse %s; worse %.3f / "
                "%.3f = %.2f <= 0.75 %s; time %.2f <= 0.5 %s\n",
                bestNorm, verdict(each), oursWorse, zoltanWorse,
                oursWorse / zoltanWorse, verdict(worse),
                ours.seconds / best.seconds, verdict(time));
    met = met && (!judged || (each && worse && time));
  }
  MPI_Finalize();
  return met ? 0 : 1;
}
