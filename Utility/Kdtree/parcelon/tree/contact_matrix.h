// SPDX-License-Identifier: BSD-3-Clause
//
// The dense contact matrix of the regions a RegionTree holds: what
// Parcelon's second output is, written for any host by this one function.
//
// Header-only, host-free, and exact: see parcelon/geometry/internal/exact.h.
#ifndef PARCELON_TREE_CONTACT_MATRIX_H
#define PARCELON_TREE_CONTACT_MATRIX_H

#include <algorithm>
#include <cstddef>

#include "parcelon/geometry/internal/exact.h"
#include "parcelon/threads/stop.h"
#include "parcelon/tree/contact_search.h"
#include "parcelon/tree/region_tree.h"

KDTREESPACE_EXACT_BEGIN

namespace KDTreeSpace {

// Writes the count x count contact matrix of tree's regions into out,
// column-major: 1 on the diagonal and where region i's search finds region
// j (out[i * count + j], column i), 0 elsewhere. Every element is written,
// so out needs no zeroing. The zeros go in as one run, the widest store
// there is; the ones follow from the search of all regions in one pass,
// whose pairs come ordered by the region found, so that consecutive ones
// fall in the same cache lines. Throws Interrupted once stop was raised,
// and std::length_error from 2^32 regions on.
template <typename T>
void writeContactMatrix(T* out, const std::size_t count,
                        const RegionTree<T>& tree, const StopRequest& stop) {
  // Up to 2^31 elements: in runs of a millisecond or so between polls.
  const std::size_t run = std::size_t{1} << 20;
  for (std::size_t at = 0; at < count * count; at += run) {
    std::fill(out + at, out + std::min(count * count, at + run), T(0));
    stop.throwIfRequested();
  }
  for (std::size_t i = 0; i < count; ++i) {
    out[i * count + i] = T(1);
  }
  // Up to count * count pairs (NaN or negative weights make boxes meet
  // that share no face): polled every so many.
  StopPoller poller(stop, std::size_t{1} << 16);
  forEachContactPair(
      tree, [out, count, &poller](const std::size_t i, const std::size_t j) {
        out[i * count + j] = T(1);
        poller.tick();
      });
}

}  // namespace KDTreeSpace

KDTREESPACE_EXACT_END

#endif  // PARCELON_TREE_CONTACT_MATRIX_H
