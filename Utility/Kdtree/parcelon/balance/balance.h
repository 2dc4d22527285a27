// SPDX-License-Identifier: BSD-3-Clause
//
// Load balance of a point set: divides a box into m regions, region i for
// part i, so that each part's region holds about its share of the points'
// load. The part list halves as in the weight division (kdtree_space.h), and
// each cut goes between two points, where the lower child's load comes
// closest to its weight share of the node's load; a node with no load, or
// whose points spread in no dimension, cuts by volume exactly as the weight
// division does. Given the regions of a previous balance, it rebalances:
// it keeps their tree and moves only the cuts, or keeps the regions whole
// while their imbalance stays within a tolerance.
//
// Every load sum is exact, rounded once (parcelon/balance/internal/loads.h), so the
// result depends only on the multiset of (point, load) pairs: not on the
// order of the points, nor on the thread count. It is specified to the last
// bit: build with -ffp-contract=off, never with -ffast-math.
//
// Memory: beyond its inputs and outputs the division keeps two index arrays
// of the points (4 bytes a point each below 2^32 points, else 8) and
// O(m + threads) values; no list is sorted (parcelon/balance/internal/select.h). Into
// an array of owners of 8 bytes a point, the index arrays of 4 fit, and
// live there (parcelon/balance/internal/owner_slots.h).
// Its threads are one ThreadTeam's, started and joined by the calling
// thread, and no worker allocates from the heap (parcelon/threads/threads.h).
//
// Header-only and free of any host dependency.
#ifndef PARCELON_BALANCE_BALANCE_H
#define PARCELON_BALANCE_BALANCE_H

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "parcelon/balance/internal/loads.h"
#include "parcelon/balance/internal/owner_slots.h"
#include "parcelon/balance/internal/rules.h"
#include "parcelon/balance/internal/select.h"
#include "parcelon/balance/previous.h"
#include "parcelon/balance/report.h"
#include "parcelon/geometry/box.h"
#include "parcelon/geometry/internal/exact.h"
#include "parcelon/threads/stop.h"
#include "parcelon/threads/threads.h"
#include "parcelon/tree/descent.h"
#include "parcelon/tree/internal/weight_cut.h"

KDTREESPACE_EXACT_BEGIN

namespace KDTreeSpace {

// The owner written for a point that no region holds: outside the closed
// box, or with a NaN coordinate.
constexpr std::size_t noOwner = noRegion;  // the queries' none

// How balanceLoad runs: its cut rule, a previous partition to rebalance,
// the threads it may use and what may stop it (parcelon/threads/threads.h).
struct BalanceOptions {
  BalanceCut cut = BalanceCut::longest;
  // 0: defaultThreadCount().
  unsigned threads = 0;
  // Null: nothing stops it.
  const StopRequest* stop = nullptr;
  // Least work (points plus parts) of a subtree that a thread of its own
  // takes on; the result is the same for any value.
  std::size_t grain = std::size_t{1} << 15;
  // The regions of a previous partition to rebalance (2 * parts * dim
  // values in RegionArray's layout, which previousPartitionProblem must
  // accept), or null. Each node then cuts the dimension that the previous
  // partition's node cuts, and cut has no effect. It may be the regions
  // array that balanceLoad writes.
  const double* previous = nullptr;
  // With previous only: when the previous regions' imbalance on these
  // points (BalanceReport's) is at most tolerance, they are the result, and
  // every owner is the region of them that holds the point. Empty: always
  // rebalance. Must be >= 0 (infinity keeps them always).
  std::optional<double> tolerance;
};

namespace detail {

// The owners of a call that wants none.
struct IgnoredOwners {
  void operator()(std::size_t /*point*/, std::size_t /*owner*/) const {}
};

// The slot of an owner that is a part number: the number.
struct SameOwner {
  std::size_t operator()(const std::size_t owner) const { return owner; }
};

// A cell of dim {low, high} pairs in storage of its own: what the halving
// recursion and the node rules take as a cell.
struct CellView {
  std::array<double, 2>* pairs;
  std::size_t count;

