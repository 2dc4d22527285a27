// SPDX-License-Identifier: BSD-3-Clause
//
// The rules of one node of the load balance, one each, for both its engines
// (the serial one, internal/serial.h, and the one that divides a level at a
// time, internal/level.h): how a node picks its dimension and places its
// cut, and how a subtree without points is divided.
//
// With least widths (WidthRule), a node cuts only a dimension where both
// its children keep room for their parts, and no closer to either end of
// its cell than that room; where no dimension has it, the division fails
// (WidthFailure), and the balance throws WidthUnreachable.
//
// A node cuts the dimension of its cut rule (BalanceCut), or that of the
// previous partition's node. When it carries load but its points have no
// two distinct coordinates there, while they have in another dimension, and
// no previous partition fixes it, it cuts another one (mendedCutDimension):
// one where its points spread, so that a cut between them can share their
// load out; a node cuts by volume only when its points spread in no
// dimension.
//
// Header-only, host-free, and exact: see parcelon/geometry/internal/exact.h.
#ifndef PARCELON_BALANCE_INTERNAL_RULES_H
#define PARCELON_BALANCE_INTERNAL_RULES_H

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

#include "parcelon/balance/options.h"
#include "parcelon/balance/previous.h"
#include "parcelon/geometry/box.h"
#include "parcelon/geometry/internal/exact.h"
#include "parcelon/tree/internal/weight_cut.h"

KDTREESPACE_EXACT_BEGIN

namespace KDTreeSpace {

// Returns the cut between two sorted coordinates a < b (finite): halfway,
// rounded, and never an overflow. When the halfway value rounds to a (a and
// b are adjacent doubles) the cut is b, which then lies on the cut and goes
// to the upper child; so always a < cut <= b.
template <typename T>
T cutBetween(const T a, const T b) {
  const T big = std::numeric_limits<T>::max() / 2;
  T cut = 0;
  if (std::fabs(a) <= big && std::fabs(b) <= big) {
    cut = (a + b) / 2;
  } else {
    cut = a / 2 + b / 2;
  }
  if (!(cut > a) || cut > b) {
    cut = b;
  }
  return cut;
}

// Returns the weight sums of the node over parts [left, right). A node
// whose weights sum to zero shares its cell as if its weights were equal,
// where the weight division's 0/0 would make NaN cuts; its cell has no
// volume (its parent cut it off with fraction 0 or 1), so no part's volume
// share moves.
template <typename T>
WeightSums<T> balanceSums(const T* weights, const std::size_t left,
                          const std::size_t right) {
  WeightSums<T> sums = sliceSums(weights, left, right);
  if (sums.total == 0) {
    sums = weightSums<T>(right - left, [](std::size_t) { return T(1); });
  }
  return sums;
}

// Returns the weight division's cut of the cell [low, high], held at high:
// rounding can put low + (high - low) * q an ulp or more past high when q
// is 1 or near it, and a cut outside its cell would break the tiling.
template <typename T>
T volumeCut(const T low, const T high, const WeightSums<T>& sums) {
  return std::min(weightCut(low, high, sums), high);
}

// Returns the dimension of the cell's longest side; ties to the lowest.
template <typename Cell>
std::size_t longestSide(const Cell& cell) {
  const auto box = pairBox(cell);
  std::size_t best = 0;
  auto bestSide = box.high(0) - box.low(0);
  for (std::size_t d = 1; d < cell.size(); ++d) {
    const auto side = box.high(d) - box.low(d);
    if (side > bestSide) {
      best = d;
      bestSide = side;
    }
  }
  return best;
}

// Returns the cut dimension of the rule: longestSide(cell), or depth mod
// dim for BalanceCut::cycle.
template <typename Cell>
std::size_t ruleCutDimension(const BalanceCut rule, const Cell& cell,
                             const std::size_t depth) {
  return rule == BalanceCut::cycle ? depth % cell.size() : longestSide(cell);
}

// The rule's cut dimension among those where feasible(d) holds: for
// longest, the longest such side (ties to the lowest); for cycle, the first
// such after and from depth mod dim, cyclically. cell.size() for none.
// With every dimension feasible it is ruleCutDimension.
template <typename Cell, typename Feasible>
std::size_t feasibleRuleDimension(const BalanceCut rule, const Cell& cell,
                                  const std::size_t depth,
                                  const Feasible& feasible) {
  const std::size_t dim = cell.size();
  if (rule == BalanceCut::cycle) {
    for (std::size_t step = 0; step < dim; ++step) {
      const std::size_t d = (depth + step) % dim;
      if (feasible(d)) {
        return d;
      }
    }
    return dim;
  }
  const auto box = pairBox(cell);
  std::size_t best = dim;
  for (std::size_t d = 0; d < dim; ++d) {
    if (feasible(d) &&
        (best == dim || box.high(d) - box.low(d) > box.high(best) - box.low(best))) {
      best = d;
    }
  }
  return best;
}

// The cuts in one dimension that leave both children of a node their
// room: low <= cut <= high; empty where low > high.
struct CutRange {
  double low;
  double high;
  // No cut at all: also where the cell has no width in the dimension, which
  // {high, low} would leave the one cut high == low.
  static CutRange none() {
    return {std::numeric_limits<double>::infinity(),
            -std::numeric_limits<double>::infinity()};
  }
  bool empty() const { return !(low <= high); }
  double clamp(const double cut) const {
    return std::min(std::max(cut, low), high);
  }
};

// The least widths of the regions, one per dimension (0: none), and the
// room they ask of a node: a cell of sides s(d) holds at most
// fit(s(d), d) regions side by side in d, the largest n with
// product(n, w(d)) <= s(d) (every count capped at the node's parts, so
// that no product overflows). A node over p parts, p1 of them below, may
// cut d at c where the lower side keeps room for p1 and the upper for p2:
// c - low >= product(a, w(d)) and high - c >= product(b, w(d)), each
// difference rounded, a = ceil(p1 / R), b = ceil(p2 / R), R the product
// of the other dimensions' fits. A child so cut holds a ceil share of its
// parts in every row of the others, so each of its regions can be at
// least w wide where its own cells allow the same. Rounding could still
// leave a child exactly k widths long with no double to cut it at, so a
// cut moved to its room prefers the cuts that also leave every inner cut
// of each row a few units in the last place (cutSlack); only where there
// are none does it take the bare room.
class WidthRule {
 public:
  WidthRule() = default;
  // minWidth as BalanceOptions holds it: empty, one, or dim values.
  WidthRule(const std::vector<double>& minWidth, const std::size_t dim)
      : m_widths(dim, 0.0) {
    for (std::size_t d = 0; d < dim && !minWidth.empty(); ++d) {
      m_widths[d] = minWidth.size() == 1 ? minWidth[0] : minWidth[d];
      m_active = m_active || m_widths[d] > 0;
    }
  }

