// SPDX-License-Identifier: BSD-3-Clause
//
// Octave entry: H = parcelon_near(R, X, r, "periodic", P) gives the sparse
// N x m matrix H, 1 where point i (row i of X) is within reach r(i) of
// region j, in a domain that wraps where P is true: the halo that region
// j's worker needs. The rule and the threads are the header's pointsNear.
//
// The pairs are found once, into buffers that the calling thread sizes; H
// is then made with exactly the pairs found and written from them. Only
// the standard MEX interface is used, every input is checked before any
// output exists, and no C++ exception leaves mexFunction.
#include <cstddef>
#include <memory>

#include "call_parallel.h"
#include "kdtree_space.h"
#include "mex.h"
#include "mex_checks.h"
#include "mex_entry.h"
#include "mex_sparse.h"

namespace {

const char* const kOutOfMemory =
    "Out of memory: the answer does not fit in the memory left.";

// r: one reach, or one per point, each >= 0 and not NaN.
void checkReach(const mxArray* reach, const std::size_t n) {
  const std::size_t count = mxGetNumberOfElements(reach);
  parcelon::require(
      parcelon::isRealFullDouble(reach) && (count == 1 || count == n),
      "r must be a real full double scalar, or one value per row of X.");
  const double* r = mxGetPr(reach);
  for (std::size_t k = 0; k < count; ++k) {
    parcelon::require(r[k] >= 0, "r must be non-negative and not NaN.");
  }
}

}  // namespace

extern "C" PARCELON_EXPORT void mexFunction(int nlhs, mxArray* plhs[],
                                            int nrhs, const mxArray* prhs[]) {
  parcelon::require(nrhs >= 3, "Three inputs required: R, X and r.");
  parcelon::require(nlhs <= 1,
                    "Too many output arguments: the one output is H.");
  const mxArray* regionsIn = prhs[0];
  const mxArray* pointsIn = prhs[1];
  const mxArray* reachIn = prhs[2];
  parcelon::checkRegionMatrix(regionsIn);
  parcelon::require(parcelon::isRealFullDoubleMatrix(pointsIn),
                    "X must be a real full double matrix.");
  const std::size_t dim = mxGetN(pointsIn);
  parcelon::require(dim != 0,
                    "X must have at least one column: dim = columns (X).");
  const std::size_t m = parcelon::checkedRegionCount(
      regionsIn, dim, "rows (R) must be a positive multiple of columns (X).");
  const std::size_t n = mxGetM(pointsIn);
  checkReach(reachIn, n);
  parcelon::requireSparseSize(
      n, m, "Too many points and regions: H, N x m, must have below 2^63 elements.");
  const mxArray* periodic =
      parcelon::checkedPeriodic(prhs + 3, nrhs - 3, regionsIn, m, dim);

  parcelon::EntryCall call(kOutOfMemory);
  const parcelon::CallParallel parallel;
  // A host error unwinds through here and frees the answer.
  std::unique_ptr<KDTreeSpace::RowsAnswer> answer;
  call.run([&]() {
    answer.reset(new KDTreeSpace::RowsAnswer(KDTreeSpace::pointsNear(
        KDTreeSpace::RegionArray<double>(mxGetPr(regionsIn), m, dim),
        mxGetPr(pointsIn), n, mxGetPr(reachIn), mxGetNumberOfElements(reachIn),
        parcelon::wrapsOf(periodic, dim), parallel.parallel())));
  });
  mxArray* nearOut = call.keep(
      parcelon::createSparse(static_cast<mwSize>(n), static_cast<mwSize>(m),
                     static_cast<mwSize>(answer->entries())));
  call.run([&]() {
    answer->write(mxGetJc(nearOut), mxGetIr(nearOut), mxGetPr(nearOut),
                  parallel.parallel());
  });
  answer.reset();
  call.deliver(plhs);
}
