// SPDX-License-Identifier: BSD-3-Clause
//
// Octave entry: [S, F] = parcelon_contacts(R, dim, "periodic", P) gives the
// sparse m x m contact matrix S (1 where the closed boxes of two regions
// are not separated, and on the diagonal) and the sparse shared-face
// measures F, in a domain that wraps where P is true. The rules and the
// threads are the header's ContactGraph.
//
// The graph is found once, into buffers that the calling thread sizes; the
// outputs are then made, by the interpreter, with exactly the entries found
// and written from them. Only the standard MEX interface is used, every input is checked
// before any output exists, and no C++ exception leaves mexFunction.
#include <cstddef>
#include <memory>

#include "call_parallel.h"
#include "mex.h"
#include "mex_checks.h"
#include "mex_entry.h"
#include "mex_options.h"
#include "mex_sparse.h"
#include "parcelon/queries/contact_graph.h"

extern "C" PARCELON_EXPORT void mexFunction(int nlhs, mxArray* plhs[],
                                            int nrhs, const mxArray* prhs[]) {
  parcelon::require(nrhs >= 2, "Two inputs required: R and dim.");
  parcelon::require(nlhs <= 2,
                    "Too many output arguments: the outputs are S and F.");
  const mxArray* regionsIn = prhs[0];
  parcelon::checkRegionMatrix(regionsIn);
  const auto dim = static_cast<std::size_t>(
      parcelon::checkedCount(prhs[1], parcelon::kDimensionRule));
  const std::size_t m = parcelon::checkedRegionCount(
      regionsIn, dim, "rows (R) must be a positive multiple of dim.");
  parcelon::requireSparseSize(
      m, m, "Too many regions: an m x m sparse matrix needs m below 3037000500.");
  const mxArray* periodic =
      parcelon::checkedPeriodic(prhs + 2, nrhs - 2, regionsIn, m, dim);
  const bool wantsFaces = nlhs >= 2;

  parcelon::EntryCall call(parcelon::kAnswerOutOfMemory);
  const parcelon::CallParallel parallel;
  // A host error unwinds through here and frees the graph.
  std::unique_ptr<KDTreeSpace::ContactGraph<double>> graph;
  call.run([&]() {
    graph.reset(new KDTreeSpace::ContactGraph<double>(
        KDTreeSpace::RegionArray<double>(mxGetPr(regionsIn), m, dim),
        parcelon::wrapsOf(periodic, dim), wantsFaces, parallel.parallel()));
  });
  const auto size = static_cast<mwSize>(m);
  mxArray* contactsOut = call.keep(parcelon::createSparse(
      size, size, static_cast<mwSize>(graph->contacts())));
  mxArray* facesOut =
      wantsFaces ? call.keep(parcelon::createSparse(
                       size, size, static_cast<mwSize>(graph->faces())))
                 : nullptr;
  call.run([&]() {
    graph->write(mxGetJc(contactsOut), mxGetIr(contactsOut),
                 mxGetPr(contactsOut),
                 wantsFaces ? mxGetJc(facesOut) : nullptr,
                 wantsFaces ? mxGetIr(facesOut) : nullptr,
                 wantsFaces ? mxGetPr(facesOut) : nullptr, parallel.parallel());
  });
  graph.reset();
  call.deliver(plhs);
}
