// SPDX-License-Identifier: BSD-3-Clause
//
// Octave entry: [S, F] = parcelon_contacts(R, dim) gives the sparse m x m
// contact matrix S (1 where the closed boxes of two regions are not
// separated, and on the diagonal) and the sparse shared-face measures F.
// The rules are the header's RegionQueries and sharedFace.
//
// One search over the regions, in blocks that threads share; the outputs
// are then made with exactly the entries found and filled from the blocks.
// Only the standard
// MEX interface is used, every input is checked before any output exists,
// and no C++ exception leaves mexFunction.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "call_parallel.h"
#include "kdtree_space.h"
#include "mex.h"
#include "mex_checks.h"
#include "mex_entry.h"

namespace {

const char* const kOutOfMemory =
    "Out of memory: the answer does not fit in the memory left.";

// Regions per block handed to a thread.
const std::size_t kRegionsPerBlock = 1024;

// An m x m sparse matrix must have fewer than 2^63 elements: m below
// sqrt(2^63).
const std::uint64_t kRegionLimit = 3037000499u;

// One output in compressed columns: column starts, row indices, values.
struct SparseOut {
  mwIndex* starts;
  mwIndex* rows;
  double* values;
};

// The columns of one block of regions, found by one thread.
struct BlockColumns {
  std::vector<mwIndex> rows;
  std::vector<mwIndex> faceRows;
  std::vector<double> faceMeasures;
};

// The search runs once, each block of regions into its own buffers; the
// outputs are then made with the exact number of entries, and the blocks
// copied into them and freed one by one.
class ContactsDriver {
 public:
  ContactsDriver(const double* r, const std::size_t m, const std::size_t dim,
                 const bool faces, const KDTreeSpace::Parallel& parallel)
      : m_regions(r, m, dim), m_queries(m_regions), m_parallel(parallel),
        m_faces(faces),
        m_starts(m + 1, 0), m_faceStarts(faces ? m + 1 : 0, 0),
        m_blocks(m / kRegionsPerBlock + 1) {}

  // Finds every column; then the columns' starts.
  void search() {
    forEachBlock([this](const std::size_t begin, const std::size_t end) {
      BlockColumns& block = m_blocks[begin / kRegionsPerBlock];
      std::vector<std::size_t> column;
      for (std::size_t i = begin; i < end; ++i) {
        mwIndex faces = 0;
        KDTreeSpace::forEachInColumn(
            m_queries, i, column,
            [&block](const std::size_t j) {
              block.rows.push_back(static_cast<mwIndex>(j));
            },
            [&](const std::size_t j, const double measure) {
              if (m_faces) {
                block.faceRows.push_back(static_cast<mwIndex>(j));
                block.faceMeasures.push_back(measure);
                ++faces;
              }
            });
        m_starts[i + 1] = static_cast<mwIndex>(column.size());
        if (m_faces) {
          m_faceStarts[i + 1] = faces;
        }
      }
    });
    for (std::size_t i = 0; i < m_regions.size(); ++i) {
      m_starts[i + 1] += m_starts[i];
      if (m_faces) {
        m_faceStarts[i + 1] += m_faceStarts[i];
      }
    }
  }

  mwSize contacts() const { return m_starts.back(); }
  mwSize faces() const { return m_faces ? m_faceStarts.back() : 0; }

  // Writes both outputs, whose arrays hold exactly the entries found;
  // faces is all null when F is not wanted.
  void fill(const SparseOut& contacts, const SparseOut& faces) {
    std::copy(m_starts.begin(), m_starts.end(), contacts.starts);
    if (m_faces) {
      std::copy(m_faceStarts.begin(), m_faceStarts.end(), faces.starts);
    }
    forEachBlock([&](const std::size_t begin, const std::size_t /*end*/) {
      BlockColumns& block = m_blocks[begin / kRegionsPerBlock];
      const mwIndex at = m_starts[begin];
      std::copy(block.rows.begin(), block.rows.end(), contacts.rows + at);
      std::fill(contacts.values + at, contacts.values + at + block.rows.size(),
                1.0);
      if (m_faces) {
        const mwIndex faceAt = m_faceStarts[begin];
        std::copy(block.faceRows.begin(), block.faceRows.end(),
                  faces.rows + faceAt);
        std::copy(block.faceMeasures.begin(), block.faceMeasures.end(),
                  faces.values + faceAt);
      }
      block = BlockColumns();
    });
  }

 private:
  template <typename Work>
  void forEachBlock(const Work& work) const {
    KDTreeSpace::forEachBlock(m_regions.size(), kRegionsPerBlock, m_parallel,
                              work);
  }

  KDTreeSpace::RegionArray<double> m_regions;
  KDTreeSpace::RegionQueries<double> m_queries;
  KDTreeSpace::Parallel m_parallel;
  bool m_faces;
  std::vector<mwIndex> m_starts;      // m + 1: counts, then column starts
  std::vector<mwIndex> m_faceStarts;  // the same for F; empty without F
  std::vector<BlockColumns> m_blocks;
};

// dim: a real numeric scalar of a whole value.
const parcelon::CountRule kDimension{
    false, false, true, false, 0x1p63,
    "dim must be a positive integer-valued real scalar.",
    "dim must be a positive integer-valued real scalar."};

}  // namespace

extern "C" PARCELON_EXPORT void mexFunction(int nlhs, mxArray* plhs[],
                                            int nrhs, const mxArray* prhs[]) {
  parcelon::require(nrhs == 2, "Two inputs required: R and dim.");
  parcelon::require(nlhs <= 2,
                    "Too many output arguments: the outputs are S and F.");
  const mxArray* regionsIn = prhs[0];
  parcelon::checkRegionMatrix(regionsIn);
  const auto dim = static_cast<std::size_t>(
      parcelon::checkedCount(prhs[1], kDimension));
  const std::size_t m = parcelon::checkedRegionCount(
      regionsIn, dim, "rows (R) must be a positive multiple of dim.");
  parcelon::require(
      m <= kRegionLimit,
      "Too many regions: an m x m sparse matrix needs m below 3037000500.");
  const bool wantsFaces = nlhs >= 2;

  parcelon::EntryCall call(kOutOfMemory);
  const parcelon::CallParallel parallel;
  // A host error unwinds through here and frees the driver.
  std::unique_ptr<ContactsDriver> driver;
  call.run([&]() {
    driver.reset(new ContactsDriver(mxGetPr(regionsIn), m, dim, wantsFaces,
                                    parallel.parallel()));
    driver->search();
  });
  const auto size = static_cast<mwSize>(m);
  mxArray* contactsOut =
      call.keep(mxCreateSparse(size, size, driver->contacts(), mxREAL));
  mxArray* facesOut =
      wantsFaces ? call.keep(mxCreateSparse(size, size, driver->faces(), mxREAL))
                 : nullptr;
  const SparseOut contacts{mxGetJc(contactsOut), mxGetIr(contactsOut),
                           mxGetPr(contactsOut)};
  const SparseOut faces =
      wantsFaces ? SparseOut{mxGetJc(facesOut), mxGetIr(facesOut),
                             mxGetPr(facesOut)}
                 : SparseOut{nullptr, nullptr, nullptr};
  call.run([&]() { driver->fill(contacts, faces); });
  driver.reset();
  call.deliver(plhs);
}
