// SPDX-License-Identifier: BSD-3-Clause
//
// Octave entry: [R, owner, info] = parcelon_balance(m, bounds, weights, X
// [, load][, "cut", rule][, "previous", R0][, "tolerance", t]
// [, "periodic", P]) divides the box `bounds` into m regions, region i for
// part i, balancing the load of the points X (N x dim), one or several
// criteria a point (load N x k), by the weights, or rebalances the regions
// R0 of a previous call. R is (m*dim) x 2 in Parcelon's layout; owner is N x 1, the
// region of each point (1-based), 0 for a point outside the box or with a
// NaN coordinate; info is the report (KDTreeSpace::BalanceReport).
//
// Only the standard MEX interface is used, and every input is checked before
// any output exists; no C++ exception of the division leaves mexFunction.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "call_parallel.h"
#include "mex.h"
#include "mex_checks.h"
#include "mex_entry.h"
#include "mex_options.h"
#include "parcelon/balance/balance.h"

namespace {

struct Call {
  std::size_t m;
  std::size_t dim;
  std::size_t count;
  const double* bounds;
  const double* weights;
  const double* points;
  const double* loads;  // null: all 1; else count x criteria
  std::size_t criteria;
  KDTreeSpace::BalanceCut cut;
  const double* previous;  // null: a fresh balance
  std::optional<double> tolerance;
  const mxArray* periodic;  // null: no dimension wraps
  std::vector<double> minWidth;  // empty: none; else dim values
  std::vector<double> hull;  // the box from the points, for bounds []
};

// m: a real numeric scalar of a whole value.
const parcelon::CountRule kPartCount{
    false, false, false, false, static_cast<double>(parcelon::kIndexLimit),
    "m must be a real numeric scalar.",
    "m must be a whole number from 1 to 2^31 - 1."};

// The entry's words for a fault of the balance's checks
// (parcelon/balance/options.h), and for each problem of a previous
// partition.
const char* faultMessage(const KDTreeSpace::BalanceFault fault) {
  using KDTreeSpace::BalanceFault;
  switch (fault) {
    case BalanceFault::noDimensionToCut:
      return "bounds has no rows: more than one region needs at least one "
             "dimension to cut.";
    case BalanceFault::boundsNotABox:
      return "bounds must be finite, with low <= high and a finite high - low "
             "in every row.";
    case BalanceFault::weightsNotFinite:
      return "weights must be finite and non-negative.";
    case BalanceFault::weightsAllZero:
      return "weights must not all be zero.";
    case BalanceFault::weightsSumNotFinite:
      return "weights must have a finite sum.";
    case BalanceFault::loadsNotFinite:
      return "load must be finite and non-negative.";
    case BalanceFault::loadsSumNotFinite:
      return "load must have a finite sum.";
    case BalanceFault::toleranceNotValid:
      return "The value of \"tolerance\" must be a real scalar >= 0 (Inf "
             "allowed).";
    case BalanceFault::toleranceWithoutPrevious:
      return "\"tolerance\" needs \"previous\": it is the imbalance up to "
             "which the previous regions are kept.";
    default:
      return "Unexpected fault.";  // m >= 1 and R0's shape are checked first
  }
}

const char* previousMessage(const KDTreeSpace::PreviousProblem problem) {
  switch (problem) {
    case KDTreeSpace::PreviousProblem::notFinite:
      return "The value of \"previous\" must have finite limits, with low <= "
             "high.";
    default:
      return "The value of \"previous\" must be the k-d tree of halving cuts "
             "that parcelon_balance returns, with a cut at every node.";
  }
}

// Ends the call with the entry's message unless fault is none.
void requireNone(const KDTreeSpace::BalanceFault fault) {
  if (fault != KDTreeSpace::BalanceFault::none) {
    mexErrMsgTxt(faultMessage(fault));
  }
}

// The value of "cut": the cut rule.
KDTreeSpace::BalanceCut checkedCutRule(const mxArray* value) {
  const bool cycle = parcelon::spells(value, "cycle");
  parcelon::require(cycle || parcelon::spells(value, "longest"),
                    "The value of \"cut\" must be \"longest\" or \"cycle\".");
  return cycle ? KDTreeSpace::BalanceCut::cycle
               : KDTreeSpace::BalanceCut::longest;
}

// The value of "previous": the regions of a balance of the same m, in
// these bounds or any other box (KDTreeSpace::previousTreeProblem).
const double* checkedPrevious(const mxArray* value, const Call& call) {
  parcelon::require(
      parcelon::isRealFullDoubleMatrix(value) && mxGetN(value) == 2 &&
          mxGetM(value) == call.m * call.dim,
      "The value of \"previous\" must be a real full double matrix of m*dim "
      "rows and 2 columns: the R of a balance of m regions.");
  const double* regions = mxGetPr(value);
  const KDTreeSpace::PreviousProblem problem =
      KDTreeSpace::previousTreeProblem(regions, call.m, call.dim);
  parcelon::require(problem == KDTreeSpace::PreviousProblem::none,
                    previousMessage(problem));
  return regions;
}

// The value of "tolerance": a real scalar >= 0, Inf allowed.
double checkedTolerance(const mxArray* value) {
  const bool scalar = mxIsNumeric(value) && !mxIsComplex(value) &&
                      !mxIsSparse(value) && mxGetNumberOfElements(value) == 1;
  requireNone(scalar ? KDTreeSpace::toleranceValueFault(mxGetScalar(value))
                     : KDTreeSpace::BalanceFault::toleranceNotValid);
  return mxGetScalar(value);
}

// The value of "periodic": a 0/1 vector of dim elements (mex_options.h),
// every dimension that wraps of positive width in bounds.
const mxArray* checkedPeriodic(const mxArray* value, const Call& call) {
  parcelon::checkPeriodicValue(value, call.dim);
  std::vector<bool> wraps(call.dim);
  for (std::size_t d = 0; d < call.dim; ++d) {
    wraps[d] = parcelon::isOneAt(value, d);
  }
  const std::size_t d =
      KDTreeSpace::firstWrapWithoutPeriod(wraps, call.bounds, call.dim);
  if (d < call.dim) {
    char message[160];
    std::snprintf(message, sizeof message,
                  "Periodic dimension %zu has no period: bounds must have a "
                  "positive width in it.",
                  d + 1);
    mexErrMsgTxt(message);
  }
  return value;
}

// The value of "minwidth": a real full double scalar (every dimension) or
// dim values, each finite and >= 0.
std::vector<double> checkedMinWidth(const mxArray* value, const Call& call) {
  const std::size_t count = mxGetNumberOfElements(value);
  parcelon::require(
      parcelon::isRealFullDouble(value) && (count == 1 || count == call.dim) &&
          KDTreeSpace::allFiniteNonNegative(mxGetPr(value), count),
      "The value of \"minwidth\" must be a real scalar or dim values, each "
      "finite and >= 0.");
  std::vector<double> widths(call.dim);
  for (std::size_t d = 0; d < call.dim; ++d) {
    widths[d] = mxGetPr(value)[count == 1 ? 0 : d];
  }
  return widths;
}

// The options from prhs[first] on: "cut", "previous", "tolerance",
// "periodic" and "minwidth" (mex_options.h: the last value of each
// counts); "tolerance" only with "previous".
void checkOptions(const int nrhs, const mxArray* prhs[], const int first,
                  Call& call) {
  const auto values = parcelon::optionValues(
      prhs + first, nrhs - first,
      std::array<const char*, 5>{"cut", "previous", "tolerance", "periodic",
                                 "minwidth"},
      " (after X, or after load)");
  call.cut = values[0] != nullptr ? checkedCutRule(values[0])
                                  : KDTreeSpace::BalanceCut::longest;
  if (values[1] != nullptr) {
    call.previous = checkedPrevious(values[1], call);
  }
  if (values[2] != nullptr) {
    call.tolerance = checkedTolerance(values[2]);
  }
  if (values[3] != nullptr) {
    call.periodic = checkedPeriodic(values[3], call);
  }
  if (values[4] != nullptr) {
    call.minWidth = checkedMinWidth(values[4], call);
  }
  requireNone(KDTreeSpace::toleranceFault(call.tolerance, call.previous));
}

// load: N x k, one column per criterion, k >= 2; or one criterion, N
// values of any shape. Returns k.
std::size_t checkedLoadShape(const mxArray* loads, const std::size_t count) {
  const bool columns = parcelon::isRealFullDoubleMatrix(loads) &&
                       mxGetM(loads) == count && mxGetN(loads) >= 2;
  if (columns) {
    return mxGetN(loads);
  }
  parcelon::require(parcelon::isRealFullDouble(loads) &&
                        mxGetNumberOfElements(loads) == count,
                    "load must be a real full double array of one element "
                    "per row of X, or a matrix of one row per point and one "
                    "column per criterion.");
  return 1;
}

// The box, given or from the points: the parts need a dimension to cut, the
// regions must be indexable, and the box finite with low <= high.
void checkBox(Call& call, const double* bounds) {
  requireNone(KDTreeSpace::partsFault(call.m, call.dim));
  parcelon::requireIndexableRegions(
      call.m, call.dim,
      "Too many regions: m times the rows of bounds must be below 2^31.");
  call.bounds = bounds;
  requireNone(KDTreeSpace::boundsFault(call.bounds, call.dim));
}

// Checks the inputs in the documented order: each input's class and shape,
// then its values by the balance's own checks.
Call checkedCall(const int nlhs, const int nrhs, const mxArray* prhs[]) {
  parcelon::require(
      nrhs >= 4, "At least four inputs required: m, bounds, weights and X.");
  parcelon::require(nlhs <= 3,
                    "Too many outputs: at most three, R, owner and info.");
  Call call{};
  call.m = parcelon::checkedCount(prhs[0], kPartCount);

  // bounds [] (0 x 0): the hull of the points, once X is known.
  const mxArray* bounds = prhs[1];
  const bool fromPoints = parcelon::isRealFullDoubleMatrix(bounds) &&
                          mxGetM(bounds) == 0 && mxGetN(bounds) == 0;
  if (!fromPoints) {
    parcelon::require(
        parcelon::isRealFullDoubleMatrix(bounds) && mxGetN(bounds) == 2,
        "bounds must be a real full double matrix of dim rows and 2 columns, "
        "or [] for the points' own box.");
    call.dim = mxGetM(bounds);
    checkBox(call, mxGetPr(bounds));
  }

  const mxArray* weights = prhs[2];
  parcelon::require(parcelon::isRealFullDouble(weights) &&
                        mxGetNumberOfElements(weights) == call.m,
                    "weights must be a real full double array of m elements.");
  call.weights = mxGetPr(weights);
  requireNone(KDTreeSpace::weightsFault(call.weights, call.m));

  const mxArray* points = prhs[3];
  parcelon::require(parcelon::isRealFullDoubleMatrix(points) &&
                        (fromPoints || mxGetN(points) == call.dim),
                    "X must be a real full double matrix with one row per "
                    "point and one column per row of bounds.");
  call.count = mxGetM(points);
  call.points = mxGetPr(points);
  if (fromPoints) {
    call.dim = mxGetN(points);
    call.hull.resize(2 * call.dim);
    parcelon::require(KDTreeSpace::writePointsHull(call.points, call.count,
                                                   call.dim, call.hull.data()),
                      "bounds [] takes the points' own box, which needs a "
                      "point whose coordinates are all finite.");
    checkBox(call, call.hull.data());
  }

  int options = 4;
  call.criteria = 1;
  if (nrhs >= 5 && !mxIsChar(prhs[4])) {
    options = 5;
    call.criteria = checkedLoadShape(prhs[4], call.count);
    call.loads = mxGetPr(prhs[4]);
    const KDTreeSpace::BalanceFault fault = KDTreeSpace::loadsFault(
        call.loads, call.count, true, call.criteria);
    parcelon::require(
        !(fault == KDTreeSpace::BalanceFault::loadsSumNotFinite &&
          call.criteria >= 2),
        "load must have a finite sum in every column.");
    requireNone(fault);
  }
  checkOptions(nrhs, prhs, options, call);
  return call;
}

// The report's output: a struct whose fields are made with it, before the
// division, and filled after. With k criteria, load and target are m x k,
// imbalance, outside_load and moved_load 1 x k.
class InfoOutput {
 public:
  InfoOutput(const std::size_t m, const std::size_t criteria,
             const bool rebalancing) {
    static const char* const kFields[] = {
        "load",  "target",     "imbalance", "outside",
        "outside_load", "moved", "moved_load", "rebalanced"};
    const int fields = rebalancing ? 8 : 5;
    const auto k = static_cast<mwSize>(criteria);
    m_info = mxCreateStructMatrix(1, 1, fields, const_cast<const char**>(kFields));
    set(0, mxCreateDoubleMatrix(static_cast<mwSize>(m), k, mxREAL));
    set(1, mxCreateDoubleMatrix(static_cast<mwSize>(m), k, mxREAL));
    set(2, mxCreateDoubleMatrix(1, k, mxREAL));
    set(3, mxCreateDoubleScalar(0));
    set(4, mxCreateDoubleMatrix(1, k, mxREAL));
    if (rebalancing) {
      set(5, mxCreateDoubleScalar(0));
      set(6, mxCreateDoubleMatrix(1, k, mxREAL));
      set(7, mxCreateLogicalScalar(true));
    }
  }

