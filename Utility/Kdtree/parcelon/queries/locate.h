// SPDX-License-Identifier: BSD-3-Clause
//
// The owners of many points, among threads: the owner rule of
// RegionQueries (parcelon/queries/region_queries.h) for every point of a matrix.
// Where the array holds its tree, the points descend the level-by-level
// layout of it (LevelTree), eight side by side, which answers the same as
// the walk; any other array goes through RegionQueries' index, a point at a
// time.
//
// Header-only, host-free, and exact: see parcelon/geometry/internal/exact.h.
#ifndef PARCELON_QUERIES_LOCATE_H
#define PARCELON_QUERIES_LOCATE_H

#include <cstddef>
#include <stdexcept>

#include "parcelon/geometry/box.h"
#include "parcelon/geometry/internal/exact.h"
#include "parcelon/queries/region_queries.h"
#include "parcelon/threads/threads.h"
#include "parcelon/tree/internal/level_tree.h"
#include "parcelon/tree/region_tree.h"

KDTREESPACE_EXACT_BEGIN

namespace KDTreeSpace {

// Calls store(p, owner) for every point p of a count x dim column-major
// matrix (point p's coordinate d at points[d * count + p], dim =
// regions.dim()), owner being RegionQueries' owner of the point (0-based,
// or noRegion), on the threads of parallel; each p once, from any thread.
// Throws std::invalid_argument for no region or no dimension, and
// Interrupted on a stop.
template <typename T, typename Store>
void locatePoints(const RegionArray<T>& regions, const T* points,
                  const std::size_t count, const Parallel& parallel,
                  const Store& store) {
  requireRegions(regions, "locatePoints");
  const StopRequest& stop = parallel.stopRequest();
  if (regionsFormTree(regions, CutRule::inferred)) {
    const LevelTree<T> tree(regions, CutRule::inferred);
    // A point costs a few nanoseconds: blocks of 2^13 take well under a
    // millisecond.
    forEachBlock(count, 8192, parallel,
                 [&](const std::size_t begin, const std::size_t end) {
                   tree.owners(points, count, begin, end, store);
                 });
    return;
  }
  // Through the index a point can cost as much as the regions that overlap
  // it: small blocks, and a stop seen at every point.
  const RegionQueries<T> queries(regions);
  forEachBlock(count, 256, parallel,
               [&](const std::size_t begin, const std::size_t end) {
                 for (std::size_t p = begin; p < end && !stop.requested(); ++p) {
                   store(p, queries.owner(ColumnPoint<T>{points, count, p}));
                 }
               });
}

// Writes owners[p], 0-based or noRegion, for every point p (see above).
template <typename T>
void locatePoints(const RegionArray<T>& regions, const T* points,
                  const std::size_t count, std::size_t* owners,
                  const Parallel& parallel) {
  locatePoints(regions, points, count, parallel,
               [owners](const std::size_t p, const std::size_t owner) {
                 owners[p] = owner;
               });
}

}  // namespace KDTreeSpace

KDTREESPACE_EXACT_END

#endif  // PARCELON_QUERIES_LOCATE_H