  bool active() const { return m_active; }
  const std::vector<double>& widths() const { return m_widths; }

  // How many regions at least w(d) wide fit side by side in length, at
  // most most of them, each cut between two of them given slack beside
  // the widths: the largest n with n w + (n - 1) slack <= length.
  std::size_t fit(const double length, const std::size_t d,
                  const std::size_t most, const double slack = 0) const {
    const double w = m_widths[d];
    if (!(w > 0)) {
      return most;
    }
    if (!(length >= w)) {
      return 0;
    }
    const auto room = [&](const std::size_t n) {
      return rowLength(n, w, slack);
    };
    const double guess = std::floor(length / (w + slack));
    std::size_t n = guess >= static_cast<double>(most)
                        ? most
                        : std::max<std::size_t>(1, static_cast<std::size_t>(guess));
    while (n > 1 && room(n) > length) {
      --n;
    }
    while (n < most && room(n + 1) <= length) {
      ++n;
    }
    return n;
  }

  // Tells whether every side of cell is at least its width: a leaf's room.
  template <typename Cell>
  bool holdsOne(const Cell& cell) const {
    for (std::size_t d = 0; d < cell.size(); ++d) {
      if (fit(cell[d][1] - cell[d][0], d, 1) < 1) {
        return false;
      }
    }
    return true;
  }

  // Tells whether every one of parts regions (RegionArray's layout) is at
  // least its widths wide: previous regions that may be kept as they are.
  bool holdsRegions(const double* regions, const std::size_t parts,
                    const std::size_t dim) const {
    const RegionArray<double> view(regions, parts, dim);
    for (std::size_t i = 0; i < parts && m_active; ++i) {
      for (std::size_t d = 0; d < dim; ++d) {
        if (fit(view.high(i, d) - view.low(i, d), d, 1) < 1) {
          return false;
        }
      }
    }
    return true;
  }

  // Tells whether some cut of cell in d leaves room for lower parts below
  // and upper ones above: whether range's cuts are any.
  template <typename Cell>
  bool splits(const Cell& cell, const std::size_t d, const std::size_t lower,
              const std::size_t upper) const {
    return !rangeWithSlack(cell, d, lower, upper, 0).empty();
  }

