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

#include "call_parallel.h"
#include "mex.h"
#include "mex_checks.h"
#include "mex_entry.h"
#include "mex_options.h"
#include "mex_sparse.h"
#include "parcelon/queries/near.h"

extern "C" PARCELON_EXPORT void mexFunction(int nlhs, mxArray* plhs[],
                                            int nrhs, const mxArray* prhs[]) {
  parcelon::require(nrhs >= 3, "Three inputs required: R, X and r.");
  parcelon::require(nlhs <= 1,
                    "Too many output arguments: the one output is H.");
  const mxArray* regionsIn = prhs[0];
  const mxArray* pointsIn = prhs[1];
  const mxArray* reachIn = prhs[2];
  const parcelon::PointsInput input =
      parcelon::checkedPointsAndReach(regionsIn, pointsIn, reachIn);
  const std::size_t dim = input.dim;
  const std::size_t m = input.m;
  const std::size_t n = input.n;
  parcelon::requireSparseSize(
      n, m, "Too many points and regions: H, N x m, must have below 2^63 elements.");
  const mxArray* periodic =
      parcelon::checkedPeriodic(prhs + 3, nrhs - 3, regionsIn, m, dim);

  parcelon::EntryCall call(parcelon::kAnswerOutOfMemory);
  const parcelon::CallParallel parallel;
  parcelon::deliverRowsAnswer(call, plhs, n, m, parallel.parallel(), [&]() {
    return KDTreeSpace::pointsNear(
        KDTreeSpace::RegionArray<double>(mxGetPr(regionsIn), m, dim),
        mxGetPr(pointsIn), n, mxGetPr(reachIn), mxGetNumberOfElements(reachIn),
        parcelon::wrapsOf(periodic, dim), parallel.parallel());
  });
}
