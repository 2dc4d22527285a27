// SPDX-License-Identifier: BSD-3-Clause
//
// Octave entry: [I, J, S] = parcelon_ghosts(R, X, r, owner, "periodic", P)
// gives the ghosts of the points of X within reach r of the regions of R:
// worker J(k) needs point I(k) at X(I(k), :) + S(k, :) .* L, L the period,
// for every image of the point near region J(k) but the point's own copy.
// The rule, the order and the threads are the header's ghostsOf.
//
// The ghosts are found once, into buffers that the calling thread sizes;
// the outputs are then made with exactly their rows (createMatrix, held
// once), and every element written on the threads. Only the standard MEX
// interface is used, every input is checked before any output exists, and
// no C++ exception leaves mexFunction.
#include <cmath>
#include <cstddef>
#include <memory>

#include "call_parallel.h"
#include "mex.h"
#include "mex_checks.h"
#include "mex_entry.h"
#include "mex_options.h"
#include "parcelon/queries/ghosts.h"

namespace {

// True when each of the n values is 0 or a region number 1 ... m; every
// value is tested, so that the loop takes no branch.
bool holdsOwners(const double* values, const std::size_t n,
                 const std::size_t m) {
  bool all = true;
  for (std::size_t k = 0; k < n; ++k) {
    const double v = values[k];
    all &= (v >= 0) & (v <= static_cast<double>(m)) & (std::floor(v) == v);
  }
  return all;
}

// owner: one value per point, each 0 (none) or a region number 1 ... m.
void checkOwner(const mxArray* owner, const std::size_t n,
                const std::size_t m) {
  const bool vector = mxGetNumberOfDimensions(owner) == 2 &&
                      (mxGetM(owner) == 1 || mxGetN(owner) == 1 || n == 0);
  parcelon::require(
      parcelon::isRealFullDouble(owner) && vector &&
          mxGetNumberOfElements(owner) == n,
      "owner must be a real full double vector of one value per row of X.");
  parcelon::require(holdsOwners(mxGetPr(owner), n, m),
                    "owner must hold 0 (no owner) or region numbers from 1 "
                    "to m, integer-valued.");
}

// The number of dimensions that P makes periodic (none for null).
std::size_t periodicCount(const mxArray* periodic, const std::size_t dim) {
  std::size_t count = 0;
  for (std::size_t d = 0; periodic != nullptr && d < dim; ++d) {
    count += parcelon::isOneAt(periodic, d) ? 1 : 0;
  }
  return count;
}

// The owners of checkOwner as the core reads them: 0-based, or noRegion.
struct OwnerOf {
  const double* values;
  std::size_t operator()(const std::size_t p) const {
    return values[p] == 0 ? KDTreeSpace::noRegion
                          : static_cast<std::size_t>(values[p]) - 1;
  }
};

mxArray* doubles(const std::size_t rows, const std::size_t columns) {
  return parcelon::createMatrix(static_cast<mwSize>(rows),
                                static_cast<mwSize>(columns));
}

}  // namespace

extern "C" PARCELON_EXPORT void mexFunction(int nlhs, mxArray* plhs[],
                                            int nrhs, const mxArray* prhs[]) {
  parcelon::require(nrhs >= 4, "Four inputs required: R, X, r and owner.");
  parcelon::require(nlhs <= 3,
                    "Too many output arguments: the outputs are I, J and S.");
  const mxArray* regionsIn = prhs[0];
  const mxArray* pointsIn = prhs[1];
  const mxArray* reachIn = prhs[2];
  const mxArray* ownerIn = prhs[3];
  const parcelon::PointsInput input =
      parcelon::checkedPointsAndReach(regionsIn, pointsIn, reachIn);
  const std::size_t dim = input.dim;
  const std::size_t m = input.m;
  const std::size_t n = input.n;
  checkOwner(ownerIn, n, m);
  const mxArray* periodic =
      parcelon::checkedPeriodic(prhs + 4, nrhs - 4, regionsIn, m, dim);
  parcelon::require(
      KDTreeSpace::ghostImagesFit(m, periodicCount(periodic, dim)),
      "Too many periodic dimensions for the image codes: m * 4^p, p "
      "periodic dimensions, must stay below 2^64.");

  parcelon::EntryCall call(parcelon::kAnswerOutOfMemory);
  const parcelon::CallParallel parallel;
  // A host error unwinds through here and frees the ghosts, gathered or
  // placed.
  std::unique_ptr<KDTreeSpace::GhostAnswer> answer;
  call.run([&]() {
    answer.reset(new KDTreeSpace::GhostAnswer(KDTreeSpace::ghostsOf(
        KDTreeSpace::RegionArray<double>(mxGetPr(regionsIn), m, dim),
        mxGetPr(pointsIn), n, mxGetPr(reachIn), mxGetNumberOfElements(reachIn),
        OwnerOf{mxGetPr(ownerIn)}, parcelon::wrapsOf(periodic, dim),
        parallel.parallel())));
  });
  // The ghosts are placed in their order, compact, and the gathered items
  // dropped; S, the largest output, is made on this thread meanwhile, as
  // the interpreter's zeroing would leave the others idle. Then I and J,
  // each made once the one before has freed memory that it can take.
  const std::size_t rows = answer->size();
  std::unique_ptr<KDTreeSpace::PlacedGhosts> placed;
  call.run([&]() {
    placed.reset(new KDTreeSpace::PlacedGhosts(
        answer->placed(parallel.parallel(), [&]() {
          if (nlhs >= 3) {
            call.holdMade(2, [&]() { return doubles(rows, dim); });
          }
        })));
    answer.reset();
  });
  double* shifts = nlhs >= 3 ? mxGetPr(call.kept(2)) : nullptr;
  double* points = mxGetPr(call.keep(doubles(rows, 1)));
  call.run([&]() {
    placed->writePoints(points, 1.0, parallel.parallel());
    placed->dropPoints();
  });
  if (nlhs >= 2) {
    double* regions = mxGetPr(call.keep(doubles(rows, 1)));
    call.run(
        [&]() { placed->writeRegions(regions, 1.0, parallel.parallel()); });
  }
  if (nlhs >= 3) {
    call.run([&]() { placed->writeShifts(shifts, parallel.parallel()); });
  }
  placed.reset();
  call.deliver(plhs);
}
