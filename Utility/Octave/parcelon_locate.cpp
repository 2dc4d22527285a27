// SPDX-License-Identifier: BSD-3-Clause
//
// Octave entry: owner = parcelon_locate(R, X) gives, for each point (row) of
// X, the highest-numbered region of R that holds it (1-based), 0 where none
// does. The rule and the two paths (the descent of the tree R holds, an
// index over the boxes otherwise) are the header's locatePoints.
//
// Only the standard MEX interface is used, every input is checked before
// any output exists, and no C++ exception leaves mexFunction.
#include <cstddef>

#include "call_parallel.h"
#include "mex.h"
#include "mex_checks.h"
#include "mex_entry.h"
#include "mex_options.h"
#include "parcelon/queries/locate.h"

extern "C" PARCELON_EXPORT void mexFunction(int nlhs, mxArray* plhs[],
                                            int nrhs, const mxArray* prhs[]) {
  parcelon::require(nrhs >= 2, "Two inputs required: R and X.");
  parcelon::require(
      nlhs <= 1, "Too many output arguments: the one output is the owners.");
  const mxArray* regionsIn = prhs[0];
  const mxArray* pointsIn = prhs[1];
  const parcelon::PointsInput input =
      parcelon::checkedPoints(regionsIn, pointsIn);
  const std::size_t dim = input.dim;
  const std::size_t m = input.m;
  const std::size_t n = input.n;
  const mxArray* periodic =
      parcelon::checkedPeriodic(prhs + 2, nrhs - 2, regionsIn, m, dim);

  parcelon::EntryCall call(parcelon::kAnswerOutOfMemory);
  mxArray* ownersOut = call.keep(parcelon::createMatrix(static_cast<mwSize>(n), 1));
  const parcelon::CallParallel parallel;
  double* owners = mxGetPr(ownersOut);
  call.run([&]() {
    KDTreeSpace::locatePoints(
        KDTreeSpace::RegionArray<double>(mxGetPr(regionsIn), m, dim),
        mxGetPr(pointsIn), n, parcelon::wrapsOf(periodic, dim),
        parallel.parallel(),
        [owners](const std::size_t p, const std::size_t owner) {
          owners[p] = owner == KDTreeSpace::noRegion
                          ? 0.0
                          : static_cast<double>(owner + 1);
        });
  });
  call.deliver(plhs);
}
