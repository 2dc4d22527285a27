// SPDX-License-Identifier: BSD-3-Clause
//
// The coordinates a balance reads: a column per dimension, the caller's
// own where it reads as it is, a wrapped copy (CoordinateWrap,
// parcelon/geometry/periodic.h) where a dimension wraps and some coordinate
// lies outside its period. The caller's points are never changed; beyond
// them a copy costs 8 bytes a point for each such dimension only.
//
// Header-only and host-free.
#ifndef PARCELON_BALANCE_INTERNAL_POINT_COLUMNS_H
#define PARCELON_BALANCE_INTERNAL_POINT_COLUMNS_H

#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "parcelon/geometry/box.h"
#include "parcelon/geometry/periodic.h"
#include "parcelon/threads/threads.h"

namespace KDTreeSpace {
namespace detail {

class PointColumns {
 public:
  // Reads points, column-major count x dim, through wrap; scans and
  // copies on the threads of parallel, with buffers that the calling
  // thread sizes. Throws std::bad_alloc, and Interrupted on a stop.
  PointColumns(const double* points, const std::size_t count,
               const std::size_t dim, const CoordinateWrap& wrap,
               const Parallel& parallel)
      : m_count(count), m_columns(dim) {
    // One team for every column's scan and copy: its threads start once.
    std::optional<ThreadTeam> own;
    Parallel shared = parallel;
    if (wrap.any() && parallel.team == nullptr) {
      shared.team = &own.emplace(parallel.threads);
    }
    for (std::size_t d = 0; d < dim; ++d) {
      const double* column = points + d * count;
      m_columns[d] = column;
      if (!wrap.wraps(d)) {
        continue;
      }
      const Period<double> period = wrap.period(d);
      if (readsAsItIs(column, count, period, shared)) {
        continue;
      }
      m_copies.emplace_back(new double[count]);
      double* copy = m_copies.back().get();
      forEachBlock(count, kBlock, shared,
                   [&](const std::size_t begin, const std::size_t end) {
                     for (std::size_t p = begin; p < end; ++p) {
                       copy[p] = wrappedCoordinate(column[p], period.low,
                                                   period.high);
                     }
                   });
      m_columns[d] = copy;
    }
  }

  std::size_t count() const { return m_count; }
  const double* column(const std::size_t d) const { return m_columns[d]; }
  const double* const* columns() const { return m_columns.data(); }
  ColumnsPoint<double> point(const std::size_t p) const {
    return {m_columns.data(), p};
  }

 private:
  // Coordinates a block of the scan and the copy.
  static constexpr std::size_t kBlock = std::size_t{1} << 15;

  // True when every coordinate of column lies in [period.low,
  // period.high), where wrappedCoordinate keeps it. Points already in the
  // box pay this scan alone, on every thread; the first coordinate outside
  // ends it.
  static bool readsAsItIs(const double* column, const std::size_t count,
                          const Period<double>& period,
                          const Parallel& parallel) {
    std::atomic<bool> outside{false};
    forEachBlock(count, kBlock, parallel,
                 [&](const std::size_t begin, const std::size_t end) {
                   if (outside.load(std::memory_order_relaxed)) {
                     return;
                   }
                   for (std::size_t p = begin; p < end; ++p) {
                     const double v = column[p];
                     if (!(period.low <= v && v < period.high)) {
                       outside.store(true, std::memory_order_relaxed);
                       return;
                     }
                   }
                 });
    return !outside.load();
  }

  std::size_t m_count;
  std::vector<const double*> m_columns;  // by dimension
  std::vector<std::unique_ptr<double[]>> m_copies;
};

}  // namespace detail
}  // namespace KDTreeSpace

#endif  // PARCELON_BALANCE_INTERNAL_POINT_COLUMNS_H
