// SPDX-License-Identifier: BSD-3-Clause
//
// The ghosts of points as query rows (parcelon/queries/internal/query_rows.h):
// for point p and region j, one item for every image of the point that is
// near the region, each item packing j with the image's code.
//
// The point moved by s(d) periods in each dimension d is near region j
// when the point itself is near region j's image by -s: the near rule of
// parcelon/queries/near.h with, in each dimension, the gap to the region's
// interval moved by -s(d) (PeriodicDomain::shifted, the exact up and down
// maps), the squares summed from 0 in dimension order. The least gap of
// each dimension makes the least sum, so the images near a region are
// there exactly when the point is near it by pointsNear's rule.
//
// Header-only, host-free, and exact: see parcelon/geometry/internal/exact.h.
#ifndef PARCELON_QUERIES_INTERNAL_GHOST_ROWS_H
#define PARCELON_QUERIES_INTERNAL_GHOST_ROWS_H

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "parcelon/geometry/internal/exact.h"
#include "parcelon/geometry/periodic.h"
#include "parcelon/queries/near.h"
#include "parcelon/tree/descent.h"

KDTREESPACE_EXACT_BEGIN

namespace KDTreeSpace {

// True when m regions and wrapping wrapping dimensions leave room for the
// image codes below: m * 4^wrapping is below 2^64.
inline bool ghostImagesFit(const std::size_t m, const std::size_t wrapping) {
  if (wrapping == 0) {
    return true;
  }
  if (wrapping >= 32) {
    return false;
  }
  return (static_cast<std::uint64_t>(m) >> (64 - 2 * wrapping)) == 0;
}

namespace detail {

// The image of a ghost as a code: the point's shift s (-1, 0, +1) in each
// wrapping dimension as the two bits s + 1, the first wrapping dimension
// highest, so that codes ascend in the image order of the contacts' faces
// (lowest dimension slowest, -1, 0, +1). An item packs region j above its
// code: j * 4^w + code for w wrapping dimensions (ghostImagesFit).
class ImageCodes {
 public:
  template <typename T>
  explicit ImageCodes(const PeriodicDomain<T>& domain)
      : m_offsets(domain.dim(), kNone),
        m_bits(2 * static_cast<unsigned>(domain.wrapping().size())) {
    unsigned offset = m_bits;
    for (const std::size_t d : domain.wrapping()) {
      offset -= 2;
      m_offsets[d] = offset;
      m_identity |= std::uint64_t{1} << offset;
    }
  }

  // The code of the point's own place: every shift 0.
  std::uint64_t identity() const { return m_identity; }
  // The code after code that adds shift in the next wrapping dimension.
  static std::uint64_t then(const std::uint64_t code, const int shift) {
    return code << 2 | static_cast<std::uint64_t>(shift + 1);
  }
  std::uint64_t item(const std::size_t region, const std::uint64_t code) const {
    return static_cast<std::uint64_t>(region) << m_bits | code;
  }
  std::size_t regionOf(const std::uint64_t item) const {
    return static_cast<std::size_t>(item >> m_bits);
  }
  // The image's code of an item, below 2^bits().
  std::uint64_t codeOf(const std::uint64_t item) const {
    return m_bits == 0 ? 0 : item & (~std::uint64_t{0} >> (64 - m_bits));
  }
  unsigned bits() const { return m_bits; }
  bool wraps(const std::size_t d) const { return m_offsets[d] != kNone; }
  // The shift in dimension d of an item's image (or of its code alone).
  int shiftOf(const std::uint64_t item, const std::size_t d) const {
    const unsigned offset = m_offsets[d];
    return offset == kNone ? 0 : static_cast<int>(item >> offset & 3) - 1;
  }
  // True when the items of m regions fit in 32 bits.
  bool fitIn32Bits(const std::size_t m) const {
    return static_cast<std::uint64_t>(m) <= (std::uint64_t{1} << 32 >> m_bits);
  }

 private:
  static constexpr unsigned kNone = std::numeric_limits<unsigned>::max();