  mxArray* array() const { return m_info; }

  // Copies the report in; allocates nothing.
  void fill(const KDTreeSpace::BalanceReport& report) const {
    copy(0, report.load);
    copy(1, report.target);
    copy(2, report.imbalances);
    *field(3) = static_cast<double>(report.outside);
    copy(4, report.outsideLoads);
    if (mxGetNumberOfFields(m_info) == 8) {
      *field(5) = static_cast<double>(report.moved);
      copy(6, report.movedLoads);
      *mxGetLogicals(mxGetFieldByNumber(m_info, 0, 7)) = report.rebalanced;
    }
  }

 private:
  void set(const int k, mxArray* value) { mxSetFieldByNumber(m_info, 0, k, value); }
  double* field(const int k) const {
    return mxGetPr(mxGetFieldByNumber(m_info, 0, k));
  }
  void copy(const int k, const std::vector<double>& values) const {
    std::copy(values.begin(), values.end(), field(k));
  }

  mxArray* m_info;
};

// The division driver: R receives the regions, owner (when not null) the
// 1-based region of every point, 0 for none, as doubles, and info (when not
// null) the report. Returns the points that no region holds.
KDTreeSpace::OutsidePoints balance(const Call& call,
                                   const KDTreeSpace::Parallel& parallel,
                                   double* R, double* owner,
                                   const InfoOutput* info) {
  KDTreeSpace::BalanceOptions options;
  options.cut = call.cut;
  options.threads = parallel.threads;
  options.stop = parallel.stop;
  options.previous = call.previous;
  options.tolerance = call.tolerance;
  options.periodic = parcelon::wrapsOf(call.periodic, call.dim);
  options.criteria = call.criteria;
  options.minWidth = call.minWidth;
  KDTreeSpace::BalanceReport report;
  KDTreeSpace::BalanceReport* wanted = info != nullptr ? &report : nullptr;
  KDTreeSpace::OutsidePoints outside;
  if (owner != nullptr) {
    // owner's memory is the division's until it is written.
    const auto slotOf = [](const std::size_t o) {
      return o == KDTreeSpace::noOwner ? 0.0 : static_cast<double>(o) + 1.0;
    };
    outside = KDTreeSpace::balanceLoadIntoSlots(
        call.m, call.bounds, call.dim, call.weights, call.points, call.count,
        call.loads, R, owner, slotOf, options, wanted);
  } else {
    outside = KDTreeSpace::balanceLoad(call.m, call.bounds, call.dim,
                                       call.weights, call.points, call.count,
                                       call.loads, R, nullptr, options, wanted);
  }
  if (info != nullptr) {
    info->fill(report);
  }
  return outside;
}

// Warns, once for the call, that points lie outside the box: they belong to
// no region and carry no part's load. warning ("off", "parcelon:outside")
// silences it.
void warnOfOutside(const KDTreeSpace::OutsidePoints& outside) {
  if (outside.points == 0) {
    return;
  }
  const bool one = outside.points == 1;
  char message[320];
  std::snprintf(message, sizeof message,
                "%zu point%s outside the box (in a dimension that does not "
                "wrap) or %s a NaN coordinate, and belong%s to no region: "
                "info.outside counts them, info.outside_load is their load.",
                outside.points, one ? " lies" : "s lie", one ? "has" : "have",
                one ? "s" : "");
  mexWarnMsgIdAndTxt("parcelon:outside", message);
}

// Ends the call: no dimension of a cell could hold its parts at the least
// widths. The entry's words, with the cell, parts and widths.
void raiseUnreachable(const KDTreeSpace::WidthUnreachable& unreachable) {
  const KDTreeSpace::WidthUnreachable named = unreachable.namedFor("");
  std::string text = named.what();
  text[0] = static_cast<char>(text[0] - 'a' + 'A');
  text += " (\"minwidth\"); nothing is returned.";
  mexErrMsgTxt(text.c_str());
}

}  // namespace