  std::size_t size() const { return count; }
  std::array<double, 2>& operator[](const std::size_t d) const {
    return pairs[d];
  }
};

// What one call divides.
struct BalanceInput {
  std::size_t parts;
  const double* bounds;
  std::size_t dim;
  const double* weights;
  const double* points;
  std::size_t count;
  double* regions;
};

// The cut dimension of the balance's node over parts [left, right) at
// depth: the previous partition's node's, or the cut rule's.
template <typename Cell>
std::size_t nodeCutDimension(const PreviousPartition<double>* previous,
                             const BalanceCut rule, const Cell& cell,
                             const std::size_t left, const std::size_t right,
                             const std::size_t depth) {
  return previous != nullptr ? previous->cutDimension(left, right)
                             : ruleCutDimension(rule, cell, depth);
}

// divideHalving's division for a subtree that holds no point anywhere: it
// cuts by volume all the way down, in the balance's cut dimensions, and
// writes every leaf's region. cell is the one that divideHalving changes.
template <typename Cell>
class VolumeSubtree {
 public:
  using NodeRef = NoNode;

  VolumeSubtree(double* regions, const RegionLayout layout,
                const double* weights, const BalanceCut rule,
                const PreviousPartition<double>* previous, const Cell& cell)
      : m_regions(regions),
        m_layout(layout),
        m_weights(weights),
        m_rule(rule),
        m_previous(previous),
        m_cell(cell) {}

  NodeRef node(const std::size_t left, const std::size_t right,
               std::size_t /*depth*/) {
    m_left = left;
    m_right = right;
    return {};
  }
  void leaf(NodeRef /*node*/, const std::size_t part,
            std::size_t /*depth*/) const {
    writeRegion(m_regions, m_layout, part, pairBox(m_cell));
  }
  // Called right after node() for the same node.
  std::size_t cutDimension(const Cell& cell, const std::size_t depth) const {
    return nodeCutDimension(m_previous, m_rule, cell, m_left, m_right, depth);
  }
  double cut(const double low, const double high, const std::size_t left,
             const std::size_t right) const {
    return volumeCut(low, high, balanceSums(m_weights, left, right));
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
  std::size_t m_left = 0;
  std::size_t m_right = 0;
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
        m_report(report) {}

  void run() {
    // One team for every step of the division: its threads start once.
    ThreadTeam team(m_threads);
    m_team = &team;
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
    const std::size_t active = scan(root.load);
    if (!borrowing()) {
      m_ownTwin.reset(new Index[std::max<std::size_t>(active, 1)]);
      twin = m_ownTwin.get();
    }
    root.window = {m_index, twin, 0, active};
    const double total = Loads::value(root.load);
    if (m_report != nullptr) {
      m_report->load.assign(m_in.parts, 0.0);
      m_report->target.assign(m_in.parts, 0.0);
      writeTargets(m_in.weights, m_in.parts, total, m_report->target.data());
    }
    if (m_previous != nullptr && m_tolerance && keepPrevious(root, total)) {
      return;
    }
    m_countMoved = m_report != nullptr && m_previous != nullptr;
    divide(root);
    writeBorrowedOwners(active);
    if (m_report != nullptr) {
      m_report->imbalance = imbalanceOf(m_report->load.data(),
                                        m_report->target.data(), m_in.parts);
      m_report->moved = static_cast<std::size_t>(m_moved.moved);
      m_report->movedLoad = Loads::value(m_moved.movedLoad);
      m_report->rebalanced = true;
    }
  }

 private:
  struct Node {
    std::size_t left = 0;  // parts [left, right)
    std::size_t right = 0;
    std::size_t depth = 0;
    NodeWindow<Index> window{};
    Sum load{};  // exact, of the node's points
  };

  // The points whose owner differs from the previous partition's, and
  // their exact load: one tally per task, added up by the calling thread.
  struct Tally {
    std::uint64_t moved = 0;
    Sum movedLoad{};

    void add(const Tally& other) {
      moved += other.moved;
      Loads::merge(movedLoad, other.movedLoad);
    }
  };

  // A node's cut: its dimension and coordinate, where its upper child's
  // points start in the window, and the lower child's exact load.
  struct NodeCut {
    bool stopped = false;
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
    return m_in.points + d * m_in.count;
  }

  ColumnPoint<double> point(const std::size_t p) const {
    return {m_in.points, m_in.count, p};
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
        } else if (borrowed) {
          index[--outside] = static_cast<Index>(j);
        } else {
          m_writeOwner(j, noOwner);
        }
      }
    }
    return active;
  }

