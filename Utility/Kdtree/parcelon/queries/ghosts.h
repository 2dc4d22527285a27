// SPDX-License-Identifier: BSD-3-Clause
//
// Ghosts: the copies of points that each region's worker needs from the
// others within a reach, with the image of each copy across a periodic
// domain's wrap, listed region by region, ready to send.
//
// Ghost (p, j, s) says that region j needs point p moved by s(d) periods
// in each dimension d: at x(d) + s(d) * L(d), L(d) the period
// (parcelon/geometry/periodic.h), s(d) in {-1, 0, +1} and 0 where d does
// not wrap. The rule, exact to the bit: the point moved by s is near
// region j when the point itself is near region j's image by -s by the
// near rule of parcelon/queries/near.h, each gap to the region's interval
// moved by the exact up and down maps (never to rounded coordinates of a
// moved point). A point near a region through several images is a ghost
// once per image; the pairs (p, j) of the ghosts are pointsNear's pairs,
// but for a point's own copy: (p, owner(p), 0) is left out. A point with a
// NaN coordinate has no ghost.
//
// The ghosts come by region j, then point p, then image: the lowest
// dimension's shift slowest, each in the order -1, 0, +1 (the contacts'
// face order).
//
// Header-only, host-free, and exact: see parcelon/geometry/internal/exact.h.
#ifndef PARCELON_QUERIES_GHOSTS_H
#define PARCELON_QUERIES_GHOSTS_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

#include "parcelon/geometry/box.h"
#include "parcelon/geometry/internal/exact.h"
#include "parcelon/geometry/periodic.h"
#include "parcelon/queries/internal/ghost_rows.h"
#include "parcelon/queries/internal/query_rows.h"
#include "parcelon/queries/internal/row_gather.h"
#include "parcelon/queries/near.h"
#include "parcelon/threads/threads.h"
#include "parcelon/tree/descent.h"

KDTREESPACE_EXACT_BEGIN

namespace KDTreeSpace {

// Where GhostAnswer::write puts the ghosts, k = 0 ... size() - 1 in the
// order above; a null field is not written. Points and regions are
// numbered from first (0 in C++, 1 for Octave).
template <typename Number, typename Shift>
struct GhostOutput {
  std::size_t* starts = nullptr;  // m + 1: region j's ghosts are k in
                                  // [starts[j], starts[j + 1])
  Number* points = nullptr;       // size(): ghost k's point
  Number* regions = nullptr;      // size(): ghost k's region
  Shift* shifts = nullptr;        // size() x dim, column-major: ghost k's
                                  // shift in d at shifts[d * size() + k]
  Number first = 0;
};

// The ghosts as compressed columns, one per region (GhostOutput's layout,
// numbered from 0).
struct GhostLists {
  std::vector<std::size_t> starts;
  std::vector<std::size_t> points;
  std::vector<signed char> shifts;
};

// The ghosts of a call of ghostsOf, gathered and ready to be written out.
// Their items take 32 bits where m and the wrapping dimensions allow, else
// 64.
class GhostAnswer {
 public:
  using Small = RowGather<std::uint32_t>;
  using Large = RowGather<std::uint64_t>;

  GhostAnswer(std::unique_ptr<Small> small, std::unique_ptr<Large> large,
              const detail::ImageCodes& codes, const std::size_t m,
              const std::size_t dim)
      : m_small(std::move(small)), m_large(std::move(large)), m_codes(codes),
        m_regions(m), m_dim(dim),
        m_size(m_small ? m_small->items() : m_large->items()) {}

  // The number of ghosts.
  std::size_t size() const { return m_size; }
  std::size_t regions() const { return m_regions; }
  std::size_t dim() const { return m_dim; }

  // Writes the ghosts into out, on the threads of parallel. Throws
  // Interrupted on a stop.
  template <typename Number, typename Shift>
  void write(const GhostOutput<Number, Shift>& out,
             const Parallel& parallel) const {
    if (m_small) {
      writeFrom(*m_small, out, parallel);
    } else {
      writeFrom(*m_large, out, parallel);
    }
  }

  // Returns the ghosts as lists by region.
  GhostLists lists(const Parallel& parallel) const {
    GhostLists out{std::vector<std::size_t>(m_regions + 1),
                   std::vector<std::size_t>(m_size),
                   std::vector<signed char>(m_size * m_dim)};
    GhostOutput<std::size_t, signed char> where;
    where.starts = out.starts.data();
    where.points = out.points.data();
    where.shifts = out.shifts.data();
    write(where, parallel);
    return out;
  }

