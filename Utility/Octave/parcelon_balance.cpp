// SPDX-License-Identifier: BSD-3-Clause
//
// Octave entry: [R, owner, info] = parcelon_balance(m, bounds, weights, X
// [, load][, "cut", rule][, "previous", R0][, "tolerance", t]) divides the
// box `bounds` into m regions, region i for part i, balancing the load of
// the points X (N x dim) by the weights, or rebalances the regions R0 of a
// previous call. R is (m*dim) x 2 in Parcelon's layout; owner is N x 1, the
// region of each point (1-based), 0 for a point outside the box or with a
// NaN coordinate; info is the report (KDTreeSpace::BalanceReport).
//
// Only the standard MEX interface is used, and every input is checked before
// any output exists; no C++ exception of the division leaves mexFunction.
#include <algorithm>
#include <cstddef>
#include <optional>
#include <vector>

#include "call_parallel.h"
#include "mex.h"
#include "mex_checks.h"
#include "mex_entry.h"
#include "parcelon/balance/balance.h"

namespace {

struct Call {
  std::size_t m;
  std::size_t dim;
  std::size_t count;
  const double* bounds;
  const double* weights;
  const double* points;
  const double* loads;  // null: all 1
  KDTreeSpace::BalanceCut cut;
  const double* previous;  // null: a fresh balance
  std::optional<double> tolerance;
};

// m: a real numeric scalar of a whole value.
const parcelon::CountRule kPartCount{
    false, false, false, false, static_cast<double>(parcelon::kIndexLimit),
    "m must be a real numeric scalar.",
    "m must be a whole number from 1 to 2^31 - 1."};

// The value of "cut": the cut rule.
KDTreeSpace::BalanceCut checkedCutRule(const mxArray* value) {
  const bool cycle = parcelon::spells(value, "cycle");
  parcelon::require(cycle || parcelon::spells(value, "longest"),
                    "The value of \"cut\" must be \"longest\" or \"cycle\".");
  return cycle ? KDTreeSpace::BalanceCut::cycle
               : KDTreeSpace::BalanceCut::longest;
}

// The value of "previous": the regions of a balance of the same m over the
// same bounds (KDTreeSpace::previousPartitionProblem).
const double* checkedPrevious(const mxArray* value, const Call& call) {
  parcelon::require(
      parcelon::isRealFullDoubleMatrix(value) && mxGetN(value) == 2 &&
          mxGetM(value) == call.m * call.dim,
      "The value of \"previous\" must be a real full double matrix of m*dim "
      "rows and 2 columns: the R of a balance of m regions in bounds.");
  const double* regions = mxGetPr(value);
  switch (KDTreeSpace::previousPartitionProblem(regions, call.m, call.dim,
                                                call.bounds)) {
    case KDTreeSpace::PreviousProblem::notFinite:
      mexErrMsgTxt("The value of \"previous\" must have finite limits, with "
                   "low <= high.");
      break;
    case KDTreeSpace::PreviousProblem::notTheBox:
      mexErrMsgTxt("The value of \"previous\" must span bounds exactly: its "
                   "region 1 starts and its region m ends where bounds do, bit "
                   "for bit.");
      break;
    case KDTreeSpace::PreviousProblem::notATree:
      mexErrMsgTxt("The value of \"previous\" must be the k-d tree of halving "
                   "cuts that parcelon_balance returns, with a cut at every "
                   "node.");
      break;
    case KDTreeSpace::PreviousProblem::none:
      break;
  }
  return regions;
}

// The value of "tolerance": a real scalar >= 0, Inf allowed.
double checkedTolerance(const mxArray* value) {
  const bool scalar = mxIsNumeric(value) && !mxIsComplex(value) &&
                      !mxIsSparse(value) && mxGetNumberOfElements(value) == 1;
  const double t = scalar ? mxGetScalar(value) : -1.0;
  parcelon::require(scalar && t >= 0,
                    "The value of \"tolerance\" must be a real scalar >= 0 "
                    "(Inf allowed).");
  return t;
}

// The options from prhs[first] on: "cut", "previous" and "tolerance", each
// as often as given, the last one counting; "tolerance" only with
// "previous". Names are compared over their whole length, in any case.
void checkOptions(const int nrhs, const mxArray* prhs[], const int first,
                  Call& call) {
  parcelon::require(
      (nrhs - first) % 2 == 0,
      "Options come in pairs: an option name, then its value (the options are "
      "\"cut\", \"previous\" and \"tolerance\").");
  call.cut = KDTreeSpace::BalanceCut::longest;
  for (int k = first; k < nrhs; k += 2) {
    const mxArray* name = prhs[k];
    parcelon::require(parcelon::isWord(name),
                      "An option name must be a string; the options are "
                      "\"cut\", \"previous\" and \"tolerance\" (after X, or "
                      "after load).");
    const mxArray* value = prhs[k + 1];
    if (parcelon::spells(name, "cut")) {
      call.cut = checkedCutRule(value);
    } else if (parcelon::spells(name, "previous")) {
      call.previous = checkedPrevious(value, call);
    } else if (parcelon::spells(name, "tolerance")) {
      call.tolerance = checkedTolerance(value);
    } else {
      mexErrMsgTxt("Unknown option name: the options are \"cut\", "
                   "\"previous\" and \"tolerance\".");
    }
  }
  parcelon::require(call.previous != nullptr || !call.tolerance,
                    "\"tolerance\" needs \"previous\": it is the imbalance up "
                    "to which the previous regions are kept.");
}

// Checks the inputs in the documented order.
Call checkedCall(const int nlhs, const int nrhs, const mxArray* prhs[]) {
  parcelon::require(
      nrhs >= 4, "At least four inputs required: m, bounds, weights and X.");
  parcelon::require(nlhs <= 3,
                    "Too many outputs: at most three, R, owner and info.");
  Call call{};
  call.m = parcelon::checkedCount(prhs[0], kPartCount);

  const mxArray* bounds = prhs[1];
  parcelon::require(
      parcelon::isRealFullDoubleMatrix(bounds) && mxGetN(bounds) == 2,
      "bounds must be a real full double matrix of dim rows and 2 columns.");
  call.dim = mxGetM(bounds);
  parcelon::requireDimensionToCut(
      call.m, call.dim,
      "bounds has no rows: more than one region needs at least one dimension "
      "to cut.");
  parcelon::requireIndexableRegions(
      call.m, call.dim,
      "Too many regions: m times the rows of bounds must be below 2^31.");
  call.bounds = mxGetPr(bounds);
  parcelon::require(KDTreeSpace::isBalanceBox(call.bounds, call.dim),
                    "bounds must be finite, with low <= high and a finite "
                    "high - low in every row.");

  const mxArray* weights = prhs[2];
  parcelon::require(parcelon::isRealFullDouble(weights) &&
                        mxGetNumberOfElements(weights) == call.m,
                    "weights must be a real full double array of m elements.");
  call.weights = mxGetPr(weights);
  parcelon::require(KDTreeSpace::allFiniteNonNegative(call.weights, call.m),
                    "weights must be finite and non-negative.");
  parcelon::require(KDTreeSpace::anyPositive(call.weights, call.m),
                    "weights must not all be zero.");
  parcelon::require(KDTreeSpace::hasFiniteSum(call.weights, call.m),
                    "weights must have a finite sum.");

  const mxArray* points = prhs[3];
  parcelon::require(parcelon::isRealFullDoubleMatrix(points) &&
                        mxGetN(points) == call.dim,
                    "X must be a real full double matrix with one row per "
                    "point and one column per row of bounds.");
  call.count = mxGetM(points);
  call.points = mxGetPr(points);

  int options = 4;
  if (nrhs >= 5 && !mxIsChar(prhs[4])) {
    options = 5;
    const mxArray* loads = prhs[4];
    parcelon::require(parcelon::isRealFullDouble(loads) &&
                          mxGetNumberOfElements(loads) == call.count,
                      "load must be a real full double array of one element "
                      "per row of X.");
    call.loads = mxGetPr(loads);
    parcelon::require(KDTreeSpace::allFiniteNonNegative(call.loads, call.count),
                      "load must be finite and non-negative.");
    parcelon::require(KDTreeSpace::hasFiniteExactSum(call.loads, call.count),
                      "load must have a finite sum.");
  }
  checkOptions(nrhs, prhs, options, call);
  return call;
}

// The report's output: a struct whose fields are made with it, before the
// division, and filled after.
class InfoOutput {
 public:
  InfoOutput(const std::size_t m, const bool rebalancing) {
    static const char* const kFields[] = {"load",  "target",     "imbalance",
                                          "moved", "moved_load", "rebalanced"};
    const int fields = rebalancing ? 6 : 3;
    m_info = mxCreateStructMatrix(1, 1, fields, const_cast<const char**>(kFields));
    set(0, mxCreateDoubleMatrix(static_cast<mwSize>(m), 1, mxREAL));
    set(1, mxCreateDoubleMatrix(static_cast<mwSize>(m), 1, mxREAL));
    set(2, mxCreateDoubleScalar(0));
    if (rebalancing) {
      set(3, mxCreateDoubleScalar(0));
      set(4, mxCreateDoubleScalar(0));
      set(5, mxCreateLogicalScalar(true));
    }
  }

