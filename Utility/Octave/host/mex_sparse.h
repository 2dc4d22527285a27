// SPDX-License-Identifier: BSD-3-Clause
//
// Sparse outputs whose entries the call writes itself: found first, then
// written, on the call's threads where a stop is seen, into an output that
// the interpreter made with room for exactly their entries (createSparse).
// Only the standard MEX interface is used.
#ifndef PARCELON_MEX_SPARSE_H
#define PARCELON_MEX_SPARSE_H

#include <memory>

#include "mex.h"
#include "mex_entry.h"
#include "parcelon/queries/internal/query_rows.h"
#include "parcelon/threads/threads.h"

namespace parcelon {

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
