// SPDX-License-Identifier: BSD-3-Clause
//
// The load balance beside the recursive coordinate bisection of the Zoltan
// library (serial, one process, LB_METHOD=RCB, KEEP_CUTS=1), on the same
// points: N = 10^5 and 10^6 in the unit cube, uniform and clustered (80 % in
// a Gaussian blob of standard deviation 0.02), m = 64 and 1000 parts of equal
// size or of sizes proportional to 1 + (i mod 4). For each it prints the
// median time of a few runs of each (ours with the default thread count and
// with one thread, both cut rules), the load imbalance (max over parts of
// count / target - 1) beside the smallest that integer counts allow, and
// the parts' total surface area (Zoltan's part boxes clipped to the cube);
// and the time per point of assigning points to parts: ours by a descent of
// the cut tree that R holds, Zoltan's by Zoltan_LB_Point_PP_Assign.
//
// Usage: balance_vs_zoltan [runs] [imbalance tolerance for Zoltan]
// Points have unit load; Zoltan gets no object weights.
#include <mpi.h>
#include <zoltan.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <queue>
#include <random>
#include <string>
#include <vector>

#include "parcelon/balance/balance.h"
#include "support/timing.h"
#include "support/zoltan_rcb.h"

namespace {

// The timer that Zoltan's partition takes.
const auto kSecondsOf = [](const auto& work) { return bench::secondsOf(work); };

constexpr std::size_t kDim = 3;

// Both layouts hold the same values, so the two libraries partition identical points. With count =
// 100000, coordinate 1 of point 2 is columns[100002] and rows[7].
struct Points {
  std::size_t count;
  std::vector<double> columns;  // count x 3, column-major, for balanceLoad
  std::vector<double> rows;     // 3 per point, for Zoltan
};

// Fills columns first and derives rows from them. The same count, flag and seed give the same
// points again within one build, which main relies on for its last measurement.
Points makePoints(const std::size_t count, const bool clustered,
                  const unsigned seed) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  std::normal_distribution<double> blob(0.0, 0.02);
  const double centre[kDim] = {0.3, 0.6, 0.45};
  Points p{count, std::vector<double>(count * kDim), {}};
  for (std::size_t j = 0; j < count; ++j) {
    // The uniform set draws no random number for this choice, because the && stops at clustered.
    // The decision is per point, so all three coordinates come from the blob or none do.
    const bool inBlob = clustered && uniform(rng) < 0.8;
    for (std::size_t d = 0; d < kDim; ++d) {
      // Drawn for blob points too, where the loop below replaces it.
      double x = uniform(rng);
      if (inBlob) {
        // Redraws a coordinate until it lies in [0, 1]. Clamping instead would pile points up on
        // the faces of the cube.
        do {
          x = centre[d] + blob(rng);
        } while (x < 0.0 || x > 1.0);
      }
      p.columns[d * count + j] = x;
    }
  }
  // Transposes the finished columns rather than drawing again, which would give Zoltan different
  // points.
  p.rows.resize(count * kDim);
  for (std::size_t j = 0; j < count; ++j) {
    for (std::size_t d = 0; d < kDim; ++d) {
      p.rows[j * kDim + d] = p.columns[d * count + j];
    }
  }
  return p;
}

// max over parts of count / target - 1.
double imbalance(const std::vector<std::size_t>& counts,
                 const std::vector<double>& targets) {
  // An empty part gives exactly -1, the lowest value possible, so this start never hides a real
  // one. Targets must be positive.
  double worst = -1.0;
  for (std::size_t i = 0; i < counts.size(); ++i) {
    worst = std::max(worst, static_cast<double>(counts[i]) / targets[i] - 1.0);
  }
  return worst;
}