  // The tolerance's test: the previous regions' loads and imbalance on
  // these points. Keeps them, with their owners, when the imbalance is
  // within the tolerance, and then returns true. Unless the slots are
  // borrowed, writes every point's previous owner either way: the division
  // that follows a false writes its own over them.
  bool keepPrevious(const Node& root, const double total) {
    std::vector<double> load(m_in.parts, 0.0);
    std::vector<std::size_t> start(m_in.parts + 1, 0);
    previousLoads(root.window, load.data(), start);
    if (!keepWithinTolerance(m_in.weights, m_in.parts, m_in.dim, total, load,
                             *m_tolerance, m_previousRegions, m_in.regions,
                             m_report)) {
      return false;
    }
    if (!borrowing()) {
      return true;
    }
    if (byPointParts()) {
      expandBorrowedOwners();
    } else {
      // Grouped: each previous region's points are its leaf's window.
      for (std::size_t part = 0; part < m_in.parts; ++part) {
        m_leaves[part] = {start[part], start[part + 1], false};
      }
      writeBorrowedOwners(root.window.size());
    }
    return true;
  }

  // Whether previousLoads writes each point's part in the twin: while the
  // slots are borrowed and the loads are counts, which need no grouping.
  // Else it writes each position's part there, and the owners through the
  // writer unless the slots are borrowed.
  bool byPointParts() const { return borrowing() && Loads::kCounts; }

  // Writes the exact load of the points that each previous region holds,
  // rounded once, into load, each point's previous part into the twin (see
  // byPointParts), and where each region's points start into start (parts
  // + 1 zeros), grouped there unless the loads are counts.
  void previousLoads(const NodeWindow<Index>& window, double* load,
                     std::vector<std::size_t>& start) {
    const std::size_t active = window.size();
    Index* index = window.index;
    Index* parts = window.twin;
    const Parallel parallel = this->parallel();
    const bool borrowed = borrowing();
    const bool byPoint = byPointParts();
    forEachBlock(active, std::size_t{1} << 14, parallel,
                 [&](const std::size_t begin, const std::size_t end) {
                   for (std::size_t i = begin; i < end; ++i) {
                     const std::size_t part = m_previous->locate(point(index[i]));
                     if (byPoint) {
                       parts[index[i]] = static_cast<Index>(part);
                     } else {
                       parts[i] = static_cast<Index>(part);
                       if (!borrowed) {
                         m_writeOwner(index[i], part);
                       }
                     }
                   }
                 });
    if (byPoint) {
      markOutsideParts(active);
      for (std::size_t j = 0; j < m_in.count; ++j) {
        if (parts[j] != kNoPart) {
          ++start[parts[j] + 1];
        }
      }
    } else {
      for (std::size_t i = 0; i < active; ++i) {
        ++start[parts[i] + 1];
      }
    }
    for (std::size_t part = 0; part < m_in.parts; ++part) {
      start[part + 1] += start[part];
    }
    if constexpr (Loads::kCounts) {
      for (std::size_t part = 0; part < m_in.parts; ++part) {
        load[part] = static_cast<double>(start[part + 1] - start[part]);
      }
    } else {
      groupByOwner(index, parts, start);
      forEachBlock(m_in.parts, 256, parallel,
                   [&](const std::size_t begin, const std::size_t end) {
                     for (std::size_t part = begin; part < end; ++part) {
                       Sum sum{};
                       for (std::size_t i = start[part]; i < start[part + 1]; ++i) {
                         m_loads.add(sum, index[i]);
                       }
                       load[part] = Loads::value(sum);
                     }
                   });
    }
  }

