// SPDX-License-Identifier: BSD-3-Clause
//
// Points near regions: which regions lie within a point's reach r, the
// halo that a region's worker needs from its neighbours.
//
// The rule, exact to the bit:
// - in dimension d, the gap from x to region j is the largest of
//   low_j(d) - x(d), x(d) - high_j(d) and 0, NaN left out (as largerOf, and
//   Octave's max, leave it), so a NaN limit never separates;
// - x is near region j when the sum of gap_d * gap_d over d = 0 ... dim -
//   1, summed from 0 in dimension order, is <= r * r, every product rounded
//   on its own (product());
// - a point with a NaN coordinate is near no region.
// So r = 0 gives the regions whose closed box holds the point, and those
// closer than a gap whose square underflows to 0. In a periodic domain
// (parcelon/geometry/periodic.h) the gap in a wrapping dimension is the least of the
// gaps to the region's interval and to its two images.
//
// Header-only, host-free, and exact: see parcelon/geometry/internal/exact.h.
#ifndef PARCELON_QUERIES_NEAR_H
#define PARCELON_QUERIES_NEAR_H

#include <cmath>
#include <cstddef>
#include <initializer_list>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "parcelon/geometry/box.h"
#include "parcelon/geometry/internal/exact.h"
#include "parcelon/geometry/periodic.h"
#include "parcelon/queries/internal/query_rows.h"
#include "parcelon/threads/threads.h"

KDTREESPACE_EXACT_BEGIN

namespace KDTreeSpace {

// The gap from x to [low, high]: the largest of low - x, x - high and 0,
// NaN left out.
template <typename T>
T gapTo(const T x, const T low, const T high) {
  return largerOf(largerOf(low - x, x - high), T(0));
}

// The gap from x to box's interval in d moved by shift (-1, 0, +1)
// periods: its image by the exact up and down maps.
template <typename T, typename Box>
T shiftedGap(const PeriodicDomain<T>& domain, const std::size_t d, const T x,
             const Box& box, const int shift) {
  return gapTo(x, domain.shifted(d, box.low(d), shift),
               domain.shifted(d, box.high(d), shift));
}

// The gap from x to box's interval in d, or to the nearest of its images
// where d wraps.
template <typename T, typename Box>
T imageGap(const PeriodicDomain<T>& domain, const std::size_t d, const T x,
           const Box& box) {
  T gap = gapTo(x, box.low(d), box.high(d));
  if (domain.wraps(d)) {
    for (const int shift : {-1, 1}) {
      gap = smallerOf(gap, shiftedGap(domain, d, x, box, shift));
    }
  }
  return gap;
}

// True when the point (point(d) is coordinate d) is near box within r by
// the rule above, through box's images where the domain wraps.
template <typename T, typename Point, typename Box>
bool isNear(const PeriodicDomain<T>& domain, const Point& point, const Box& box,
            const T r) {
  T sum = 0;
  for (std::size_t d = 0; d < domain.dim(); ++d) {
    const T x = point(d);
    if (std::isnan(x)) {
      return false;
    }
    const T gap = imageGap(domain, d, x, box);
    sum = sum + product(gap, gap);
  }
  return sum <= product(r, r);
}

// Throws std::invalid_argument, naming caller, unless radii holds one
// reach for every one of count points or one for all, each >= 0 and not
// NaN.
template <typename T>
void requireReaches(const T* radii, const std::size_t radiusCount,
                    const std::size_t count, const char* caller) {
  if (radiusCount != 1 && radiusCount != count) {
    throw std::invalid_argument(std::string(caller) +
                                ": r must hold one reach, or one per point");
  }
  for (std::size_t k = 0; k < radiusCount; ++k) {
    if (!(radii[k] >= 0)) {
      throw std::invalid_argument(std::string(caller) +
                                  ": r, the reach, must be >= 0 and not NaN");
    }
  }
}

namespace detail {

// The points of a column-major count x dim matrix as query rows
// (parcelon/queries/internal/query_rows.h): the search box of point p within reach r spans
// [x - r, x + r], widened by the rounding of the rule (where r * r
// overflows, every region is within reach).
template <typename T>
class NearRows : public RegionRule<NearRows<T>> {
 public:
  NearRows(const PeriodicDomain<T>& domain, const T* points,
           const std::size_t count, const T* radii, const bool oneRadius)
      : m_domain(domain), m_points(points), m_count(count), m_radii(radii),
        m_oneRadius(oneRadius) {}

