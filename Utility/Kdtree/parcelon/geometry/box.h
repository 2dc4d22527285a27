// SPDX-License-Identifier: BSD-3-Clause
//
// Boxes, and the rules over them.
//
// A box is a closed interval [low(d), high(d)] in each dimension d = 0 ...
// dim - 1. Every box this library reads is read through a view with low(d)
// and high(d): a region of a region array (RegionArray::box), a list of
// {low, high} pairs such as a division's cell or a tree's region record
// (PairBox), a dim x 2 bounds matrix (boundsBox), a point (PointBox). The
// rules over boxes are written once, here, for any two views:
//
// - closed boxes meet unless, in some dimension, a strict greater-than
//   separates them (closedIntervalsMeet); touching boxes meet, and a NaN
//   never separates;
// - a closed box holds a point that lies in every interval (closedBoxHolds);
// - two boxes share a face when exactly one dimension has overlap 0 and
//   every other a positive overlap, and the face's measure, the product of
//   those overlaps, is not 0 (sharedFace): a product that underflows
//   measures no face, so every face found has a non-zero measure.
//
// Header-only, host-free, and exact: see parcelon/geometry/internal/exact.h.
#ifndef PARCELON_GEOMETRY_BOX_H
#define PARCELON_GEOMETRY_BOX_H

#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <string>

#include "parcelon/geometry/internal/exact.h"

KDTREESPACE_EXACT_BEGIN

namespace KDTreeSpace {

// Where the limits of region i lie in a flat region array of count regions
// of dim dimensions, the layout of Octave's (count*dim) x 2 matrix: the
// lower limit in dimension d at lowAt(i) + d, the upper one at highAt(i) +
// d. A dim x 2 bounds matrix is the array of one region.
struct RegionLayout {
  std::size_t count;
  std::size_t dim;
  std::size_t lowAt(const std::size_t i) const { return i * dim; }
  std::size_t highAt(const std::size_t i) const { return (count + i) * dim; }
};

// One region of a region array, or a bounds matrix: a box view.
template <typename T>
struct RegionBox {
  const T* lower;  // dim lower limits
  const T* upper;  // dim upper limits
  T low(const std::size_t d) const { return lower[d]; }
  T high(const std::size_t d) const { return upper[d]; }
};

// A region array: count regions of dim dimensions, viewed in place
// (RegionLayout).
template <typename T>
class RegionArray {
 public:
  // Views data, which holds 2 * count * dim values.
  RegionArray(const T* data, const std::size_t count, const std::size_t dim)
      : m_data(data), m_layout{count, dim} {}

  std::size_t size() const { return m_layout.count; }
  std::size_t dim() const { return m_layout.dim; }
  T low(const std::size_t i, const std::size_t d) const {
    return m_data[m_layout.lowAt(i) + d];
  }
  T high(const std::size_t i, const std::size_t d) const {
    return m_data[m_layout.highAt(i) + d];
  }
  RegionBox<T> box(const std::size_t i) const {
    return {m_data + m_layout.lowAt(i), m_data + m_layout.highAt(i)};
  }

 private:
  const T* m_data;
  RegionLayout m_layout;
};

// Box k of a collection that answers low(k, d) and high(k, d), as a box
// view.
template <typename Boxes>
struct IndexedBox {
  const Boxes& boxes;
  std::size_t k;
  auto low(const std::size_t d) const { return boxes.low(k, d); }
  auto high(const std::size_t d) const { return boxes.high(k, d); }
};

// Returns regions, which a query needs to hold at least one region of at
// least one dimension; else throws std::invalid_argument, the message
// starting with caller.
template <typename T>
const RegionArray<T>& requireRegions(const RegionArray<T>& regions,
                                     const char* caller) {
  if (regions.size() == 0 || regions.dim() == 0) {
    throw std::invalid_argument(
        std::string(caller) +
        ": needs at least one region of at least one dimension");
  }
  return regions;
}

// The box of a dim x 2 column-major bounds matrix: bounds[d] is the lower
// and bounds[dim + d] the upper limit of dimension d.
template <typename T>
RegionBox<T> boundsBox(const T* bounds, const std::size_t dim) {
  return RegionArray<T>(bounds, 1, dim).box(0);
}

// A box by its limits: dim lower ones at lows and dim upper ones at highs.
// The bounds of every division and balance of the C++ API. matrix() views
// a bounds matrix as Octave stores its dim x 2 bounds, column-major: the dim
// lower limits, then the dim upper ones (not {low, high} pairs).
struct BoxBounds {
  const double* lows;
  const double* highs;
  std::size_t dim;

