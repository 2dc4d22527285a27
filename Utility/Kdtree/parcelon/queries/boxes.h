// SPDX-License-Identifier: BSD-3-Clause
//
// Query boxes against a region array: which regions each box meets, by the
// contact rule of the regions themselves. Query box k and region j meet
// unless, in some dimension d, low_k(d) > high_j(d) or low_j(d) > high_k(d)
// (closedBoxesMeet: touching boxes meet, and a NaN never separates). In a
// periodic domain (parcelon/geometry/periodic.h) the query stays as it is and the
// region is seen through its images (PeriodicDomain::meetsImage).
//
// Header-only, host-free, and exact: see parcelon/geometry/internal/exact.h.
#ifndef PARCELON_QUERIES_BOXES_H
#define PARCELON_QUERIES_BOXES_H

#include <cstddef>
#include <stdexcept>
#include <vector>

#include "parcelon/geometry/box.h"
#include "parcelon/geometry/internal/exact.h"
#include "parcelon/geometry/periodic.h"
#include "parcelon/queries/internal/query_rows.h"
#include "parcelon/threads/threads.h"

KDTREESPACE_EXACT_BEGIN

namespace KDTreeSpace {

namespace detail {

// Query boxes as query rows (parcelon/queries/internal/query_rows.h): each box is its own
// search box.
template <typename T>
class BoxRows : public RegionRule<BoxRows<T>> {
 public:
  BoxRows(const PeriodicDomain<T>& domain, const RegionArray<T>& boxes)
      : m_domain(domain), m_boxes(boxes) {}

  // A box's rule is the meet rule of its search box: itself.
  static constexpr bool kMeetingAccepted = true;

  bool skips(std::size_t /*k*/) const { return false; }
  T low(const std::size_t k, const std::size_t d) const {
    return m_boxes.low(k, d);
  }
  T high(const std::size_t k, const std::size_t d) const {
    return m_boxes.high(k, d);
  }
  template <typename Box>
  bool accepts(const std::size_t k, const Box& box, const bool meets) const {
    return meets || closedBoxesMeet(m_boxes.box(k), box, m_boxes.dim());
  }
  template <typename Box>
  bool acceptsImages(const std::size_t k, const Box& box) const {
    return m_domain.meetsImage(m_boxes.box(k), box);
  }

 private:
  const PeriodicDomain<T>& m_domain;
  RegionArray<T> m_boxes;
};

}  // namespace detail

// Which regions each query box meets, by the rule above: an answer of
// boxes.size() rows and m columns (parcelon/queries/internal/query_rows.h's RowsAnswer). The
// query boxes are laid out as a region array of the regions' dimension.
// wraps, empty or one entry per dimension, names the wrapping dimensions.
// Work and memory follow (K + m) log m plus the number of pairs. Throws
// std::invalid_argument for no region, boxes of another dimension, a bad
// wraps or a period that cannot wrap, and Interrupted on a stop.
template <typename T>
RowsAnswer boxesMeeting(const RegionArray<T>& regions,
                        const RegionArray<T>& boxes,
                        const std::vector<bool>& wraps,
                        const Parallel& parallel) {
  requireRegions(regions, "boxesMeeting");
  if (boxes.dim() != regions.dim()) {
    throw std::invalid_argument(
        "boxesMeeting: query boxes of the regions' dimension");
  }
  const PeriodicDomain<T> domain(regions, wraps);
  const RegionSearch<T> search(regions);
  const detail::BoxRows<T> rows(domain, boxes);
  return answerQueryRows(search, domain, rows, boxes.size(), 2 * boxes.size(),
                         parallel);
}

}  // namespace KDTreeSpace

KDTREESPACE_EXACT_END

#endif  // PARCELON_QUERIES_BOXES_H
