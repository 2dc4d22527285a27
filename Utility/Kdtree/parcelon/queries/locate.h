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
#include <optional>
#include <stdexcept>
#include <vector>

#include "parcelon/geometry/box.h"
#include "parcelon/geometry/internal/exact.h"
#include "parcelon/geometry/periodic.h"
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

// locatePoints in a domain that wraps where wraps says (empty or one entry
// per dimension): in such a dimension, with the regions' hull as its period
// [lo, hi) (PeriodicDomain, parcelon/geometry/periodic.h), a coordinate is
// first taken into [lo, hi) (wrappedCoordinate), so that twins on the two
// faces share an owner and no point outside the hull in that dimension is
// left without one. The points are never changed: each worker wraps a
// block of them into scratch of its own, which the calling thread sizes.
// Throws std::invalid_argument where a wrapping dimension's hull is not
// finite with a positive width.
template <typename T, typename Store>
void locatePoints(const RegionArray<T>& regions, const T* points,
                  const std::size_t count, const std::vector<bool>& wraps,
                  const Parallel& parallel, const Store& store) {
  requireRegions(regions, "locatePoints");
  const PeriodicDomain<T> domain(regions, wraps);
  if (!domain.wraps()) {
    locatePoints(regions, points, count, parallel, store);
    return;
  }
  const std::size_t dim = regions.dim();
  std::vector<T> lows(dim, 0);
  std::vector<T> highs(dim, 0);
  for (std::size_t w = 0; w < domain.wrapping().size(); ++w) {
    lows[domain.wrapping()[w]] = domain.period(w).low;
    highs[domain.wrapping()[w]] = domain.period(w).high;
  }
  const CoordinateWrap wrap(wraps, lows.data(), highs.data());
  const bool tree = regionsFormTree(regions, CutRule::inferred);
  std::optional<LevelTree<T>> levels;
  std::optional<RegionQueries<T>> queries;
  if (tree) {
    levels.emplace(regions, CutRule::inferred);
  } else {
    queries.emplace(regions);
  }
  const std::size_t block = tree ? 8192 : 256;
  const auto workers =
      static_cast<std::size_t>(resolveThreadCount(parallel.threads));
  std::vector<T> scratch(workers * block * dim);
  const StopRequest& stop = parallel.stopRequest();
  forEachWorkerBlock(
      count, block, parallel,
      [&](const std::size_t worker, const std::size_t begin,
          const std::size_t end) {
        T* mine = scratch.data() + worker * block * dim;
        const std::size_t n = end - begin;
        for (std::size_t d = 0; d < dim; ++d) {
          for (std::size_t q = 0; q < n; ++q) {
            mine[d * n + q] = wrap(d, points[d * count + begin + q]);
          }
        }
        const auto stored = [&](const std::size_t q, const std::size_t owner) {
          store(begin + q, owner);
        };
        if (tree) {
          levels->owners(mine, n, 0, n, stored);
          return;
        }
        for (std::size_t q = 0; q < n && !stop.requested(); ++q) {
          stored(q, queries->owner(ColumnPoint<T>{mine, n, q}));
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
