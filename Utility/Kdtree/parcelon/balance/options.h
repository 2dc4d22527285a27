// SPDX-License-Identifier: BSD-3-Clause
//
// How the load balance runs (BalanceOptions), and what it accepts: one rule
// each, for C++ callers and host entries alike. The checks come in stages
// (partsFault, boundsFault, weightsFault, loadsFault, previousFault,
// toleranceFault, periodicFault), each naming its first fault; balanceArgumentFault runs
// them in the balance's order, and a host that checks each input's shape
// before reading it runs the same stages between its own checks, with
// messages of its own.
//
// Threads: threads = 0 means the default count everywhere, the hardware's
// threads up to kDefaultThreadCap (defaultThreadCount(),
// parcelon/threads/thread_team.h); the distributed balance shares that
// count among the ranks of one machine.
//
// Header-only and host-free.
#ifndef PARCELON_BALANCE_OPTIONS_H
#define PARCELON_BALANCE_OPTIONS_H

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "parcelon/balance/previous.h"
#include "parcelon/geometry/box.h"
#include "parcelon/geometry/internal/exact_sum.h"
#include "parcelon/threads/stop.h"
#include "parcelon/tree/descent.h"

namespace KDTreeSpace {

// The owner written for a point that no region holds: outside the closed
// box, or with a NaN coordinate.
constexpr std::size_t noOwner = noRegion;  // the queries' none

// How a node of the load balance picks its cut dimension.
enum class BalanceCut {
  // The cell's longest side, ties to the lowest dimension: short interfaces.
  longest,
  // depth mod dim, as the weight division does.
  cycle
};

// How balanceLoad runs: its cut rule, a previous partition to rebalance,
// the threads it may use and what may stop it (parcelon/threads/threads.h).
struct BalanceOptions {
  BalanceCut cut = BalanceCut::longest;
  // 0: the default count (see the top of this header).
  unsigned threads = 0;
  // Null: nothing stops it.
  const StopRequest* stop = nullptr;
  // Least work (points plus parts) of a subtree that a thread of its own
  // takes on; the result is the same for any value.
  std::size_t grain = std::size_t{1} << 15;
  // The regions of a previous partition to rebalance (2 * parts * dim
  // values in RegionArray's layout, which previousTreeProblem must accept),
  // or null. Each node then cuts the dimension that the previous
  // partition's node cuts, and cut has no effect. Where the box is another
  // than the previous regions' hull, their tree is stretched to it: the
  // cuts keep their dimensions and the division places them in the new
  // box. It may be the regions array that balanceLoad writes.
  const double* previous = nullptr;
  // With previous only: when the previous regions span the box and their
  // imbalance on these points (BalanceReport's) is at most tolerance, they
  // are the result, and every owner is the region of them that holds the
  // point; over another box they are always rebalanced. Empty: always
  // rebalance. Must be >= 0 (infinity keeps them always).
  std::optional<double> tolerance;
  // The box is the hull of the points whose coordinates are all finite
  // (over every process, for the distributed balance), and the bounds
  // passed are not read (they may be null).
  bool boundsFromPoints = false;
  // The dimensions that wrap, one entry per dimension (empty: none): there
  // a coordinate is taken into the box's [low, high) first
  // (wrappedCoordinate, parcelon/geometry/periodic.h), for the division
  // and the owners alike, so that twins on the two faces share an owner
  // and no point outside the box in such a dimension is left without one.
  // A wrapping dimension needs a box of positive width.
  std::vector<bool> periodic;
  // The loads of a point: loads holds count x criteria values, column-major
  // (criterion c of point p at loads[c * count + p]), each column balanced
  // (internal/criteria.h). 1: one load a point, or null loads of 1; from 2
  // on, loads must not be null where there are points.
  std::size_t criteria = 1;
  // The least width of every region, in every dimension: empty (none), one
  // value for every dimension, or one per dimension; each finite and >= 0.
  // A node cuts only where both children keep room for their parts at that
  // width (WidthRule, internal/rules.h); where no dimension of a cell has
  // it, the balance throws WidthUnreachable. Widths of 0 change no bit.
  std::vector<double> minWidth;
};

// How the balance of points shared among processes runs: the serial
// balance's options (the cut rule; a previous partition and a tolerance,
// which mean what they mean there; threads per process; a stop request,
// polled on the calling thread once a level), and the size of its
// reductions. Every process must pass the same cut, previous regions,
// tolerance and binBudget.
struct DistributedBalanceOptions {
  DistributedBalanceOptions() = default;
  // The serial balance's options, as they are.
  DistributedBalanceOptions(const BalanceOptions& serial)  // NOLINT: implicit
      : balance(serial) {}

