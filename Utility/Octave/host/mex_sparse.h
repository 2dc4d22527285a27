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

#include <memory>

#include "mex.h"
#include "mex_entry.h"
#include "parcelon/queries/internal/query_rows.h"
#include "parcelon/threads/threads.h"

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

// Delivers as the call's output the sparse rows x columns pattern of the
// KDTreeSpace::RowsAnswer that find() returns: found first (its pairs in
// buffers the calling thread sizes), then written, on the threads of
// parallel, into an output made with room for exactly its entries.
template <typename Find>
void deliverRowsAnswer(EntryCall& call, mxArray* plhs[], const std::size_t rows,
                       const std::size_t columns,
                       const KDTreeSpace::Parallel& parallel, const Find& find) {
  // A host error unwinds through here and frees the answer.
  std::unique_ptr<KDTreeSpace::RowsAnswer> answer;
  call.run([&]() { answer.reset(new KDTreeSpace::RowsAnswer(find())); });
  mxArray* out = call.keep(createSparse(static_cast<mwSize>(rows),
                                        static_cast<mwSize>(columns),
                                        static_cast<mwSize>(answer->entries())));
  call.run([&]() {
    answer->write(mxGetJc(out), mxGetIr(out), mxGetPr(out), parallel);
  });
  answer.reset();
  call.deliver(plhs);
}

}  // namespace parcelon

#endif  // PARCELON_MEX_SPARSE_H