 private:
  template <typename Item, typename Number, typename Shift>
  void writeFrom(const RowGather<Item>& gather,
                 const GhostOutput<Number, Shift>& out,
                 const Parallel& parallel) const {
    std::vector<std::size_t> ownStarts(out.starts != nullptr ? 0
                                                             : m_regions + 1);
    const detail::ImageCodes& codes = m_codes;
    const std::size_t size = m_size;
    const std::size_t dim = m_dim;
    writeByColumn(
        gather, m_regions,
        [&codes](const Item item) { return codes.regionOf(item); },
        out.starts != nullptr ? out.starts : ownStarts.data(),
        [&](const std::size_t at, const std::size_t point, const Item item) {
          if (out.points != nullptr) {
            out.points[at] = static_cast<Number>(point) + out.first;
          }
          if (out.regions != nullptr) {
            out.regions[at] =
                static_cast<Number>(codes.regionOf(item)) + out.first;
          }
          if (out.shifts != nullptr) {
            for (std::size_t d = 0; d < dim; ++d) {
              out.shifts[d * size + at] =
                  static_cast<Shift>(codes.shiftOf(item, d));
            }
          }
        },
        parallel);
  }

  std::unique_ptr<Small> m_small;
  std::unique_ptr<Large> m_large;
  detail::ImageCodes m_codes;
  std::size_t m_regions;
  std::size_t m_dim;
  std::size_t m_size;
};

// The ghosts of the points of a count x dim column-major matrix (point p's
// coordinate d at points[d * count + p]) by the rule above. radii holds
// one reach for every point (radiusCount == count) or one for all
// (radiusCount == 1), each >= 0 and not NaN (infinity reaches every image
// of every region). ownerOf(p) is point p's region (below m) or noRegion.
// wraps, empty or one entry per dimension, names the wrapping dimensions
// (parcelon/geometry/periodic.h), at most as many as ghostImagesFit
// allows. Work and memory follow (count + m) log m plus the number of
// ghosts. Throws std::invalid_argument for a bad reach, owner or wraps, a
// period that cannot wrap, or too many wrapping dimensions, and
// Interrupted on a stop.
template <typename T, typename OwnerOf,
          typename = std::enable_if_t<
              std::is_invocable_r_v<std::size_t, const OwnerOf&, std::size_t>>>
GhostAnswer ghostsOf(const RegionArray<T>& regions, const T* points,
                     const std::size_t count, const T* radii,
                     const std::size_t radiusCount, const OwnerOf& ownerOf,
                     const std::vector<bool>& wraps, const Parallel& parallel) {
  requireRegions(regions, "ghostsOf");
  requireReaches(radii, radiusCount, count, "ghostsOf");
  const std::size_t m = regions.size();
  std::atomic<bool> badOwner{false};
  forEachBlock(count, std::size_t{1} << 16, parallel,
               [&](const std::size_t begin, const std::size_t end) {
                 bool bad = false;
                 for (std::size_t p = begin; p < end; ++p) {
                   const std::size_t owner = ownerOf(p);
                   bad = bad || (owner >= m && owner != noRegion);
                 }
                 if (bad) {
                   badOwner.store(true, std::memory_order_relaxed);
                 }
               });
  if (badOwner.load()) {
    throw std::invalid_argument(
        "ghostsOf: an owner is neither a region nor noRegion");
  }
  const PeriodicDomain<T> domain(regions, wraps);
  if (!ghostImagesFit(m, domain.wrapping().size())) {
    throw std::invalid_argument(
        "ghostsOf: too many wrapping dimensions for the image codes");
  }
  const RegionSearch<T> search(regions);
  const detail::ImageCodes codes(domain);
  const detail::GhostRows<T, OwnerOf> rows(domain, points, count, radii,
                                           radiusCount == 1, ownerOf, codes);
  // Pages of the pool that no item reaches are never touched; a pool that
  // runs out costs another round of the blocks that it stopped.
  const std::size_t expected = 2 * count;
  if (codes.fitIn32Bits(m)) {
    return GhostAnswer(gatheredRows<std::uint32_t>(search, domain, rows, count,
                                                   expected, parallel),
                       nullptr, codes, m, regions.dim());
  }
  return GhostAnswer(nullptr,
                     gatheredRows<std::uint64_t>(search, domain, rows, count,
                                                 expected, parallel),
                     codes, m, regions.dim());
}

// ghostsOf with owners[p] as point p's region or noRegion; null owners:
// no point has one.
template <typename T>
GhostAnswer ghostsOf(const RegionArray<T>& regions, const T* points,
                     const std::size_t count, const T* radii,
                     const std::size_t radiusCount,
                     const std::size_t* owners,
                     const std::vector<bool>& wraps, const Parallel& parallel) {
  return ghostsOf(
      regions, points, count, radii, radiusCount,
      [owners](const std::size_t p) {
        return owners != nullptr ? owners[p] : noRegion;
      },
      wraps, parallel);
}

}  // namespace KDTreeSpace

KDTREESPACE_EXACT_END

#endif  // PARCELON_QUERIES_GHOSTS_H
