// SPDX-License-Identifier: BSD-3-Clause
//
// The weight division written straight into a flat region array: no region
// record and no node, only the current cell of dim pairs. Its regions are
// bit for bit those of PartitioningKDTree's weight division of the same
// input (parcelon/tree/partitioning_tree.h): both run divideHalving with the same
// sums, cut formula, cut dimensions (depth mod dim) and children.
//
// Header-only, host-free, and exact: see parcelon/geometry/internal/exact.h.
#ifndef PARCELON_TREE_FLAT_DIVISION_H
#define PARCELON_TREE_FLAT_DIVISION_H

#include <array>
#include <cstddef>
#include <stdexcept>
#include <vector>

#include "parcelon/geometry/box.h"
#include "parcelon/geometry/internal/exact.h"
#include "parcelon/threads/stop.h"
#include "parcelon/tree/internal/weight_cut.h"

KDTREESPACE_EXACT_BEGIN

namespace KDTreeSpace {

namespace detail {

// The flat division's part of divideHalving: cuts by the weights' slices,
// cycles the dimension with depth, and writes each leaf's cell out.
template <typename T>
class FlatWeightDivision {
 public:
  using NodeRef = NoNode;
  using Cell = std::vector<std::array<T, 2>>;

  FlatWeightDivision(const T* weights, const std::size_t count, T* out,
                     const Cell& cell, const StopRequest& stop)
      : m_weights(weights), m_out(out), m_layout{count, cell.size()},
        m_cell(cell), m_stop(stop), m_leafPoller(stop, kLeavesPerPoll) {}

  NodeRef node(std::size_t /*left*/, std::size_t /*right*/,
               std::size_t /*depth*/) const {
    return {};
  }
  void leaf(NodeRef /*node*/, const std::size_t region,
            std::size_t /*depth*/) {
    writeRegion(m_out, m_layout, region, pairBox(m_cell));
    m_leafPoller.tick();
  }
  std::size_t cutDimension(const Cell& cell, const std::size_t depth) const {
    return depth % cell.size();
  }
  // sliceSums' sums, with polls between runs of additions: the root's
  // alone adds all count weights.
  T cut(const T low, const T high, const std::size_t left,
        const std::size_t right) const {
    const StopRequest& stop = m_stop;
    return weightCut(low, high, sliceSums(m_weights, left, right, [&stop]() {
                       stop.throwIfRequested();
                     }));
  }
  void inner(NodeRef /*node*/, const InnerCut<T>& /*cut*/, NodeRef /*lower*/,
             NodeRef /*upper*/) const {}

 private:
  // About a millisecond of leaves.
  static constexpr std::size_t kLeavesPerPoll = std::size_t{1} << 14;

  const T* m_weights;
  T* m_out;
  RegionLayout m_layout;
  const Cell& m_cell;  // the cell that divideHalving changes
  const StopRequest& m_stop;
  StopPoller m_leafPoller;
};


// divideByWeights on any box view of dim dimensions.
template <typename T, typename Box>
void divideByWeightsIn(const T* weights, const std::size_t count,
                       const Box& box, const std::size_t dim, T* out,
                       const StopRequest* stop) {
  if (count == 0) {
    return;
  }
  if (count >= 2 && dim == 0) {
    throw std::invalid_argument(
        "PartitioningKDTree: cannot cut a box of fewer than one dimension");
  }
  typename detail::FlatWeightDivision<T>::Cell cell(dim);
  for (std::size_t d = 0; d < dim; ++d) {
    cell[d] = {box.low(d), box.high(d)};
  }
  detail::FlatWeightDivision<T> division(weights, count, out, cell,
                                         stop != nullptr ? *stop : neverStop());
  divideHalving(division, cell, 0, count, 0);
}

}  // namespace detail

// Divides the box bounds in proportion to count weights, and writes region
// i straight into out in the layout of RegionArray (2 * count * dim
// values). Writes nothing for count = 0; throws std::invalid_argument for
// count >= 2 and dim = 0, where there is no dimension to cut, and
// Interrupted once stop (if any) was raised.
inline void divideByWeights(const double* weights, const std::size_t count,
                            const BoxBounds& bounds, double* out,
                            const StopRequest* stop = nullptr) {
  detail::divideByWeightsIn(weights, count, bounds.box(), bounds.dim, out,
                            stop);
}

// The same, with the bounds as the dim x 2 column-major matrix of
// BoxBounds::matrix (bounds[d] the lower and bounds[dim + d] the upper
// limit of dimension d).
template <typename T>
void divideByWeights(const T* weights, const std::size_t count,
                     const T* bounds, const std::size_t dim, T* out,
                     const StopRequest* stop = nullptr) {
  detail::divideByWeightsIn(weights, count, boundsBox(bounds, dim), dim, out,
                            stop);
}

}  // namespace KDTreeSpace

KDTREESPACE_EXACT_END

#endif  // PARCELON_TREE_FLAT_DIVISION_H
