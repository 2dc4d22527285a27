// SPDX-License-Identifier: BSD-3-Clause
//
// A previous partition, read for rebalancing: the k-d tree that the region
// array of an earlier load balance (or of the weight division with positive
// weights) holds, with the cut dimension of each of its nodes.
//
// Such an array of m regions over a box holds the tree whose node over
// regions [l, r), r - l >= 2, gives [l, s) to its lower child and [s, r) to
// its upper one, s = halvingSplit(l, r), and cuts its cell, in its cut
// dimension d, at region s's lower limit there. Region s's lower corner is
// then the node's but in d, and region s - 1's upper corner the node's but
// in d; so d reads from the array (cutDimensionOf, parcelon/tree/region_tree.h).
// The array is such a tree (previousPartitionProblem) when every limit is
// finite with low <= high, its hull (region 0's lower limits, region m - 1's
// upper ones) is the box bit for bit, and every cell recomputed from the
// box with those cuts is its region's row bit for bit (regionsFormTree with
// CutRule::inferred).
//
// Header-only, host-free, and exact: see parcelon/geometry/internal/exact.h.
#ifndef PARCELON_BALANCE_PREVIOUS_H
#define PARCELON_BALANCE_PREVIOUS_H

#include <cmath>
#include <cstddef>
#include <vector>

#include "parcelon/geometry/box.h"
#include "parcelon/geometry/internal/exact.h"
#include "parcelon/tree/internal/weight_cut.h"
#include "parcelon/tree/descent.h"
#include "parcelon/tree/region_tree.h"

KDTREESPACE_EXACT_BEGIN

namespace KDTreeSpace {

// Why a region array is not a previous partition of a box.
enum class PreviousProblem {
  none,
  notFinite,  // a limit is NaN or infinite, or low > high
  notTheBox,  // its hull is not the box, bit for bit
  notATree    // it is not the tree of halving cuts
};

// Tells why regions (parts x dim, RegionArray's layout) hold no tree of
// halving cuts over their own hull (region 0's lower limits, region
// parts - 1's upper ones), or none: the previous partition of a balance in
// any box, which keeps that tree's cut dimensions. O(parts dim).
template <typename T>
PreviousProblem previousTreeProblem(const T* regions, const std::size_t parts,
                                    const std::size_t dim) {
  const RegionArray<T> array(regions, parts, dim);
  for (std::size_t i = 0; i < parts; ++i) {
    for (std::size_t d = 0; d < dim; ++d) {
      const T low = array.low(i, d);
      const T high = array.high(i, d);
      if (!(std::isfinite(low) && std::isfinite(high) && low <= high)) {
        return PreviousProblem::notFinite;
      }
    }
  }
  if (parts >= 2 && !regionsFormTree(array, CutRule::inferred)) {
    return PreviousProblem::notATree;
  }
  return PreviousProblem::none;
}

// Tells whether the hull of regions is the dim x 2 bounds, bit for bit: the
// previous regions then tile that box, and can be kept as they are.
template <typename T>
bool spansBox(const T* regions, const std::size_t parts, const std::size_t dim,
              const T* bounds) {
  const RegionArray<T> array(regions, parts, dim);
  const RegionBox<T> box = boundsBox(bounds, dim);
  for (std::size_t d = 0; d < dim && parts > 0; ++d) {
    if (!sameBits(array.low(0, d), box.low(d)) ||
        !sameBits(array.high(parts - 1, d), box.high(d))) {
      return false;
    }
  }
  return true;
}

// Tells why regions are not a previous partition of the bounds as they
// are, or none: previousTreeProblem, and a hull that is not the box.
template <typename T>
PreviousProblem previousPartitionProblem(const T* regions,
                                         const std::size_t parts,
                                         const std::size_t dim,
                                         const T* bounds) {
  const PreviousProblem tree = previousTreeProblem(regions, parts, dim);
  if (tree != PreviousProblem::none) {
    return tree;
  }
  return spansBox(regions, parts, dim, bounds) ? PreviousProblem::none
                                               : PreviousProblem::notTheBox;
}

// The cut of every node of a previous partition, read once, and the region
// that holds a point: the region of parcelon_locate's owner rule, since the
// regions are a tree's (a point on a cut goes to the upper child). owns()
// reads the regions themselves, which must stay as they are while it is
// used, but for rows that only owns(region) reads before they change.
template <typename T>
class PreviousPartition {
 public:
  // Reads regions, which previousTreeProblem must accept, of parts regions
  // in dim >= 1 dimensions (any dim for one region).
  PreviousPartition(const T* regions, const std::size_t parts,
                    const std::size_t dim)
      : m_regions(regions, parts, dim),
        m_dim(dim),
        m_hull(2 * dim),
        m_dims(parts),
        m_cuts(parts) {
    for (std::size_t d = 0; d < dim && parts > 0; ++d) {
      m_hull[d] = m_regions.low(0, d);
      m_hull[dim + d] = m_regions.high(parts - 1, d);
    }
    if (parts >= 2) {
      read(m_regions, 0, parts, 0);
    }
  }

