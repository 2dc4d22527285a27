// SPDX-License-Identifier: BSD-3-Clause
//
// Rebalancing in a time-stepping simulation: 10^6 particles in the unit
// cube, 80 % in Gaussian blobs (or the same blobs mirrored in x = 0.5, so
// that many cells have sides equal to the last bit), m = 1000 and 64 parts,
// ten steps of Gaussian moves of standard deviation 1e-7 and 1e-5, one
// balance a step, after a step in which nothing moves. Three ways of
// keeping the partition:
//   fresh      a new balance every step;
//   previous   balanceLoad with the previous step's regions;
//   tolerance  the same with tolerance 0.05.
// For each it prints, over the ten steps, the particles that changed owner
// per step (mean and most), those that crossed a boundary of the previous
// step's regions (for the rebalancing ones), the largest imbalance, and the
// median time of a step. Targets (issue 19): with previous, at most 2x the
// crossings plus 10 change owner a step, the imbalance at most 2x the fresh
// balance's of the same step, none moves on the still step, and a step
// costs at most a fresh balance; with tolerance, no particle is moved by a
// step whose previous regions stay within 0.05, and the imbalance stays
// within the larger of 0.05 and 2x the fresh one.
//
// Usage: balance_stepping [runs of the timing] ; exits 1 when a target is
// missed.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "parcelon/balance/balance.h"
#include "support/timing.h"

namespace {

constexpr std::size_t kDim = 3;
constexpr std::size_t kCount = 1000000;
constexpr double kTolerance = 0.05;

// count x 3, column-major; blobs of standard deviation 0.03 around four
// centres; mirrored, each point with its seven images in the planes
// x = 0.5, y = 0.5 and z = 0.5, so that the balance's first cuts fall on
// 0.5 exactly and many cells have equal sides.
std::vector<double> makePoints(const bool mirrored, std::mt19937_64& rng) {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::normal_distribution<double> blob(0.0, 0.03);
  const double centres[4][kDim] = {
      {0.2, 0.3, 0.4}, {0.35, 0.7, 0.6}, {0.15, 0.55, 0.2}, {0.4, 0.2, 0.75}};
  std::vector<double> x(kCount * kDim);
  for (std::size_t j = 0; j < kCount; ++j) {
    const bool inBlob = unit(rng) < 0.8;
    const std::size_t c = static_cast<std::size_t>(unit(rng) * 4) % 4;
    for (std::size_t d = 0; d < kDim; ++d) {
      double v = unit(rng);
      if (inBlob) {
        do {
          v = centres[c][d] + blob(rng);
        } while (v < 0.0 || v > 1.0);
      }
      x[d * kCount + j] = v;
    }
    if (mirrored && j % 8 != 0) {  // an image of the point at j - j % 8
      const std::size_t image = j % 8;
      for (std::size_t d = 0; d < kDim; ++d) {
        const double v = x[d * kCount + j - image];
        x[d * kCount + j] = (image >> d) % 2 == 1 ? 1.0 - v : v;
      }
    }
  }
  return x;
}

void move(std::vector<double>& x, const double sigma, std::mt19937_64& rng) {
  std::normal_distribution<double> step(0.0, sigma);
  for (double& v : x) {
    v = std::min(1.0, std::max(0.0, v + step(rng)));
  }
}

struct Step {
  std::vector<double> regions;
  std::vector<std::size_t> owners;
  KDTreeSpace::BalanceReport report;
  double seconds = 0;
};

Step balance(const std::vector<double>& x, const std::size_t m,
             const std::vector<double>* previous,
             const std::optional<double> tolerance, const bool report = true) {
  static const double bounds[2 * kDim] = {0, 0, 0, 1, 1, 1};
  const std::vector<double> weights(m, 1.0);
  Step s;
  s.regions.resize(2 * m * kDim);
  s.owners.resize(kCount);
  KDTreeSpace::BalanceOptions options;
  options.previous = previous != nullptr ? previous->data() : nullptr;
  options.tolerance = tolerance;
  s.seconds = bench::secondsOf([&]() {
    KDTreeSpace::balanceLoad(m, bounds, kDim, weights.data(), x.data(), kCount,
                             nullptr, s.regions.data(), s.owners.data(),
                             options, report ? &s.report : nullptr);
  });
  return s;
}

std::size_t changed(const std::vector<std::size_t>& a,
                    const std::vector<std::size_t>& b) {
  std::size_t n = 0;
  for (std::size_t j = 0; j < a.size(); ++j) {
    n += a[j] != b[j] ? 1 : 0;
  }
  return n;
}

// The particles whose owner under the previous regions, at their new
// places, is not the one they had.
std::size_t crossed(const std::vector<double>& regions, const std::size_t m,
                    const std::vector<double>& x,
                    const std::vector<std::size_t>& owners) {
  const KDTreeSpace::PreviousPartition<double> tree(regions.data(), m, kDim);
  std::size_t n = 0;
  for (std::size_t j = 0; j < kCount; ++j) {
    n += tree.locate(KDTreeSpace::ColumnPoint<double>{x.data(), kCount, j}) !=
                 owners[j]
             ? 1
             : 0;
  }
  return n;
}

struct Way {
  std::vector<double> changes;
  std::vector<double> crossings;
  std::vector<double> seconds;
  std::vector<double> reportSeconds;  // with the report
  double worst = 0;    // imbalance
  std::size_t kept = 0;  // steps that kept the previous regions
};

}  // namespace