  std::vector<unsigned> m_offsets;  // by dimension: its shift's lowest bit
  unsigned m_bits;                  // 2 a wrapping dimension
  std::uint64_t m_identity = 0;
};

// The images of one point near one region, walked dimension by dimension
// in image order; a prefix whose sum is already beyond the reach is left,
// since the squares that follow only add to it.
template <typename T, typename Point, typename Box, typename Add>
struct ImageWalk {
  const PeriodicDomain<T>& domain;
  const Point& point;
  const Box& box;
  T reach;              // r * r, rounded
  std::uint64_t base;   // the item of the region, code 0
  bool withoutIdentity;  // the identity is the point's own copy
  const Add& add;

  // Adds the items of the images whose shifts begin with those of code,
  // the shifts of the dimensions below d, whose squares summed to sum;
  // identity is true while all of them are 0. False once add fails.
  bool from(const std::size_t d, const T sum, const std::uint64_t code,
            const bool identity) const {
    if (d == domain.dim()) {
      return (identity && withoutIdentity) || add(base | code);
    }
    if (!domain.wraps(d)) {
      return fromShift(d, sum, code, identity, 0);
    }
    for (const int shift : PeriodicDomain<T>::kShifts) {
      if (!fromShift(d, sum, ImageCodes::then(code, shift),
                     identity && shift == 0, shift)) {
        return false;
      }
    }
    return true;
  }

 private:
  // The point moved by shift periods in d is near the region's image by
  // -shift.
  bool fromShift(const std::size_t d, const T sum, const std::uint64_t code,
                 const bool identity, const int shift) const {
    const T gap = shiftedGap(domain, d, point(d), box, -shift);
    const T next = sum + product(gap, gap);
    return !(next <= reach) || from(d + 1, next, code, identity);
  }
};

// The points of a column-major count x dim matrix as query rows of ghosts:
// NearRows' search boxes, each pair's items the images near by the rule
// above, but for point p's own copy (its owner, unshifted). ownerOf(p) is
// point p's region, or noRegion.
template <typename T, typename OwnerOf>
class GhostRows {
 public:
  GhostRows(const PeriodicDomain<T>& domain, const T* points,
            const std::size_t count, const T* radii, const bool oneRadius,
            const OwnerOf& ownerOf, const ImageCodes& codes)
      : m_domain(domain), m_near(domain, points, count, radii, oneRadius),
        m_ownerOf(ownerOf), m_codes(codes) {}

  // A region in the reach's box may lie beyond the reach.
  static constexpr bool kMeetingAccepted = false;

  bool skips(const std::size_t p) const { return m_near.skips(p); }
  T low(const std::size_t p, const std::size_t d) const {
    return m_near.low(p, d);
  }
  T high(const std::size_t p, const std::size_t d) const {
    return m_near.high(p, d);
  }

  // Without images, only the unshifted point can be near; its owner, the
  // region found for most points, is left out before the rule is asked.
  template <typename Box, typename Add>
  bool take(const std::size_t p, const std::size_t j, const Box& box,
            bool /*meets*/, const Add& add) const {
    return j == m_ownerOf(p) || !m_near.accepts(p, box, false) ||
           add(m_codes.item(j, m_codes.identity()));
  }
  template <typename Box, typename Add>
  bool takeImages(const std::size_t p, const std::size_t j, const Box& box,
                  const Add& add) const {
    const T r = m_near.radius(p);
    const ColumnPoint<T> point = m_near.point(p);
    const ImageWalk<T, ColumnPoint<T>, Box, Add> walk{
        m_domain, point, box, product(r, r), m_codes.item(j, 0),
        j == m_ownerOf(p), add};
    return walk.from(0, T(0), 0, true);
  }

 private:
  const PeriodicDomain<T>& m_domain;
  NearRows<T> m_near;
  const OwnerOf& m_ownerOf;
  const ImageCodes& m_codes;
};

}  // namespace detail

}  // namespace KDTreeSpace

KDTREESPACE_EXACT_END

#endif  // PARCELON_QUERIES_INTERNAL_GHOST_ROWS_H
