// SPDX-License-Identifier: BSD-3-Clause
//
// Load balance of a point set: divides a box into m regions, region i for
// part i, so that each part's region holds about its share of the points'
// load. The part list halves as in the weight division
// (parcelon/tree/flat_division.h), and each cut goes between two points,
// where the lower child's load comes closest to its weight share of the
// node's load; a node with no load, or whose points spread in no dimension,
// cuts by volume exactly as the weight division does. Given the regions of a
// previous balance, it rebalances: it keeps their tree and moves only the
// cuts, or keeps the regions whole while their imbalance stays within a
// tolerance. Several loads a point (BalanceOptions::criteria) are balanced
// at once, by a blend of them that the parts' loads choose
// (internal/criteria.h, internal/blend.h).
//
// Every load sum is exact, rounded once (internal/loads.h), so the result
// depends only on the multiset of (point, load) pairs: not on the order of
// the points, nor on the thread count. It is specified to the last bit:
// build with -ffp-contract=off, never with -ffast-math.
//
// Where things are: options.h, how it runs and what it accepts; report.h,
// what it reports; previous.h, the previous partition; distributed.h, the
// same over MPI. internal/ holds its two engines (serial.h here, level.h for
// the processes of distributed.h), the node rules both follow (rules.h) and
// the kept step (kept.h); criteria.h runs several criteria over either
// engine.
//
// Memory: beyond its inputs and outputs the division keeps two index arrays
// of the points (4 bytes a point each below 2^32 points, else 8) and
// O(m + threads) values; no list is sorted (internal/select.h). Into an
// array of owners of 8 bytes a point, the index arrays of 4 fit, and live
// there (internal/owner_slots.h). Its threads are one ThreadTeam's, started
// and joined by the calling thread, and no worker allocates from the heap
// (parcelon/threads/threads.h).
//
// Header-only and free of any host dependency.
#ifndef PARCELON_BALANCE_BALANCE_H
#define PARCELON_BALANCE_BALANCE_H

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "parcelon/balance/internal/criteria.h"
#include "parcelon/balance/internal/exchange.h"
#include "parcelon/balance/internal/load_sums.h"
#include "parcelon/balance/internal/loads.h"
#include "parcelon/balance/internal/owner_slots.h"
#include "parcelon/balance/internal/point_columns.h"
#include "parcelon/balance/internal/rules.h"
#include "parcelon/balance/internal/serial.h"
#include "parcelon/balance/options.h"
#include "parcelon/balance/previous.h"
#include "parcelon/balance/report.h"
#include "parcelon/geometry/box.h"
#include "parcelon/geometry/internal/exact.h"
#include "parcelon/geometry/periodic.h"
#include "parcelon/threads/thread_team.h"
#include "parcelon/threads/threads.h"

KDTREESPACE_EXACT_BEGIN