  bool skips(const std::size_t p) const {
    for (std::size_t d = 0; d < m_domain.dim(); ++d) {
      if (std::isnan(coordinate(p, d))) {
        return true;
      }
    }
    return false;
  }
  T low(const std::size_t p, const std::size_t d) const {
    return reach(p, d, -1);
  }
  T high(const std::size_t p, const std::size_t d) const {
    return reach(p, d, 1);
  }
  // A region in the reach's box may lie beyond the reach.
  static constexpr bool kMeetingAccepted = false;

  template <typename Box>
  bool accepts(const std::size_t p, const Box& box, bool /*meets*/) const {
    return isNear(m_plain, point(p), box, radius(p));
  }
  template <typename Box>
  bool acceptsImages(const std::size_t p, const Box& box) const {
    return isNear(m_domain, point(p), box, radius(p));
  }

  // Point p as a view, and its reach.
  ColumnPoint<T> point(const std::size_t p) const {
    return {m_points, m_count, p};
  }
  T radius(const std::size_t p) const { return m_radii[m_oneRadius ? 0 : p]; }

 private:
  T coordinate(const std::size_t p, const std::size_t d) const {
    return m_points[d * m_count + p];
  }

  // x - r, or x + r, moved outward by more than the rule's rounding: a gap
  // whose square is <= r * r is below r (1 + 2 eps) plus the square root of
  // the smallest subnormal, and the sums here round by at most eps of their
  // magnitudes.
  T reach(const std::size_t p, const std::size_t d, const int side) const {
    const T r = radius(p);
    if (product(r, r) == std::numeric_limits<T>::infinity()) {
      return side * std::numeric_limits<T>::infinity();
    }
    const T x = coordinate(p, d);
    const T slack = 8 * std::numeric_limits<T>::epsilon() * (std::fabs(x) + r) +
                    std::ldexp(T(1), -500);
    return side < 0 ? (x - r) - slack : (x + r) + slack;
  }

  const PeriodicDomain<T>& m_domain;
  PeriodicDomain<T> m_plain{m_domain.dim()};
  const T* m_points;
  std::size_t m_count;
  const T* m_radii;
  bool m_oneRadius;
};

}  // namespace detail

// Which points of a count x dim column-major matrix (point p's coordinate d
// at points[d * count + p], as Octave stores one point per row) are near
// which regions, by the rule above: an answer of count rows and m columns
// (parcelon/queries/internal/query_rows.h's RowsAnswer). radii holds one reach for every
// point (radiusCount == count) or one for all (radiusCount == 1), each >= 0
// and not NaN (infinity reaches every region). wraps, empty or one entry
// per dimension, names the wrapping dimensions (parcelon/geometry/periodic.h). Work
// and memory follow (count + m) log m plus the number of pairs. Throws
// std::invalid_argument for a bad reach, a bad wraps or a period that
// cannot wrap, and Interrupted on a stop.
template <typename T>
RowsAnswer pointsNear(const RegionArray<T>& regions, const T* points,
                      const std::size_t count, const T* radii,
                      const std::size_t radiusCount,
                      const std::vector<bool>& wraps, const Parallel& parallel) {
  requireRegions(regions, "pointsNear");
  requireReaches(radii, radiusCount, count, "pointsNear");
  const PeriodicDomain<T> domain(regions, wraps);
  const RegionSearch<T> search(regions);
  const detail::NearRows<T> rows(domain, points, count, radii,
                                 radiusCount == 1);
  return answerQueryRows(search, domain, rows, count, 2 * count, parallel);
}

}  // namespace KDTreeSpace

KDTREESPACE_EXACT_END

#endif  // PARCELON_QUERIES_NEAR_H
