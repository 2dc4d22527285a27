// SPDX-License-Identifier: BSD-3-Clause
//
// Brute-force references for the load balance, shared by the C++ tests and
// the fuzzer: the owner rule, the tiling, the load bound, and the division
// itself written the slow way (every node sorts its points afresh and scans
// every k), with the header's rule functions for the arithmetic.
#ifndef PARCELON_TESTS_BALANCE_REFERENCE_H
#define PARCELON_TESTS_BALANCE_REFERENCE_H

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "parcelon/balance/balance.h"
#include "parcelon/balance/internal/blend.h"
#include "parcelon/balance/internal/level_process.h"
#include "same_bits.h"

namespace balance_reference {

// One call's input, points column-major (count x dim).
struct Input {
  std::size_t parts = 1;
  std::size_t dim = 1;
  std::vector<double> bounds;   // dim x 2, column-major
  std::vector<double> weights;  // parts
  std::size_t count = 0;
  std::vector<double> points;  // count x dim, column-major
  std::vector<double> loads;   // count x criteria, or empty for loads of 1
  std::size_t criteria = 1;
  KDTreeSpace::BalanceCut cut = KDTreeSpace::BalanceCut::longest;
  std::vector<double> previous;  // the regions of a previous balance, or none
  std::optional<double> tolerance;
  std::vector<bool> periodic;  // the dimensions that wrap, or none
  bool boundsFromPoints = false;  // bounds not read: the points' hull
  std::vector<double> minWidth;   // the least widths, or none

