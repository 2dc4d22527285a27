// SPDX-License-Identifier: BSD-3-Clause
//
// Octave entry: H = parcelon_boxes(R, B, dim, "periodic", P) gives the
// sparse K x m matrix H, 1 where query box k (laid out in B as regions are
// in R) and region j are not separated, by parcelon_contacts' rule, in a
// domain that wraps where P is true. The rule and the threads are the
// header's boxesMeeting.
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
#include "parcelon/queries/boxes.h"

extern "C" PARCELON_EXPORT void mexFunction(int nlhs, mxArray* plhs[],
                                            int nrhs, const mxArray* prhs[]) {
  parcelon::require(nrhs >= 3, "Three inputs required: R, B and dim.");
  parcelon::require(nlhs <= 1,
                    "Too many output arguments: the one output is H.");
  const mxArray* regionsIn = prhs[0];
  const mxArray* boxesIn = prhs[1];
  parcelon::checkRegionMatrix(regionsIn);
  parcelon::checkRegionMatrix(
      boxesIn, "B must be a real full double matrix of 2 columns.");
  const auto dim = static_cast<std::size_t>(
      parcelon::checkedCount(prhs[2], parcelon::kDimensionRule));
  const std::size_t m = parcelon::checkedRegionCount(
      regionsIn, dim, "rows (R) must be a positive multiple of dim.");
  parcelon::require(mxGetM(boxesIn) % dim == 0,
                    "rows (B) must be a multiple of dim.");
  const std::size_t k = mxGetM(boxesIn) / dim;
  parcelon::requireSparseSize(
      k, m, "Too many boxes and regions: H, K x m, must have below 2^63 elements.");
  const mxArray* periodic =
      parcelon::checkedPeriodic(prhs + 3, nrhs - 3, regionsIn, m, dim);

  parcelon::EntryCall call(parcelon::kAnswerOutOfMemory);
  const parcelon::CallParallel parallel;
  parcelon::deliverRowsAnswer(call, plhs, k, m, parallel.parallel(), [&]() {
    return KDTreeSpace::boxesMeeting(
        KDTreeSpace::RegionArray<double>(mxGetPr(regionsIn), m, dim),
        KDTreeSpace::RegionArray<double>(mxGetPr(boxesIn), k, dim),
        parcelon::wrapsOf(periodic, dim), parallel.parallel());
  });
}
