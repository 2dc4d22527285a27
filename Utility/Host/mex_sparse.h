// SPDX-License-Identifier: BSD-3-Clause
//
// Sparse outputs whose entries the call writes itself. mxCreateSparse
// zeroes the row indices and values first: for an answer of gigabytes, a
// pass over all of it on one thread, which no Ctrl-C can interrupt. Made
// here with room for exactly their entries, row indices and values left
// unset; the work then writes every one of them, on its threads, where a
// stop is seen. Only the standard MEX interface is used.
#ifndef PARCELON_MEX_SPARSE_H
#define PARCELON_MEX_SPARSE_H

#include "mex.h"

namespace parcelon {

// Returns an rows x columns sparse double matrix with room for entries
// entries, its column starts zero and its row indices and values unset: the
// caller must write all of them. A failure to allocate is the host's error.
inline mxArray* createSparse(const mwSize rows, const mwSize columns,
                             const mwSize entries) {
  mxArray* out = mxCreateSparse(rows, columns, 1, mxREAL);
  if (entries > 1) {
    auto* indices = static_cast<mwIndex*>(mxMalloc(entries * sizeof(mwIndex)));
    auto* values = static_cast<double*>(mxMalloc(entries * sizeof(double)));
    mxFree(mxGetIr(out));
    mxSetIr(out, indices);
    mxFree(mxGetPr(out));
    mxSetPr(out, values);
    mxSetNzmax(out, entries);
  }
  return out;
}

}  // namespace parcelon

#endif  // PARCELON_MEX_SPARSE_H