namespace KDTreeSpace {

namespace detail {

// The owners of a call that wants none.
struct IgnoredOwners {
  void operator()(std::size_t /*point*/, std::size_t /*owner*/) const {}
};

// The slot of an owner that is a part number: the number.
struct SameOwner {
  std::size_t operator()(const std::size_t owner) const { return owner; }
};

// Throws std::invalid_argument, named for caller, for the first fault of
// the arguments, if any: missing, a fault of the box from the points, once
// the parts are sound, then balanceArgumentFault's.
inline void requireBalanceArguments(
    const char* caller, const std::size_t parts, const double* bounds,
    const std::size_t dim, const double* weights, const std::size_t count,
    const double* loads, const BalanceOptions& options,
    const BalanceFault missing) {
  BalanceFault fault = partsFault(parts, dim);
  if (fault == BalanceFault::none) {
    fault = missing;
  }
  if (fault == BalanceFault::none) {
    fault = balanceArgumentFault(parts, bounds, dim, weights, count, loads,
                                 options, true);
  }
  if (fault != BalanceFault::none) {
    throw std::invalid_argument(std::string(caller) + ": " +
                                balanceFaultText(fault));
  }
}

// The serial balance of several criteria (internal/criteria.h): each of
// its divisions is the serial engine's, of one blended load a point.
template <typename Index, typename WriteOwner>
OutsidePoints balanceSerialCriteria(const BalanceInput& input,
                                    const double* loads,
                                    const BalanceOptions& options,
                                    const PreviousPartition<double>* previous,
                                    const WriteOwner& writeOwner,
                                    BalanceReport* report) {
  BalanceOptions single = options;
  single.tolerance.reset();
  single.criteria = 1;
  const auto divide = [&](const double* blended, double* regions,
                          const bool final) {
    BalanceInput into = input;
    into.regions = regions;
    const PointLoads each(blended);
    if (final) {
      LoadBalance<Index, PointLoads, WriteOwner>(into, each, writeOwner,
                                                 single, previous, nullptr)
          .run();
    } else {
      LoadBalance<Index, PointLoads, IgnoredOwners>(
          into, each, IgnoredOwners{}, single, previous, nullptr)
          .run();
    }
  };
  const CriteriaCall call{"balanceLoad: ",
                          input.parts,
                          input.dim,
                          input.weights,
                          input.points->columns(),
                          input.count,
                          loads,
                          options.criteria,
                          options.previous,
                          options.previous != nullptr &&
                              spansBox(options.previous, input.parts,
                                       input.dim, input.bounds) &&
                              WidthRule(options.minWidth, input.dim)
                                  .holdsRegions(options.previous, input.parts,
                                                input.dim),
                          options.tolerance,
                          input.regions};
  OneProcess one;
  return balanceCriteria(
      one, call,
      LoadFacts::of(loads, input.count * options.criteria).codec(), divide,
      writeOwner, Parallel{options.threads, options.stop, nullptr}, report);
}

// The dim x 2 column-major matrix of bounds, which the engines read.
inline std::vector<double> boundsMatrix(const BoxBounds& bounds) {
  std::vector<double> matrix(2 * bounds.dim);
  for (std::size_t d = 0; d < bounds.dim; ++d) {
    matrix[d] = bounds.lows[d];
    matrix[bounds.dim + d] = bounds.highs[d];
  }
  return matrix;
}

}  // namespace detail

// Divides the box bounds into parts regions, region i for part i with the
// target share weights[i] / sum(weights), balancing the load of count
// points. points is column-major count x dim (coordinate d of point j at
// points[d * count + j], as Octave stores an N x dim matrix); loads holds
// count loads, or is null for loads of 1.
//
// Writes the regions into regions in the layout of RegionArray (2 * parts *
// dim values) and calls writeOwner(j, owner) once for every point j, from
// any thread (never twice at once for one j): owner is noOwner for a point
// outside the closed box or with a NaN coordinate (it carries no load),
// else the region holding it, a point on a cut in the upper one: low(d) <=
// x(d) < high(d) in every dimension, or x(d) == high(d) on the box's upper
// face. In a dimension that wraps (options.periodic) every coordinate is
// first taken into [low, high) (wrappedCoordinate), for the division and
// the owners alike. When report is not null, fills it (report.h). Returns
// the points that no region holds (OutsidePoints).
//
// The node over parts [l, r) at depth k gives [l, halvingSplit(l, r)) to
// its lower child, with q = lowerFraction(balanceSums) of the node's
// weight, and its load L is the exact sum of its points' loads, rounded
// once. It cuts the cell's longest side (BalanceCut::longest; ties to the
// lowest dimension) or dimension k mod dim (cycle); with a previous
// partition, the dimension that its node over [l, r) cuts. If L > 0 and
// its points have no two distinct coordinates there, and no previous
// partition was given, it cuts mendedCutDimension instead, where they have
// (internal/rules.h). Over the distinct values v_1 < ... < v_u of that
// coordinate, P_j the exact load of the points with x <= v_j rounded once,
// the cut goes at the j, 1 <= j < u, whose P_j is closest to product(q, L)
// (ties to the smaller j), at cutBetween(v_j, v_{j+1}). A node with L = 0,
// or u < 2, cuts by volume: volumeCut, with balanceSums. Hence with no
// points and cycle the regions are divideByWeights's, bit for bit, wherever
// that division's regions are a tiling (no zero-sum group of weights, no
// cut past its cell). When no two points in the box share a coordinate,
// every part's load is within ceil(log2 parts) times the largest load of
// its share of the total.
//
// With options.criteria = k >= 2, loads holds count x k loads
// (column-major) and each division is the one above of one load a point,
// the blend of internal/blend.h: a first with equal shares over each
// criterion's total, then the one of the shares that its parts' loads
// choose (with previous regions, one, of the shares that theirs choose);
// the report is had criterion by criterion (report.h), and the tolerance
// judges the largest imbalance. The call then also holds the blended loads,
// 8 bytes a point. With k = 1 it is the balance above, bit for bit.
//
// Throws std::invalid_argument, before writing anything, for the faults of
// balanceArgumentFault (options.h); std::bad_alloc when memory runs out;
// Interrupted when options.stop was raised.
template <typename WriteOwner>
OutsidePoints balanceLoadWith(const std::size_t parts, const BoxBounds& bounds,
                              const double* weights, const double* points,
                              const std::size_t count, const double* loads,
                              double* regions, const WriteOwner& writeOwner,
                              const BalanceOptions& options = {},
                              BalanceReport* report = nullptr) {
  const std::size_t dim = bounds.dim;
  std::vector<double> box(2 * dim);
  BalanceFault missing = BalanceFault::none;
  if (options.boundsFromPoints) {
    if (!writePointsHull(points, count, dim, box.data())) {
      missing = BalanceFault::noPointForBounds;
    }
  } else {
    box = detail::boundsMatrix(bounds);
  }
  detail::requireBalanceArguments("balanceLoad", parts, box.data(), dim,
                                  weights, count, loads, options, missing);
  std::optional<PreviousPartition<double>> previous;
  if (options.previous != nullptr) {
    previous.emplace(options.previous, parts, dim);
  }
  // One team for the wrap's scan and the division: its threads start once.
  ThreadTeam team(resolveThreadCount(options.threads));
  const detail::PointColumns columns(
      points, count, dim,
      CoordinateWrap(options.periodic, box.data(), box.data() + dim),
      Parallel{options.threads, options.stop, &team});
  const detail::BalanceInput input{parts,    box.data(), dim,    weights,
                                   &columns, count,      regions, &team};
  const PreviousPartition<double>* from = previous ? &*previous : nullptr;
  const auto run = [&](const auto& loadsOf, auto index) {
    using Index = decltype(index);
    using Loads = std::decay_t<decltype(loadsOf)>;
    return detail::LoadBalance<Index, Loads, WriteOwner>(
               input, loadsOf, writeOwner, options, from, report)
        .run();
  };
  const bool small = count <= std::numeric_limits<std::uint32_t>::max() &&
                     parts <= std::numeric_limits<std::uint32_t>::max();
  try {
    if (options.criteria >= 2) {
      return small ? detail::balanceSerialCriteria<std::uint32_t>(
                         input, loads, options, from, writeOwner, report)
                   : detail::balanceSerialCriteria<std::size_t>(
                         input, loads, options, from, writeOwner, report);
    }
    if (loads == nullptr) {
      const UnitLoads unit;
      return small ? run(unit, std::uint32_t{}) : run(unit, std::size_t{});
    }
    const PointLoads each(loads);
    return small ? run(each, std::uint32_t{}) : run(each, std::size_t{});
  } catch (const WidthUnreachable& unreachable) {
    throw unreachable.namedFor("balanceLoad: ");
  }
}

// balanceLoadWith, owner j written as slotOf(owner j) into owners[j] (a
// double or a part number). Below 2^32 points and parts, with slots of 8
// bytes, the division keeps its index arrays in owners' memory
// (internal/owner_slots.h), so that beyond the outputs it holds O(parts)
// values only; owners is meaningful only once it has returned.
template <typename Slot, typename SlotOf>
OutsidePoints balanceLoadIntoSlots(const std::size_t parts,
                                   const BoxBounds& bounds,
                                   const double* weights, const double* points,
                                   const std::size_t count,
                                   const double* loads, double* regions,
                                   Slot* owners, const SlotOf& slotOf,
                                   const BalanceOptions& options = {},
                                   BalanceReport* report = nullptr) {
  return balanceLoadWith(parts, bounds, weights, points, count, loads, regions,
                  detail::OwnerSlots<Slot, SlotOf>{owners, slotOf}, options,
                  report);
}

// balanceLoadWith, the owners written into owners[j] (not when null). loads
// and owners may be nullptr as they are: the call needs no cast.
inline OutsidePoints balanceLoad(const std::size_t parts,
                                 const BoxBounds& bounds,
                                 const double* weights, const double* points,
                                 const std::size_t count, const double* loads,
                                 double* regions, std::size_t* owners,
                                 const BalanceOptions& options = {},
                                 BalanceReport* report = nullptr) {
  if (owners == nullptr) {
    return balanceLoadWith(parts, bounds, weights, points, count, loads,
                           regions, detail::IgnoredOwners{}, options, report);
  }
  return balanceLoadIntoSlots(parts, bounds, weights, points, count, loads,
                              regions, owners, detail::SameOwner{}, options,
                              report);
}

// The same three, with the bounds as the dim x 2 column-major matrix of
// BoxBounds::matrix (bounds[d] the lower and bounds[dim + d] the upper
// limit of dimension d).
template <typename WriteOwner>
OutsidePoints balanceLoadWith(const std::size_t parts, const double* bounds,
                              const std::size_t dim, const double* weights,
                              const double* points, const std::size_t count,
                              const double* loads, double* regions,
                              const WriteOwner& writeOwner,
                              const BalanceOptions& options = {},
                              BalanceReport* report = nullptr) {
  return balanceLoadWith(parts, BoxBounds::matrix(bounds, dim), weights, points,
                  count, loads, regions, writeOwner, options, report);
}

template <typename Slot, typename SlotOf>
OutsidePoints balanceLoadIntoSlots(
    const std::size_t parts, const double* bounds, const std::size_t dim,
    const double* weights, const double* points, const std::size_t count,
    const double* loads, double* regions, Slot* owners, const SlotOf& slotOf,
    const BalanceOptions& options = {}, BalanceReport* report = nullptr) {
  return balanceLoadIntoSlots(parts, BoxBounds::matrix(bounds, dim), weights, points,
                       count, loads, regions, owners, slotOf, options, report);
}

inline OutsidePoints balanceLoad(const std::size_t parts,
                                 const double* bounds, const std::size_t dim,
                                 const double* weights, const double* points,
                                 const std::size_t count, const double* loads,
                                 double* regions, std::size_t* owners,
                                 const BalanceOptions& options = {},
                                 BalanceReport* report = nullptr) {
  return balanceLoad(parts, BoxBounds::matrix(bounds, dim), weights, points, count,
              loads, regions, owners, options, report);
}

}  // namespace KDTreeSpace

KDTREESPACE_EXACT_END

#endif  // PARCELON_BALANCE_BALANCE_H