  BalanceOptions balance;
  // About how many histogram bins one round of a level holds over all its
  // searching nodes; each node gets from 16 to 4096 (1024 with loads). More
  // bins: fewer rounds and larger reductions. The result is the same.
  std::size_t binBudget = std::size_t{1} << 16;
};

// What the balance accepts, value by value.

// Tells whether every [low, high] pair of the dim x 2 column-major bounds is
// finite, with low <= high and a finite width; then every cell's width is
// finite too.
template <typename T>
bool isBalanceBox(const T* bounds, const std::size_t dim) {
  const RegionBox<T> box = boundsBox(bounds, dim);
  for (std::size_t d = 0; d < dim; ++d) {
    const T low = box.low(d);
    const T high = box.high(d);
    if (!(std::isfinite(low) && std::isfinite(high) && low <= high &&
          std::isfinite(high - low))) {
      return false;
    }
  }
  return true;
}

// Tells whether every value is finite and non-negative.
template <typename T>
bool allFiniteNonNegative(const T* values, const std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if (!(std::isfinite(values[i]) && values[i] >= 0)) {
      return false;
    }
  }
  return true;
}

// Tells whether some value is positive.
template <typename T>
bool anyPositive(const T* values, const std::size_t count) {
  return std::any_of(values, values + count, [](const T v) { return v > 0; });
}

// Returns the sum of the weights from 0.0 in index order.
template <typename T>
T weightTotal(const T* weights, const std::size_t parts) {
  T sum = 0.0;
  for (std::size_t i = 0; i < parts; ++i) {
    sum += weights[i];
  }
  return sum;
}

// Tells whether the sum from 0.0 in index order is finite. For
// non-negative values every sum of a slice in index order is then finite
// too (rounding is monotone), which covers every node's weight sums.
template <typename T>
bool hasFiniteSum(const T* values, const std::size_t count) {
  return std::isfinite(weightTotal(values, count));
}

// Tells whether the exact sum of the values, rounded once, is finite: the
// check of the loads, whose sums are all exact (internal/loads.h). For
// non-negative values every partial sum is then finite too. A plain sum of
// the magnitudes settles it when it stays below half the largest double:
// the exact sum is at most that sum times 1 + count * eps, short of
// overflow; only beyond is the exact sum taken.
inline bool hasFiniteExactSum(const double* values, const std::size_t count) {
  double magnitudes = 0.0;
  for (std::size_t i = 0; i < count; ++i) {
    magnitudes += std::fabs(values[i]);
  }
  if (magnitudes < std::numeric_limits<double>::max() / 2) {
    return true;
  }
  ExactSum sum;
  for (std::size_t i = 0; i < count; ++i) {
    sum.add(values[i]);
  }
  return std::isfinite(sum.value());
}

