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
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "kdtree_balance.h"
#include "mex.h"
#include "mex_entry.h"

namespace {

// Outputs are indexed with 32-bit signed counts on the host side.
const std::int64_t kIndexLimit = std::int64_t{1} << 31;

// An option name or value: up to this many characters are read, which is
// more than any accepted word has.
const std::size_t kWordLength = 16;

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

bool isRealFullDouble(const mxArray* array) {
  return mxIsDouble(array) && !mxIsSparse(array) && !mxIsComplex(array);
}

// A char row (or an empty char array) read into word, lower-cased, when it
// fits; false otherwise.
bool readWord(const mxArray* array, char (&word)[kWordLength + 1]) {
  if (!mxIsChar(array) || mxGetNumberOfDimensions(array) != 2 ||
      (mxGetM(array) != 1 && mxGetNumberOfElements(array) != 0)) {
    return false;
  }
  word[0] = '\0';
  if (mxGetNumberOfElements(array) > kWordLength ||
      mxGetString(array, word, sizeof word) != 0) {
    word[0] = '?';  // too long for any accepted word
    word[1] = '\0';
    return true;
  }
  for (char* c = word; *c != '\0'; ++c) {
    *c = static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
  }
  return true;
}

bool same(const char* a, const char* b) {
  for (; *a != '\0' && *a == *b; ++a, ++b) {
  }
  return *a == *b;
}

// The options from prhs[first] on: "cut" with "longest" or "cycle", as
// often as given, the last one counting.
KDTreeSpace::BalanceCut checkedCut(const int nrhs, const mxArray* prhs[],
                                   const int first) {
  if ((nrhs - first) % 2 != 0) {
    mexErrMsgTxt(
        "Options come in pairs: an option name, then its value (the option "
        "is \"cut\").");
  }
  KDTreeSpace::BalanceCut cut = KDTreeSpace::BalanceCut::longest;
  for (int k = first; k < nrhs; k += 2) {
    char word[kWordLength + 1] = {};
    if (!readWord(prhs[k], word)) {
      mexErrMsgTxt(
          "An option name must be a string; the option is \"cut\" (after X, "
          "or after load).");
    }
    if (!same(word, "cut")) {
      mexErrMsgTxt("Unknown option name: the option is \"cut\".");
    }
    if (!readWord(prhs[k + 1], word) ||
        !(same(word, "longest") || same(word, "cycle"))) {
      mexErrMsgTxt("The value of \"cut\" must be \"longest\" or \"cycle\".");
    }
    cut = same(word, "cycle") ? KDTreeSpace::BalanceCut::cycle
                              : KDTreeSpace::BalanceCut::longest;
  }
  return cut;
}

// Checks the inputs in the documented order. Every failure ends the call
// through mexErrMsgTxt, which does not return.
Call checkedCall(const int nlhs, const int nrhs, const mxArray* prhs[]) {
  if (nrhs < 4) {
    mexErrMsgTxt("At least four inputs required: m, bounds, weights and X.");
  }
  if (nlhs > 2) {
    mexErrMsgTxt("Too many outputs: at most two, R and owner.");
  }
  Call call{};

  const mxArray* m = prhs[0];
  if (mxGetNumberOfElements(m) != 1 || !mxIsNumeric(m) || mxIsComplex(m) ||
      mxIsSparse(m)) {
    mexErrMsgTxt("m must be a real numeric scalar.");
  }
  // mxGetScalar converts from any numeric class; NaN fails the range test.
  const double v = mxGetScalar(m);
  if (!(v >= 1.0 && v < static_cast<double>(kIndexLimit) &&
        v == static_cast<double>(static_cast<std::int64_t>(v)))) {
    mexErrMsgTxt("m must be a whole number from 1 to 2^31 - 1.");
  }
  call.m = static_cast<std::size_t>(v);

  const mxArray* bounds = prhs[1];
  if (!isRealFullDouble(bounds) || mxGetNumberOfDimensions(bounds) != 2 ||
      mxGetN(bounds) != 2) {
    mexErrMsgTxt(
        "bounds must be a real full double matrix of dim rows and 2 "
        "columns.");
  }
  call.dim = mxGetM(bounds);
  if (call.dim == 0 && call.m >= 2) {
    mexErrMsgTxt(
        "bounds has no rows: more than one region needs at least one "
        "dimension to cut.");
  }
  // dim can exceed 2^31 only when m * dim does too, as m >= 1.
  if (call.dim >= static_cast<std::size_t>(kIndexLimit) ||
      static_cast<std::int64_t>(call.m) * static_cast<std::int64_t>(call.dim) >=
          kIndexLimit) {
    mexErrMsgTxt(
        "Too many regions: m times the rows of bounds must be below 2^31.");
  }
  call.bounds = mxGetPr(bounds);
  if (!KDTreeSpace::isBalanceBox(call.bounds, call.dim)) {
    mexErrMsgTxt(
        "bounds must be finite, with low <= high and a finite high - low in "
        "every row.");
  }

  const mxArray* weights = prhs[2];
  if (!isRealFullDouble(weights) ||
      mxGetNumberOfElements(weights) != call.m) {
    mexErrMsgTxt("weights must be a real full double array of m elements.");
  }
  call.weights = mxGetPr(weights);
  if (!KDTreeSpace::allFiniteNonNegative(call.weights, call.m)) {
    mexErrMsgTxt("weights must be finite and non-negative.");
  }
  if (!KDTreeSpace::anyPositive(call.weights, call.m)) {
    mexErrMsgTxt("weights must not all be zero.");
  }
  if (!KDTreeSpace::hasFiniteSum(call.weights, call.m)) {
    mexErrMsgTxt("weights must have a finite sum.");
  }

  const mxArray* points = prhs[3];
  if (!isRealFullDouble(points) || mxGetNumberOfDimensions(points) != 2 ||
      mxGetN(points) != call.dim) {
    mexErrMsgTxt(
        "X must be a real full double matrix with one row per point and one "
        "column per row of bounds.");
  }
  call.count = mxGetM(points);
  call.points = mxGetPr(points);

  int options = 4;
  if (nrhs >= 5 && !mxIsChar(prhs[4])) {
    options = 5;
    const mxArray* loads = prhs[4];
    if (!isRealFullDouble(loads) ||
        mxGetNumberOfElements(loads) != call.count) {
      mexErrMsgTxt(
          "load must be a real full double array of one element per row of "
          "X.");
    }
    call.loads = mxGetPr(loads);
    if (!KDTreeSpace::allFiniteNonNegative(call.loads, call.count)) {
      mexErrMsgTxt("load must be finite and non-negative.");
    }
    if (!KDTreeSpace::hasFiniteSum(call.loads, call.count)) {
      mexErrMsgTxt("load must have a finite sum.");
    }
  }
  call.cut = checkedCut(nrhs, prhs, options);
  return call;
}

// The division driver: R receives the regions, owner (when not null) the
// 1-based region of every point, 0 for none, as doubles.
void balance(const Call& call, double* R, double* owner) {
  std::vector<std::size_t> owners(owner != nullptr ? call.count : 0);
  KDTreeSpace::BalanceOptions options;
  options.cut = call.cut;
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
  const Call call = checkedCall(nlhs, nrhs, prhs);
  const bool wantsOwners = nlhs >= 2;

  parcelon::FailureText failure = {};
  // Made outside the guarded step: the host reports its own failure to
  // allocate an output, naming the function and freeing what the call
  // created.
  mxArray* regionsOut = mxCreateDoubleMatrix(
      static_cast<mwSize>(call.m * call.dim), 2, mxREAL);
  mxArray* ownersOut =
      wantsOwners ? mxCreateDoubleMatrix(static_cast<mwSize>(call.count), 1,
                                         mxREAL)
                  : nullptr;
  const bool done = parcelon::runGuarded(
      [&]() {
        balance(call, mxGetPr(regionsOut),
                wantsOwners ? mxGetPr(ownersOut) : nullptr);
      },
      "Out of memory: the division does not fit in the memory left.",
      failure);
  if (!done) {
    // Reached only after the driver's lists and threads are gone.
    mxDestroyArray(regionsOut);
    if (ownersOut != nullptr) {
      mxDestroyArray(ownersOut);
    }
    mexErrMsgTxt(failure);
  }
  plhs[0] = regionsOut;
  if (wantsOwners) {
    plhs[1] = ownersOut;
  }
}