// The smallest imbalance that integer counts summing to total allow: from
// floor(target) each, the next point always to the part whose count + 1
// over its target is smallest.
double integerBound(const std::vector<double>& targets,
                    const std::size_t total) {
  std::vector<std::size_t> counts(targets.size());
  std::size_t given = 0;
  using Item = std::pair<double, std::size_t>;
  // std::greater turns the queue into a min-heap, so top() is the part that one more point would
  // overload least. Equal ratios go to the lower part number. Each part has exactly one entry at a
  // time.
  std::priority_queue<Item, std::vector<Item>, std::greater<Item>> next;
  for (std::size_t i = 0; i < targets.size(); ++i) {
    counts[i] = static_cast<std::size_t>(std::floor(targets[i]));
    given += counts[i];
    next.push({static_cast<double>(counts[i] + 1) / targets[i], i});
  }
  for (; given < total; ++given) {
    const std::size_t i = next.top().second;
    next.pop();
    ++counts[i];
    // The part goes back with the ratio for its next point; without this it could receive only one
    // of the left-over points.
    next.push({static_cast<double>(counts[i] + 1) / targets[i], i});
  }
  return imbalance(counts, targets);
}

// Surface of an axis-aligned box from its two corners; the whole unit cube gives 6. Summed over
// parts, each interior face counts once for the part on either side, so a smaller total means more
// compact parts.
double surface(const double* low, const double* high) {
  const double a = high[0] - low[0];
  const double b = high[1] - low[1];
  const double c = high[2] - low[2];
  return 2.0 * (a * b + b * c + c * a);
}

// The cut tree that a region array of nested cells holds: the node over
// parts [l, r) cuts, at the lower limit of its split region s, the first
// dimension in which regions s and l start apart (a cut at the cell's lower
// end, which starts none apart, sends every point up in any dimension).
struct CutTree {
  // Slot 0 is not used, as a split region always lies above the start of its node; m parts need m
  // - 1 cuts.
  std::vector<unsigned> dim;  // by split region s: node [l, r) has s unique
  std::vector<double> cut;

  // Reads only the first m * 3 values of R, the lower limits region by region; the upper limits
  // follow them.
  CutTree(const std::vector<double>& R, const std::size_t m) : dim(m), cut(m) {
    build(R, 0, m);
  }

  void build(const std::vector<double>& R, const std::size_t l,
             const std::size_t r) {
    if (r - l <= 1) {
      return;
    }
    // build and locate must get the same s for the same [l, r), since s is the only link from a
    // node to its cut. It must lie strictly between l and r, or the recursion would not end.
    const std::size_t s = KDTreeSpace::halvingSplit(l, r);
    unsigned d = 0;
    for (unsigned e = 0; e < kDim; ++e) {
      // Exact comparison is meant: limits that no cut separates have to be bit-equal here. Example
      // with two regions starting at (0, 0, 0) and (0, 0.5, 0): dimension 0 agrees, dimension 1
      // differs, so the node stores d = 1 and cut = 0.5.
      if (R[s * kDim + e] != R[l * kDim + e]) {
        d = e;
        break;
      }
    }
    dim[s] = d;
    cut[s] = R[s * kDim + d];
    build(R, l, s);
    build(R, s, r);
  }

  // Keeps the rule that the point's part lies in [l, r) and narrows the range to one part. m must
  // be the count the tree was built with, or the descent would look up slots of other nodes.
  std::size_t locate(const double* x, const std::size_t m) const {
    std::size_t l = 0;
    std::size_t r = m;
    while (r - l > 1) {
      const std::size_t s = KDTreeSpace::halvingSplit(l, r);
      // A point exactly on the cut goes to the upper side, so cells are closed below and open
      // above. With the cut at 0.5, a coordinate of 0.5 goes to part s or beyond.
      if (x[dim[s]] < cut[s]) {
        r = s;
      } else {
        l = s;
      }
    }
    return l;
  }
};

// Times cover the library call alone. assignNs stays 0 unless the assignment was measured.
struct ZoltanRun {
  double seconds;
  std::vector<std::size_t> counts;
  double area;
  double assignNs;  // per point
};