  double x(const std::size_t j, const std::size_t d) const {
    return points[d * count + j];
  }
  double load(const std::size_t j) const {
    return loads.empty() ? 1.0 : loads[j];
  }
  const double* loadData() const {
    return loads.empty() ? nullptr : loads.data();
  }
};

struct Output {
  std::vector<double> regions;
  std::vector<std::size_t> owners;
  KDTreeSpace::BalanceReport report{};  // what balanceLoad reported
  // Where the least widths could not be kept: the message of the
  // WidthUnreachable, without its caller's name; empty when they were.
  std::string unreachable = {};
};

inline Output balance(const Input& in,
                      const KDTreeSpace::BalanceOptions& base = {}) {
  KDTreeSpace::BalanceOptions options = base;
  options.cut = in.cut;
  options.previous = in.previous.empty() ? nullptr : in.previous.data();
  options.tolerance = in.tolerance;
  options.periodic = in.periodic;
  options.boundsFromPoints = options.boundsFromPoints || in.boundsFromPoints;
  options.criteria = in.criteria;
  options.minWidth = in.minWidth;
  Output out{std::vector<double>(2 * in.parts * in.dim),
             std::vector<std::size_t>(in.count),
             {}};
  KDTreeSpace::balanceLoad(in.parts, in.bounds.data(), in.dim,
                           in.weights.data(), in.points.data(), in.count,
                           in.loadData(), out.regions.data(), out.owners.data(),
                           options, &out.report);
  return out;
}

// The balance level by level on one process: what each rank of the MPI
// balance runs, which must give balance()'s bits.
inline Output levelBalance(const Input& in,
                           KDTreeSpace::DistributedBalanceOptions options = {}) {
  options.balance.cut = in.cut;
  options.balance.previous = in.previous.empty() ? nullptr : in.previous.data();
  options.balance.tolerance = in.tolerance;
  options.balance.periodic = in.periodic;
  options.balance.boundsFromPoints =
      options.balance.boundsFromPoints || in.boundsFromPoints;
  options.balance.criteria = in.criteria;
  options.balance.minWidth = in.minWidth;
  Output out{std::vector<double>(2 * in.parts * in.dim),
             std::vector<std::size_t>(in.count),
             {}};
  KDTreeSpace::detail::balanceOnOneProcess(
      in.parts, in.bounds.data(), in.dim, in.weights.data(), in.points.data(),
      in.count, in.loadData(), out.regions.data(), out.owners.data(), options,
      &out.report);
  return out;
}

// Coordinate v of a dimension that wraps over the box's [low, high): v in
// [low, high) as it is, high as low, any other v as low + r, r the exact
// remainder of v - low by the period taken into [0, period), a result of
// high as low; NaN where v is not finite.
inline double wrapped(const double v, const double low, const double high) {
  if (!std::isfinite(v)) {
    return std::numeric_limits<double>::quiet_NaN();
  }
  if (low <= v && v < high) {
    return v;
  }
  if (v == high) {
    return low;
  }
  const double period = high - low;
  double r = std::fmod(v - low, period);
  r = r < 0 ? r + period : r;
  const double w = low + r;
  return w < high ? w : low;
}

// The hull the slow way: the least and greatest coordinate of the points
// finite in every coordinate, a zero as +0.0; zeros without such a point.
inline std::vector<double> finiteHull(const Input& in) {
  std::vector<double> hull(2 * in.dim);
  bool any = false;
  for (std::size_t j = 0; j < in.count; ++j) {
    bool finite = true;
    for (std::size_t d = 0; d < in.dim; ++d) {
      finite = finite && std::isfinite(in.x(j, d));
    }
    for (std::size_t d = 0; d < in.dim && finite; ++d) {
      const double x = in.x(j, d) == 0 ? 0.0 : in.x(j, d);
      hull[d] = any ? std::min(hull[d], x) : x;
      hull[in.dim + d] = any ? std::max(hull[in.dim + d], x) : x;
    }
    any = any || finite;
  }
  return hull;
}

// in with the bounds it stands for: the points' hull where it takes them
// from the points.
inline Input boxedInput(const Input& in) {
  Input out = in;
  if (in.boundsFromPoints) {
    out.bounds = finiteHull(in);
    out.boundsFromPoints = false;
  }
  return out;
}

// in with its bounds (boxedInput), every coordinate of its wrapping
// dimensions wrapped and no dimension wrapping: the balance of in is the
// balance of this, bit for bit.
inline Input wrappedInput(const Input& given) {
  const Input in = boxedInput(given);
  Input out = in;
  out.periodic.clear();
  for (std::size_t d = 0; d < in.periodic.size(); ++d) {
    if (!in.periodic[d]) {
      continue;
    }
    for (std::size_t j = 0; j < in.count; ++j) {
      double& v = out.points[d * in.count + j];
      v = wrapped(v, in.bounds[d], in.bounds[in.dim + d]);
    }
  }
  return out;
}

// The points of in that no region holds, and their exact load: outside the
// box in a dimension that does not wrap, or NaN once wrapped.
inline KDTreeSpace::OutsidePoints outsideOf(const Input& in) {
  const Input reads = wrappedInput(in);
  KDTreeSpace::OutsidePoints outside;
  KDTreeSpace::ExactSum load;
  for (std::size_t j = 0; j < in.count; ++j) {
    bool inside = true;
    for (std::size_t d = 0; d < in.dim; ++d) {
      const double x = reads.x(j, d);
      inside = inside && reads.bounds[d] <= x && x <= reads.bounds[in.dim + d];
    }
    if (!inside) {
      ++outside.points;
      load.add(in.load(j));
    }
  }
  outside.load = load.value();
  return outside;
}

// The owner rule on a region array: the highest-numbered region i with
// low_i(d) <= x(d) and (x(d) < high_i(d), or x(d) == high_i(d) == H(d)) in
// every dimension, H(d) the largest upper limit; noOwner if none.
inline std::size_t ownerByRule(const Input& in,
                               const std::vector<double>& regions,
                               const std::size_t j) {
  const KDTreeSpace::RegionArray<double> r(regions.data(), in.parts, in.dim);
  std::vector<double> top(in.dim, -INFINITY);
  for (std::size_t i = 0; i < in.parts; ++i) {
    for (std::size_t d = 0; d < in.dim; ++d) {
      top[d] = std::max(top[d], r.high(i, d));
    }
  }
  for (std::size_t i = in.parts; i-- > 0;) {
    bool holds = true;
    for (std::size_t d = 0; d < in.dim && holds; ++d) {
      const double x = in.x(j, d);
      holds = r.low(i, d) <= x &&
              (x < r.high(i, d) || (x == r.high(i, d) && x == top[d]));
    }
    if (holds) {
      return i;
    }
  }
  return KDTreeSpace::noOwner;
}

// Empty when every owner is the rule's; else the first point that is not.
inline std::string ownerProblem(const Input& in, const Output& out) {
  for (std::size_t j = 0; j < in.count; ++j) {
    if (out.owners[j] != ownerByRule(in, out.regions, j)) {
      return "point " + std::to_string(j) + " has owner " +
             std::to_string(out.owners[j]) + ", the rule gives " +
             std::to_string(ownerByRule(in, out.regions, j));
    }
  }
  return {};
}

// Empty when every region's side in every dimension is at least its
// width; else the first that is not.
inline std::string narrowProblem(const Input& in, const Output& out) {
  const KDTreeSpace::RegionArray<double> r(out.regions.data(), in.parts, in.dim);
  for (std::size_t i = 0; i < in.parts; ++i) {
    for (std::size_t d = 0; d < in.dim; ++d) {
      const double w = in.minWidth.size() == 1 ? in.minWidth[0] : in.minWidth[d];
      if (!(r.high(i, d) - r.low(i, d) >= w)) {
        return "region " + std::to_string(i) + " is narrower than its width in " +
               std::to_string(d);
      }
    }
  }
  return {};
}

// Empty when the regions tile the box: each inside it with low <= high,
// volumes (as shares of the box, in long double) summing to 1, and, for the
// regions of positive volume, no two sharing interior points (checked for
// the first `pairs` regions against all).
inline std::string tilingProblem(const Input& in, const Output& out,
                                 const std::size_t pairs = 64) {
  const KDTreeSpace::RegionArray<double> r(out.regions.data(), in.parts,
                                           in.dim);
  long double total = 0.0L;
  bool flat = false;  // a box of no volume: only the containment counts
  for (std::size_t d = 0; d < in.dim; ++d) {
    flat = flat || !(in.bounds[in.dim + d] > in.bounds[d]);
  }
  for (std::size_t i = 0; i < in.parts; ++i) {
    long double share = 1.0L;
    for (std::size_t d = 0; d < in.dim; ++d) {
      const double low = r.low(i, d);
      const double high = r.high(i, d);
      if (!(in.bounds[d] <= low && low <= high &&
            high <= in.bounds[in.dim + d])) {
        return "region " + std::to_string(i) + " leaves the box in dimension " +
               std::to_string(d);
      }
      if (!flat) {
        share *=
            (static_cast<long double>(high) - low) /
            (static_cast<long double>(in.bounds[in.dim + d]) - in.bounds[d]);
      }
    }
    total += share;
  }
  if (!flat && std::fabs(total - 1.0L) > 1e-9L) {
    return "volumes sum to " + std::to_string(static_cast<double>(total));
  }
  for (std::size_t i = 0; i < std::min(pairs, in.parts); ++i) {
    for (std::size_t k = 0; k < in.parts; ++k) {
      bool overlap = k != i;
      for (std::size_t d = 0; d < in.dim && overlap; ++d) {
        overlap = std::max(r.low(i, d), r.low(k, d)) <
                  std::min(r.high(i, d), r.high(k, d));
      }
      if (overlap) {
        return "regions " + std::to_string(i) + " and " + std::to_string(k) +
               " overlap";
      }
    }
  }
  return {};
}

// No two points in the box share a coordinate in any dimension.
inline bool coordinatesDistinct(const Input& in) {
  for (std::size_t d = 0; d < in.dim; ++d) {
    std::vector<double> xs;
    for (std::size_t j = 0; j < in.count; ++j) {
      bool inside = true;
      for (std::size_t e = 0; e < in.dim && inside; ++e) {
        const double x = in.x(j, e);
        inside = x >= in.bounds[e] && x <= in.bounds[in.dim + e];
      }
      if (inside) {
        xs.push_back(in.x(j, d));
      }
    }
    std::sort(xs.begin(), xs.end());
    if (std::adjacent_find(xs.begin(), xs.end()) != xs.end()) {
      return false;
    }
  }
  return true;
}

// Empty when every part's load is within ceil(log2 parts) times the
// largest point load of its share of the owned load (with room for
// rounding); else the first part that is not.
inline std::string loadBoundProblem(const Input& in, const Output& out) {
  std::vector<long double> part(in.parts, 0.0L);
  long double total = 0.0L;
  long double largest = 0.0L;
  for (std::size_t j = 0; j < in.count; ++j) {
    if (out.owners[j] != KDTreeSpace::noOwner) {
      part[out.owners[j]] += in.load(j);
      total += in.load(j);
      largest = std::max<long double>(largest, in.load(j));
    }
  }
  long double weight = 0.0L;
  for (const double w : in.weights) {
    weight += w;
  }
  std::size_t depth = 0;
  while ((std::size_t{1} << depth) < in.parts) {
    ++depth;
  }
  for (std::size_t i = 0; i < in.parts; ++i) {
    const long double target = total * in.weights[i] / weight;
    const long double bound = depth * largest + 1e-9L * total;
    if (std::fabs(part[i] - target) > bound) {
      return "part " + std::to_string(i) + " holds " +
             std::to_string(static_cast<double>(part[i])) +
             " for a target of " + std::to_string(static_cast<double>(target));
    }
  }
  return {};
}

using test_bits::sameBitsAnyNaN;

// Empty when two reports are the same bits; else the first field apart.
inline std::string reportProblem(const KDTreeSpace::BalanceReport& a,
                                 const KDTreeSpace::BalanceReport& b) {
  const auto same = [](const std::vector<double>& x,
                       const std::vector<double>& y) {
    return x.size() == y.size() &&
           (x.empty() ||
            std::memcmp(x.data(), y.data(), x.size() * sizeof(double)) == 0);
  };
  if (!same(a.load, b.load)) {
    return "load";
  }
  if (!same(a.target, b.target)) {
    return "target";
  }
  if (!test_bits::sameBits(a.imbalance, b.imbalance)) {
    return "imbalance " + std::to_string(a.imbalance) + " against " +
           std::to_string(b.imbalance);
  }
  if (a.moved != b.moved || !test_bits::sameBits(a.movedLoad, b.movedLoad) ||
      a.rebalanced != b.rebalanced) {
    return "moved " + std::to_string(a.moved) + " against " +
           std::to_string(b.moved);
  }
  if (a.outside != b.outside || !test_bits::sameBits(a.outsideLoad, b.outsideLoad)) {
    return "outside " + std::to_string(a.outside) + " against " +
           std::to_string(b.outside);
  }
  if (a.criteria != b.criteria || !same(a.imbalances, b.imbalances) ||
      !same(a.movedLoads, b.movedLoads) ||
      !same(a.outsideLoads, b.outsideLoads)) {
    return "the criteria's imbalances, moved or outside loads";
  }
  return {};
}

// The same bytes, NaN payloads included (what threads must not change).
inline bool sameBytes(const std::vector<double>& a,
                      const std::vector<double>& b) {
  return a.size() == b.size() &&
         (a.empty() ||
          std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

// The rounded exact sum of the loads of the points ids.
inline double exactLoad(const Input& in, const std::vector<std::size_t>& ids) {
  KDTreeSpace::ExactSum sum;
  for (const std::size_t j : ids) {
    sum.add(in.load(j));
  }
  return sum.value();
}

// The points of the closed box, in index order.
inline std::vector<std::size_t> pointsInBox(const Input& in) {
  std::vector<std::size_t> inside;
  for (std::size_t j = 0; j < in.count; ++j) {
    bool holds = true;
    for (std::size_t d = 0; d < in.dim && holds; ++d) {
      const double x = in.x(j, d);
      holds = x >= in.bounds[d] && x <= in.bounds[in.dim + d];
    }
    if (holds) {
      inside.push_back(j);
    }
  }
  return inside;
}

// The report of a division with these owners, the slow way: every part's
// load from scratch, and the moves against the previous regions' owner
// rule.
inline KDTreeSpace::BalanceReport slowReport(const Input& in,
                                             const std::vector<std::size_t>& owners) {
  KDTreeSpace::BalanceReport report;
  std::vector<std::vector<std::size_t>> held(in.parts);
  std::vector<std::size_t> all;
  for (std::size_t j = 0; j < in.count; ++j) {
    if (owners[j] != KDTreeSpace::noOwner) {
      held[owners[j]].push_back(j);
      all.push_back(j);
    }
  }
  double weightSum = 0.0;
  for (const double w : in.weights) {
    weightSum += w;
  }
  const double total = exactLoad(in, all);
  bool any = false;
  bool overloadedZero = false;  // a part of target 0 that holds load
  double worst = 0;
  for (std::size_t i = 0; i < in.parts; ++i) {
    report.load.push_back(exactLoad(in, held[i]));
    report.target.push_back(KDTreeSpace::product(in.weights[i] / weightSum, total));
    if (report.target[i] > 0) {
      worst = any ? std::max(worst, report.load[i] / report.target[i])
                  : report.load[i] / report.target[i];
      any = true;
    }
    overloadedZero = overloadedZero ||
                     (!(report.target[i] > 0) && report.load[i] > 0);
  }
  std::vector<std::size_t> none;
  for (std::size_t j = 0; j < in.count; ++j) {
    if (owners[j] == KDTreeSpace::noOwner) {
      none.push_back(j);
    }
  }
  report.outside = none.size();
  report.outsideLoad = exactLoad(in, none);
  report.imbalance = overloadedZero ? std::numeric_limits<double>::infinity()
                     : any          ? worst - 1
                                    : 0.0;
  if (!in.previous.empty()) {
    std::vector<std::size_t> moved;
    for (std::size_t j = 0; j < in.count; ++j) {
      if (owners[j] != ownerByRule(in, in.previous, j)) {
        moved.push_back(j);
      }
    }
    report.moved = moved.size();
    report.movedLoad = exactLoad(in, moved);
  }
  report.imbalances = {report.imbalance};
  report.movedLoads = {report.movedLoad};
  report.outsideLoads = {report.outsideLoad};
  return report;
}

// Criterion c of in, as an input of one load a point.
inline Input criterionInput(const Input& in, const std::size_t c) {
  Input one = in;
  one.criteria = 1;
  one.loads.assign(in.loads.begin() + static_cast<std::ptrdiff_t>(c * in.count),
                   in.loads.begin() + static_cast<std::ptrdiff_t>((c + 1) * in.count));
  return one;
}

// The report of several criteria with these owners: each criterion's
// slowReport, side by side; the largest imbalance.
inline KDTreeSpace::BalanceReport slowCriteriaReport(
    const Input& in, const std::vector<std::size_t>& owners) {
  KDTreeSpace::BalanceReport report;
  report.criteria = in.criteria;
  report.imbalances.clear();
  for (std::size_t c = 0; c < in.criteria; ++c) {
    const KDTreeSpace::BalanceReport one =
        slowReport(criterionInput(in, c), owners);
    report.load.insert(report.load.end(), one.load.begin(), one.load.end());
    report.target.insert(report.target.end(), one.target.begin(),
                         one.target.end());
    report.imbalances.push_back(one.imbalance);
    report.movedLoads.push_back(one.movedLoad);
    report.outsideLoads.push_back(one.outsideLoad);
    report.moved = one.moved;
    report.outside = one.outside;
  }
  report.imbalance = *std::max_element(report.imbalances.begin(),
                                       report.imbalances.end());
  report.movedLoad = report.movedLoads[0];
  report.outsideLoad = report.outsideLoads[0];
  return report;
}

// The division the slow way, as its rule reads: each node sorts its points
// by the cut coordinate, sums the loads up to every distinct value afresh
// (each exactly, rounded once) and scans them all. With a tolerance, the
// previous regions' imbalance comes from their owner rule. mended counts
// the nodes that cut another dimension than their rule's.
class SlowBalance {
 public:
  explicit SlowBalance(const Input& in)
      : m_in(in),
        m_widths(in.minWidth, in.dim),
        m_out{std::vector<double>(2 * in.parts * in.dim),
              std::vector<std::size_t>(in.count, KDTreeSpace::noOwner),
              {}} {}

  Output run() {
    if (!m_in.previous.empty() && m_in.tolerance &&
        KDTreeSpace::spansBox(m_in.previous.data(), m_in.parts, m_in.dim,
                              m_in.bounds.data()) &&
        m_widths.holdsRegions(m_in.previous.data(), m_in.parts, m_in.dim)) {
      std::vector<std::size_t> owners(m_in.count);
      for (std::size_t j = 0; j < m_in.count; ++j) {
        owners[j] = ownerByRule(m_in, m_in.previous, j);
      }
      const KDTreeSpace::BalanceReport kept = slowReport(m_in, owners);
      if (kept.imbalance <= *m_in.tolerance) {
        m_out.regions = m_in.previous;
        m_out.owners = owners;
        m_out.report = kept;
        m_out.report.moved = 0;
        m_out.report.movedLoad = 0;
        m_out.report.rebalanced = false;
        return m_out;
      }
    }
    std::vector<std::array<double, 2>> cell(m_in.dim);
    for (std::size_t d = 0; d < m_in.dim; ++d) {
      cell[d] = {m_in.bounds[d], m_in.bounds[m_in.dim + d]};
    }
    if (m_in.parts == 1 && !m_widths.holdsOne(cell)) {
      fail(0, 0, 1, cell);
    }
    divide(0, m_in.parts, pointsInBox(m_in), cell, 0);
    m_out.report = slowReport(m_in, m_out.owners);
    if (m_failed) {
      std::vector<double> box(2 * m_in.dim);
      for (std::size_t d = 0; d < m_in.dim; ++d) {
        box[d] = m_failedCell[d][0];
        box[m_in.dim + d] = m_failedCell[d][1];
      }
      m_out.unreachable = KDTreeSpace::WidthUnreachable(
                              "", box, m_failedParts, m_widths.widths())
                              .what();
    }
    return m_out;
  }

  std::size_t mended() const { return m_mended; }

 private:
  // The distinct values of x_d over ids, sorted.
  std::vector<double> distinct(const std::vector<std::size_t>& ids,
                               const std::size_t d) const {
    std::vector<double> values;
    for (const std::size_t j : ids) {
      values.push_back(m_in.x(j, d));
    }
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    return values;
  }

  // Whether the least widths leave room for the node's children in d.
  bool roomy(const std::vector<std::array<double, 2>>& cell,
             const std::size_t d, const std::size_t left,
             const std::size_t right) const {
    return KDTreeSpace::widthFeasible(m_widths, cell, d, left, right);
  }

  // The rule's dimension among the roomy ones; dim for none.
  std::size_t ruleDimension(const std::vector<std::array<double, 2>>& cell,
                            const std::size_t depth, const std::size_t left,
                            const std::size_t right) const {
    std::size_t best = m_in.dim;
    for (std::size_t step = 0; step < m_in.dim; ++step) {
      const std::size_t d = m_in.cut == KDTreeSpace::BalanceCut::cycle
                                ? (depth + step) % m_in.dim
                                : step;
      if (!roomy(cell, d, left, right)) {
        continue;
      }
      if (m_in.cut == KDTreeSpace::BalanceCut::cycle) {
        return d;
      }
      if (best == m_in.dim ||
          cell[d][1] - cell[d][0] > cell[best][1] - cell[best][0]) {
        best = d;
      }
    }
    return best;
  }

  std::size_t dimension(const std::vector<std::size_t>& ids,
                        const std::vector<std::array<double, 2>>& cell,
                        const std::size_t depth, const std::size_t left,
                        const std::size_t right, const double load) {
    if (!m_in.previous.empty()) {
      const KDTreeSpace::RegionArray<double> r(m_in.previous.data(), m_in.parts,
                                               m_in.dim);
      const std::size_t kept = KDTreeSpace::cutDimensionOf(r, left, right, depth);
      return roomy(cell, kept, left, right) ? kept
                                            : ruleDimension(cell, depth, left, right);
    }
    const std::size_t d0 = ruleDimension(cell, depth, left, right);
    if (d0 == m_in.dim || !(load > 0) || distinct(ids, d0).size() >= 2) {
      return d0;
    }
    std::size_t best = m_in.dim;
    for (std::size_t step = 1; step <= m_in.dim; ++step) {
      // cycle: the first after depth mod dim; longest: the longest side.
      const std::size_t d = m_in.cut == KDTreeSpace::BalanceCut::cycle
                                ? (depth + step) % m_in.dim
                                : step - 1;
      if (distinct(ids, d).size() < 2 || !roomy(cell, d, left, right)) {
        continue;
      }
      if (m_in.cut == KDTreeSpace::BalanceCut::cycle) {
        best = d;
        break;
      }
      if (best == m_in.dim ||
          cell[d][1] - cell[d][0] > cell[best][1] - cell[best][0]) {
        best = d;
      }
    }
    if (best == m_in.dim) {
      return d0;
    }
    ++m_mended;
    return best;
  }

  void divide(const std::size_t left, const std::size_t right,
              const std::vector<std::size_t>& ids,
              std::vector<std::array<double, 2>> cell,
              const std::size_t depth) {
    if (right - left == 1) {
      for (std::size_t d = 0; d < m_in.dim; ++d) {
        m_out.regions[left * m_in.dim + d] = cell[d][0];
        m_out.regions[(m_in.parts + left) * m_in.dim + d] = cell[d][1];
      }
      for (const std::size_t j : ids) {
        m_out.owners[j] = left;
      }
      return;
    }
    const KDTreeSpace::WeightSums<double> sums =
        KDTreeSpace::balanceSums(m_in.weights.data(), left, right);
    const double load = exactLoad(m_in, ids);
    const std::size_t d = dimension(ids, cell, depth, left, right, load);
    if (d == m_in.dim) {
      fail(depth, left, right, cell);
      return;
    }
    const std::vector<double> values = distinct(ids, d);
    std::size_t best = 0;  // j, 1-based; 0: by volume
    if (load > 0 && values.size() >= 2) {
      const double target =
          KDTreeSpace::product(KDTreeSpace::lowerFraction(sums), load);
      double bestDistance = 0;
      for (std::size_t j = 1; j < values.size(); ++j) {
        std::vector<std::size_t> upTo;
        for (const std::size_t p : ids) {
          if (m_in.x(p, d) <= values[j - 1]) {
            upTo.push_back(p);
          }
        }
        const double distance = std::fabs(exactLoad(m_in, upTo) - target);
        if (best == 0 || distance < bestDistance) {
          best = j;
          bestDistance = distance;
        }
      }
    }
    double cut =
        best > 0 ? KDTreeSpace::cutBetween(values[best - 1], values[best])
                 : KDTreeSpace::volumeCut(cell[d][0], cell[d][1], sums);
    // A loaded node whose lower (upper) parts all weigh 0 cuts at its
    // cell's lower (upper) end: those parts get what the points allow, none.
    const std::size_t half = KDTreeSpace::halvingSplit(left, right);
    const auto weightless = [this](const std::size_t from, const std::size_t to) {
      return std::all_of(m_in.weights.begin() + static_cast<std::ptrdiff_t>(from),
                         m_in.weights.begin() + static_cast<std::ptrdiff_t>(to),
                         [](const double w) { return w == 0; });
    };
    const bool lowerWeightless = weightless(left, half);
    const bool upperWeightless = weightless(half, right);
    if (load > 0 && lowerWeightless != upperWeightless) {
      cut = lowerWeightless ? cell[d][0] : cell[d][1];
    }
    if (m_widths.active()) {
      cut = m_widths.range(cell, d, half - left, right - half).clamp(cut);
    }
    std::vector<std::size_t> lowerIds;
    std::vector<std::size_t> upperIds;
    for (const std::size_t j : ids) {
      (m_in.x(j, d) < cut ? lowerIds : upperIds).push_back(j);
    }
    const std::size_t split = KDTreeSpace::halvingSplit(left, right);
    const std::array<double, 2> node = cell[d];
    KDTreeSpace::toLowerChild(cell[d], cut);
    divide(left, split, lowerIds, cell, depth + 1);
    KDTreeSpace::lowerToUpperChild(cell[d], node[1], cut);
    divide(split, right, upperIds, cell, depth + 1);
  }

  // Notes the node over [left, right) at depth, which the least widths
  // could not cut, where it comes first in breadth-first order.
  void fail(const std::size_t depth, const std::size_t left,
            const std::size_t right,
            const std::vector<std::array<double, 2>>& cell) {
    if (m_failed && (m_failedDepth < depth ||
                     (m_failedDepth == depth && m_failedLeft <= left))) {
      return;
    }
    m_failed = true;
    m_failedDepth = depth;
    m_failedLeft = left;
    m_failedParts = right - left;
    m_failedCell = cell;
  }

  const Input& m_in;
  KDTreeSpace::WidthRule m_widths;
  Output m_out;
  std::size_t m_mended = 0;
  bool m_failed = false;
  std::size_t m_failedDepth = 0;
  std::size_t m_failedLeft = 0;
  std::size_t m_failedParts = 0;
  std::vector<std::array<double, 2>> m_failedCell;
};

// The slow division of the points as a periodic domain reads them.
inline Output slowCriteriaBalance(const Input& given);

inline Output slowBalance(const Input& in) {
  if (in.criteria >= 2) {
    return slowCriteriaBalance(in);
  }
  const Input reads = wrappedInput(in);
  return SlowBalance(reads).run();
}

// The parts' loads (parts x criteria, column-major) and the totals of the
// points with an owner, by criterion, the slow way.
struct PartLoads {
  std::vector<double> load;
  std::vector<double> total;
};
inline PartLoads partLoadsOf(const Input& in,
                             const std::vector<std::size_t>& owners) {
  PartLoads out;
  for (std::size_t c = 0; c < in.criteria; ++c) {
    const Input one = criterionInput(in, c);
    std::vector<std::vector<std::size_t>> held(in.parts);
    std::vector<std::size_t> all;
    for (std::size_t j = 0; j < in.count; ++j) {
      if (owners[j] != KDTreeSpace::noOwner) {
        held[owners[j]].push_back(j);
        all.push_back(j);
      }
    }
    for (std::size_t i = 0; i < in.parts; ++i) {
      out.load.push_back(exactLoad(one, held[i]));
    }
    out.total.push_back(exactLoad(one, all));
  }
  return out;
}

// in (one load a point) with the loads of the blend of in's criteria: each
// criterion by share / total, the products summed from 0 in criterion
// order; no tolerance.
inline Input blendedInput(const Input& in, const std::vector<double>& shares,
                          const std::vector<double>& totals) {
  Input out = in;
  out.criteria = 1;
  out.tolerance.reset();
  out.loads.assign(in.count, 0.0);
  for (std::size_t j = 0; j < in.count; ++j) {
    double s = 0.0;
    for (std::size_t c = 0; c < in.criteria; ++c) {
      const double factor = totals[c] > 0 ? shares[c] / totals[c] : 0.0;
      s += KDTreeSpace::product(factor, in.loads[c * in.count + j]);
    }
    out.loads[j] = s;
  }
  return out;
}

// The owners that regions give every point of in, by the rule.
inline std::vector<std::size_t> ownersByRule(const Input& in,
                                             const std::vector<double>& regions) {
  std::vector<std::size_t> owners(in.count);
  for (std::size_t j = 0; j < in.count; ++j) {
    owners[j] = ownerByRule(in, regions, j);
  }
  return owners;
}

// The division of several criteria the slow way: the shares of the
// previous regions' loads, or of a first division of shares 1 over each
// criterion's total over all points, then the slow division of the blend.
inline Output slowCriteriaBalance(const Input& given) {
  const Input in = wrappedInput(given);
  std::vector<double> shares;
  std::vector<double> totals;
  if (!in.previous.empty()) {
    const std::vector<std::size_t> before = ownersByRule(in, in.previous);
    const PartLoads loads = partLoadsOf(in, before);
    const KDTreeSpace::BalanceReport kept = slowCriteriaReport(in, before);
    if (in.tolerance && kept.imbalance <= *in.tolerance &&
        KDTreeSpace::spansBox(in.previous.data(), in.parts, in.dim,
                              in.bounds.data()) &&
        KDTreeSpace::WidthRule(in.minWidth, in.dim)
            .holdsRegions(in.previous.data(), in.parts, in.dim)) {
      Output out{in.previous, before, kept};
      out.report.rebalanced = false;
      return out;
    }
    shares = KDTreeSpace::detail::chooseBlendShares(
        in.weights.data(), in.parts, in.criteria, loads.load.data(),
        loads.total);
    totals = loads.total;
  } else {
    std::vector<double> all;
    for (std::size_t c = 0; c < in.criteria; ++c) {
      std::vector<std::size_t> every(in.count);
      for (std::size_t j = 0; j < in.count; ++j) {
        every[j] = j;
      }
      all.push_back(exactLoad(criterionInput(in, c), every));
    }
    const Output first =
        SlowBalance(blendedInput(in, std::vector<double>(in.criteria, 1.0), all))
            .run();
    if (!first.unreachable.empty()) {
      return first;
    }
    const PartLoads loads = partLoadsOf(in, first.owners);
    shares = KDTreeSpace::detail::chooseBlendShares(
        in.weights.data(), in.parts, in.criteria, loads.load.data(),
        loads.total);
    totals = loads.total;
  }
  Output out = SlowBalance(blendedInput(in, shares, totals)).run();
  out.report = slowCriteriaReport(in, out.owners);
  return out;
}

// The division as it was before its sums were exact and its nodes mended:
// each node sorts its points stably (equal coordinates by index) and sums
// the loads from 0.0 in that order. For integer loads whose total stays
// below 2^53, and no mended node, it is the division of today, bit for bit.
inline Output legacyBalance(const Input& in) {
  Output out{std::vector<double>(2 * in.parts * in.dim),
             std::vector<std::size_t>(in.count, KDTreeSpace::noOwner),
             {}};
  std::vector<std::array<double, 2>> cell(in.dim);
  for (std::size_t d = 0; d < in.dim; ++d) {
    cell[d] = {in.bounds[d], in.bounds[in.dim + d]};
  }
  struct Divide {
    const Input& in;
    Output& out;
    void operator()(const std::size_t left, const std::size_t right,
                    const std::vector<std::size_t>& ids,
                    std::vector<std::array<double, 2>> cell,
                    const std::size_t depth) {
      if (right - left == 1) {
        for (std::size_t d = 0; d < in.dim; ++d) {
          out.regions[left * in.dim + d] = cell[d][0];
          out.regions[(in.parts + left) * in.dim + d] = cell[d][1];
        }
        for (const std::size_t j : ids) {
          out.owners[j] = left;
        }
        return;
      }
      const KDTreeSpace::WeightSums<double> sums =
          KDTreeSpace::balanceSums(in.weights.data(), left, right);
      const std::size_t d = in.cut == KDTreeSpace::BalanceCut::cycle
                                ? depth % in.dim
                                : KDTreeSpace::longestSide(cell);
      std::vector<std::size_t> sorted = ids;
      std::stable_sort(sorted.begin(), sorted.end(),
                       [this, d](const std::size_t a, const std::size_t b) {
                         return in.x(a, d) < in.x(b, d);
                       });
      const std::size_t n = sorted.size();
      double total = 0.0;
      for (const std::size_t j : sorted) {
        total += in.load(j);
      }
      std::size_t best = 0;
      if (n >= 2 && total > 0) {
        const double target =
            KDTreeSpace::product(KDTreeSpace::lowerFraction(sums), total);
        double lower = 0.0;
        double bestDistance = 0.0;
        for (std::size_t k = 1; k < n; ++k) {
          lower += in.load(sorted[k - 1]);
          if (in.x(sorted[k - 1], d) < in.x(sorted[k], d)) {
            const double distance = std::fabs(lower - target);
            if (best == 0 || distance < bestDistance) {
              best = k;
              bestDistance = distance;
            }
          }
        }
      }
      const double cut =
          best > 0 ? KDTreeSpace::cutBetween(in.x(sorted[best - 1], d),
                                             in.x(sorted[best], d))
                   : KDTreeSpace::volumeCut(cell[d][0], cell[d][1], sums);
      std::vector<std::size_t> lowerIds;
      std::vector<std::size_t> upperIds;
      for (const std::size_t j : ids) {
        (in.x(j, d) < cut ? lowerIds : upperIds).push_back(j);
      }
      const std::size_t split = KDTreeSpace::halvingSplit(left, right);
      const std::array<double, 2> node = cell[d];
      KDTreeSpace::toLowerChild(cell[d], cut);
      (*this)(left, split, lowerIds, cell, depth + 1);
      KDTreeSpace::lowerToUpperChild(cell[d], node[1], cut);
      (*this)(split, right, upperIds, cell, depth + 1);
    }
  };
  Divide{in, out}(0, in.parts, pointsInBox(in), cell, 0);
  return out;
}

}  // namespace balance_reference

#endif  // PARCELON_TESTS_BALANCE_REFERENCE_H