  // A null bounds (never read, as with bounds from the points) stays null.
  static BoxBounds matrix(const double* bounds, const std::size_t dim) {
    return {bounds, bounds == nullptr ? nullptr : bounds + dim, dim};
  }
  RegionBox<double> box() const { return {lows, highs}; }
};

// Writes box as region i of the region array out (RegionLayout).
template <typename T, typename Box>
void writeRegion(T* out, const RegionLayout& layout, const std::size_t i,
                 const Box& box) {
  T* lower = out + layout.lowAt(i);
  T* upper = out + layout.highAt(i);
  for (std::size_t d = 0; d < layout.dim; ++d) {
    lower[d] = box.low(d);
    upper[d] = box.high(d);
  }
}

// A list of {low, high} pairs, entry d for dimension d, as a box view: a
// division's cell (std::array pairs), a tree's region record (std::vector
// pairs).
template <typename Pairs>
struct PairBox {
  const Pairs& pairs;
  auto low(const std::size_t d) const { return pairs[d][0]; }
  auto high(const std::size_t d) const { return pairs[d][1]; }
};

template <typename Pairs>
PairBox<Pairs> pairBox(const Pairs& pairs) {
  return {pairs};
}

// Point p of a count x dim column-major matrix, as Octave stores one point
// per row: coordinate d at x[d * count + p].
template <typename T>
struct ColumnPoint {
  const T* x;
  std::size_t count;
  std::size_t p;
  T operator()(const std::size_t d) const { return x[d * count + p]; }
};

// Point p of dim columns, each in storage of its own: coordinate d at
// columns[d][p].
template <typename T>
struct ColumnsPoint {
  const T* const* columns;
  std::size_t p;
  T operator()(const std::size_t d) const { return columns[d][p]; }
};

// A point (point(d) is coordinate d) as the box [x, x].
template <typename Point>
struct PointBox {
  const Point& point;
  auto low(const std::size_t d) const { return point(d); }
  auto high(const std::size_t d) const { return point(d); }
};

// The meet rule: closed intervals meet unless a strict greater-than
// separates them, so touching intervals meet and a NaN never separates.
template <typename T>
bool closedIntervalsMeet(const T aLow, const T aHigh, const T bLow,
                         const T bHigh) {
  return !(bLow > aHigh || aLow > bHigh);
}

// True when the closed boxes a and b meet in every dimension below dim.
template <typename BoxA, typename BoxB>
bool closedBoxesMeet(const BoxA& a, const BoxB& b, const std::size_t dim) {
  for (std::size_t d = 0; d < dim; ++d) {
    if (!closedIntervalsMeet(a.low(d), a.high(d), b.low(d), b.high(d))) {
      return false;
    }
  }
  return true;
}

// True when low(d) <= point(d) <= high(d) in every dimension below dim; a
// NaN anywhere fails.
template <typename Box, typename Point>
bool closedBoxHolds(const Box& box, const Point& point, const std::size_t dim) {
  for (std::size_t d = 0; d < dim; ++d) {
    const auto x = point(d);
    if (!(box.low(d) <= x && x <= box.high(d))) {
      return false;
    }
  }
  return true;
}

// The smaller and the larger of a and b, a NaN giving way to a number (as
// Octave's min and max, and C's fmin and fmax, do); both NaN gives NaN.
template <typename T>
T smallerOf(const T a, const T b) {
  if (std::isnan(a)) {
    return b;
  }
  return b < a ? b : a;
}

template <typename T>
T largerOf(const T a, const T b) {
  if (std::isnan(a)) {
    return b;
  }
  return b > a ? b : a;
}

// The overlap of [lowA, highA] and [lowB, highB]:
// min(highA, highB) - max(lowA, lowB), with min and max leaving NaN out as
// Octave's do. 0 where the intervals only touch, negative across a gap.
template <typename T>
T overlap(const T lowA, const T highA, const T lowB, const T highB) {
  const T high = smallerOf(highA, highB);
  const T low = largerOf(lowA, lowB);
  return high - low;
}

// True when measure, the product (or a sum of products) of positive
// overlaps, measures a face: it is not 0. Overlaps too small for their
// product to be a double underflow to 0, and such a face is not one: a
// sparse matrix of faces then holds no zero. NaN (an underflow times an
// infinite overlap) stays a face.
template <typename T>
bool measuresFace(const T measure) {
  return measure != 0;
}

// The face that boxes a and b share: true, with measure set, when exactly
// one dimension has overlap 0 and every other a positive overlap, and
// their product measures a face (measuresFace); measure is then the
// product of the other overlaps, in dimension order from 1.0 (a length in
// 2-D, an area in 3-D, 1 in 1-D). False for edges and corners, overlapping
// or separated boxes, and where an overlap is NaN. Symmetric bit for bit:
// which of a and b comes first can change only the sign of a zero
// overlap, never a positive one.
template <typename BoxA, typename BoxB, typename T>
bool sharedFace(const BoxA& a, const BoxB& b, const std::size_t dim,
                T& measure) {
  std::size_t touching = 0;
  T area = 1.0;
  for (std::size_t d = 0; d < dim; ++d) {
    const T o = overlap<T>(a.low(d), a.high(d), b.low(d), b.high(d));
    if (o == 0) {
      ++touching;
    } else if (o > 0) {
      area = area * o;  // a product that feeds no sum
    } else {
      return false;
    }
  }
  if (touching != 1 || !measuresFace(area)) {
    return false;
  }
  measure = area;
  return true;
}

}  // namespace KDTreeSpace

KDTREESPACE_EXACT_END

#endif  // PARCELON_GEOMETRY_BOX_H
