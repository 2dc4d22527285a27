// SPDX-License-Identifier: BSD-3-Clause
//
// The serial engine of the load balance (parcelon/balance/balance.h): the
// division of one process's points, all in one address space, among the
// threads of one team.
//
// A node holds its points as a window of an index array and its load
// exactly; its cut, by the node rules of internal/rules.h, rearranges the
// window with the weighted selection of internal/select.h, so that the
// lower child's points come first. Below 2^32 points the index arrays live
// in the owners' memory (internal/owner_slots.h). With a previous partition
// and a tolerance, the kept step of internal/kept.h comes first.
//
// Header-only, host-free, and exact: see parcelon/geometry/internal/exact.h.
#ifndef PARCELON_BALANCE_INTERNAL_SERIAL_H
#define PARCELON_BALANCE_INTERNAL_SERIAL_H

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "parcelon/balance/internal/exchange.h"
#include "parcelon/balance/internal/kept.h"
#include "parcelon/balance/internal/load_sums.h"
#include "parcelon/balance/internal/loads.h"
#include "parcelon/balance/internal/owner_slots.h"
#include "parcelon/balance/internal/point_columns.h"
#include "parcelon/balance/internal/rules.h"
#include "parcelon/balance/internal/select.h"
#include "parcelon/balance/options.h"
#include "parcelon/balance/previous.h"
#include "parcelon/balance/report.h"
#include "parcelon/geometry/box.h"
#include "parcelon/geometry/internal/exact.h"
#include "parcelon/threads/stop.h"
#include "parcelon/threads/thread_team.h"
#include "parcelon/threads/threads.h"
#include "parcelon/tree/internal/weight_cut.h"

KDTREESPACE_EXACT_BEGIN

namespace KDTreeSpace {
namespace detail {

// What one call divides: the box (bounds, dim x 2 column-major), the parts
// and their weights, the count points as the division reads them
// (internal/point_columns.h), and where the regions go; the threads are
// team's, or (null) a team of run()'s own.
struct BalanceInput {
  std::size_t parts;
  const double* bounds;
  std::size_t dim;
  const double* weights;
  const PointColumns* points;
  std::size_t count;
  double* regions;
  ThreadTeam* team = nullptr;
};

// The balance's division. A node over parts [left, right) holds its points
// as a window of an index array (NodeWindow) and its load exactly; its cut
// (cutNode) rearranges the window so that the lower child's points come
// first, and the children take the two halves. The top levels are divided
// one level at a time, the nodes of a level side by side, until there are
// enough subtrees for every thread; the subtrees are then divided depth
// first, each by one thread. The threads are those of one team that run()
// makes on the calling thread, which sizes every buffer before.
template <typename Index, typename Loads, typename WriteOwner>
class LoadBalance {
 public:
  using Sum = typename Loads::Sum;

  LoadBalance(const BalanceInput& input, const Loads& loads,
              const WriteOwner& writeOwner, const BalanceOptions& options,
              const PreviousPartition<double>* previous, BalanceReport* report)
      : m_in(input),
        m_loads(loads),
        m_writeOwner(writeOwner),
        m_rule(options.cut),
        m_grain(std::max<std::size_t>(options.grain, 1)),
        m_threads(resolveThreadCount(options.threads)),
        m_stop(options.stop != nullptr ? *options.stop : neverStop()),
        m_previousRegions(options.previous),
        m_tolerance(options.tolerance),
        m_previous(previous),
        m_report(report),
        m_widths(options.minWidth, input.dim),
        m_failure(input.dim) {}

  // Divides, and returns the points that no region holds.
  OutsidePoints run() {
    // One team for every step of the division: its threads start once.
    std::optional<ThreadTeam> own;
    m_team = m_in.team != nullptr ? m_in.team : &own.emplace(m_threads);
    if (!(m_previous != nullptr && m_tolerance && keptPrevious())) {
      divideAll();
    }
    m_team = nullptr;
    return m_outside;
  }