// Writes the hull of the points of points (column-major count x dim) whose
// coordinates are all finite, as a dim x 2 bounds matrix, and returns
// whether there is one; a zero reads as +0.0, so that the hull's bits do not
// depend on which point holds a signed zero. Without such a point it
// returns false, and the hull's limits are infinite.
inline bool writePointsHull(const double* points, const std::size_t count,
                            const std::size_t dim, double* hull) {
  const double inf = std::numeric_limits<double>::infinity();
  std::fill(hull, hull + dim, inf);
  std::fill(hull + dim, hull + 2 * dim, -inf);
  bool any = false;
  for (std::size_t p = 0; p < count; ++p) {
    bool finite = true;
    for (std::size_t d = 0; d < dim && finite; ++d) {
      finite = std::isfinite(points[d * count + p]);
    }
    if (!finite) {
      continue;
    }
    any = true;
    for (std::size_t d = 0; d < dim; ++d) {
      const double x = points[d * count + p] + 0.0;  // -0.0 reads as +0.0
      hull[d] = std::min(hull[d], x);
      hull[dim + d] = std::max(hull[dim + d], x);
    }
  }
  return any;
}

// What the balance refuses in its arguments, in the order it checks them.
enum class BalanceFault {
  none,
  noParts,              // parts = 0
  noDimensionToCut,     // parts >= 2 in no dimension
  boundsNotABox,        // see isBalanceBox
  weightsNotFinite,     // a weight negative, NaN or infinite
  weightsAllZero,
  weightsSumNotFinite,  // the weights' sum in index order overflows
  noCriteria,           // criteria = 0
  criteriaWithoutLoads,  // criteria >= 2, points and null loads
  loadsNotFinite,       // a load negative, NaN or infinite
  loadsSumNotFinite,    // a criterion's exact sum overflows
  previousNotAPartition,  // see previousTreeProblem
  toleranceNotValid,      // NaN or negative
  toleranceWithoutPrevious,
  periodicNotPerDimension,  // periodic is neither empty nor one per dimension
  periodicWithoutPeriod,    // a dimension wraps where the box has no width
  noPointForBounds,         // bounds from the points, and no finite point
  minWidthNotValid          // neither empty, one nor dim values >= 0, finite
};

// What the balance throws where no dimension of a cell can hold the parts
// that it must at the least widths: that cell (dim x 2, bounds' layout), the
// number of parts, and the widths (one per dimension). Of several such
// cells, the first in breadth-first order: the shallowest, then the one of
// the lowest parts, the same for any thread and process count.
class WidthUnreachable : public std::invalid_argument {
 public:
  WidthUnreachable(const std::string& caller, std::vector<double> cell,
                   const std::size_t parts, std::vector<double> widths)
      : std::invalid_argument(caller + widthText(cell, parts, widths)),
        m_cell(std::move(cell)),
        m_parts(parts),
        m_widths(std::move(widths)) {}

  // The same, its message named for caller (with ": ").
  WidthUnreachable namedFor(const std::string& caller) const {
    return WidthUnreachable(caller, m_cell, m_parts, m_widths);
  }
  const std::vector<double>& cell() const { return m_cell; }
  std::size_t parts() const { return m_parts; }
  const std::vector<double>& widths() const { return m_widths; }

 private:
  // The shortest of 15 to 17 digits that reads back as x.
  static std::string number(const double x) {
    char text[32];
    for (int digits = 15; digits <= 17; ++digits) {
      std::snprintf(text, sizeof text, "%.*g", digits, x);
      if (std::strtod(text, nullptr) == x) {
        break;
      }
    }
    return text;
  }
  static std::string widthText(const std::vector<double>& cell,
                               const std::size_t parts,
                               const std::vector<double>& widths) {
    const std::size_t dim = widths.size();
    std::string text = "no dimension of the cell ";
    for (std::size_t d = 0; d < dim; ++d) {
      text += (d > 0 ? " x [" : "[") + number(cell[d]) + ", " +
              number(cell[dim + d]) + "]";
    }
    text += " can hold its " + std::to_string(parts) + " part" +
            (parts == 1 ? "" : "s") + ", each at least ";
    for (std::size_t d = 0; d < dim; ++d) {
      text += (d > 0 ? " x " : "") + number(widths[d]);
    }
    return text + " wide";
  }

