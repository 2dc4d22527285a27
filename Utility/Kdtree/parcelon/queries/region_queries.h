// SPDX-License-Identifier: BSD-3-Clause
//
// Queries on a region array made in any way (by the division, edited by
// hand, by another program), answered from the boxes alone:
//
// - Region i holds point x when, in every dimension d, low_i(d) <= x(d) and
//   either x(d) < high_i(d) or x(d) == high_i(d) == H(d), where H(d) is the
//   largest upper limit of any region in d (NaN limits left out). The owner
//   of x is the highest-numbered region that holds it, none when no region
//   does: outside every box, or a NaN coordinate.
// - Regions i and j meet when their closed boxes are not separated: in no
//   dimension d is low_j(d) > high_i(d) or low_i(d) > high_j(d). A comparison
//   with NaN is false, so NaN never separates.
//
// Where the array holds exactly the tree that RegionTree walks over it
// (regionsFormTree, O(m dim)), with finite limits and low <= high, the walk
// answers both: the descent from a point in the root box reaches its owner,
// and the contact search finds exactly the regions that meet. For any other
// array an index over the boxes (BoxIndex) gives the candidates and the
// rules above decide.
//
// Header-only, host-free, and exact: see parcelon/geometry/internal/exact.h.
#ifndef PARCELON_QUERIES_REGION_QUERIES_H
#define PARCELON_QUERIES_REGION_QUERIES_H

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <stdexcept>
#include <vector>

#include "parcelon/geometry/box.h"
#include "parcelon/geometry/internal/exact.h"
#include "parcelon/queries/internal/box_index.h"
#include "parcelon/tree/contact_search.h"
#include "parcelon/tree/descent.h"
#include "parcelon/tree/region_tree.h"

KDTREESPACE_EXACT_BEGIN

namespace KDTreeSpace {

// Which region holds a point, and which regions meet one, for a region array
// made in any way, by the rules above: by the walk over the tree where
// regionsFormTree holds (with rule), by a BoxIndex otherwise. The array is
// viewed, not copied, and must outlive the queries.
template <typename T>
class RegionQueries {
 public:
  // Decides the path in O(m dim), and builds the index where it is needed.
  // Throws std::invalid_argument for no region or no dimension.
  explicit RegionQueries(const RegionArray<T>& regions,
                         const CutRule rule = CutRule::inferred)
      : m_regions(requireRegions(regions, "RegionQueries")),
        m_walks(regionsFormTree(regions, rule)),
        m_tree(RegionTree<T>(m_walks ? regions
                                     : RegionArray<T>(nullptr, 0, regions.dim()),
                             rule)),
        m_outerHigh(regions.dim(), std::numeric_limits<T>::quiet_NaN()),
        m_index(m_walks ? RegionArray<T>(nullptr, 0, regions.dim()) : regions) {
    for (std::size_t i = 0; i < regions.size(); ++i) {
      for (std::size_t d = 0; d < regions.dim(); ++d) {
        m_outerHigh[d] = largerOf(m_outerHigh[d], regions.high(i, d));
      }
    }
  }

  // True when the queries walk the tree, false when they use the index.
  bool walksTree() const { return m_walks; }

  // H(d): the largest upper limit of any region in d, NaN limits left out.
  T outerHigh(const std::size_t d) const { return m_outerHigh[d]; }

  // True when region i holds the point (point(d) is coordinate d).
  template <typename Point>
  bool holds(const std::size_t i, const Point& point) const {
    for (std::size_t d = 0; d < m_regions.dim(); ++d) {
      const T x = point(d);
      const T high = m_regions.high(i, d);
      if (!(m_regions.low(i, d) <= x &&
            (x < high || (x == high && x == m_outerHigh[d])))) {
        return false;
      }
    }
    return true;
  }

  // Returns the owner of the point (0-based), or noRegion.
  template <typename Point>
  std::size_t owner(const Point& point) const {
    const std::size_t dim = m_regions.dim();
    if (m_walks) {
      // The root box is closed: its upper face is where x(d) == H(d).
      const RegionBox<T> root{m_regions.box(0).lower,
                              m_regions.box(m_regions.size() - 1).upper};
      if (!closedBoxHolds(root, point, dim)) {
        return noRegion;
      }
      return descendToRegion(m_tree, m_tree.root(), point);
    }
    for (std::size_t d = 0; d < dim; ++d) {
      if (std::isnan(point(d))) {
        return noRegion;
      }
    }
    const PointBox<Point> box{point};
    std::size_t best = noRegion;
    m_index.forEachCandidate(box, [this, &point, &best](const std::size_t j) {
      if ((best == noRegion || j > best) && holds(j, point)) {
        best = j;
      }
    });
    return best;
  }

  // Replaces column with every region that meets region i, i itself
  // included (whatever its box), in increasing order.
  void contacts(const std::size_t i, std::vector<std::size_t>& column) const {
    column.clear();
    if (m_walks) {
      searchContacts(m_tree, m_tree.root(), i, m_regions.box(i),
                     [&column](const std::size_t j) { column.push_back(j); });
      column.insert(std::lower_bound(column.begin(), column.end(), i), i);
      return;
    }
    const RegionBox<T> box = m_regions.box(i);
    const std::size_t dim = m_regions.dim();
    m_index.forEachCandidate(box, [&](const std::size_t j) {
      if (j != i && closedBoxesMeet(box, m_regions.box(j), dim)) {
        column.push_back(j);
      }
    });
    column.push_back(i);
    std::sort(column.begin(), column.end());
  }

  // True, with measure set, when regions i and j share a face (sharedFace).
  bool face(const std::size_t i, const std::size_t j, T& measure) const {
    return sharedFace(m_regions.box(i), m_regions.box(j), m_regions.dim(),
                      measure);
  }

  const RegionArray<T>& regions() const { return m_regions; }

 private:
  RegionArray<T> m_regions;
  bool m_walks;
  CutTable<T> m_tree;  // empty where the index serves
  std::vector<T> m_outerHigh;
  BoxIndex<T> m_index;  // empty where the walk serves
};

}  // namespace KDTreeSpace

KDTREESPACE_EXACT_END

#endif  // PARCELON_QUERIES_REGION_QUERIES_H