 private:
  // The division of every point in the box, from the scan on.
  void divideAll() {
    Index* twin = nullptr;
    if (borrowing()) {
      if constexpr (kMayBorrow) {
        m_index = borrowSlots(m_writeOwner.slots, m_in.count);
        twin = borrowedParts();
        m_leaves.assign(m_in.parts, Leaf{});
      }
    } else {
      m_ownIndex.reset(new Index[std::max<std::size_t>(m_in.count, 1)]);
      m_index = m_ownIndex.get();
    }
    Node root;
    root.right = m_in.parts;
    m_countMoved = m_report != nullptr && m_previous != nullptr;
    const std::size_t active = scan(root.load);
    if (!borrowing()) {
      m_ownTwin.reset(new Index[std::max<std::size_t>(active, 1)]);
      twin = m_ownTwin.get();
    }
    root.window = {m_index, twin, 0, active};
    if (m_report != nullptr) {
      startReport(*m_report, m_in.parts);
    }
    if (m_in.parts == 1 && m_widths.active()) {
      const std::vector<std::array<double, 2>> box = boxPairs();
      if (!m_widths.holdsOne(box)) {
        m_failure.note(0, 0, 1, box);
      }
    }
    divide(root);
    if (m_failure.any) {
      throw WidthUnreachable("", m_failure.cell, m_failure.parts,
                             m_widths.widths());
    }
    writeBorrowedOwners(active);
    if (m_report != nullptr) {
      finishReport(*m_report, m_in.weights, m_in.parts,
                   Loads::value(root.load), m_moved, Loads::kCounts,
                   m_outside);
    }
  }

  // The box as {low, high} pairs.
  std::vector<std::array<double, 2>> boxPairs() const {
    std::vector<std::array<double, 2>> box(m_in.dim);
    for (std::size_t d = 0; d < m_in.dim; ++d) {
      box[d] = {m_in.bounds[d], m_in.bounds[m_in.dim + d]};
    }
    return box;
  }

  struct Node {
    std::size_t left = 0;  // parts [left, right)
    std::size_t right = 0;
    std::size_t depth = 0;
    NodeWindow<Index> window{};
    Sum load{};  // exact, of the node's points
  };

  // What a task keeps of its nodes: the points that changed owner, and the
  // first node that the least widths could not cut; one per task, gathered
  // by the calling thread.
  struct Tally {
    explicit Tally(const std::size_t dim = 0) : failure(dim) {}
    MovedTally moved;
    WidthFailure failure;
  };

  // A node's cut: its dimension and coordinate, where its upper child's
  // points start in the window, and the lower child's exact load.
  struct NodeCut {
    bool stopped = false;
    bool unreachable = false;  // no dimension has the least widths' room
    std::size_t dim = 0;
    double cut = 0;
    std::size_t split = 0;
    Sum lowerLoad{};
  };

  Parallel parallel() const { return {m_threads, &m_stop, m_team}; }

  // Whether the index arrays live in the owners' slots, which are then
  // written once, after the division (parcelon/balance/internal/owner_slots.h).
  static constexpr bool kMayBorrow = borrowsOwnerSlots<WriteOwner, Index>();
  bool borrowing() const { return kMayBorrow && m_in.count > 0; }

  // While borrowing: the twin, count indices after the index array, which
  // holds every point's part once the division no longer needs it.
  Index* borrowedParts() const { return m_index + m_in.count; }

  // A leaf's window, while borrowing: its positions, and whether its
  // points are in the twin (a pass swaps a node's two arrays).
  struct Leaf {
    std::size_t begin = 0;
    std::size_t end = 0;
    bool inTwin = false;
  };

  // Writes every point's owner into the borrowed slots, from the parts of
  // the points in the box by their leaves' windows, and of the others.
  void writeBorrowedOwners(const std::size_t active) {
    if (!borrowing()) {
      return;
    }
    Index* index = m_index;
    Index* twin = borrowedParts();
    const std::size_t block = std::max<std::size_t>(
        1, m_in.parts / (8 * static_cast<std::size_t>(m_threads)));
    const auto eachLeaf = [&](const auto& visit) {
      forEachBlock(m_in.parts, block, parallel(),
                   [&](const std::size_t begin, const std::size_t end) {
                     for (std::size_t p = begin; p < end; ++p) {
                       visit(p, m_leaves[p]);
                     }
                   });
    };
    // Every leaf's points into the index array, so that the twin is free.
    eachLeaf([&](std::size_t /*part*/, const Leaf& leaf) {
      if (leaf.inTwin) {
        std::copy(twin + leaf.begin, twin + leaf.end, index + leaf.begin);
      }
    });
    eachLeaf([&](const std::size_t part, const Leaf& leaf) {
      for (std::size_t i = leaf.begin; i < leaf.end; ++i) {
        twin[index[i]] = static_cast<Index>(part);
      }
    });
    markOutsideParts(active);
    expandBorrowedOwners();
  }