  mxArray* array() const { return m_info; }

  // Copies the report in; allocates nothing.
  void fill(const KDTreeSpace::BalanceReport& report) const {
    copy(0, report.load);
    copy(1, report.target);
    *field(2) = report.imbalance;
    if (mxGetNumberOfFields(m_info) == 6) {
      *field(3) = static_cast<double>(report.moved);
      *field(4) = report.movedLoad;
      *mxGetLogicals(mxGetFieldByNumber(m_info, 0, 5)) = report.rebalanced;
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
// null) the report.
void balance(const Call& call, const KDTreeSpace::Parallel& parallel,
             double* R, double* owner, const InfoOutput* info) {
  KDTreeSpace::BalanceOptions options;
  options.cut = call.cut;
  options.threads = parallel.threads;
  options.stop = parallel.stop;
  options.previous = call.previous;
  options.tolerance = call.tolerance;
  KDTreeSpace::BalanceReport report;
  KDTreeSpace::BalanceReport* wanted = info != nullptr ? &report : nullptr;
  if (owner != nullptr) {
    // owner's memory is the division's until it is written.
    const auto slotOf = [](const std::size_t o) {
      return o == KDTreeSpace::noOwner ? 0.0 : static_cast<double>(o) + 1.0;
    };
    KDTreeSpace::balanceLoadIntoSlots(call.m, call.bounds, call.dim,
                                      call.weights, call.points, call.count,
                                      call.loads, R, owner, slotOf, options,
                                      wanted);
  } else {
    KDTreeSpace::balanceLoad(call.m, call.bounds, call.dim, call.weights,
                             call.points, call.count, call.loads, R, nullptr,
                             options, wanted);
  }
  if (info != nullptr) {
    info->fill(report);
  }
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
    info.emplace(input.m, input.previous != nullptr);
    call.keep(info->array());
  }
  const parcelon::CallParallel parallel;
  call.run([&]() {
    balance(input, parallel.parallel(), mxGetPr(regionsOut),
            wantsOwners ? mxGetPr(ownersOut) : nullptr,
            wantsInfo ? &*info : nullptr);
  });
  call.deliver(plhs);
}
