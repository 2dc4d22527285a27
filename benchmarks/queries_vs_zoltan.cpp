// SPDX-License-Identifier: BSD-3-Clause
//
// The point and box queries beside Zoltan's, on one partition of the same
// points each: 10^6 uniform points in the unit cube cut into m = 1000 parts
// by Zoltan's recursive coordinate bisection (serial, one process,
// LB_METHOD=RCB, KEEP_CUTS=1) and by our balanceLoad ("longest"). Then,
// side by side in one run, alternating (Zoltan, ours, ours, Zoltan) and
// medians of the runs:
//   - the owner of 10^6 other uniform points: Zoltan_LB_Point_PP_Assign a
//     point at a time, ours locatePoints on one thread and on all;
//   - the parts that each of 10^5 cubes of edge 0.02 and of edge 0.1 meets
//     (corners uniform in [0, 1 - edge]^3): Zoltan_LB_Box_PP_Assign a box at
//     a time into a list, ours boxesMeeting on one thread, with its K x m
//     pattern written out as compressed columns into the caller's arrays.
// Prints the times per point or box, the ratios and the targets; exits
// non-zero when one is missed.
//
// Usage: queries_vs_zoltan [runs]
#include <mpi.h>
#include <zoltan.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "parcelon/balance/balance.h"
#include "parcelon/queries/boxes.h"
#include "parcelon/queries/locate.h"
#include "zoltan_rcb.h"

namespace {

constexpr std::size_t kDim = 3;
constexpr std::size_t kParts = 1000;

struct Points {
  std::size_t count;
  std::vector<double> columns;  // count x 3, column-major: ours
  std::vector<double> rows;     // 3 per point: Zoltan's
};

Points uniformPoints(const std::size_t count, const unsigned seed) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  Points p{count, std::vector<double>(count * kDim),
           std::vector<double>(count * kDim)};
  for (std::size_t j = 0; j < count; ++j) {
    for (std::size_t d = 0; d < kDim; ++d) {
      const double x = uniform(rng);
      p.columns[d * count + j] = x;
      p.rows[j * kDim + d] = x;
    }
  }
  return p;
}

double seconds(const std::function<void()>& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0)
      .count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Zoltan's RCB partition of points into kParts parts, cuts kept.
Zoltan_Struct* zoltanPartition(const Points& points) {
  zoltan_rcb::Points view;
  view.count = points.count;
  view.rows = points.rows.data();
  Zoltan_Struct* zz = zoltan_rcb::create(view, kParts, true);
  double unused = 0;
  zoltan_rcb::partition(zz, points.count, seconds, unused);
  return zz;
}

// Our partition of the same points: balanceLoad with the default options.
std::vector<double> ourPartition(const Points& points) {
  const double bounds[2 * kDim] = {0, 0, 0, 1, 1, 1};
  const std::vector<double> sizes(kParts, 1.0);
  std::vector<double> regions(2 * kParts * kDim);
  std::vector<std::size_t> owners(points.count);
  KDTreeSpace::balanceLoad(kParts, bounds, kDim, sizes.data(),
                           points.columns.data(), points.count,
                           static_cast<const double*>(nullptr), regions.data(),
                           owners.data(), KDTreeSpace::BalanceOptions{});
  return regions;
}

// Query boxes: corners uniform in [0, 1 - edge]^3, in the layout of a
// region array (and as Zoltan's six numbers).
std::vector<double> cubes(const std::size_t count, const double edge) {
  std::mt19937_64 rng(20261222u);
  std::uniform_real_distribution<double> uniform(0.0, 1.0 - edge);
  std::vector<double> boxes(2 * count * kDim);
  for (std::size_t k = 0; k < count; ++k) {
    for (std::size_t d = 0; d < kDim; ++d) {
      const double low = uniform(rng);
      boxes[k * kDim + d] = low;
      boxes[(count + k) * kDim + d] = low + edge;
    }
  }
  return boxes;
}

struct Verdict {
  bool met = true;
  void check(const bool ok, const char* what, const double value,
             const char* target) {
    std::printf("  %-62s %8.3f   %s: %s\n", what, value, target,
                ok ? "met" : "NOT met");
    met = met && ok;
  }
};

}  // namespace

