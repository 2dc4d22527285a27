// SPDX-License-Identifier: BSD-3-Clause
//
// Octave entry: [S, F] = parcelon_contacts(R, dim) gives the sparse m x m
// contact matrix S (1 where the closed boxes of two regions are not
// separated, and on the diagonal) and the sparse shared-face measures F.
// The rules are the header's RegionQueries and sharedFace.
//
// Two passes over the regions: the first counts each column's entries, the
// outputs are then made with exactly that many, and the second writes each
// entry once into them; so the graph is never held twice. Only the standard
// MEX interface is used, every input is checked before any output exists,
// and no C++ exception leaves mexFunction.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

#include "kdtree_space.h"
#include "mex.h"
#include "parcelon_threads.h"
#include "region_input.h"

#if defined(__GNUC__)
#define PARCELON_EXPORT __attribute__((visibility("default")))
#else
#define PARCELON_EXPORT
#endif

// MEX interface version for the host.
extern "C" PARCELON_EXPORT const int __octave_mex_soversion__ = 1;

namespace {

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

class ContactsDriver {
 public:
  ContactsDriver(const double* r, const std::size_t m, const std::size_t dim,
                 const bool faces)
      : m_regions(r, m, dim), m_queries(m_regions), m_faces(faces),
        m_contactCount(m + 1, 0), m_faceCount(faces ? m + 1 : 0, 0) {}

  // Counts every column's entries; then the columns' starts.
  void count() {
    const std::size_t m = m_regions.size();
    forEachColumn([this](const std::size_t i, std::vector<std::size_t>& column) {
      mwIndex faces = 0;
      KDTreeSpace::forEachInColumn(
          m_queries, i, column, [](std::size_t) {},
          [&faces](std::size_t, double) { ++faces; });
      m_contactCount[i + 1] = static_cast<mwIndex>(column.size());
      if (m_faces) {
        m_faceCount[i + 1] = faces;
      }
    });
    for (std::size_t i = 0; i < m; ++i) {
      m_contactCount[i + 1] += m_contactCount[i];
      if (m_faces) {
        m_faceCount[i + 1] += m_faceCount[i];
      }
    }
  }

  mwSize contacts() const { return m_contactCount.back(); }
  mwSize faces() const { return m_faces ? m_faceCount.back() : 0; }

  // Writes both outputs, whose arrays hold exactly the counted entries;
  // faces.starts is null when F is not wanted.
  void fill(const SparseOut& contacts, const SparseOut& faces) {
    std::copy(m_contactCount.begin(), m_contactCount.end(), contacts.starts);
    if (m_faces) {
      std::copy(m_faceCount.begin(), m_faceCount.end(), faces.starts);
    }
    forEachColumn([&](const std::size_t i, std::vector<std::size_t>& column) {
      mwIndex k = m_contactCount[i];
      mwIndex f = m_faces ? m_faceCount[i] : 0;
      KDTreeSpace::forEachInColumn(
          m_queries, i, column,
          [&](const std::size_t j) {
            contacts.rows[k] = static_cast<mwIndex>(j);
            contacts.values[k] = 1.0;
            ++k;
          },
          [&](const std::size_t j, const double measure) {
            if (m_faces) {
              faces.rows[f] = static_cast<mwIndex>(j);
              faces.values[f] = measure;
              ++f;
            }
          });
      // The passes see the same columns; anything else would have written
      // past the column.
      if (k != m_contactCount[i + 1] || (m_faces && f != m_faceCount[i + 1])) {
        throw std::logic_error("The two passes over the regions disagree.");
      }
    });
  }

 private:
  template <typename Column>
  void forEachColumn(const Column& column) const {
    parcelon::forEachBlock(
        m_regions.size(), kRegionsPerBlock, parcelon::threadCount(),
        [&column](const std::size_t begin, const std::size_t end) {
          std::vector<std::size_t> scratch;
          for (std::size_t i = begin; i < end; ++i) {
            column(i, scratch);
          }
        });
  }

  KDTreeSpace::RegionArray<double> m_regions;
  KDTreeSpace::RegionQueries<double> m_queries;
  bool m_faces;
  std::vector<mwIndex> m_contactCount;  // m + 1; column starts after count()
  std::vector<mwIndex> m_faceCount;     // the same for F; empty without F
};

// Checks the inputs in the documented order and returns dim.
std::size_t checkedDim(const int nlhs, const int nrhs, const mxArray* prhs[]) {
  if (nrhs != 2) {
    mexErrMsgTxt("Two inputs required: R and dim.");
  }
  if (nlhs > 2) {
    mexErrMsgTxt("Too many output arguments: the outputs are S and F.");
  }
  parcelon::checkRegionMatrix(prhs[0]);
  const mxArray* dimIn = prhs[1];
  const char* dimMessage = "dim must be a positive integer-valued real scalar.";
  if (!mxIsNumeric(dimIn) || mxIsComplex(dimIn) ||
      mxGetNumberOfElements(dimIn) != 1) {
    mexErrMsgTxt(dimMessage);
  }
  // mxGetScalar converts from any numeric class; NaN fails the range test.
  const double v = mxGetScalar(dimIn);
  if (!(v >= 1.0 && v < 0x1p63) || std::floor(v) != v) {
    mexErrMsgTxt(dimMessage);
  }
  return static_cast<std::size_t>(v);
}

}  // namespace

extern "C" PARCELON_EXPORT void mexFunction(int nlhs, mxArray* plhs[],
                                            int nrhs, const mxArray* prhs[]) {
  const std::size_t dim = checkedDim(nlhs, nrhs, prhs);
  const mxArray* regionsIn = prhs[0];
  const std::size_t m = parcelon::checkedRegionCount(
      regionsIn, dim, "rows (R) must be a positive multiple of dim.");
  if (m > kRegionLimit) {
    mexErrMsgTxt(
        "Too many regions: an m x m sparse matrix needs m below 3037000500.");
  }
  const bool wantsFaces = nlhs >= 2;

  char failure[256] = {};
  // A host error below unwinds through here and frees the driver.
  std::unique_ptr<ContactsDriver> driver;
  bool done = parcelon::runGuarded(
      [&]() {
        driver.reset(
            new ContactsDriver(mxGetPr(regionsIn), m, dim, wantsFaces));
        driver->count();
      },
      failure);
  if (!done) {
    driver.reset();
    mexErrMsgTxt(failure);
  }
  // Made outside the guarded steps: the host reports its own failure to
  // allocate an output.
  const auto size = static_cast<mwSize>(m);
  mxArray* contactsOut = mxCreateSparse(size, size, driver->contacts(), mxREAL);
  mxArray* facesOut =
      wantsFaces ? mxCreateSparse(size, size, driver->faces(), mxREAL) : nullptr;
  const SparseOut contacts{mxGetJc(contactsOut), mxGetIr(contactsOut),
                           mxGetPr(contactsOut)};
  const SparseOut faces =
      wantsFaces ? SparseOut{mxGetJc(facesOut), mxGetIr(facesOut),
                             mxGetPr(facesOut)}
                 : SparseOut{nullptr, nullptr, nullptr};
  done = parcelon::runGuarded([&]() { driver->fill(contacts, faces); },
                              failure);
  driver.reset();
  if (!done) {
    mxDestroyArray(contactsOut);
    if (facesOut != nullptr) {
      mxDestroyArray(facesOut);
    }
    mexErrMsgTxt(failure);
  }
  plhs[0] = contactsOut;
  if (wantsFaces) {
    plhs[1] = facesOut;
  }
}
