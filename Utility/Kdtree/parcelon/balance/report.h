// SPDX-License-Identifier: BSD-3-Clause
//
// The report of a load balance (BalanceReport), and its arithmetic, for both
// engines and the host entries alike:
//
// - load(i): the load that part i's region holds, the exact sum of its
//   points' loads rounded once;
// - target(i): (weights(i) / W) * total, each step rounded on its own, W
//   the sum of the weights from 0.0 in index order and total the exact
//   load of every point inside the box, rounded once;
// - imbalance: the largest load(i) / target(i) over the parts whose target
//   is positive, minus 1; 0 when no target is (no load); infinite when a
//   part whose target is 0 (a weight of 0) holds load;
// - with a previous partition only: moved, the number of points whose owner
//   differs from the one that the previous regions give them, movedLoad
//   their exact load rounded once, and rebalanced, false when the tolerance
//   kept the previous regions;
// - outside and outsideLoad: the points that no region holds
//   (OutsidePoints), and their load.
//
// With several criteria (BalanceOptions::criteria) each of load, target,
// imbalance, movedLoad and outsideLoad is had criterion by criterion, from
// that criterion's loads; imbalance is then the largest of them, which the
// tolerance judges.
//
// Header-only, host-free, and exact: see parcelon/geometry/internal/exact.h.
#ifndef PARCELON_BALANCE_REPORT_H
#define PARCELON_BALANCE_REPORT_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "parcelon/balance/options.h"
#include "parcelon/geometry/internal/exact.h"
#include "parcelon/geometry/internal/exact_sum.h"

KDTREESPACE_EXACT_BEGIN

namespace KDTreeSpace {

// What balanceLoad reports when asked (its report parameter). The
// vectors by criterion hold one entry per criterion, the scalars beside
// them criterion 0's (for one criterion, all there is), but imbalance,
// the largest.
struct BalanceReport {
  std::size_t criteria = 1;
  // parts x criteria, column-major: criterion c of part i at c * parts + i.
  std::vector<double> load;
  std::vector<double> target;
  double imbalance = 0;
  std::vector<double> imbalances;  // by criterion
  // With BalanceOptions::previous only (else 0, 0 and true).
  std::size_t moved = 0;
  double movedLoad = 0;
  std::vector<double> movedLoads;  // by criterion
  bool rebalanced = true;
  // The points that no region holds, and their exact load (OutsidePoints).
  std::size_t outside = 0;
  double outsideLoad = 0;
  std::vector<double> outsideLoads;  // by criterion
};

// The points of a call that no region holds, because they lie outside the
// box in a dimension that does not wrap or have a coordinate that reads as
// NaN (a NaN, or an infinity where the dimension wraps); and their load,
// the exact sum of theirs rounded once. They carry no load of any part.
struct OutsidePoints {
  std::size_t points = 0;
  double load = 0;
};

namespace detail {

// Writes target(i) for every part: the share weights[i] / weightSum first,
// then its product with total.
inline void writeTargets(const double* weights, const std::size_t parts,
                         const double total, double* target) {
  const double weightSum = weightTotal(weights, parts);
  for (std::size_t i = 0; i < parts; ++i) {
    const double share = weights[i] / weightSum;
    target[i] = product(share, total);
  }
}

// Returns the imbalance of the loads against the targets: infinite where a
// part of no target holds load, so that no tolerance keeps it.
inline double imbalanceOf(const double* load, const double* target,
                          const std::size_t parts) {
  bool any = false;
  double worst = 0;
  for (std::size_t i = 0; i < parts; ++i) {
    if (target[i] > 0) {
      const double ratio = load[i] / target[i];
      worst = any ? std::max(worst, ratio) : ratio;
      any = true;
    } else if (load[i] > 0) {
      return std::numeric_limits<double>::infinity();
    }
  }
  return any ? worst - 1 : 0.0;
}

// The points of a division that changed owner from the previous
// partition's, and their exact load (unused where loads are counts).
struct MovedTally {
  std::uint64_t points = 0;
  ExactSum load;

