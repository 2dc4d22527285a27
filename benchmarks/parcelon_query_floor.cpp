// SPDX-License-Identifier: BSD-3-Clause
//
// Floor modules for the query benchmarks: what no implementation of the
// queries can beat from Octave, as each reads its inputs and writes its
// outputs once and does nothing else.
//
//   owner = parcelon_locate_floor(R, X)
//     reads every coordinate of X and writes N values (their sum per point,
//     so the reads cannot be left out);
//   [S, F] = parcelon_contacts_floor(R, dim, nnzS, nnzF)
//     makes sparse m x m outputs with nnzS and nnzF entries, spread evenly
//     over the columns in ascending rows, and writes every element once;
//   H = parcelon_near_floor(rows, columns, nnz)
//     the same for one rows x columns output;
//   [I, J, S] = parcelon_ghosts_floor(rows, dim)
//     makes full rows x 1, rows x 1 and rows x dim double outputs and
//     writes every element once.
//
// The outputs are made as the queries make theirs, by the interpreter
// (createMatrix, createSparse), which hands them back without a copy. Built
// once per entry name (PARCELON_FLOOR_CONTACTS, PARCELON_FLOOR_NEAR or
// PARCELON_FLOOR_GHOSTS selects). It checks only what it needs to stay
// inside its arrays.
#include <cstddef>
#include <cstdint>

#include "mex.h"
#include "mex_entry.h"
#include "mex_sparse.h"

namespace {

#if defined(PARCELON_FLOOR_GHOSTS)
// Element k of a rows x columns output of call holds k + 1.
void countingColumns(parcelon::EntryCall& call, const std::int64_t rows,
                     const std::int64_t columns) {
  double* values = mxGetPr(call.keep(parcelon::createMatrix(
      static_cast<mwSize>(rows), static_cast<mwSize>(columns))));
  for (std::int64_t k = 0; k < rows * columns; ++k) {
    values[k] = static_cast<double>(k + 1);
  }
}

void ghostsFloor(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  if (nrhs != 2 || nlhs > 3) {
    mexErrMsgTxt("Usage: [I, J, S] = parcelon_ghosts_floor(rows, dim)");
  }
  const auto rows = static_cast<std::int64_t>(mxGetScalar(prhs[0]));
  const auto dim = static_cast<std::int64_t>(mxGetScalar(prhs[1]));
  if (rows < 0 || dim < 1) {
    mexErrMsgTxt("parcelon_ghosts_floor: bad sizes");
  }
  parcelon::EntryCall call("Out of memory.");
  countingColumns(call, rows, 1);
  if (nlhs >= 2) {
    countingColumns(call, rows, 1);
  }
  if (nlhs >= 3) {
    countingColumns(call, rows, dim);
  }
  call.deliver(plhs);
}
#elif !defined(PARCELON_FLOOR_CONTACTS) && !defined(PARCELON_FLOOR_NEAR)
void locateFloor(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  if (nrhs != 2 || nlhs > 1 || !mxIsDouble(prhs[1])) {
    mexErrMsgTxt("Usage: owner = parcelon_locate_floor(R, X)");
  }
  const std::size_t n = mxGetM(prhs[1]);
  const std::size_t dim = mxGetN(prhs[1]);
  const double* x = mxGetPr(prhs[1]);
  parcelon::EntryCall call("Out of memory.");
  double* out =
      mxGetPr(call.keep(parcelon::createMatrix(static_cast<mwSize>(n), 1)));
  for (std::size_t p = 0; p < n; ++p) {
    double sum = 0;
    for (std::size_t d = 0; d < dim; ++d) {
      sum += x[d * n + p];
    }
    out[p] = sum;
  }
  call.deliver(plhs);
}
#else
// A rows x m sparse output of call whose column i holds entries
// [i * nnz / m, (i + 1) * nnz / m), rows from 0 up.
void evenSparse(parcelon::EntryCall& call, const std::int64_t rows,
                const std::int64_t m, const std::int64_t nnz) {
  mxArray* out = call.keep(parcelon::createSparse(rows, m, nnz));
  mwIndex* jc = mxGetJc(out);
  mwIndex* ir = mxGetIr(out);
  double* pr = mxGetPr(out);
  for (std::int64_t i = 0; i <= m; ++i) {
    jc[i] = static_cast<mwIndex>(i * (nnz / m) + (i * (nnz % m)) / m);
  }
  for (std::int64_t i = 0; i < m; ++i) {
    for (mwIndex k = jc[i]; k < jc[i + 1]; ++k) {
      ir[k] = static_cast<mwIndex>(k - jc[i]);
      pr[k] = 1.0;
    }
  }
}

#if defined(PARCELON_FLOOR_CONTACTS)
void contactsFloor(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  if (nrhs != 4 || nlhs > 2 || !mxIsDouble(prhs[0])) {
    mexErrMsgTxt("Usage: [S, F] = parcelon_contacts_floor(R, dim, nnzS, nnzF)");
  }
  const auto dim = static_cast<std::int64_t>(mxGetScalar(prhs[1]));
  const std::int64_t m = static_cast<std::int64_t>(mxGetM(prhs[0])) / dim;
  const auto nnzS = static_cast<std::int64_t>(mxGetScalar(prhs[2]));
  const auto nnzF = static_cast<std::int64_t>(mxGetScalar(prhs[3]));
  if (m < 1 || nnzS > m * m || nnzF > m * m) {
    mexErrMsgTxt("parcelon_contacts_floor: bad sizes");
  }
  parcelon::EntryCall call("Out of memory.");
  evenSparse(call, m, m, nnzS);
  if (nlhs >= 2) {
    evenSparse(call, m, m, nnzF);
  }
  call.deliver(plhs);
}
#else
void nearFloor(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  if (nrhs != 3 || nlhs > 1) {
    mexErrMsgTxt("Usage: H = parcelon_near_floor(rows, columns, nnz)");
  }
  const auto rows = static_cast<std::int64_t>(mxGetScalar(prhs[0]));
  const auto columns = static_cast<std::int64_t>(mxGetScalar(prhs[1]));
  const auto nnz = static_cast<std::int64_t>(mxGetScalar(prhs[2]));
  if (columns < 1 || nnz > rows * columns || nnz / columns > rows) {
    mexErrMsgTxt("parcelon_near_floor: bad sizes");
  }
  parcelon::EntryCall call("Out of memory.");
  evenSparse(call, rows, columns, nnz);
  call.deliver(plhs);
}
#endif
#endif

}  // namespace

extern "C" PARCELON_EXPORT void mexFunction(int nlhs, mxArray* plhs[],
                                                  int nrhs,
                                                  const mxArray* prhs[]) {
#if defined(PARCELON_FLOOR_GHOSTS)
  ghostsFloor(nlhs, plhs, nrhs, prhs);
#elif defined(PARCELON_FLOOR_CONTACTS)
  contactsFloor(nlhs, plhs, nrhs, prhs);
#elif defined(PARCELON_FLOOR_NEAR)
  nearFloor(nlhs, plhs, nrhs, prhs);
#else
  locateFloor(nlhs, plhs, nrhs, prhs);
#endif
}