  // The cuts of cell in d that leave room for lower parts below and upper
  // ones above (see the top of this class): those that also leave the
  // children room for their own cuts' rounding where there are any, else
  // all of them.
  template <typename Cell>
  CutRange range(const Cell& cell, const std::size_t d,
                 const std::size_t lower, const std::size_t upper) const {
    const CutRange exact = rangeWithSlack(cell, d, lower, upper, 0);
    if (exact.empty() || !(m_widths[d] > 0)) {
      return exact;
    }
    const CutRange roomy =
        rangeWithSlack(cell, d, lower, upper, cutSlack(cell[d][0], cell[d][1]));
    return roomy.empty() ? exact : roomy;
  }

 private:
  // n w + (n - 1) slack, the length of n regions in a row with slack at
  // each cut between them.
  static double rowLength(const std::size_t n, const double w,
                          const double slack) {
    const double widths = product(static_cast<double>(n), w);
    return n > 1 ? widths + product(static_cast<double>(n - 1), slack) : widths;
  }

  // What a cut between low and high may lose to rounding, with room to
  // spare: eight units in the last place of the larger end. A child left
  // that much beside its widths at every cut can always be cut again: its
  // cut's two differences round by at most a unit each.
  static double cutSlack(const double low, const double high) {
    const double larger = std::max(std::fabs(low), std::fabs(high));
    const double unit =
        std::nextafter(larger, std::numeric_limits<double>::infinity()) - larger;
    return 8 * unit;
  }

  // range's cuts when each row of regions keeps slack at its inner cuts.
  template <typename Cell>
  CutRange rangeWithSlack(const Cell& cell, const std::size_t d,
                          const std::size_t lower, const std::size_t upper,
                          const double slack) const {
    const double low = cell[d][0];
    const double high = cell[d][1];
    const double w = m_widths[d];
    const std::size_t parts = lower + upper;
    std::size_t others = 1;
    for (std::size_t e = 0; e < cell.size(); ++e) {
      if (e != d) {
        const double eSlack =
            slack > 0 ? cutSlack(cell[e][0], cell[e][1]) : 0.0;
        const std::size_t n = fit(cell[e][1] - cell[e][0], e, parts, eSlack);
        others = n == 0 ? 0 : std::min(parts, others * n);
      }
    }
    if (others == 0) {
      return CutRange::none();
    }
    if (!(w > 0)) {
      return {low, high};
    }
    const double a = rowLength((lower + others - 1) / others, w, slack);
    const double b = rowLength((upper + others - 1) / others, w, slack);
    // Beside the rows, the slack of the cut itself.
    const double lowerRoom = slack > 0 ? a + slack / 2 : a;
    const double upperRoom = slack > 0 ? b + slack / 2 : b;
    double from = low + lowerRoom;
    while (from - low < lowerRoom && from < high) {
      from = std::nextafter(from, high);
    }
    double to = high - upperRoom;
    while (high - to < upperRoom && to > low) {
      to = std::nextafter(to, low);
    }
    if (!(from - low >= lowerRoom) || !(high - to >= upperRoom)) {
      return CutRange::none();
    }
    return {from, to};
  }

  std::vector<double> m_widths;
  bool m_active = false;
};

// The nodes that could not be cut at the least widths: the first in
// breadth-first order (the shallowest, then the lowest parts), with its
// cell. The engines record every one and keep that first.
struct WidthFailure {
  bool any = false;
  std::size_t depth = 0;
  std::size_t left = 0;
  std::size_t parts = 0;
  std::vector<double> cell;  // dim x 2, bounds' layout; sized before

  explicit WidthFailure(const std::size_t dim = 0) : cell(2 * dim, 0.0) {}

  // Keeps the node over [left, right) at depth with its cell, when it
  // comes before the one kept. No allocation: cell is sized.
  template <typename Cell>
  void note(const std::size_t atDepth, const std::size_t atLeft,
            const std::size_t atRight, const Cell& nodeCell) {
    if (any && (depth < atDepth || (depth == atDepth && left <= atLeft))) {
      return;
    }
    any = true;
    depth = atDepth;
    left = atLeft;
    parts = atRight - atLeft;
    const std::size_t dim = nodeCell.size();
    for (std::size_t d = 0; d < dim; ++d) {
      cell[d] = nodeCell[d][0];
      cell[dim + d] = nodeCell[d][1];
    }
  }

