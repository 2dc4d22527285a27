// SPDX-License-Identifier: BSD-3-Clause
//
// Octave entry: [R, owner] = parcelon_balance(m, bounds, weights, X[, load]
// [, "cut", rule]) divides the box `bounds` into m regions, region i for
// part i, balancing the load of the points X (N x dim) by the weights. R is
// (m*dim) x 2 in Parcelon's layout; owner is N x 1, the region of each point
// (1-based), 0 for a point outside the box or with a NaN coordinate.
//
// Only the standard MEX interface is used, and every input is checked before
// any output exists; no C++ exception of the division leaves mexFunction.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "call_parallel.h"
#include "kdtree_balance.h"
#include "mex.h"
#include "mex_checks.h"
#include "mex_entry.h"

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
};

// m: a real numeric scalar of a whole value.
const parcelon::CountRule kPartCount{
    false, false, false, false, static_cast<double>(parcelon::kIndexLimit),
    "m must be a real numeric scalar.",
    "m must be a whole number from 1 to 2^31 - 1."};

// The options from prhs[first] on: "cut" with "longest" or "cycle", as
// often as given, the last one counting. Names and values are compared over
// their whole length, in any case.
KDTreeSpace::BalanceCut checkedCut(const int nrhs, const mxArray* prhs[],
                                   const int first) {
  parcelon::require(
      (nrhs - first) % 2 == 0,
      "Options come in pairs: an option name, then its value (the option is "
      "\"cut\").");
  KDTreeSpace::BalanceCut cut = KDTreeSpace::BalanceCut::longest;
  for (int k = first; k < nrhs; k += 2) {
    parcelon::require(parcelon::isWord(prhs[k]),
                      "An option name must be a string; the option is \"cut\" "
                      "(after X, or after load).");
    parcelon::require(parcelon::spells(prhs[k], "cut"),
                      "Unknown option name: the option is \"cut\".");
    const mxArray* value = prhs[k + 1];
    const bool cycle = parcelon::spells(value, "cycle");
    parcelon::require(
        cycle || parcelon::spells(value, "longest"),
        "The value of \"cut\" must be \"longest\" or \"cycle\".");
    cut = cycle ? KDTreeSpace::BalanceCut::cycle
                : KDTreeSpace::BalanceCut::longest;
  }
  return cut;
}

// Checks the inputs in the documented order.
Call checkedCall(const int nlhs, const int nrhs, const mxArray* prhs[]) {
  parcelon::require(
      nrhs >= 4, "At least four inputs required: m, bounds, weights and X.");
  parcelon::require(nlhs <= 2, "Too many outputs: at most two, R and owner.");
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
    parcelon::require(KDTreeSpace::hasFiniteSum(call.loads, call.count),
                      "load must have a finite sum.");
  }
  call.cut = checkedCut(nrhs, prhs, options);
  return call;
}

// The division driver: R receives the regions, owner (when not null) the
// 1-based region of every point, 0 for none, as doubles.
void balance(const Call& call, const KDTreeSpace::Parallel& parallel,
             double* R, double* owner) {
  std::vector<std::size_t> owners(owner != nullptr ? call.count : 0);
  KDTreeSpace::BalanceOptions options;
  options.cut = call.cut;
  options.threads = parallel.threads;
  options.stop = parallel.stop;
  KDTreeSpace::balanceLoad(call.m, call.bounds, call.dim, call.weights,
                           call.points, call.count, call.loads, R,
                           owner != nullptr ? owners.data() : nullptr,
                           options);
  for (std::size_t j = 0; j < owners.size(); ++j) {
    owner[j] = owners[j] == KDTreeSpace::noOwner
                   ? 0.0
                   : static_cast<double>(owners[j]) + 1.0;
  }
}

}  // namespace

extern "C" PARCELON_EXPORT void mexFunction(int nlhs, mxArray* plhs[],
                                            int nrhs, const mxArray* prhs[]) {
  const Call input = checkedCall(nlhs, nrhs, prhs);
  const bool wantsOwners = nlhs >= 2;

  parcelon::EntryCall call(
      "Out of memory: the division does not fit in the memory left.");
  mxArray* regionsOut = call.keep(mxCreateDoubleMatrix(
      static_cast<mwSize>(input.m * input.dim), 2, mxREAL));
  mxArray* ownersOut =
      wantsOwners ? call.keep(mxCreateDoubleMatrix(
                        static_cast<mwSize>(input.count), 1, mxREAL))
                  : nullptr;
  const parcelon::CallParallel parallel;
  call.run([&]() {
    balance(input, parallel.parallel(), mxGetPr(regionsOut),
            wantsOwners ? mxGetPr(ownersOut) : nullptr);
  });
  call.deliver(plhs);
}