  // Gives the points outside the box, at the end of the index array from
  // active on (scan), kNoPart in the twin, while it holds every point's part.
  void markOutsideParts(const std::size_t active) {
    Index* part = borrowedParts();
    for (std::size_t i = active; i < m_in.count; ++i) {
      part[m_index[i]] = kNoPart;
    }
  }

  // Writes every slot from its point's part in the twin, while borrowing.
  void expandBorrowedOwners() {
    if constexpr (kMayBorrow) {
      if (borrowing()) {
        expandOwnerSlots(m_writeOwner.slots, m_in.count, m_writeOwner.slotOf,
                         parallel());
      }
    }
  }

  const double* column(const std::size_t d) const {
    return m_in.points->column(d);
  }

  ColumnsPoint<double> point(const std::size_t p) const {
    return m_in.points->point(p);
  }

  // A point outside the box moved when the previous regions held it (their
  // hull may be another box than this one).
  void tallyOutsideMoved(const std::size_t j) {
    tallyMoved(
        j, j + 1,
        [&](const std::size_t p) {
          return m_previous->ownerOf(point(p)) == noRegion;
        },
        [&](const std::size_t p) { return m_loads.load(p); }, Loads::kCounts,
        m_moved);
  }

  // Puts the points in the box into the index array, in order, and their
  // exact load into load; writes noOwner for the others, or, while the
  // owners' slots are borrowed, puts them at the end of the index array.
  // Returns how many are in.
  std::size_t scan(Sum& load) {
    const auto box = boundsBox(m_in.bounds, m_in.dim);
    Index* index = m_index;
    const bool borrowed = borrowing();
    std::size_t active = 0;
    std::size_t outside = m_in.count;
    for (std::size_t block = 0; block < m_in.count;
         block += detail::kStopStride) {
      m_stop.throwIfRequested();
      const std::size_t end = std::min(m_in.count, block + detail::kStopStride);
      for (std::size_t j = block; j < end; ++j) {
        if (closedBoxHolds(box, point(j), m_in.dim)) {
          index[active++] = static_cast<Index>(j);
          m_loads.add(load, j);
          continue;
        }
        m_loads.add(m_outsideLoad, j);
        if (m_countMoved) {
          tallyOutsideMoved(j);
        }
        if (borrowed) {
          index[--outside] = static_cast<Index>(j);
        } else {
          m_writeOwner(j, noOwner);
        }
      }
    }
    m_outside.points = m_in.count - active;
    m_outside.load = Loads::value(m_outsideLoad);
    return active;
  }

  // The tolerance's test (internal/kept.h), before anything else: true
  // when the previous regions stay, with their owners written.
  bool keptPrevious() {
    // Over another box than theirs, or narrower than the least widths, the
    // previous regions are rebalanced.
    if (!spansBox(m_previousRegions, m_in.parts, m_in.dim, m_in.bounds) ||
        !m_widths.holdsRegions(m_previousRegions, m_in.parts, m_in.dim)) {
      return false;
    }
    const KeptStep step{m_in.parts,
                        m_in.dim,
                        m_in.weights,
                        m_in.points->columns(),
                        m_in.count,
                        m_loads.values(),
                        m_previousRegions,
                        *m_tolerance};
    OneProcess one;
    const Kept kept = keepPreviousPartition(
        one, step, LoadFacts::of(m_loads.values(), m_in.count).codec(),
        m_in.regions, m_writeOwner, parallel(), m_report);
    m_outside = kept.outside;
    return kept.kept;
  }

  bool worthSharing(const Node& node) const {
    return node.window.size() + (node.right - node.left) >= m_grain;
  }