int main() {
  bool met = true;
  std::printf("Each row: ten steps. changed: particles whose owner changed, a "
              "step (mean, most); crossed: those that crossed a boundary of the "
              "previous step's regions (mean); worst: most changed / (2 crossed "
              "+ 10) over the steps; imb: the largest imbalance; s: median time "
              "of a step without info, and with it for previous (info counts the "
              "particles moved).\n\n");
  std::printf("%-8s %-4s %-5s | %-27s | %-50s | %-35s | %s\n", "points", "m",
              "sigma", "fresh: changed, imb, s",
              "previous: changed, crossed, worst, imb, s (with info)",
              "tolerance 0.05: changed, kept, imb, s", "targets");
  for (const bool mirrored : {false, true}) {
    for (const std::size_t m : {std::size_t{1000}, std::size_t{64}}) {
      for (const double sigma : {1e-7, 1e-5}) {
        std::mt19937_64 rng(20261221u);
        std::vector<double> x = makePoints(mirrored, rng);
        Step fresh = balance(x, m, nullptr, {});
        Step previous = fresh;
        Step tolerant = fresh;
        // The still step: nothing moved, nothing may move.
        const Step still = balance(x, m, &previous.regions, {});
        bool stillKept = changed(still.owners, previous.owners) == 0 &&
                         still.regions == previous.regions;
        Way f;
        Way p;
        Way t;
        double worst = 0;        // changed / (2 crossed + 10)
        bool balanced = true;    // previous's imbalance <= 2x fresh's
        bool tolerated = true;   // the tolerance's promises
        for (int step = 1; step <= 10; ++step) {
          move(x, sigma, rng);
          // Timed without the report, as a caller who wants the regions
          // and owners only calls them; the report's time is apart.
          const Step nf = balance(x, m, nullptr, {});
          const double freshSeconds = balance(x, m, nullptr, {}, false).seconds;
          const double rebalanceSeconds =
              balance(x, m, &previous.regions, {}, false).seconds;
          const Step np = balance(x, m, &previous.regions, {});
          const Step nt = balance(x, m, &tolerant.regions, kTolerance);
          f.changes.push_back(static_cast<double>(changed(nf.owners, fresh.owners)));
          f.seconds.push_back(freshSeconds);
          f.worst = std::max(f.worst, nf.report.imbalance);
          const std::size_t pc = changed(np.owners, previous.owners);
          const std::size_t px = crossed(previous.regions, m, x, previous.owners);
          p.changes.push_back(static_cast<double>(pc));
          p.crossings.push_back(static_cast<double>(px));
          p.seconds.push_back(rebalanceSeconds);
          p.reportSeconds.push_back(np.seconds);
          p.worst = std::max(p.worst, np.report.imbalance);
          worst = std::max(worst, static_cast<double>(pc) /
                                      static_cast<double>(2 * px + 10));
          balanced = balanced && np.report.imbalance <= 2 * nf.report.imbalance;
          t.changes.push_back(static_cast<double>(changed(nt.owners, tolerant.owners)));
          t.seconds.push_back(nt.seconds);
          t.worst = std::max(t.worst, nt.report.imbalance);
          t.kept += nt.report.rebalanced ? 0 : 1;
          tolerated = tolerated && (nt.report.rebalanced || nt.report.moved == 0) &&
                      nt.report.imbalance <=
                          std::max(kTolerance, 2 * nf.report.imbalance);
          fresh = nf;
          previous = np;
          tolerant = nt;
        }
        const auto mean = [](const std::vector<double>& v) {
          double s = 0;
          for (const double e : v) {
            s += e;
          }
          return s / static_cast<double>(v.size());
        };
        const auto most = [](const std::vector<double>& v) {
          return *std::max_element(v.begin(), v.end());
        };
        // The same work as a fresh balance: 10 % for the noise of a shared
        // machine.
        const bool cheap = bench::median(p.seconds) <= 1.1 * bench::median(f.seconds);
        std::string missed;
        missed += worst <= 1 ? "" : " moves";
        missed += balanced ? "" : " imbalance";
        missed += stillKept ? "" : " still-step";
        missed += cheap ? "" : " time";
        missed += tolerated ? "" : " tolerance";
        met = met && missed.empty();
        std::printf("%-8s %-4zu %-5.0e | %7.1f %6.0f %7.1e %5.3f | %7.1f %5.0f %7.1f "
                    "%5.2f %7.1e %5.3f (%5.3f) | %7.1f %2zu/10 %7.1e %5.3f | %s\n",
                    mirrored ? "mirrored" : "blobs", m, sigma, mean(f.changes),
                    most(f.changes), f.worst, bench::median(f.seconds), mean(p.changes),
                    most(p.changes), mean(p.crossings), worst, p.worst,
                    bench::median(p.seconds), bench::median(p.reportSeconds), mean(t.changes),
                    t.kept, t.worst, bench::median(t.seconds),
                    missed.empty() ? "met" : ("NOT met:" + missed).c_str());
      }
    }
  }
  std::printf("\nTargets: previous: changed <= 2 crossed + 10 every step (worst <= 1), "
              "imbalance <= 2x fresh, nothing moved by the still step, time <= "
              "fresh; tolerance: nothing moved while kept, imbalance <= max(0.05, "
              "2x fresh): %s\n",
              met ? "all met" : "NOT all met");
  return met ? 0 : 1;
}