  void add(const MovedTally& other) {
    points += other.points;
    load.add(other.load);
  }
  double loadValue(const bool counting) const {
    return counting ? static_cast<double>(points) : load.value();
  }
};

// Adds to tally the points i of [begin, end) of a leaf that the previous
// partition does not give that leaf's part: stays(i) tells whether it does,
// loadOf(i) is the point's load (read unless counting).
template <typename Stays, typename LoadOf>
void tallyMoved(const std::size_t begin, const std::size_t end,
                const Stays& stays, const LoadOf& loadOf, const bool counting,
                MovedTally& tally) {
  for (std::size_t i = begin; i < end; ++i) {
    if (!stays(i)) {
      ++tally.points;
      if (!counting) {
        tally.load.add(loadOf(i));
      }
    }
  }
}

// Fills report, all but its parts' loads (parts x criteria, taken as they
// are), from the totals of the box by criterion and the points outside and
// moved: the targets, the imbalances, and the scalars of criterion 0.
inline void fillReport(BalanceReport& report, const double* weights,
                       const std::size_t parts, const std::size_t criteria,
                       std::vector<double> load,
                       const std::vector<double>& total,
                       const std::size_t outside,
                       const std::vector<double>& outsideLoad,
                       const std::size_t moved,
                       const std::vector<double>& movedLoad,
                       const bool rebalanced) {
  report.criteria = criteria;
  report.load = std::move(load);
  report.target.assign(parts * criteria, 0.0);
  report.imbalances.assign(criteria, 0.0);
  for (std::size_t c = 0; c < criteria; ++c) {
    writeTargets(weights, parts, total[c], &report.target[c * parts]);
    report.imbalances[c] = imbalanceOf(&report.load[c * parts],
                                       &report.target[c * parts], parts);
  }
  report.imbalance =
      *std::max_element(report.imbalances.begin(), report.imbalances.end());
  report.moved = moved;
  report.movedLoads = movedLoad;
  report.movedLoad = movedLoad[0];
  report.rebalanced = rebalanced;
  report.outside = outside;
  report.outsideLoads = outsideLoad;
  report.outsideLoad = outsideLoad[0];
}

// The largest imbalance over the criteria of the parts' loads (parts x
// criteria) against the targets of the totals: what the tolerance judges.
inline double largestImbalance(const double* weights, const std::size_t parts,
                               const std::size_t criteria, const double* load,
                               const double* total) {
  std::vector<double> target(parts, 0.0);
  double largest = 0;
  for (std::size_t c = 0; c < criteria; ++c) {
    writeTargets(weights, parts, total[c], target.data());
    const double imbalance = imbalanceOf(load + c * parts, target.data(), parts);
    largest = c == 0 ? imbalance : std::max(largest, imbalance);
  }
  return largest;
}

// Sizes the report of a division of parts parts, its loads zero until the
// division's leaves fill them.
inline void startReport(BalanceReport& report, const std::size_t parts) {
  report.load.assign(parts, 0.0);
  report.target.assign(parts, 0.0);
}

// Completes the report of a division whose leaves filled report.load: the
// targets of total, the box's load, the imbalance, the points outside and,
// with a previous partition, the moved tally.
inline void finishReport(BalanceReport& report, const double* weights,
                         const std::size_t parts, const double total,
                         const MovedTally& moved, const bool counting,
                         const OutsidePoints& outside) {
  std::vector<double> load = std::move(report.load);
  load.resize(parts, 0.0);
  fillReport(report, weights, parts, 1, std::move(load), {total},
             outside.points, {outside.load},
             static_cast<std::size_t>(moved.points),
             {moved.loadValue(counting)}, true);
}

// The tolerance's rule, for a call given previous regions: they stay when
// their largest imbalance over the criteria on the call's points (load,
// parts x criteria, against the targets of total, the load of the box by
// criterion) is at most tolerance. Then copies them into regions (which
// may be previous itself), fills report when not null (taking load) and
// returns true; else returns false and changes nothing.
inline bool keepWithinTolerance(const double* weights, const std::size_t parts,
                                const std::size_t dim,
                                const std::size_t criteria,
                                std::vector<double>& load,
                                const std::vector<double>& total,
                                const double tolerance, const double* previous,
                                double* regions, BalanceReport* report,
                                const std::size_t outside,
                                const std::vector<double>& outsideLoad) {
  if (!(largestImbalance(weights, parts, criteria, load.data(),
                         total.data()) <= tolerance)) {
    return false;
  }
  const std::size_t values = 2 * parts * dim;
  if (regions != previous && values > 0) {
    std::memmove(regions, previous, values * sizeof(double));
  }
  if (report != nullptr) {
    fillReport(*report, weights, parts, criteria, std::move(load), total,
               outside, outsideLoad, 0, std::vector<double>(criteria, 0.0),
               false);
  }
  return true;
}

}  // namespace detail

}  // namespace KDTreeSpace

KDTREESPACE_EXACT_END

#endif  // PARCELON_BALANCE_REPORT_H