  // The whole division, from the root.
  void divide(Node& root) {
    const std::size_t dim = m_in.dim;
    const std::size_t tasks = 4 * static_cast<std::size_t>(m_threads);
    // Level by level, a node's children at 2i and 2i + 1 of the next level.
    std::vector<Node> level(1, root);
    std::vector<Node> next;
    std::vector<std::array<double, 2>> cells(dim);
    std::vector<std::array<double, 2>> nextCells;
    for (std::size_t d = 0; d < dim; ++d) {
      cells[d] = {m_in.bounds[d], m_in.bounds[dim + d]};
    }
    std::vector<Tally> tallies;
    std::vector<unsigned char> divided;
    const auto cellOf = [dim](std::vector<std::array<double, 2>>& all,
                              const std::size_t i) {
      return CellView{all.data() + i * dim, dim};
    };
    while (m_threads > 1 && level.size() < tasks &&
           std::any_of(level.begin(), level.end(),
                       [this](const Node& n) { return worthSharing(n); })) {
      const std::size_t n = level.size();
      next.assign(2 * n, Node{});
      nextCells.assign(2 * n * dim, {0.0, 0.0});
      tallies.assign(n, Tally(dim));
      divided.assign(n, 0);
      forEachBlock(n, 1, parallel(),
                   [&](const std::size_t begin, const std::size_t end) {
                     for (std::size_t i = begin; i < end; ++i) {
                       divided[i] = splitNode(level[i], cellOf(cells, i),
                                              next[2 * i], next[2 * i + 1],
                                              cellOf(nextCells, 2 * i),
                                              cellOf(nextCells, 2 * i + 1),
                                              tallies[i])
                                        ? 1
                                        : 0;
                     }
                   });
      addTallies(tallies);
      // The children of the nodes that were cut form the next level.
      std::size_t kept = 0;
      for (std::size_t i = 0; i < n; ++i) {
        if (divided[i] == 0) {
          continue;
        }
        for (std::size_t child = 2 * i; child <= 2 * i + 1; ++child) {
          next[kept] = next[child];
          std::copy_n(nextCells.begin() + static_cast<std::ptrdiff_t>(child * dim),
                      dim, nextCells.begin() + static_cast<std::ptrdiff_t>(kept * dim));
          ++kept;
        }
      }
      next.resize(kept);
      nextCells.resize(kept * dim);
      level.swap(next);
      cells.swap(nextCells);
    }
    tallies.assign(level.size(), Tally(dim));
    forEachBlock(level.size(), 1, parallel(),
                 [&](const std::size_t begin, const std::size_t end) {
                   for (std::size_t i = begin; i < end; ++i) {
                     divideSubtree(level[i], cellOf(cells, i), tallies[i]);
                   }
                 });
    addTallies(tallies);
  }

  void addTallies(const std::vector<Tally>& tallies) {
    for (const Tally& t : tallies) {
      m_moved.add(t.moved);
      m_failure.merge(t.failure);
    }
  }

  // Finishes a leaf, or a node without points, or cuts node: its children
  // (true) are then lower and upper, with their cells.
  bool splitNode(Node& node, const CellView cell, Node& lower, Node& upper,
                 const CellView lowerCell, const CellView upperCell,
                 Tally& tally) {
    NodeCut cut;
    if (!cutOrFinish(node, cell, tally, cut)) {
      return false;
    }
    makeChildren(node, cut, lower, upper);
    std::copy_n(cell.pairs, cell.count, lowerCell.pairs);
    std::copy_n(cell.pairs, cell.count, upperCell.pairs);
    toLowerChild(lowerCell[cut.dim], cut.cut);
    lowerToUpperChild(upperCell[cut.dim], cell[cut.dim][1], cut.cut);
    return true;
  }

  // Cuts node into cut and returns true; or finishes a leaf, divides a node
  // without points by volume, or stops on a stop request, and returns false.
  bool cutOrFinish(Node& node, const CellView cell, Tally& tally,
                   NodeCut& cut) {
    if (m_stop.requested()) {
      return false;
    }
    if (node.right - node.left <= 1) {
      finishLeaf(node, cell, tally);
      return false;
    }
    if (node.window.size() == 0) {
      divideByVolume(node, cell, tally);
      return false;
    }
    cut = cutNode(node, cell);
    if (cut.unreachable) {
      // Its subtree is left undivided: the balance throws at the end.
      tally.failure.note(node.depth, node.left, node.right, cell);
      return false;
    }
    return !cut.stopped;
  }