ZoltanRun runZoltan(const Points& p, const std::vector<double>& sizes,
                    const char* tolerance, const bool measureAssign) {
  zoltan_rcb::Points view;
  view.count = p.count;
  view.rows = p.rows.data();
  Zoltan_Struct* zz = zoltan_rcb::create(view, sizes.size(), true);
  if (tolerance != nullptr) {
    Zoltan_Set_Param(zz, "IMBALANCE_TOL", tolerance);
  }
  std::vector<int> ids(sizes.size());
  std::vector<int> component(sizes.size(), 0);
  std::vector<float> fractions(sizes.size());
  double sum = 0;
  for (const double s : sizes) {
    sum += s;
  }
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    ids[i] = static_cast<int>(i);
    fractions[i] = static_cast<float>(sizes[i] / sum);
  }
  Zoltan_LB_Set_Part_Sizes(zz, 1, static_cast<int>(sizes.size()), ids.data(),
                           component.data(), fractions.data());

  ZoltanRun run{};
  const std::vector<std::size_t> partOf =
      zoltan_rcb::partition(zz, p.count, kSecondsOf, run.seconds);
  run.counts.assign(sizes.size(), 0);
  for (const std::size_t part : partOf) {
    ++run.counts[part];
  }
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    int ndim = 0;
    double low[kDim];
    double high[kDim];
    Zoltan_RCB_Box(zz, static_cast<int>(i), &ndim, &low[0], &low[1], &low[2],
                   &high[0], &high[1], &high[2]);
    for (std::size_t d = 0; d < kDim; ++d) {
      low[d] = std::clamp(low[d], 0.0, 1.0);
      high[d] = std::clamp(high[d], 0.0, 1.0);
    }
    run.area += surface(low, high);
  }
  if (measureAssign) {
    std::vector<double> x(p.rows);
    long agree = 0;
    const double s = bench::secondsOf([&]() {
      for (std::size_t j = 0; j < p.count; ++j) {
        int proc = 0;
        int part = 0;
        Zoltan_LB_Point_PP_Assign(zz, &x[j * kDim], &proc, &part);
        agree += part >= 0;
      }
    });
    run.assignNs = s / static_cast<double>(p.count) * 1e9;
    if (agree != static_cast<long>(p.count)) {
      std::fprintf(stderr, "Zoltan left points unassigned\n");
    }
  }
  Zoltan_Destroy(&zz);
  return run;
}

struct OurRun {
  double seconds;
  std::vector<std::size_t> counts;
  double area;
  std::vector<double> R;
};