  // Reorders the positions (index and parts alike) so that each part's
  // points lie at [start[part], start[part + 1]): one swap puts a point in
  // its place for good.
  void groupByOwner(Index* index, Index* parts,
                    const std::vector<std::size_t>& start) {
    std::vector<std::size_t> next(start.begin(), start.end() - 1);
    StopPoller poller(m_stop, detail::kStopStride);
    for (std::size_t part = 0; part < m_in.parts; ++part) {
      while (next[part] < start[part + 1]) {
        poller.tick();
        const std::size_t at = next[part];
        const std::size_t owner = parts[at];
        if (owner == part) {
          ++next[part];
          continue;
        }
        const std::size_t to = next[owner]++;
        std::swap(index[at], index[to]);
        std::swap(parts[at], parts[to]);
      }
    }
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
      tallies.assign(n, Tally{});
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
    tallies.assign(level.size(), Tally{});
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
      m_moved.add(t);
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
      divideByVolume(node, cell);
      return false;
    }
    cut = cutNode(node, cell);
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

  // The node rule (parcelon/balance/internal/rules.h) on a node with points.
  NodeCut cutNode(Node& node, const CellView cell) {
    NodeCut result;
    const WeightSums<double> sums =
        balanceSums(m_in.weights, node.left, node.right);
    std::size_t d = nodeCutDimension(m_previous, m_rule, cell, node.left,
                                     node.right, node.depth);
    const double total = Loads::value(node.load);
    SearchStop status;
    if (total > 0) {
      const double target = product(lowerFraction(sums), total);
      const double hint = m_previous != nullptr
                              ? m_previous->cut(node.left, node.right)
                              : std::numeric_limits<double>::quiet_NaN();
      CutBetween<Loads> between =
          chooseCutBetween(column(d), m_loads, node.window, node.load, target,
                           m_stop, status, hint);
      if (!status.stopped && !between.found && m_previous == nullptr) {
        const std::size_t mended = mendedCutDimension(
            m_rule, cell, node.depth,
            [&](const std::size_t e) { return spreads(node.window, e); });
        if (mended < m_in.dim) {
          d = mended;
          between = chooseCutBetween(column(d), m_loads, node.window,
                                     node.load, target, m_stop, status);
        }
      }
      result.stopped = status.stopped;
      result.dim = d;
      if (between.found) {
        result.cut = cutBetween(between.low, between.high);
        result.split = between.split;
        result.lowerLoad = between.lowerLoad;
        return result;
      }
      // Every point has the same coordinate in d: they go to one side.
      result.cut = volumeCut(cell[d][0], cell[d][1], sums);
      const bool below =
          column(d)[node.window.index[node.window.begin]] < result.cut;
      result.split = below ? node.window.end : node.window.begin;
      result.lowerLoad = below ? node.load : Sum{};
      return result;
    }
    result.dim = d;
    result.cut = volumeCut(cell[d][0], cell[d][1], sums);
    result.split = splitBelow(column(d), node.window, result.cut, m_stop, status);
    result.stopped = status.stopped;
    return result;  // no load on either side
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
      for (std::size_t i = node.window.begin; i < node.window.end; ++i) {
        if (!m_previous->owns(part, point(index[i]))) {
          ++tally.moved;
          m_loads.add(tally.movedLoad, index[i]);
        }
      }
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

  void divideByVolume(const Node& node, CellView cell) {
    VolumeSubtree<CellView> division(
        m_in.regions, RegionLayout{m_in.parts, m_in.dim}, m_in.weights, m_rule,
        m_previous, cell);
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
  Tally m_moved;
  Index* m_index = nullptr;  // the points in the box first
  std::unique_ptr<Index[]> m_ownIndex;  // m_index, unless borrowed
  std::unique_ptr<Index[]> m_ownTwin;   // the scratch of every pass, unless borrowed
  std::vector<Leaf> m_leaves;  // each part's, while borrowing
};

// What balanceLoad refuses in its arguments, in its order and words: the
// message, or null for none. withLoadSum: whether to check the loads'
// finite sum here; a process that holds only some of the loads leaves it to
// a check over all of them.
inline const char* balanceArgumentFault(
    const std::size_t parts, const double* bounds, const std::size_t dim,
    const double* weights, const std::size_t count, const double* loads,
    const BalanceOptions& options, const bool withLoadSum) {
  if (parts == 0) {
    return "there must be at least one part";
  }
  if (dim == 0 && parts >= 2) {
    return "more than one part needs at least one dimension to cut";
  }
  if (!isBalanceBox(bounds, dim)) {
    return "bounds must be finite, with low <= high and a finite width";
  }
  if (!allFiniteNonNegative(weights, parts)) {
    return "weights must be finite and non-negative";
  }
  if (!anyPositive(weights, parts)) {
    return "weights must not all be zero";
  }
  if (!hasFiniteSum(weights, parts)) {
    return "weights must have a finite sum";
  }
  if (loads != nullptr && !allFiniteNonNegative(loads, count)) {
    return "loads must be finite and non-negative";
  }
  if (withLoadSum && loads != nullptr && !hasFiniteExactSum(loads, count)) {
    return "loads must have a finite sum";
  }
  if (options.previous != nullptr &&
      previousPartitionProblem(options.previous, parts, dim, bounds) !=
          PreviousProblem::none) {
    return "previous must be the regions of a balance of the same parts and "
           "bounds";
  }
  if (options.tolerance &&
      (options.previous == nullptr || !(*options.tolerance >= 0))) {
    return "tolerance must be >= 0, and comes with previous";
  }
  return nullptr;
}

}  // namespace detail

// Divides the box bounds (dim x 2, column-major: bounds[d] the lower and
// bounds[dim + d] the upper limit of dimension d) into parts regions, region
// i for part i with the target share weights[i] / sum(weights), balancing
// the load of count points. points is column-major count x dim (coordinate d
// of point j at points[d * count + j], as Octave stores an N x dim matrix);
// loads holds count loads, or is null for loads of 1.
//
// Writes the regions into regions in the layout of RegionArray (2 * parts *
// dim values) and calls writeOwner(j, owner) once for every point j, from
// any thread (never twice at once for one j): owner is noOwner for a point
// outside the closed box or with a NaN coordinate (it carries no load),
// else the region holding it, a point on a cut in the upper one: low(d) <=
// x(d) < high(d) in every dimension, or x(d) == high(d) on the box's upper
// face. When report is not null, fills it (parcelon/balance/report.h).
//
// The node over parts [l, r) at depth k gives [l, halvingSplit(l, r)) to
// its lower child, with q = lowerFraction(balanceSums) of the node's
// weight, and its load L is the exact sum of its points' loads, rounded
// once. It cuts the cell's longest side (BalanceCut::longest; ties to the
// lowest dimension) or dimension k mod dim (cycle); with a previous
// partition, the dimension that its node over [l, r) cuts. If L > 0 and
// its points have no two distinct coordinates there, and no previous
// partition was given, it cuts mendedCutDimension instead, where they have
// (parcelon/balance/internal/rules.h). Over the distinct values v_1 < ... < v_u of
// that coordinate, P_j the exact load of the points with x <= v_j rounded
// once, the cut goes at the j, 1 <= j < u, whose P_j is closest to
// product(q, L) (ties to the smaller j), at cutBetween(v_j, v_{j+1}). A
// node with L = 0, or u < 2, cuts by volume: volumeCut, with balanceSums.
// Hence with no points and cycle the regions are divideByWeights's, bit for
// bit, wherever that division's regions are a tiling (no zero-sum group of
// weights, no cut past its cell). When no two points in the box share a
// coordinate, every part's load is within ceil(log2 parts) times the
// largest load of its share of the total.
//
// Throws std::invalid_argument, before writing anything, for parts = 0, for
// dim = 0 with parts >= 2, for input that isBalanceBox,
// allFiniteNonNegative, anyPositive (weights), hasFiniteSum (weights) and
// hasFiniteExactSum (loads) refuse, for a previous partition that
// previousPartitionProblem refuses, and for a tolerance that is NaN,
// negative, or given without a previous partition; std::bad_alloc when
// memory runs out; Interrupted when options.stop was raised.
template <typename T, typename WriteOwner>
void balanceLoadWith(const std::size_t parts, const T* bounds,
                     const std::size_t dim, const T* weights, const T* points,
                     const std::size_t count, const T* loads, T* regions,
                     const WriteOwner& writeOwner,
                     const BalanceOptions& options = {},
                     BalanceReport* report = nullptr) {
  static_assert(std::is_same<T, double>::value,
                "the balance sums its loads exactly, as doubles");
  if (const char* fault = detail::balanceArgumentFault(
          parts, bounds, dim, weights, count, loads, options, true)) {
    throw std::invalid_argument(std::string("balanceLoad: ") + fault);
  }
  std::optional<PreviousPartition<double>> previous;
  if (options.previous != nullptr) {
    previous.emplace(options.previous, parts, dim);
  }
  const detail::BalanceInput input{parts, bounds, dim,   weights,
                                   points, count, regions};
  const PreviousPartition<double>* from = previous ? &*previous : nullptr;
  const auto run = [&](const auto& loadsOf, auto index) {
    using Index = decltype(index);
    using Loads = std::decay_t<decltype(loadsOf)>;
    detail::LoadBalance<Index, Loads, WriteOwner>(input, loadsOf, writeOwner,
                                                  options, from, report)
        .run();
  };
  const bool small = count <= std::numeric_limits<std::uint32_t>::max() &&
                     parts <= std::numeric_limits<std::uint32_t>::max();
  if (loads == nullptr) {
    const UnitLoads unit;
    small ? run(unit, std::uint32_t{}) : run(unit, std::size_t{});
  } else {
    const PointLoads each(loads);
    small ? run(each, std::uint32_t{}) : run(each, std::size_t{});
  }
}

// balanceLoadWith, owner j written as slotOf(owner j) into owners[j] (a
// double or a part number). Below 2^32 points and parts, with slots of 8
// bytes, the division keeps its index arrays in owners' memory
// (parcelon/balance/internal/owner_slots.h), so that beyond the outputs it holds O(parts)
// values only; owners is meaningful only once it has returned.
template <typename T, typename Slot, typename SlotOf>
void balanceLoadIntoSlots(const std::size_t parts, const T* bounds,
                          const std::size_t dim, const T* weights,
                          const T* points, const std::size_t count,
                          const T* loads, T* regions, Slot* owners,
                          const SlotOf& slotOf,
                          const BalanceOptions& options = {},
                          BalanceReport* report = nullptr) {
  balanceLoadWith(parts, bounds, dim, weights, points, count, loads, regions,
                  detail::OwnerSlots<Slot, SlotOf>{owners, slotOf}, options,
                  report);
}

// balanceLoadWith, the owners written into owners[j] (not when null).
template <typename T>
void balanceLoad(const std::size_t parts, const T* bounds,
                 const std::size_t dim, const T* weights, const T* points,
                 const std::size_t count, const T* loads, T* regions,
                 std::size_t* owners, const BalanceOptions& options = {},
                 BalanceReport* report = nullptr) {
  if (owners == nullptr) {
    balanceLoadWith(parts, bounds, dim, weights, points, count, loads, regions,
                    detail::IgnoredOwners{}, options, report);
  } else {
    balanceLoadIntoSlots(parts, bounds, dim, weights, points, count, loads,
                         regions, owners, detail::SameOwner{}, options, report);
  }
}

}  // namespace KDTreeSpace

KDTREESPACE_EXACT_END

#endif  // PARCELON_BALANCE_BALANCE_H
