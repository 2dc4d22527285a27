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

// Writes the ones of the count x count contact matrix of tree's regions
// into out, column-major, which holds zeros: 1 on the diagonal and where
// region i's search finds region j (out[i * count + j], column i). The
// ones follow from the search of all regions in one pass, whose pairs come
// ordered by the region found, so that consecutive ones fall in the same
// cache lines. Throws Interrupted once stop was raised.
template <typename T>
void writeContactOnes(T* out, const std::size_t count,
                      const RegionTree<T>& tree, const StopRequest& stop) {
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

// Writes the whole contact matrix into out, whatever it held: the zeros as
// one run (in runs of a millisecond or so between polls), then
// writeContactOnes.
template <typename T>
void writeContactMatrix(T* out, const std::size_t count,
                        const RegionTree<T>& tree, const StopRequest& stop) {
  const std::size_t run = std::size_t{1} << 20;
  for (std::size_t at = 0; at < count * count; at += run) {
    std::fill(out + at, out + std::min(count * count, at + run), T(0));
    stop.throwIfRequested();
  }
  writeContactOnes(out, count, tree, stop);
}

}  // namespace KDTreeSpace

KDTREESPACE_EXACT_END

#endif  // PARCELON_TREE_CONTACT_MATRIX_H
