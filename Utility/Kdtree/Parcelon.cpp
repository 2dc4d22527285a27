// SPDX-License-Identifier: BSD-3-Clause
//
// Octave entry: [R, A] = Parcelon(m, bounds, weights) cuts the box `bounds`
// (dim rows of [low high]) into m regions whose volumes are proportional to
// the weights. R is (m*dim) x 2, row i*dim + j holding [low high] of region i
// in dimension j; A is the m x m contact matrix with ones on the diagonal.
//
// Only the standard MEX interface is used, and every input is checked before
// any output exists; no C++ exception of the partition leaves mexFunction.
#include <cstddef>
#include <cstdint>

#include "call_parallel.h"
#include "kdtree_space.h"
#include "mex.h"
#include "mex_checks.h"
#include "mex_entry.h"

namespace {

// Partition driver: x1 receives the region matrix ((num*dim) x 2) and, when
// x2 is not null, x2 the contact matrix (num x num). y holds the bounds
// column-major (dim x 2), weights the num weights. The regions go straight
// into x1, and the contacts come from the tree that x1 then holds: no region
// record or tree node is made. x2 comes zeroed from the interpreter
// (createMatrix), so only its ones are written. stop ends the call early
// with Interrupted.
void Parcelon(double* x1, double* x2, const int num, const int dim,
              const double* y, const double* weights,
              const KDTreeSpace::StopRequest& stop) {
  const auto count = static_cast<std::size_t>(num);
  const auto dims = static_cast<std::size_t>(dim);
  KDTreeSpace::divideByWeights(weights, count, y, dims, x1, &stop);
  if (x2 == nullptr) {
    return;
  }
  const KDTreeSpace::RegionArray<double> regions(x1, count, dims);
  KDTreeSpace::writeContactOnes(x2, count,
                                KDTreeSpace::RegionTree<double>(regions), stop);
}

// m: any numeric or logical scalar (an imaginary part is ignored), a
// fraction truncated toward zero.
const parcelon::CountRule kRegionCount{
    true, true, true, true, static_cast<double>(parcelon::kIndexLimit),
    "Input must be an int scalar.", "The first input must be more than 0."};

// Checks the inputs in the documented order and returns the region count.
int checkedRegionCount(const int nlhs, const int nrhs, const mxArray* prhs[]) {
  parcelon::require(nrhs == 3, "Three inputs required.");
  parcelon::require(nlhs <= 2, "Too many output arguments");
  const auto m = static_cast<int>(parcelon::checkedCount(prhs[0], kRegionCount));
  parcelon::require(mxGetN(prhs[1]) == 2,
                    "The columns of the second input must be 2.");
  parcelon::require(parcelon::isFullDouble(prhs[1]),
                    "The second input must be a full double matrix.");
  parcelon::require(parcelon::isRealFullDouble(prhs[2]) &&
                        mxGetNumberOfElements(prhs[2]) ==
                            static_cast<std::size_t>(m),
                    "The third input must be a double array of length m.");
  return m;
}

// Refuses calls the tree cannot cut or whose outputs exceed 32-bit indexing.
void checkLimits(const int m, const std::size_t rows, const bool wantsContacts) {
  parcelon::requireDimensionToCut(
      static_cast<std::uint64_t>(m), rows,
      "The second input has no rows: more than one region needs at least one "
      "dimension to cut.");
  parcelon::requireIndexableRegions(
      static_cast<std::uint64_t>(m), rows,
      "Too many regions: m times the rows of the second input must be below "
      "2^31.");
  parcelon::require(
      !wantsContacts ||
          std::int64_t{m} * m < static_cast<std::int64_t>(parcelon::kIndexLimit),
      "Too many regions for the adjacency matrix: m*m must be below 2^31.");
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

  // The division writes every region, writeContactOnes the ones of A, into
  // outputs that go back without a copy (mex_entry.h).
  parcelon::EntryCall call(
      "Out of memory: the partition does not fit in the memory left.");
  mxArray* regionsOut =
      call.keep(parcelon::createMatrix(static_cast<mwSize>(m) * dim, 2));
  mxArray* contactsOut =
      wantsContacts ? call.keep(parcelon::createMatrix(m, m)) : nullptr;
  const parcelon::CallParallel parallel;
  call.run([&]() {
    double* x2 = wantsContacts ? mxGetPr(contactsOut) : nullptr;
    Parcelon(mxGetPr(regionsOut), x2, m, dim, mxGetPr(prhs[1]),
             mxGetPr(prhs[2]), parallel.stop());
  });
  call.deliver(plhs);
}
