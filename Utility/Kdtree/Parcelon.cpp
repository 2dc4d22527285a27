// SPDX-License-Identifier: BSD-3-Clause
//
// Octave entry: [R, A] = Parcelon(m, bounds, weights) cuts the box `bounds`
// (dim rows of [low high]) into m regions whose volumes are proportional to
// the weights. R is (m*dim) x 2, row i*dim + j holding [low high] of region i
// in dimension j; A is the m x m contact matrix with ones on the diagonal.
//
// Only the standard MEX interface is used, and every input is checked before
// any output exists; no C++ exception of the partition leaves mexFunction.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "kdtree_space.h"
#include "mex.h"
#include "mex_entry.h"

namespace {

// Outputs are indexed with 32-bit signed counts on the host side.
const std::int64_t kIndexLimit = std::int64_t{1} << 31;

// The contact matrix, count x count: 1 on the diagonal and where region
// i's search finds region j (element i*count + j, column i), 0 elsewhere.
// The zeros go in as one run, the widest store there is; the ones follow
// from the search of all regions in one pass, whose pairs come ordered by
// the region found, so that consecutive ones fall in the same cache lines.
void writeContacts(double* x2, const std::size_t count,
                   const KDTreeSpace::RegionTree<double>& tree) {
  std::fill(x2, x2 + count * count, 0.0);
  for (std::size_t i = 0; i < count; ++i) {
    x2[i * count + i] = 1.0;
  }
  KDTreeSpace::forEachContactPair(
      tree, [x2, count](const std::size_t i, const std::size_t j) {
        x2[i * count + j] = 1.0;
      });
}

// Partition driver: x1 receives the region matrix ((num*dim) x 2) and, when
// x2 is not null, x2 the contact matrix (num x num). y holds the bounds
// column-major (dim x 2), weights the num weights. The regions go straight
// into x1, and the contacts come from the tree that x1 then holds: no region
// record or tree node is made.
void Parcelon(double* x1, double* x2, const int num, const int dim,
              const double* y, const double* weights) {
  const auto count = static_cast<std::size_t>(num);
  const auto dims = static_cast<std::size_t>(dim);
  KDTreeSpace::divideByWeights(weights, count, y, dims, x1);
  if (x2 == nullptr) {
    return;
  }
  const KDTreeSpace::RegionArray<double> regions(x1, count, dims);
  writeContacts(x2, count, KDTreeSpace::RegionTree<double>(regions));
}

bool isNumberLike(const mxArray* array) {
  return mxIsNumeric(array) || mxIsLogical(array);
}

// Checks the inputs in the documented order and returns the region count.
// Every failure ends the call through mexErrMsgTxt, which does not return.
int checkedRegionCount(const int nlhs, const int nrhs, const mxArray* prhs[]) {
  if (nrhs != 3) {
    mexErrMsgTxt("Three inputs required.");
  }
  if (nlhs > 2) {
    mexErrMsgTxt("Too many output arguments");
  }
  if (mxGetNumberOfElements(prhs[0]) != 1 || !isNumberLike(prhs[0])) {
    mexErrMsgTxt("Input must be an int scalar.");
  }
  // mxGetScalar converts from any numeric class; NaN fails the range test.
  const double v = mxGetScalar(prhs[0]);
  if (!(v >= 1.0 && v < static_cast<double>(kIndexLimit))) {
    mexErrMsgTxt("The first input must be more than 0.");
  }
  const int m = static_cast<int>(v);

  if (mxGetN(prhs[1]) != 2) {
    mexErrMsgTxt("The columns of the second input must be 2.");
  }
  if (!mxIsDouble(prhs[1]) || mxIsSparse(prhs[1])) {
    mexErrMsgTxt("The second input must be a full double matrix.");
  }

  const mxArray* weights = prhs[2];
  if (!mxIsDouble(weights) || mxIsSparse(weights) || mxIsComplex(weights) ||
      mxGetNumberOfElements(weights) != static_cast<std::size_t>(m)) {
    mexErrMsgTxt("The third input must be a double array of length m.");
  }
  return m;
}

// Refuses calls the tree cannot cut or whose outputs exceed 32-bit indexing.
void checkLimits(const int m, const std::size_t rows, const bool wantsContacts) {
  if (rows == 0 && m >= 2) {
    mexErrMsgTxt(
        "The second input has no rows: more than one region needs at least "
        "one dimension to cut.");
  }
  // rows can exceed 2^31 only when m * rows does too, as m >= 1.
  if (rows >= static_cast<std::size_t>(kIndexLimit) ||
      std::int64_t{m} * static_cast<std::int64_t>(rows) >= kIndexLimit) {
    mexErrMsgTxt(
        "Too many regions: m times the rows of the second input must be below "
        "2^31.");
  }
  if (wantsContacts && std::int64_t{m} * m >= kIndexLimit) {
    mexErrMsgTxt(
        "Too many regions for the adjacency matrix: m*m must be below 2^31.");
  }
}

}  // namespace

extern "C" PARCELON_EXPORT void mexFunction(int nlhs, mxArray* plhs[],
                                            int nrhs, const mxArray* prhs[]) {
  const int m = checkedRegionCount(nlhs, nrhs, prhs);
  const std::size_t rows = mxGetM(prhs[1]);
  // The host's plhs has max(nlhs, 1) slots; the contact matrix is made, and
  // computed, only when it is asked for.
  const bool wantsContacts = nlhs >= 2;
  checkLimits(m, rows, wantsContacts);
  const int dim = static_cast<int>(rows);

  parcelon::FailureText failure = {};
  // Made outside the guarded step: the host reports its own failure to
  // allocate an output, naming the function and freeing what the call
  // created; caught there as a std::exception it would be re-raised with the
  // name twice.
  mxArray* regionsOut =
      mxCreateDoubleMatrix(static_cast<mwSize>(m) * dim, 2, mxREAL);
  mxArray* contactsOut =
      wantsContacts ? mxCreateDoubleMatrix(m, m, mxREAL) : nullptr;
  const bool done = parcelon::runGuarded(
      [&]() {
        double* x2 = wantsContacts ? mxGetPr(contactsOut) : nullptr;
        Parcelon(mxGetPr(regionsOut), x2, m, dim, mxGetPr(prhs[1]),
                 mxGetPr(prhs[2]));
      },
      "Out of memory: the partition does not fit in the memory left.",
      failure);
  if (!done) {
    // Reached only after the driver's arrays are gone.
    mxDestroyArray(regionsOut);
    if (contactsOut != nullptr) {
      mxDestroyArray(contactsOut);
    }
    mexErrMsgTxt(failure);
  }
  plhs[0] = regionsOut;
  if (wantsContacts) {
    plhs[1] = contactsOut;
  }
}
