// SPDX-License-Identifier: BSD-3-Clause
//
// Octave entry: owner = parcelon_locate(R, X) gives, for each point (row) of
// X, the highest-numbered region of R that holds it (1-based), 0 where none
// does. The rule and the two paths (the walk over the tree R holds, an index
// over the boxes otherwise) are the header's RegionQueries.
//
// Only the standard MEX interface is used, every input is checked before
// any output exists, and no C++ exception leaves mexFunction.
#include <cstddef>
#include <cstdint>

#include "call_parallel.h"
#include "kdtree_space.h"
#include "mex.h"
#include "mex_checks.h"
#include "mex_entry.h"

namespace {

const char* const kOutOfMemory =
    "Out of memory: the answer does not fit in the memory left.";

// Points per block handed to a thread: enough to amortise the hand-out.
const std::size_t kPointsPerBlock = 8192;

// owners[p] := the owner of point p of x (n x dim), 1-based, 0 for none.
void locate(const double* r, const std::size_t m, const std::size_t dim,
            const double* x, const std::size_t n, double* owners,
            const KDTreeSpace::Parallel& parallel) {
  const KDTreeSpace::RegionArray<double> regions(r, m, dim);
  const KDTreeSpace::RegionQueries<double> queries(regions);
  KDTreeSpace::forEachBlock(
      n, kPointsPerBlock, parallel,
      [&](const std::size_t begin, const std::size_t end) {
        for (std::size_t p = begin; p < end; ++p) {
          const std::size_t owner =
              queries.owner(KDTreeSpace::ColumnPoint<double>{x, n, p});
          owners[p] = owner == KDTreeSpace::noRegion
                          ? 0.0
                          : static_cast<double>(owner + 1);
        }
      });
}

}  // namespace

extern "C" PARCELON_EXPORT void mexFunction(int nlhs, mxArray* plhs[],
                                            int nrhs, const mxArray* prhs[]) {
  parcelon::require(nrhs == 2, "Two inputs required: R and X.");
  parcelon::require(
      nlhs <= 1, "Too many output arguments: the one output is the owners.");
  const mxArray* regionsIn = prhs[0];
  const mxArray* pointsIn = prhs[1];
  parcelon::checkRegionMatrix(regionsIn);
  parcelon::require(parcelon::isRealFullDoubleMatrix(pointsIn),
                    "X must be a real full double matrix.");
  const std::size_t dim = mxGetN(pointsIn);
  parcelon::require(dim != 0,
                    "X must have at least one column: dim = columns (X).");
  const std::size_t m = parcelon::checkedRegionCount(
      regionsIn, dim, "rows (R) must be a positive multiple of columns (X).");
  const std::size_t n = mxGetM(pointsIn);

  parcelon::EntryCall call(kOutOfMemory);
  mxArray* ownersOut =
      call.keep(mxCreateDoubleMatrix(static_cast<mwSize>(n), 1, mxREAL));
  const parcelon::CallParallel parallel;
  call.run([&]() {
    locate(mxGetPr(regionsIn), m, dim, mxGetPr(pointsIn), n,
           mxGetPr(ownersOut), parallel.parallel());
  });
  call.deliver(plhs);
}