OurRun runOurs(const Points& p, const std::vector<double>& sizes,
               const KDTreeSpace::BalanceCut cut, const unsigned threads) {
  const std::size_t m = sizes.size();
  const double bounds[2 * kDim] = {0, 0, 0, 1, 1, 1};
  OurRun run{};
  run.R.resize(2 * m * kDim);
  std::vector<std::size_t> owners(p.count);
  KDTreeSpace::BalanceOptions options;
  options.cut = cut;
  options.threads = threads;
  run.seconds = bench::secondsOf([&]() {
    KDTreeSpace::balanceLoad(m, bounds, kDim, sizes.data(), p.columns.data(),
                             p.count, nullptr,
                             run.R.data(), owners.data(), options);
  });
  run.counts.assign(m, 0);
  for (const std::size_t o : owners) {
    ++run.counts[o];
  }
  for (std::size_t i = 0; i < m; ++i) {
    double low[kDim];
    double high[kDim];
    for (std::size_t d = 0; d < kDim; ++d) {
      low[d] = run.R[i * kDim + d];
      high[d] = run.R[m * kDim + i * kDim + d];
    }
    run.area += surface(low, high);
  }
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  MPI_Init(&argc, &argv);
  float version = 0;
  if (Zoltan_Initialize(argc, argv, &version) != ZOLTAN_OK) {
    std::fprintf(stderr, "Zoltan_Initialize failed\n");
    return 1;
  }
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const char* tolerance = argc > 2 ? argv[2] : nullptr;
  const unsigned threads = KDTreeSpace::defaultThreadCount();
  std::printf("Zoltan %.2f, RCB, KEEP_CUTS=1, IMBALANCE_TOL=%s; ours with %u "
              "threads and with 1; median of %d runs\n\n",
              version, tolerance != nullptr ? tolerance : "default (1.1)",
              threads, runs);
  std::printf("%-8s %-9s %-5s %-6s | %9s %9s %9s %9s | %9s %9s %9s %9s | "
              "%8s %8s %8s %8s\n",
              "N", "points", "m", "sizes", "Zoltan s", "longest", "cycle",
              "1 thread", "bound", "Zoltan", "longest", "cycle", "Zoltan A",
              "longest", "cycle", "ratio");
  bool met = true;
  for (const std::size_t n : {std::size_t{100000}, std::size_t{1000000}}) {
    for (const bool clustered : {false, true}) {
      const Points p = makePoints(n, clustered, 20261221u);
      for (const std::size_t m : {std::size_t{64}, std::size_t{1000}}) {
        for (const bool varied : {false, true}) {
          std::vector<double> sizes(m, 1.0);
          if (varied) {
            for (std::size_t i = 0; i < m; ++i) {
              sizes[i] = 1.0 + static_cast<double>(i % 4);
            }
          }
          double sum = 0;
          for (const double s : sizes) {
            sum += s;
          }
          std::vector<double> targets(m);
          for (std::size_t i = 0; i < m; ++i) {
            targets[i] = static_cast<double>(n) * sizes[i] / sum;
          }
          std::vector<double> tz, tl, tc, t1;
          ZoltanRun z{};
          OurRun longest{}, cycle{};
          for (int r = 0; r < runs; ++r) {
            z = runZoltan(p, sizes, tolerance, false);
            tz.push_back(z.seconds);
            longest = runOurs(p, sizes, KDTreeSpace::BalanceCut::longest,
                              threads);
            tl.push_back(longest.seconds);
            cycle = runOurs(p, sizes, KDTreeSpace::BalanceCut::cycle, threads);
            tc.push_back(cycle.seconds);
            t1.push_back(
                runOurs(p, sizes, KDTreeSpace::BalanceCut::longest, 1).seconds);
          }
          const double zoltanTime = bench::median(tz);
          const double ourTime = bench::median(tl);
          std::printf("%-8zu %-9s %-5zu %-6s | %9.3f %9.3f %9.3f %9.3f | "
                      "%9.2e %9.2e %9.2e %9.2e | %8.3f %8.3f %8.3f %8.4f\n",
                      n, clustered ? "clustered" : "uniform", m,
                      varied ? "1+i%4" : "equal", zoltanTime, ourTime,
                      bench::median(tc), bench::median(t1), integerBound(targets, n),
                      imbalance(z.counts, targets),
                      imbalance(longest.counts, targets),
                      imbalance(cycle.counts, targets), z.area, longest.area,
                      cycle.area, longest.area / z.area);
          if (n == 1000000 && m == 1000) {
            met = met && ourTime <= 0.5 * zoltanTime &&
                  imbalance(longest.counts, targets) <=
                      imbalance(z.counts, targets) &&
                  longest.area <= 1.02 * z.area;
          }
        }
      }
    }
  }

  std::printf("\nPoint assignment, N = 10^6 uniform, m = 1000 equal parts "
              "(ns per point):\n");
  const Points p = makePoints(1000000, false, 20261221u);
  const std::vector<double> sizes(1000, 1.0);
  const ZoltanRun z = runZoltan(p, sizes, tolerance, true);
  const OurRun ours =
      runOurs(p, sizes, KDTreeSpace::BalanceCut::longest, threads);
  const CutTree tree(ours.R, sizes.size());
  std::size_t checksum = 0;
  const double s = bench::secondsOf([&]() {
    for (std::size_t j = 0; j < p.count; ++j) {
      checksum += tree.locate(&p.rows[j * kDim], sizes.size());
    }
  });
  std::printf("Zoltan_LB_Point_PP_Assign %.1f; descent of the cut tree in R "
              "%.1f (checksum %zu)\n",
              z.assignNs, s / static_cast<double>(p.count) * 1e9, checksum);
  std::printf("\nTargets at N = 10^6, m = 1000 (half of Zoltan's time, its "
              "imbalance, 1.02x its area, \"longest\"): %s\n",
              met ? "met" : "NOT met");
  MPI_Finalize();
  return met ? 0 : 1;
}