  std::vector<double> m_cell;
  std::size_t m_parts;
  std::vector<double> m_widths;
};

// The stages of the checks, each returning its first fault or none.

inline BalanceFault partsFault(const std::size_t parts, const std::size_t dim) {
  if (parts == 0) {
    return BalanceFault::noParts;
  }
  return dim == 0 && parts >= 2 ? BalanceFault::noDimensionToCut
                                : BalanceFault::none;
}

inline BalanceFault boundsFault(const double* bounds, const std::size_t dim) {
  return isBalanceBox(bounds, dim) ? BalanceFault::none
                                   : BalanceFault::boundsNotABox;
}

inline BalanceFault weightsFault(const double* weights,
                                 const std::size_t parts) {
  if (!allFiniteNonNegative(weights, parts)) {
    return BalanceFault::weightsNotFinite;
  }
  if (!anyPositive(weights, parts)) {
    return BalanceFault::weightsAllZero;
  }
  return hasFiniteSum(weights, parts) ? BalanceFault::none
                                      : BalanceFault::weightsSumNotFinite;
}

// loads may be null (loads of 1, one criterion), else count x criteria.
// withSum: whether to check each criterion's finite sum here; a process
// that holds only some of the loads leaves it to a check over all of them.
inline BalanceFault loadsFault(const double* loads, const std::size_t count,
                               const bool withSum,
                               const std::size_t criteria = 1) {
  if (criteria == 0) {
    return BalanceFault::noCriteria;
  }
  if (loads == nullptr) {
    // No points need no loads: a process may hold none.
    return criteria == 1 || count == 0 ? BalanceFault::none
                                       : BalanceFault::criteriaWithoutLoads;
  }
  if (!allFiniteNonNegative(loads, count * criteria)) {
    return BalanceFault::loadsNotFinite;
  }
  for (std::size_t c = 0; c < criteria && withSum; ++c) {
    if (!hasFiniteExactSum(loads + c * count, count)) {
      return BalanceFault::loadsSumNotFinite;
    }
  }
  return BalanceFault::none;
}

// previous may be null (a fresh balance); its hull may be another box.
inline BalanceFault previousFault(const double* previous,
                                  const std::size_t parts,
                                  const std::size_t dim) {
  return previous == nullptr ||
                 previousTreeProblem(previous, parts, dim) ==
                     PreviousProblem::none
             ? BalanceFault::none
             : BalanceFault::previousNotAPartition;
}

// The tolerance's value, and that it comes with previous.
inline BalanceFault toleranceValueFault(const std::optional<double>& tolerance) {
  return !tolerance || *tolerance >= 0 ? BalanceFault::none
                                       : BalanceFault::toleranceNotValid;
}

inline BalanceFault toleranceFault(const std::optional<double>& tolerance,
                                   const double* previous) {
  const BalanceFault value = toleranceValueFault(tolerance);
  if (value != BalanceFault::none) {
    return value;
  }
  return tolerance && previous == nullptr
             ? BalanceFault::toleranceWithoutPrevious
             : BalanceFault::none;
}

// Returns the first dimension that wraps where the dim x 2 bounds have no
// positive width, or dim for none.
inline std::size_t firstWrapWithoutPeriod(const std::vector<bool>& periodic,
                                          const double* bounds,
                                          const std::size_t dim) {
  const RegionBox<double> box = boundsBox(bounds, dim);
  for (std::size_t d = 0; d < dim && d < periodic.size(); ++d) {
    if (periodic[d] && !(box.high(d) - box.low(d) > 0)) {
      return d;
    }
  }
  return dim;
}

// The wrapping dimensions: none, or one entry per dimension, each that
// wraps over a box of positive width.
inline BalanceFault periodicFault(const std::vector<bool>& periodic,
                                  const double* bounds, const std::size_t dim) {
  if (periodic.empty()) {
    return BalanceFault::none;
  }
  if (periodic.size() != dim) {
    return BalanceFault::periodicNotPerDimension;
  }
  return firstWrapWithoutPeriod(periodic, bounds, dim) == dim
             ? BalanceFault::none
             : BalanceFault::periodicWithoutPeriod;
}