int main(int argc, char** argv) {
  MPI_Init(&argc, &argv);
  float version = 0;
  if (Zoltan_Initialize(argc, argv, &version) != ZOLTAN_OK) {
    std::fprintf(stderr, "Zoltan_Initialize failed\n");
    return 1;
  }
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const unsigned threads = KDTreeSpace::defaultThreadCount();
  const Points partitioned = uniformPoints(1000000, 20261221u);
  Zoltan_Struct* zz = zoltanPartition(partitioned);
  const std::vector<double> regionData = ourPartition(partitioned);
  const KDTreeSpace::RegionArray<double> regions(regionData.data(), kParts,
                                                 kDim);
  std::printf("Zoltan %.2f RCB and our balanceLoad, each partitioning 10^6 "
              "uniform points into %zu parts; median of %d runs, ours on 1 "
              "thread and on %u\n\n",
              version, kParts, runs, threads);
  Verdict verdict;

  // Owners of 10^6 other uniform points.
  const Points queries = uniformPoints(1000000, 777u);
  const double perPoint = 1e9 / static_cast<double>(queries.count);
  std::vector<int> zoltanParts(queries.count);
  std::vector<std::size_t> owners(queries.count);
  std::vector<double> tz, t1, tall;
  const auto zoltanPoints = [&]() {
    for (std::size_t j = 0; j < queries.count; ++j) {
      double x[kDim] = {queries.rows[j * kDim], queries.rows[j * kDim + 1],
                        queries.rows[j * kDim + 2]};
      int proc = 0;
      Zoltan_LB_Point_PP_Assign(zz, x, &proc, &zoltanParts[j]);
    }
  };
  const auto oursOn = [&](const unsigned count) {
    return [&, count]() {
      KDTreeSpace::locatePoints(regions, queries.columns.data(), queries.count,
                                owners.data(), KDTreeSpace::Parallel{count});
    };
  };
  for (int r = 0; r < runs; ++r) {
    tz.push_back(seconds(zoltanPoints));
    t1.push_back(seconds(oursOn(1)));
    tall.push_back(seconds(oursOn(threads)));
    t1.push_back(seconds(oursOn(1)));
    tz.push_back(seconds(zoltanPoints));
  }
  const double zPoint = median(tz) * perPoint;
  const double onePoint = median(t1) * perPoint;
  const double allPoint = median(tall) * perPoint;
  std::printf("Owners of 10^6 uniform points, ns per point: Zoltan "
              "Point_PP_Assign %.1f; ours %.1f on 1 thread, %.2f on %u\n",
              zPoint, onePoint, allPoint, threads);
  verdict.check(onePoint <= 0.3 * zPoint, "ours on 1 thread / Zoltan",
                onePoint / zPoint, "target <= 0.3");
  verdict.check(allPoint < 5, "ours on all threads, ns per point", allPoint,
                "target < 5");

  // The parts of 10^5 cubes.
  const std::size_t count = 100000;
  for (const double edge : {0.02, 0.1}) {
    const std::vector<double> boxData = cubes(count, edge);
    const KDTreeSpace::RegionArray<double> boxes(boxData.data(), count, kDim);
    std::vector<int> procs(kParts);
    std::vector<int> parts(kParts);
    std::size_t zoltanPairs = 0;
    std::size_t ourPairs = 0;
    const auto zoltanBoxes = [&]() {
      zoltanPairs = 0;
      for (std::size_t k = 0; k < count; ++k) {
        int numProcs = 0;
        int numParts = 0;
        Zoltan_LB_Box_PP_Assign(zz, boxes.low(k, 0), boxes.low(k, 1),
                                boxes.low(k, 2), boxes.high(k, 0),
                                boxes.high(k, 1), boxes.high(k, 2),
                                procs.data(), &numProcs, parts.data(),
                                &numParts);
        zoltanPairs += static_cast<std::size_t>(numParts);
      }
    };
    // H's arrays are the caller's, made once, as a caller that queries
    // again and again keeps them.
    const KDTreeSpace::Parallel one{1};
    const std::size_t pairs =
        KDTreeSpace::boxesMeeting(regions, boxes, {}, one).entries();
    std::vector<std::int64_t> starts(kParts + 1);
    std::vector<std::int64_t> rows(pairs);
    std::vector<double> values(pairs);
    const auto ourBoxes = [&]() {
      const auto answer = KDTreeSpace::boxesMeeting(regions, boxes, {}, one);
      ourPairs = answer.entries();
      answer.write(starts.data(), rows.data(), values.data(), one);
    };
    std::vector<double> z, ours;
    for (int r = 0; r < runs; ++r) {
      z.push_back(seconds(zoltanBoxes));
      ours.push_back(seconds(ourBoxes));
      ours.push_back(seconds(ourBoxes));
      z.push_back(seconds(zoltanBoxes));
    }
    const double zBox = median(z) * 1e9 / count;
    const double ourBox = median(ours) * 1e9 / count;
    std::printf("Parts of 10^5 cubes of edge %.2f, ns per box: Zoltan "
                "Box_PP_Assign %.1f (%.2f parts a box); ours on 1 thread %.1f "
                "(%.2f regions a box), H written\n",
                edge, zBox, static_cast<double>(zoltanPairs) / count, ourBox,
                static_cast<double>(ourPairs) / count);
    const std::string what =
        "ours on 1 thread / Zoltan, edge " + std::to_string(edge).substr(0, 4);
    verdict.check(ourBox <= 0.5 * zBox, what.c_str(), ourBox / zBox,
                  "target <= 0.5");
  }
  std::printf("\nQueries beside Zoltan: %s\n",
              verdict.met ? "all targets met" : "a target NOT met");
  Zoltan_Destroy(&zz);
  MPI_Finalize();
  return verdict.met ? 0 : 1;
}
