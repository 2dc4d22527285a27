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

#include <algorithm>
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

// The ghosts in their order (GhostAnswer::placed): each ghost's point, and
// its image code in (2 w + 7) / 8 bytes for w wrapping dimensions (none
// when nothing wraps); region j's ghosts are k in [starts()[j],
// starts()[j + 1]). What writes the outputs one by one once the gathered
// items are gone, so that each output can take memory that was freed just
// before: the first the items', the next the points' (a size_t a ghost,
// as much as an output column of doubles).
class PlacedGhosts {
 public:
  std::size_t size() const { return m_size; }
  std::size_t regions() const { return m_starts.size() - 1; }
  std::size_t dim() const { return m_dim; }
  const std::vector<std::size_t>& starts() const { return m_starts; }

  // Writes ghost k's point, numbered from first, into points[k], on the
  // threads of parallel. Throws Interrupted on a stop.
  template <typename Number>
  void writePoints(Number* points, const Number first,
                   const Parallel& parallel) const {
    forEachBlock(m_size, kBlock, parallel,
                 [&](const std::size_t begin, const std::size_t end) {
                   for (std::size_t k = begin; k < end; ++k) {
                     points[k] = static_cast<Number>(m_points[k]) + first;
                   }
                 });
  }

  // Frees the points, once written: their memory is the next output's.
  void dropPoints() { m_points.reset(); }

  // Writes ghost k's region, numbered from first, into regions[k], on the
  // threads of parallel. Throws Interrupted on a stop.
  template <typename Number>
  void writeRegions(Number* regions, const Number first,
                    const Parallel& parallel) const {
    const std::vector<std::size_t>& starts = m_starts;
    forEachBlock(m_size, kBlock, parallel,
                 [&](const std::size_t begin, const std::size_t end) {
                   // The region of ghost begin: the last whose start is
                   // at most begin (begin < size(), the last start).
                   std::size_t j = static_cast<std::size_t>(
                       std::upper_bound(starts.begin(), starts.end(), begin) -
                       starts.begin() - 1);
                   for (std::size_t k = begin; k < end; ++j) {
                     const std::size_t upTo = std::min(end, starts[j + 1]);
                     std::fill(regions + k, regions + upTo,
                               static_cast<Number>(j) + first);
                     k = std::max(k, upTo);
                   }
                 });
  }

  // Writes ghost k's shift in dimension d into shifts[d * size() + k], on
  // the threads of parallel: column after column, each in one sweep.
  // Throws Interrupted on a stop.
  template <typename Shift>
  void writeShifts(Shift* shifts, const Parallel& parallel) const {
    forEachBlock(m_size, kBlock, parallel,
                 [&](const std::size_t begin, const std::size_t end) {
                   for (std::size_t d = 0; d < m_dim; ++d) {
                     Shift* column = shifts + d * m_size;
                     if (!m_codes.wraps(d)) {
                       std::fill(column + begin, column + end, Shift(0));
                       continue;
                     }
                     for (std::size_t k = begin; k < end; ++k) {
                       column[k] = static_cast<Shift>(
                           m_codes.shiftOf(codeAt(k), d));
                     }
                   }
                 });
  }

 private:
  friend class GhostAnswer;

  // Ghosts a block of the writes: enough work to share among threads.
  static constexpr std::size_t kBlock = std::size_t{1} << 16;

  // Room for size ghosts. Left uninitialised: every ghost is placed before
  // it is read, and the pages are first touched by the threads that place
  // them.
  PlacedGhosts(const detail::ImageCodes& codes, const std::size_t regions,
               const std::size_t dim, const std::size_t size)
      : m_codes(codes), m_dim(dim), m_size(size),
        m_codeBytes((codes.bits() + 7) / 8), m_starts(regions + 1),
        m_points(new std::size_t[size]),
        m_codeData(new unsigned char[size * m_codeBytes]) {}

  // Holds ghost k: its point, and its image's code, lowest byte first.
  void hold(const std::size_t k, const std::size_t point,
            const std::uint64_t code) {
    m_points[k] = point;
    unsigned char* bytes = m_codeData.get() + k * m_codeBytes;
    for (std::size_t b = 0; b < m_codeBytes; ++b) {
      bytes[b] = static_cast<unsigned char>(code >> (8 * b));
    }
  }
  std::uint64_t codeAt(const std::size_t k) const {
    const unsigned char* bytes = m_codeData.get() + k * m_codeBytes;
    std::uint64_t code = 0;
    for (std::size_t b = 0; b < m_codeBytes; ++b) {
      code |= static_cast<std::uint64_t>(bytes[b]) << (8 * b);
    }
    return code;
  }

  detail::ImageCodes m_codes;
  std::size_t m_dim;
  std::size_t m_size;
  std::size_t m_codeBytes;
  std::vector<std::size_t> m_starts;
  std::unique_ptr<std::size_t[]> m_points;      // by ghost: its point
  std::unique_ptr<unsigned char[]> m_codeData;  // by ghost: its code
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

  // Returns the ghosts in their order, placed on the threads of parallel
  // while beside() runs on the calling thread (forEachBlockBeside); the
  // answer may be dropped then. Throws Interrupted on a stop.
  template <typename Beside = NothingBeside>
  PlacedGhosts placed(const Parallel& parallel,
                      const Beside& beside = NothingBeside{}) const {
    if (m_small) {
      return placedFrom(*m_small, parallel, beside);
    }
    return placedFrom(*m_large, parallel, beside);
  }

  // Writes the ghosts into out, on the threads of parallel. Throws
  // Interrupted on a stop.
  template <typename Number, typename Shift>
  void write(const GhostOutput<Number, Shift>& out,
             const Parallel& parallel) const {
    const PlacedGhosts ghosts = placed(parallel);
    if (out.starts != nullptr) {
      std::copy(ghosts.starts().begin(), ghosts.starts().end(), out.starts);
    }
    if (out.points != nullptr) {
      ghosts.writePoints(out.points, out.first, parallel);
    }
    if (out.regions != nullptr) {
      ghosts.writeRegions(out.regions, out.first, parallel);
    }
    if (out.shifts != nullptr) {
      ghosts.writeShifts(out.shifts, parallel);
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
  template <typename Item, typename Beside>
  PlacedGhosts placedFrom(const RowGather<Item>& gather,
                          const Parallel& parallel,
                          const Beside& beside) const {
    PlacedGhosts ghosts(m_codes, m_regions, m_dim, m_size);
    const detail::ImageCodes& codes = m_codes;
    writeByColumn(
        gather, m_regions,
        [&codes](const Item item) { return codes.regionOf(item); },
        ghosts.m_starts.data(),
        [&](const std::size_t at, const std::size_t point, const Item item) {
          ghosts.hold(at, point, codes.codeOf(item));
        },
        parallel, beside);
    return ghosts;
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