extern "C" PARCELON_EXPORT void mexFunction(int nlhs, mxArray* plhs[],
                                            int nrhs, const mxArray* prhs[]) {
  const Call input = checkedCall(nlhs, nrhs, prhs);
  const bool wantsOwners = nlhs >= 2;
  const bool wantsInfo = nlhs >= 3;

  parcelon::EntryCall call(
      "Out of memory: the division does not fit in the memory left.");
  mxArray* regionsOut = call.keep(
      parcelon::createMatrix(static_cast<mwSize>(input.m * input.dim), 2));
  mxArray* ownersOut =
      wantsOwners ? call.keep(parcelon::createMatrix(
                        static_cast<mwSize>(input.count), 1))
                  : nullptr;
  std::optional<InfoOutput> info;
  if (wantsInfo) {
    info.emplace(input.m, input.criteria, input.previous != nullptr);
    call.keep(info->array());
  }
  const parcelon::CallParallel parallel;
  KDTreeSpace::OutsidePoints outside;
  std::optional<KDTreeSpace::WidthUnreachable> unreachable;
  call.run([&]() {
    try {
      outside = balance(input, parallel.parallel(), mxGetPr(regionsOut),
                        wantsOwners ? mxGetPr(ownersOut) : nullptr,
                        wantsInfo ? &*info : nullptr);
    } catch (const KDTreeSpace::WidthUnreachable& e) {
      unreachable.emplace(e);
    }
  });
  if (unreachable) {
    raiseUnreachable(*unreachable);
  }
  warnOfOutside(outside);
  call.deliver(plhs);
}