// The least widths: none, one for all dimensions or one each, finite and
// non-negative.
inline BalanceFault minWidthFault(const std::vector<double>& minWidth,
                                  const std::size_t dim) {
  const bool counted = minWidth.empty() || minWidth.size() == 1 ||
                       minWidth.size() == dim;
  return counted && allFiniteNonNegative(minWidth.data(), minWidth.size())
             ? BalanceFault::none
             : BalanceFault::minWidthNotValid;
}

// Returns the first fault of balanceLoad's arguments, in its order.
// withLoadSum as for loadsFault.
inline BalanceFault balanceArgumentFault(
    const std::size_t parts, const double* bounds, const std::size_t dim,
    const double* weights, const std::size_t count, const double* loads,
    const BalanceOptions& options, const bool withLoadSum) {
  // Stage by stage: a later stage may read what an earlier one vouched for.
  BalanceFault fault = partsFault(parts, dim);
  if (fault == BalanceFault::none) {
    fault = boundsFault(bounds, dim);
  }
  if (fault == BalanceFault::none) {
    fault = weightsFault(weights, parts);
  }
  if (fault == BalanceFault::none) {
    fault = loadsFault(loads, count, withLoadSum, options.criteria);
  }
  if (fault == BalanceFault::none) {
    fault = previousFault(options.previous, parts, dim);
  }
  if (fault == BalanceFault::none) {
    fault = toleranceFault(options.tolerance, options.previous);
  }
  if (fault == BalanceFault::none) {
    fault = periodicFault(options.periodic, bounds, dim);
  }
  if (fault == BalanceFault::none) {
    fault = minWidthFault(options.minWidth, dim);
  }
  return fault;
}

// Returns the C++ API's words for a fault, which its exceptions carry after
// the function's name (null for none).
inline const char* balanceFaultText(const BalanceFault fault) {
  switch (fault) {
    case BalanceFault::none:
      return nullptr;
    case BalanceFault::noParts:
      return "there must be at least one part";
    case BalanceFault::noDimensionToCut:
      return "more than one part needs at least one dimension to cut";
    case BalanceFault::boundsNotABox:
      return "bounds must be finite, with low <= high and a finite width";
    case BalanceFault::weightsNotFinite:
      return "weights must be finite and non-negative";
    case BalanceFault::weightsAllZero:
      return "weights must not all be zero";
    case BalanceFault::weightsSumNotFinite:
      return "weights must have a finite sum";
    case BalanceFault::noCriteria:
      return "criteria must be at least 1";
    case BalanceFault::criteriaWithoutLoads:
      return "more than one criterion needs loads";
    case BalanceFault::loadsNotFinite:
      return "loads must be finite and non-negative";
    case BalanceFault::loadsSumNotFinite:
      return "loads must have a finite sum";
    case BalanceFault::previousNotAPartition:
      return "previous must be the regions of a balance of the same parts";
    case BalanceFault::toleranceNotValid:
    case BalanceFault::toleranceWithoutPrevious:
      return "tolerance must be >= 0, and comes with previous";
    case BalanceFault::periodicNotPerDimension:
      return "periodic must be empty or hold one entry per dimension";
    case BalanceFault::periodicWithoutPeriod:
      return "a dimension that wraps needs a box of positive width in it";
    case BalanceFault::noPointForBounds:
      return "bounds from the points need a point whose coordinates are all "
             "finite";
    case BalanceFault::minWidthNotValid:
      return "minWidth must be empty or hold one or dim values, finite and "
             "non-negative";
  }
  return "unknown fault";
}

}  // namespace KDTreeSpace

#endif  // PARCELON_BALANCE_OPTIONS_H