  // The cut dimension and coordinate of the node over [left, right).
  std::size_t cutDimension(const std::size_t left,
                           const std::size_t right) const {
    return m_dims[halvingSplit(left, right)];
  }
  T cut(const std::size_t left, const std::size_t right) const {
    return m_cuts[halvingSplit(left, right)];
  }

  // Tells whether region owns point(d), a point of the box: low <= x < high
  // in every dimension, or x == high on the box's upper face. As the
  // regions tile the box, that is locate(point) == region, in O(dim); on
  // the upper face a region of no width there may lie above this one and
  // take the point, which the tree's descent settles.
  template <typename Point>
  bool owns(const std::size_t region, const Point& point) const {
    // The last region's upper corner is the box's.
    const std::size_t top = m_regions.size() - 1;
    bool onUpperFace = false;
    for (std::size_t d = 0; d < m_regions.dim(); ++d) {
      const T x = point(d);
      const T high = m_regions.high(region, d);
      if (!(m_regions.low(region, d) <= x)) {
        return false;
      }
      if (!(x < high)) {
        if (!(x == high && high == m_regions.high(top, d))) {
          return false;
        }
        onUpperFace = true;
      }
    }
    return !onUpperFace || locate(point) == region;
  }

  // Returns the region that holds point(d), or noRegion for a point
  // outside the regions' closed hull.
  template <typename Point>
  std::size_t ownerOf(const Point& point) const {
    return closedBoxHolds(RegionBox<T>{m_hull.data(), m_hull.data() + m_dim},
                          point, m_dim)
               ? locate(point)
               : noRegion;
  }

  // Returns the region that holds point(d), a point of the regions' hull.
  template <typename Point>
  std::size_t locate(const Point& point) const {
    std::size_t left = 0;
    std::size_t right = m_regions.size();
    while (right - left > 1) {
      const std::size_t split = halvingSplit(left, right);
      const bool upper = !(point(m_dims[split]) < m_cuts[split]);
      left = upper ? split : left;
      right = upper ? right : split;
    }
    return left;
  }

 private:
  void read(const RegionArray<T>& regions, const std::size_t left,
            const std::size_t right, const std::size_t depth) {
    if (right - left <= 1) {
      return;
    }
    const std::size_t split = halvingSplit(left, right);
    const std::size_t d = cutDimensionOf(regions, left, right, depth);
    m_dims[split] = d;
    m_cuts[split] = regions.low(split, d);
    read(regions, left, split, depth + 1);
    read(regions, split, right, depth + 1);
  }

  RegionArray<T> m_regions;  // read in place: see owns()
  std::size_t m_dim;
  std::vector<T> m_hull;  // dim lower limits, then dim upper ones
  std::vector<std::size_t> m_dims;  // by split region; entry 0 unused
  std::vector<T> m_cuts;
};

}  // namespace KDTreeSpace

KDTREESPACE_EXACT_END

#endif  // PARCELON_BALANCE_PREVIOUS_H