  // Divides node's whole subtree on this thread, depth first, on its cell
  // (changed on the way down, restored on the way up).
  void divideSubtree(Node& node, const CellView cell, Tally& tally) {
    NodeCut cut;
    if (!cutOrFinish(node, cell, tally, cut)) {
      return;
    }
    Node lower;
    Node upper;
    makeChildren(node, cut, lower, upper);
    std::array<double, 2>& pair = cell[cut.dim];
    const std::array<double, 2> saved = pair;
    toLowerChild(pair, cut.cut);
    divideSubtree(lower, cell, tally);
    lowerToUpperChild(pair, saved[1], cut.cut);
    divideSubtree(upper, cell, tally);
    pair = saved;
  }

  void makeChildren(const Node& node, const NodeCut& cut, Node& lower,
                    Node& upper) const {
    const std::size_t split = halvingSplit(node.left, node.right);
    lower.left = node.left;
    lower.right = split;
    lower.depth = node.depth + 1;
    lower.window = {node.window.index, node.window.twin, node.window.begin,
                    cut.split};
    lower.load = cut.lowerLoad;
    upper.left = split;
    upper.right = node.right;
    upper.depth = node.depth + 1;
    upper.window = {node.window.index, node.window.twin, cut.split,
                    node.window.end};
    upper.load = node.load;
    Loads::subtract(upper.load, cut.lowerLoad);
  }

  // The node rule (internal/rules.h) on a node with points, the cut moved
  // into the least widths' room.
  NodeCut cutNode(Node& node, const CellView cell) {
    NodeCut result = cutByLoad(node, cell);
    if (!m_widths.active() || result.unreachable || result.stopped) {
      return result;
    }
    const double cut = widthCut(m_widths, cell, result.dim, node.left,
                                node.right, result.cut);
    if (cut != result.cut) {
      SearchStop status;
      result.cut = cut;
      result.split = splitBelow(column(result.dim), node.window, cut, m_stop,
                                status);
      result.stopped = status.stopped;
      result.lowerLoad = windowLoad(node.window, node.window.begin, result.split);
    }
    return result;
  }

  // The node rule before the least widths move the cut: its dimension
  // among those that have their room, and the cut of the load.
  NodeCut cutByLoad(Node& node, const CellView cell) {
    NodeCut result;
    const WeightSums<double> sums =
        balanceSums(m_in.weights, node.left, node.right);
    const double total = Loads::value(node.load);
    result.dim = nodeCutDimension(
        m_previous, m_rule, cell, node.left, node.right, node.depth, total > 0,
        [&](const std::size_t e) { return spreads(node.window, e); },
        [&](const std::size_t e) {
          return widthFeasible(m_widths, cell, e, node.left, node.right);
        });
    result.unreachable = result.dim == m_in.dim;
    if (result.unreachable) {
      return result;
    }
    const std::size_t d = result.dim;
    SearchStop status;
    const ZeroSide zero = total > 0
                              ? zeroWeightSide(m_in.weights, node.left, node.right)
                              : ZeroSide::none;
    if (zero != ZeroSide::none) {
      result.cut = zeroSideCut(zero, cell[d]);
      result.split = splitBelow(column(d), node.window, result.cut, m_stop, status);
      result.stopped = status.stopped;
      // The lower side holds everything below the cell's upper limit.
      result.lowerLoad = node.load;
      Loads::subtract(result.lowerLoad,
                      windowLoad(node.window, result.split, node.window.end));
      return result;
    }
    if (total > 0 && spreads(node.window, d)) {
      const double target = product(lowerFraction(sums), total);
      const double hint = m_previous != nullptr
                              ? m_previous->cut(node.left, node.right)
                              : std::numeric_limits<double>::quiet_NaN();
      const CutBetween<Loads> between =
          chooseCutBetween(column(d), m_loads, node.window, node.load, target,
                           m_stop, status, hint);
      result.stopped = status.stopped;
      if (status.stopped || between.found) {
        result.cut = cutBetween(between.low, between.high);
        result.split = between.split;
        result.lowerLoad = between.lowerLoad;
        return result;
      }
    }
    result.cut = volumeCut(cell[d][0], cell[d][1], sums);
    if (total > 0) {
      // Every point has the same coordinate in d: they go to one side.
      const bool below =
          column(d)[node.window.index[node.window.begin]] < result.cut;
      result.split = below ? node.window.end : node.window.begin;
      result.lowerLoad = below ? node.load : Sum{};
      return result;
    }
    result.split = splitBelow(column(d), node.window, result.cut, m_stop, status);
    result.stopped = status.stopped;
    return result;  // no load on either side
  }