  // Keeps other's node, when it comes first.
  void merge(const WidthFailure& other) {
    if (!other.any ||
        (any && (depth < other.depth ||
                 (depth == other.depth && left <= other.left)))) {
      return;
    }
    *this = other;
  }
};

// Returns the dimension that a node carrying load cuts when its points have
// no two distinct coordinates in ruleCutDimension, spreads(d) telling
// whether they have in dimension d: for longest, the longest side of the
// cell among those d (ties to the lowest); for cycle, the first such d
// after depth mod dim in cyclic order. cell.size() when there is none: the
// node cuts by volume.
template <typename Cell, typename Spreads>
std::size_t mendedCutDimension(const BalanceCut rule, const Cell& cell,
                               const std::size_t depth, const Spreads& spreads) {
  const std::size_t dim = cell.size();
  if (rule == BalanceCut::cycle) {
    for (std::size_t step = 1; step <= dim; ++step) {
      const std::size_t d = (depth + step) % dim;
      if (spreads(d)) {
        return d;
      }
    }
    return dim;
  }
  const auto box = pairBox(cell);
  std::size_t best = dim;
  for (std::size_t d = 0; d < dim; ++d) {
    if ((best == dim || box.high(d) - box.low(d) > box.high(best) - box.low(best)) &&
        spreads(d)) {
      best = d;
    }
  }
  return best;
}

// The side of a node over parts [left, right) whose weights are all zero,
// when one side's are and the other's are not.
enum class ZeroSide { none, lower, upper };

inline ZeroSide zeroWeightSide(const double* weights, const std::size_t left,
                               const std::size_t right) {
  const std::size_t split = halvingSplit(left, right);
  const bool lowerZero = !anyPositive(weights + left, split - left);
  const bool upperZero = !anyPositive(weights + split, right - split);
  if (lowerZero == upperZero) {
    return ZeroSide::none;  // weights on both sides, or none (then shared
                            // as if equal: balanceSums)
  }
  return lowerZero ? ZeroSide::lower : ZeroSide::upper;
}

// Returns the cut of a loaded node with a side of zero weight: that side's
// end of the cell, so that its parts get no load where the points allow
// it. Points at the cell's upper limit stay above a cut there (on the box's
// upper face, an upper side of zero weight still holds them).
template <typename Pair>
double zeroSideCut(const ZeroSide side, const Pair& pair) {
  return side == ZeroSide::lower ? pair[0] : pair[1];
}

// A node's cell, dim {low, high} pairs in storage of the engine's: what the
// halving recursion and the rules above take as a cell. Pair is
// std::array<double, 2>, const where the cell is only read.
template <typename Pair>
struct CellOf {
  Pair* pairs;
  std::size_t count;

  std::size_t size() const { return count; }
  Pair& operator[](const std::size_t d) const { return pairs[d]; }
};
using CellView = CellOf<std::array<double, 2>>;
using ConstCellView = CellOf<const std::array<double, 2>>;

// Returns the dimension that the node over parts [left, right) at depth
// cuts: the previous partition's node's when there is one, else the cut
// rule's, mended (mendedCutDimension) where the node is loaded but its
// points have no two distinct coordinates there; spreads(d) tells whether
// they have in dimension d. Where they spread in no dimension the node
// cuts the rule's dimension by volume. Only dimensions where feasible(d)
// holds are cut (the least widths' room): where the previous one is not,
// the rule's; cell.size() where none is.
template <typename Cell, typename Spreads, typename Feasible>
std::size_t nodeCutDimension(const PreviousPartition<double>* previous,
                             const BalanceCut rule, const Cell& cell,
                             const std::size_t left, const std::size_t right,
                             const std::size_t depth, const bool loaded,
                             const Spreads& spreads, const Feasible& feasible) {
  if (previous != nullptr) {
    const std::size_t kept = previous->cutDimension(left, right);
    if (feasible(kept)) {
      return kept;
    }
  }
  const std::size_t d = feasibleRuleDimension(rule, cell, depth, feasible);
  if (d == cell.size() || previous != nullptr || !loaded || spreads(d)) {
    return d;
  }
  const std::size_t mended = mendedCutDimension(
      rule, cell, depth,
      [&](const std::size_t e) { return spreads(e) && feasible(e); });
  return mended < cell.size() ? mended : d;
}

// nodeCutDimension with every dimension feasible: no least widths.
template <typename Cell, typename Spreads>
std::size_t nodeCutDimension(const PreviousPartition<double>* previous,
                             const BalanceCut rule, const Cell& cell,
                             const std::size_t left, const std::size_t right,
                             const std::size_t depth, const bool loaded,
                             const Spreads& spreads) {
  return nodeCutDimension(previous, rule, cell, left, right, depth, loaded,
                          spreads, [](std::size_t) { return true; });
}

// Tells, for the least widths, whether the node over [left, right) may cut
// cell in d.
template <typename Cell>
bool widthFeasible(const WidthRule& widths, const Cell& cell,
                   const std::size_t d, const std::size_t left,
                   const std::size_t right) {
  const std::size_t split = halvingSplit(left, right);
  return !widths.active() ||
         widths.splits(cell, d, split - left, right - split);
}

// Returns cut moved into the least widths' room of the node over
// [left, right) in d (itself without widths).
template <typename Cell>
double widthCut(const WidthRule& widths, const Cell& cell, const std::size_t d,
                const std::size_t left, const std::size_t right,
                const double cut) {
  if (!widths.active()) {
    return cut;
  }
  const std::size_t split = halvingSplit(left, right);
  return widths.range(cell, d, split - left, right - split).clamp(cut);
}

// divideHalving's division for a subtree that holds no point anywhere: it
// cuts by volume all the way down, in the balance's cut dimensions, and
// writes every leaf's region. cell is the one that divideHalving changes.
template <typename Cell>
class VolumeSubtree {
 public:
  using NodeRef = NoNode;

