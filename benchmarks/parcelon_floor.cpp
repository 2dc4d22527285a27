// SPDX-License-Identifier: BSD-3-Clause
//
// Floor module for the benchmarks: [R, A] = parcelon_floor(m, bounds, weights)
// takes Parcelon's inputs and makes outputs of the same shapes and kind,
// writing every element once and doing nothing else, so that no
// implementation of Parcelon can be faster from Octave. R holds the bounds
// for every region (each region is the whole box); A is the identity.
//
// It checks only what it needs to stay inside its arrays.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "mex.h"
#include "mex_entry.h"

namespace {

// Same layout as Parcelon's region matrix: block i of dim rows in each
// column, column 0 the lows and column 1 the highs.
void writeRegions(double* out, const std::int64_t num, const std::int64_t dim,
                  const double* bounds) {
  for (std::int64_t k = 0; k < 2; ++k) {
    for (std::int64_t i = 0; i < num; ++i) {
      double* row = out + k * num * dim + i * dim;
      for (std::int64_t j = 0; j < dim; ++j) {
        row[j] = bounds[k * dim + j];
      }
    }
  }
}

// Runs of zeros around the diagonal one: the widest stores there are, and
// still every element written once.
void writeIdentity(double* out, const std::int64_t num) {
  for (std::int64_t i = 0; i < num; ++i) {
    double* column = out + i * num;
    std::fill(column, column + i, 0.0);
    column[i] = 1.0;
    std::fill(column + i + 1, column + num, 0.0);
  }
}

}  // namespace

extern "C" PARCELON_EXPORT void mexFunction(int nlhs, mxArray* plhs[],
                                                  int nrhs,
                                                  const mxArray* prhs[]) {
  if (nrhs != 3 || nlhs > 2 || !mxIsDouble(prhs[1]) || mxGetN(prhs[1]) != 2) {
    mexErrMsgTxt("Usage: [R, A] = parcelon_floor(m, bounds, weights)");
  }
  const double v = mxGetScalar(prhs[0]);
  if (!(v >= 1.0 && v < 2147483648.0)) {
    mexErrMsgTxt("The first input must be in [1, 2^31).");
  }
  const auto num = static_cast<std::int64_t>(v);
  const auto dim = static_cast<std::int64_t>(mxGetM(prhs[1]));

  // Made as Parcelon makes its outputs: by the interpreter, which hands
  // them back without a copy.
  parcelon::EntryCall call("Out of memory.");
  writeRegions(mxGetPr(call.keep(parcelon::createMatrix(
                   static_cast<mwSize>(num * dim), 2))),
               num, dim, mxGetPr(prhs[1]));
  if (nlhs >= 2) {
    const auto size = static_cast<mwSize>(num);
    writeIdentity(mxGetPr(call.keep(parcelon::createMatrix(size, size))), num);
  }
  call.deliver(plhs);
}