  // Returns the exact load of the points at [begin, end) of the window.
  Sum windowLoad(const NodeWindow<Index>& window, const std::size_t begin,
                 const std::size_t end) const {
    Sum sum{};
    for (std::size_t i = begin; i < end; ++i) {
      m_loads.add(sum, window.index[i]);
    }
    return sum;
  }

  // Tells whether the window's points have two distinct coordinates in d.
  bool spreads(const NodeWindow<Index>& window, const std::size_t d) const {
    const double* x = column(d);
    const double first = x[window.index[window.begin]];
    for (std::size_t i = window.begin + 1; i < window.end; ++i) {
      if (x[window.index[i]] != first) {
        return true;
      }
    }
    return false;
  }

  void finishLeaf(const Node& node, const CellView cell, Tally& tally) {
    const std::size_t part = node.left;
    const Index* index = node.window.index;
    // Before the region is written: the previous regions may be this
    // array, and the leaf of part is the only one that reads row part.
    if (m_countMoved) {
      tallyMoved(
          node.window.begin, node.window.end,
          [&](const std::size_t i) {
            return m_previous->owns(part, point(index[i]));
          },
          [&](const std::size_t i) { return m_loads.load(index[i]); },
          Loads::kCounts, tally.moved);
    }
    writeRegion(m_in.regions, RegionLayout{m_in.parts, m_in.dim}, part,
                pairBox(cell));
    if (borrowing()) {
      m_leaves[part] = {node.window.begin, node.window.end,
                        node.window.index != m_index};
    } else {
      for (std::size_t i = node.window.begin; i < node.window.end; ++i) {
        m_writeOwner(index[i], part);
      }
    }
    if (m_report != nullptr) {
      m_report->load[part] = Loads::value(node.load);
    }
  }

  void divideByVolume(const Node& node, CellView cell, Tally& tally) {
    VolumeSubtree<CellView> division(
        m_in.regions, RegionLayout{m_in.parts, m_in.dim}, m_in.weights, m_rule,
        m_previous, cell, &m_widths, &tally.failure);
    divideHalving(division, cell, node.left, node.right, node.depth);
  }

  BalanceInput m_in;
  const Loads& m_loads;
  const WriteOwner& m_writeOwner;
  BalanceCut m_rule;
  std::size_t m_grain;
  unsigned m_threads;
  const StopRequest& m_stop;
  const double* m_previousRegions;
  std::optional<double> m_tolerance;
  const PreviousPartition<double>* m_previous;  // null: a fresh balance
  BalanceReport* m_report;                      // null: none wanted
  bool m_countMoved = false;
  ThreadTeam* m_team = nullptr;  // run()'s
  MovedTally m_moved;
  WidthRule m_widths;         // the least widths (inactive: none)
  WidthFailure m_failure;     // the first node they could not cut
  OutsidePoints m_outside;  // of the scan, or of the kept step
  Sum m_outsideLoad{};      // the scan's, exact
  Index* m_index = nullptr;  // the points in the box first
  std::unique_ptr<Index[]> m_ownIndex;  // m_index, unless borrowed
  std::unique_ptr<Index[]> m_ownTwin;   // the scratch of every pass, unless borrowed
  std::vector<Leaf> m_leaves;  // each part's, while borrowing
};

}  // namespace detail
}  // namespace KDTreeSpace

KDTREESPACE_EXACT_END

#endif  // PARCELON_BALANCE_INTERNAL_SERIAL_H