  // widths and failure may be null (no least widths).
  VolumeSubtree(double* regions, const RegionLayout layout,
                const double* weights, const BalanceCut rule,
                const PreviousPartition<double>* previous, const Cell& cell,
                const WidthRule* widths = nullptr,
                WidthFailure* failure = nullptr)
      : m_regions(regions),
        m_layout(layout),
        m_weights(weights),
        m_rule(rule),
        m_previous(previous),
        m_cell(cell),
        m_widths(widths),
        m_failure(failure) {}

  NodeRef node(const std::size_t left, const std::size_t right,
               const std::size_t depth) {
    m_left = left;
    m_right = right;
    m_depth = depth;
    return {};
  }
  void leaf(NodeRef /*node*/, const std::size_t part,
            std::size_t /*depth*/) const {
    writeRegion(m_regions, m_layout, part, pairBox(m_cell));
  }
  // Called right after node() for the same node. Where the least widths
  // leave no dimension, the node is noted as failed and cut by the rule
  // without them, so that the division still ends.
  std::size_t cutDimension(const Cell& cell, const std::size_t depth) {
    const auto none = [](std::size_t) { return false; };
    if (m_widths == nullptr || !m_widths->active()) {
      m_dim = nodeCutDimension(m_previous, m_rule, cell, m_left, m_right,
                               depth, false, none);
      return m_dim;
    }
    m_dim = nodeCutDimension(
        m_previous, m_rule, cell, m_left, m_right, depth, false, none,
        [&](const std::size_t d) {
          return widthFeasible(*m_widths, cell, d, m_left, m_right);
        });
    m_failed = m_dim == cell.size();
    if (m_failed) {
      m_failure->note(m_depth, m_left, m_right, cell);
      m_dim = nodeCutDimension(m_previous, m_rule, cell, m_left, m_right,
                               depth, false, none);
    }
    return m_dim;
  }
  double cut(const double low, const double high, const std::size_t left,
             const std::size_t right) const {
    const double cut = volumeCut(low, high, balanceSums(m_weights, left, right));
    return m_widths == nullptr || m_failed
               ? cut
               : widthCut(*m_widths, m_cell, m_dim, left, right, cut);
  }
  void inner(NodeRef /*node*/, const InnerCut<double>& /*cut*/,
             NodeRef /*lower*/, NodeRef /*upper*/) const {}

 private:
  double* m_regions;
  RegionLayout m_layout;
  const double* m_weights;
  BalanceCut m_rule;
  const PreviousPartition<double>* m_previous;
  const Cell& m_cell;
  const WidthRule* m_widths;
  WidthFailure* m_failure;
  std::size_t m_left = 0;
  std::size_t m_right = 0;
  std::size_t m_depth = 0;
  std::size_t m_dim = 0;
  bool m_failed = false;
};

}  // namespace KDTreeSpace

KDTREESPACE_EXACT_END

#endif  // PARCELON_BALANCE_INTERNAL_RULES_H
