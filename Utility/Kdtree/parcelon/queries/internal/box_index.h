// SPDX-License-Identifier: BSD-3-Clause
//
// BoxIndex: a bounding-volume hierarchy over the boxes of a region array,
// for the arrays that hold no tree (overlapping, reversed, NaN or infinite
// limits). It gives the candidates of a query; the exact rules decide.
//
// Header-only, host-free, and exact: see parcelon/geometry/internal/exact.h.
#ifndef PARCELON_QUERIES_INTERNAL_BOX_INDEX_H
#define PARCELON_QUERIES_INTERNAL_BOX_INDEX_H

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

#include "parcelon/geometry/box.h"
#include "parcelon/geometry/internal/exact.h"

KDTREESPACE_EXACT_BEGIN

namespace KDTreeSpace {

// A bounding-volume hierarchy over the boxes of a region array, for arrays
// that are no tree: overlapping, reversed, NaN or infinite limits. A node's
// hull spans, in each dimension, the smallest lower and the largest upper
// limit of its boxes, a NaN lower limit counting as -inf and a NaN upper
// limit as +inf; so a box that meets a query, or holds a point, never lies
// in a pruned node. The candidates still need the exact rule.
template <typename T>
class BoxIndex {
 public:
  // Indexes the m boxes of regions: O(m log m dim) time, O(m dim) memory.
  explicit BoxIndex(const RegionArray<T>& regions)
      : m_regions(regions), m_order(regions.size()) {
    for (std::size_t i = 0; i < m_order.size(); ++i) {
      m_order[i] = i;
    }
    if (!m_order.empty()) {
      build(0, m_order.size());
    }
  }

  // Calls visit(j), in no set order, for every region j whose box may meet
  // the closed box query (low(d), high(d)); a point is the box [x, x].
  template <typename Query, typename Visit>
  void forEachCandidate(const Query& query, Visit&& visit) const {
    if (m_nodes.empty()) {
      return;
    }
    const std::size_t dim = m_regions.dim();
    // The halving build is at most 64 levels deep on a 64-bit size_t, and
    // the stack holds at most one pending sibling per level.
    std::array<std::size_t, 2 * 64 + 2> pending{};
    std::size_t top = 0;
    pending[top++] = 0;
    while (top > 0) {
      const Node& node = m_nodes[pending[--top]];
      const T* hull = &m_hulls[2 * dim * node.hull];
      if (!closedBoxesMeet(RegionBox<T>{hull, hull + dim}, query, dim)) {
        continue;
      }
      if (node.lower == 0) {
        for (std::size_t k = node.begin; k < node.end; ++k) {
          visit(m_order[k]);
        }
      } else {
        pending[top++] = node.upper;
        pending[top++] = node.lower;
      }
    }
  }

 private:
  // Boxes m_order[begin, end); children at lower and upper, lower == 0 for
  // a leaf (the root is node 0, never a child).
  struct Node {
    std::size_t begin;
    std::size_t end;
    std::size_t hull;
    std::size_t lower;
    std::size_t upper;
  };

  static constexpr std::size_t kLeafBoxes = 8;

  T lowOf(const std::size_t i, const std::size_t d) const {
    const T low = m_regions.low(i, d);
    return std::isnan(low) ? -std::numeric_limits<T>::infinity() : low;
  }
  T highOf(const std::size_t i, const std::size_t d) const {
    const T high = m_regions.high(i, d);
    return std::isnan(high) ? std::numeric_limits<T>::infinity() : high;
  }
  // Orders boxes for the split only, so any number does; never NaN, which
  // would break the strict weak order that nth_element needs.
  T keyOf(const std::size_t i, const std::size_t d) const {
    const T key = m_regions.low(i, d) + m_regions.high(i, d);
    return std::isnan(key) ? T(0) : key;
  }

  std::size_t build(const std::size_t begin, const std::size_t end) {
    const std::size_t dim = m_regions.dim();
    const std::size_t at = m_nodes.size();
    m_nodes.push_back({begin, end, at, 0, 0});
    m_hulls.resize(m_hulls.size() + 2 * dim);
    T* hull = &m_hulls[2 * dim * at];
    std::size_t splitDim = 0;
    T widest = -1;
    for (std::size_t d = 0; d < dim; ++d) {
      T low = lowOf(m_order[begin], d);
      T high = highOf(m_order[begin], d);
      T keyLow = keyOf(m_order[begin], d);
      T keyHigh = keyLow;
      for (std::size_t k = begin + 1; k < end; ++k) {
        const std::size_t i = m_order[k];
        low = std::min(low, lowOf(i, d));
        high = std::max(high, highOf(i, d));
        keyLow = std::min(keyLow, keyOf(i, d));
        keyHigh = std::max(keyHigh, keyOf(i, d));
      }
      hull[d] = low;
      hull[dim + d] = high;
      const T spread = keyHigh - keyLow;
      if (spread > widest) {
        widest = spread;
        splitDim = d;
      }
    }
    if (end - begin <= kLeafBoxes) {
      return at;
    }
    const std::size_t middle = begin + (end - begin) / 2;
    std::nth_element(m_order.begin() + static_cast<std::ptrdiff_t>(begin),
                     m_order.begin() + static_cast<std::ptrdiff_t>(middle),
                     m_order.begin() + static_cast<std::ptrdiff_t>(end),
                     [this, splitDim](const std::size_t a, const std::size_t b) {
                       return keyOf(a, splitDim) < keyOf(b, splitDim);
                     });
    const std::size_t lower = build(begin, middle);
    const std::size_t upper = build(middle, end);
    m_nodes[at].lower = lower;
    m_nodes[at].upper = upper;
    return at;
  }

  RegionArray<T> m_regions;
  std::vector<std::size_t> m_order;  // box numbers, grouped by node
  std::vector<Node> m_nodes;
  std::vector<T> m_hulls;  // per node: dim lower limits, then dim upper
};

}  // namespace KDTreeSpace

KDTREESPACE_EXACT_END

#endif  // PARCELON_QUERIES_INTERNAL_BOX_INDEX_H
