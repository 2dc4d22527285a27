// SPDX-License-Identifier: BSD-3-Clause
//
// The engine of the load balance that divides one depth of its tree at a
// time, for points that may be shared among several processes
// (parcelon/balance/distributed.h runs it over MPI; a single process runs it
// through OneProcess, internal/exchange.h).
//
// The rule is the balance's (parcelon/balance/balance.h, internal/rules.h),
// on the union of every process's points:
// - the node over parts [l, r) with cell C at depth k holds the point set S
//   (the box's points that reach it); L is the exact sum of their loads,
//   rounded once (ExactSum; for loads of 1, their count);
// - its cut dimension is nodeCutDimension's, where S spreads in a
//   dimension when its smallest and largest coordinates there differ;
// - with L > 0 and distinct values v_1 < ... < v_u (u >= 2) of x_d over S,
//   P_j is the exact load of the points with x_d <= v_j, rounded once; the
//   cut is cutBetween(v_j, v_j+1) for the j < u that minimises
//   fabs(P_j - product(q, L)) (q = lowerFraction of the weight sums), ties
//   to the smallest j (internal/level_search.h finds it); otherwise
//   volumeCut of the cell;
// - x_d < cut goes to the lower child, the rest to the upper one.
// A previous partition and a tolerance work as in the serial balance, whose
// kept step (internal/kept.h) the caller runs first; a report holds what
// the serial balance's holds. So the result depends on the multiset of
// (point, load) pairs only: not on their order, on the threads, or on how
// the points are shared among processes.
//
// Threads share each process's passes over its points
// (parcelon/threads/threads.h): workers never allocate, never call the
// Exchange, and every result is the same bits for any thread count.
//
// Header-only, host-free, and exact: see parcelon/geometry/internal/exact.h.
#ifndef PARCELON_BALANCE_INTERNAL_LEVEL_H
#define PARCELON_BALANCE_INTERNAL_LEVEL_H

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "parcelon/balance/internal/exchange.h"
#include "parcelon/balance/internal/kept.h"
#include "parcelon/balance/internal/level_search.h"
#include "parcelon/balance/internal/load_sums.h"
#include "parcelon/balance/internal/point_columns.h"
#include "parcelon/balance/internal/rules.h"
#include "parcelon/balance/options.h"
#include "parcelon/balance/previous.h"
#include "parcelon/balance/report.h"
#include "parcelon/geometry/box.h"
#include "parcelon/geometry/internal/exact.h"
#include "parcelon/geometry/internal/exact_sum.h"
#include "parcelon/geometry/periodic.h"
#include "parcelon/threads/thread_team.h"
#include "parcelon/threads/threads.h"
#include "parcelon/tree/internal/weight_cut.h"

KDTREESPACE_EXACT_BEGIN

namespace KDTreeSpace {

namespace detail {

// The recursion, level by level. Each process keeps its points of the box
// as records (dim coordinates, then the load where it passed loads) with
// their indices, grouped by node: a node owns the span [begin, end) of
// them, and a cut partitions the span in place.
template <typename Exchange>
class LevelBalance {
 public:
  // Reads the count points of this process through points.
  LevelBalance(Exchange& exchange, const std::size_t parts,
               const double* bounds, const std::size_t dim,
               const double* weights, const PointColumns& points,
               const std::size_t count, const double* loads, double* regions,
               std::size_t* owners, const DistributedBalanceOptions& options,
               const PreviousPartition<double>* previous,
               BalanceReport* report)
      : m_exchange(exchange),
        m_parts(parts),
        m_dim(dim),
        m_bounds(bounds),
        m_weights(weights),
        m_points(points),
        m_count(count),
        m_loads(loads),
        m_regions(regions),
        m_owners(owners),
        m_rule(options.balance.cut),
        m_threads(resolveThreadCount(options.balance.threads)),
        m_stop(options.balance.stop),
        m_stride(dim + (loads != nullptr ? 1 : 0)),
        m_codec(true, {}),
        m_search(exchange,
                 LevelRecords{m_records, dim, m_stride, loads != nullptr},
                 m_codec, options.binBudget),
        m_previous(previous),
        m_report(report),
        m_widths(options.balance.minWidth, dim),
        m_failure(dim) {}

  // Copies this process's points of the box; marks the others noOwner and
  // tallies them. Collective nothing; throws std::bad_alloc.
  void prepare() {
    std::size_t inside = 0;
    for (std::size_t j = 0; j < m_count; ++j) {
      inside += inBox(j) ? 1 : 0;
    }
    m_outside = m_count - inside;
    m_records.resize(inside * m_stride);
    m_spare.resize(inside * m_stride);
    m_index.resize(inside);
    m_spareIndex.resize(inside);
    m_search.reservePoints(inside);
    std::size_t at = 0;
    for (std::size_t j = 0; j < m_count; ++j) {
      if (!inBox(j)) {
        if (m_owners != nullptr) {
          m_owners[j] = noOwner;
        }
        // Loads of 1 where this process passed none, whatever the others
        // passed: the codec, set later, tells which sums travel.
        m_outsideLoad.add(m_loads != nullptr ? m_loads[j] : 1.0);
        tallyOutsideMoved(j);
        continue;
      }
      // No dimension and no loads: records of no size, and no storage.
      double* record = m_records.data() + at * m_stride;
      for (std::size_t d = 0; d < m_dim; ++d) {
        record[d] = m_points.column(d)[j];
      }
      if (m_loads != nullptr) {
        record[m_dim] = m_loads[j];
      }
      m_index[at++] = j;
    }
  }

  // Sets how load sums travel; the same on every process.
  void setCodec(const SumCodec& codec) { m_codec = codec; }

  // Divides: collective. Throws std::bad_alloc, on every process, when one
  // runs out of memory, and Interrupted, on every process, once one's stop
  // request was raised.
  void run() {
    // One team for every pass: its threads start once.
    ThreadTeam team(m_threads);
    m_team = &team;
    divideLevels();
    m_team = nullptr;
  }

 private:
  void divideLevels() {
    const std::size_t points = m_index.size();
    const std::size_t words = m_codec.words();
    bool failed = false;
    try {
      if (m_report != nullptr) {
        m_partWords.assign((m_parts + 3) * words, 0);
        m_movedWords.assign(m_parts * words, 0);
      }
    } catch (const std::bad_alloc&) {
      failed = true;
    }
    agree(failed);
    if (m_parts <= 1) {
      divideOnePart(points);
      throwIfUnreachable();
      return;
    }
    Level level;
    try {
      level.reserve(1, m_dim, words);
      level.nodes.push_back({0, m_parts, 0, points});
      for (std::size_t d = 0; d < m_dim; ++d) {
        level.cells.push_back({m_bounds[d], m_bounds[m_dim + d]});
      }
      summarize(level);
      if (m_report != nullptr) {
        std::copy_n(level.sums.begin(), words, &m_partWords[m_parts * words]);
      }
    } catch (const std::bad_alloc&) {
      failed = true;
    }
    // Each level allocates before its collectives and agrees on any
    // failure before the next; the loop's end is the same everywhere.
    for (std::size_t depth = 0;; ++depth) {
      agree(failed);
      if (level.nodes.empty()) {
        throwIfUnreachable();
        if (m_report != nullptr) {
          finishDivisionReport();
        }
        return;
      }
      combineSummaries(m_exchange, level);
      std::vector<Decision> decisions;
      try {
        decisions = plan(level, depth);
        m_search.prepare(level, decisions, m_threads);
      } catch (const std::bad_alloc&) {
        failed = true;
      }
      agree(failed);
      m_search.findCuts(level, decisions, threads());
      moveSearchedCuts(level, decisions);
      Level next;
      try {
        divideLevel(level, decisions, next);
      } catch (const std::bad_alloc&) {
        failed = true;
      }
      level = std::move(next);
    }
  }

  // The least widths' room: every cut that a search found moved into it
  // (the others were placed there as they were decided).
  void moveSearchedCuts(const Level& level,
                        std::vector<Decision>& decisions) const {
    for (std::size_t i = 0; i < decisions.size() && m_widths.active(); ++i) {
      Decision& decision = decisions[i];
      if (decision.plan == Plan::search) {
        const LevelNode& node = level.nodes[i];
        decision.cut = widthCut(m_widths, cellOf(level, i), decision.dim,
                                node.left, node.right, decision.cut);
      }
    }
  }

  // Throws, on every process alike, for the first node that the least
  // widths could not cut.
  void throwIfUnreachable() const {
    if (m_failure.any) {
      throw WidthUnreachable("", m_failure.cell, m_failure.parts,
                             m_widths.widths());
    }
  }

  // The threads of run()'s passes over the records.
  Parallel threads() const { return {m_threads, nullptr, m_team}; }

  // A point outside the box moved when the previous regions held it (their
  // hull may be another box than this one); tallied for the report.
  void tallyOutsideMoved(const std::size_t j) {
    if (m_previous == nullptr || m_report == nullptr) {
      return;
    }
    tallyMoved(
        j, j + 1,
        [&](const std::size_t p) {
          return m_previous->ownerOf(m_points.point(p)) == noRegion;
        },
        [&](const std::size_t p) {
          return m_loads != nullptr ? m_loads[p] : 1.0;
        },
        false, m_outsideMoved);
  }

  bool inBox(const std::size_t j) const {
    return closedBoxHolds(boundsBox(m_bounds, m_dim), m_points.point(j),
                          m_dim);
  }

  double coordinate(const std::size_t record, const std::size_t d) const {
    return m_records[record * m_stride + d];
  }

  double load(const std::size_t record) const {
    return m_loads != nullptr ? m_records[record * m_stride + m_dim] : 1.0;
  }

  // Every process learns whether any ran out of memory or was asked to
  // stop, and all throw alike.
  void agree(const bool failed) {
    agreeOnFailure(m_exchange, failed, false, m_stop);
  }

  // One part holds the box, and nothing moves.
  void divideOnePart(const std::size_t points) {
    if (m_widths.active()) {
      std::vector<std::array<double, 2>> box(m_dim);
      for (std::size_t d = 0; d < m_dim; ++d) {
        box[d] = {m_bounds[d], m_bounds[m_dim + d]};
      }
      if (!m_widths.holdsOne(box)) {
        m_failure.note(0, 0, 1, box);
      }
    }
    writeRegion(m_regions, RegionLayout{m_parts, m_dim}, 0,
                boundsBox(m_bounds, m_dim));
    ExactSum all;
    for (std::size_t p = 0; p < points; ++p) {
      if (m_owners != nullptr) {
        m_owners[m_index[p]] = 0;
      }
      if (!m_codec.counting()) {
        all.add(load(p));
      }
    }
    if (m_report != nullptr) {
      const std::size_t words = m_codec.words();
      // The points of the box outside a previous region's box moved.
      tallyLeaf(0, m_records.data(), 0, points, m_stride, all);
      m_codec.store(static_cast<std::int64_t>(points), all,
                    &m_partWords[m_parts * words]);
      finishDivisionReport();
    }
  }

  // Sums the level's spans into its summaries (the root's, before the
  // first level; later ones come from the partitions).
  void summarize(Level& level) {
    for (std::size_t i = 0; i < level.nodes.size(); ++i) {
      const LevelNode& node = level.nodes[i];
      ExactSum sum;
      double* range = &level.ranges[i * 2 * m_dim];
      for (std::size_t p = node.begin; p < node.end; ++p) {
        if (!m_codec.counting()) {
          sum.add(load(p));
        }
        widen(range, p);
      }
      m_codec.store(static_cast<std::int64_t>(node.end - node.begin), sum,
                    &level.sums[i * m_codec.words()]);
    }
  }

  void widen(double* range, const std::size_t p) const {
    for (std::size_t d = 0; d < m_dim; ++d) {
      const double x = coordinate(p, d);
      range[2 * d] = std::max(range[2 * d], x);
      range[2 * d + 1] = std::max(range[2 * d + 1], -x);
    }
  }

  ConstCellView cellOf(const Level& level, const std::size_t i) const {
    return {&level.cells[i * m_dim], m_dim};
  }

  // Decides every node of the level; nodes without points divide at once.
  // A node that the least widths cannot cut is noted and left undivided
  // (as an empty plan, which makes no children).
  std::vector<Decision> plan(const Level& level, const std::size_t depth) {
    std::vector<Decision> decisions(level.nodes.size());
    for (std::size_t i = 0; i < level.nodes.size(); ++i) {
      bool unreachable = false;
      decisions[i] = decide(level, i, depth, unreachable);
      if (unreachable) {
        const LevelNode& node = level.nodes[i];
        m_failure.note(depth, node.left, node.right, cellOf(level, i));
        decisions[i].plan = Plan::empty;
      } else if (decisions[i].plan == Plan::empty) {
        divideEmpty(level, i, depth);
      }
    }
    return decisions;
  }

  Decision decide(const Level& level, const std::size_t i,
                  const std::size_t depth, bool& unreachable) const {
    const LevelNode& node = level.nodes[i];
    const std::int64_t* words = &level.sums[i * m_codec.words()];
    const double* range = &level.ranges[i * 2 * m_dim];
    const ConstCellView cell = cellOf(level, i);
    Decision decision;
    decision.sums = balanceSums(m_weights, node.left, node.right);
    const auto spreads = [range](const std::size_t e) {
      return -range[2 * e + 1] < range[2 * e];
    };
    if (words[0] == 0) {
      decision.plan = Plan::empty;
      return decision;
    }
    const double total = m_codec.rounded(words);
    const bool loaded = total > 0;
    decision.dim = nodeCutDimension(
        m_previous, m_rule, cell, node.left, node.right, depth, loaded,
        spreads, [&](const std::size_t e) {
          return widthFeasible(m_widths, cell, e, node.left, node.right);
        });
    unreachable = decision.dim == m_dim;
    if (unreachable) {
      return decision;
    }
    const ZeroSide zero = loaded
                              ? zeroWeightSide(m_weights, node.left, node.right)
                              : ZeroSide::none;
    if (zero != ZeroSide::none) {
      decision.plan = Plan::volume;
      decision.cut = widthCut(m_widths, cell, decision.dim, node.left,
                              node.right, zeroSideCut(zero, cell[decision.dim]));
      return decision;
    }
    if (loaded && spreads(decision.dim)) {
      decision.plan = Plan::search;
      decision.target = product(lowerFraction(decision.sums), total);
    } else {
      decision.plan = Plan::volume;
      decision.cut = widthCut(
          m_widths, cell, decision.dim, node.left, node.right,
          volumeCut(cell[decision.dim][0], cell[decision.dim][1], decision.sums));
    }
    return decision;
  }

  void divideEmpty(const Level& level, const std::size_t i,
                   const std::size_t depth) const {
    const LevelNode& node = level.nodes[i];
    const ConstCellView view = cellOf(level, i);
    std::vector<std::array<double, 2>> cell(view.pairs, view.pairs + m_dim);
    VolumeSubtree<std::vector<std::array<double, 2>>> division(
        m_regions, RegionLayout{m_parts, m_dim}, m_weights, m_rule, m_previous,
        cell, &m_widths, &m_failure);
    divideHalving(division, cell, node.left, node.right, depth);
  }

  // The cuts made: leaves get their regions, the children of two parts or
  // more form the next level, and every node's span is partitioned, a node
  // to a thread at a time, into its children's.
  void divideLevel(const Level& level, const std::vector<Decision>& decisions,
                   Level& next) {
    const std::size_t count = level.nodes.size();
    std::size_t children = 0;
    for (std::size_t i = 0; i < count; ++i) {
      if (decisions[i].plan == Plan::empty) {
        continue;
      }
      const LevelNode& node = level.nodes[i];
      const std::size_t split = halvingSplit(node.left, node.right);
      children += (split - node.left >= 2 ? 1 : 0) +
                  (node.right - split >= 2 ? 1 : 0);
    }
    next.reserve(children, m_dim, m_codec.words());
    constexpr std::size_t none = std::numeric_limits<std::size_t>::max();
    std::vector<std::array<std::size_t, 2>> slotsOf(count, {none, none});
    std::vector<std::array<double, 2>> child(m_dim);
    for (std::size_t i = 0; i < count; ++i) {
      const Decision& decision = decisions[i];
      if (decision.plan == Plan::empty) {
        continue;
      }
      const LevelNode& node = level.nodes[i];
      const std::size_t split = halvingSplit(node.left, node.right);
      const ConstCellView cell = cellOf(level, i);
      for (std::size_t side = 0; side < 2; ++side) {
        const std::size_t left = side == 0 ? node.left : split;
        const std::size_t right = side == 0 ? split : node.right;
        std::copy(cell.pairs, cell.pairs + m_dim, child.begin());
        if (side == 0) {
          toLowerChild(child[decision.dim], decision.cut);
        } else {
          lowerToUpperChild(child[decision.dim], cell[decision.dim][1],
                            decision.cut);
        }
        if (right - left == 1) {
          writeRegion(m_regions, RegionLayout{m_parts, m_dim}, left,
                      pairBox(child));
          continue;
        }
        slotsOf[i][side] = next.nodes.size();
        next.nodes.push_back({left, right, 0, 0});
        next.cells.insert(next.cells.end(), child.begin(), child.end());
      }
    }
    // Where the summaries of children that are leaves go, unread.
    std::vector<double> spareRanges(count * 4 * m_dim);
    forEachBlock(count, 1, threads(),
                 [&](const std::size_t begin, const std::size_t end) {
                   for (std::size_t i = begin; i < end; ++i) {
                     if (decisions[i].plan != Plan::empty) {
                       partition(level.nodes[i], decisions[i], slotsOf[i],
                                 next, &spareRanges[i * 4 * m_dim]);
                     }
                   }
                 });
    m_records.swap(m_spare);
    m_index.swap(m_spareIndex);
  }

  // Splits the node's span at its cut into the other records buffer: x_d <
  // cut from the span's start up, the others from its end down. Writes the
  // children's spans and summaries, or the owners of a child that is a
  // leaf. Runs in a worker: no allocation.
  void partition(const LevelNode& node, const Decision& decision,
                 const std::array<std::size_t, 2>& slots, Level& next,
                 double* spareRanges) {
    const bool loaded = m_loads != nullptr;
    const auto run = [&](auto dim, auto withLoads) {
      partitionAs<decltype(dim)::value, decltype(withLoads)::value>(
          node, decision, slots, next, spareRanges);
    };
    using No = std::false_type;
    using Yes = std::true_type;
    if (m_dim == 2) {
      loaded ? run(std::integral_constant<std::size_t, 2>(), Yes())
             : run(std::integral_constant<std::size_t, 2>(), No());
    } else if (m_dim == 3) {
      loaded ? run(std::integral_constant<std::size_t, 3>(), Yes())
             : run(std::integral_constant<std::size_t, 3>(), No());
    } else {
      partitionAs<0, false>(node, decision, slots, next, spareRanges);
    }
  }

  // Dim: the dimension, 0 for m_dim; Loaded: whether records hold loads
  // (with Dim 0, read from m_loads). With a fixed dimension the children's
  // ranges stay in registers.
  template <std::size_t Dim, bool Loaded>
  void partitionAs(const LevelNode& node, const Decision& decision,
                   const std::array<std::size_t, 2>& slots, Level& next,
                   double* spareRanges) {
    constexpr std::size_t none = std::numeric_limits<std::size_t>::max();
    const std::size_t dim = Dim != 0 ? Dim : m_dim;
    const std::size_t stride =
        Dim != 0 ? Dim + (Loaded ? 1 : 0) : m_stride;
    const std::size_t d = decision.dim;
    const double cut = decision.cut;
    const std::size_t split = halvingSplit(node.left, node.right);
    const std::array<std::size_t, 2> parts{node.left, split};
    std::array<double*, 2> range{};
    std::array<bool, 2> leaf{};
    for (std::size_t side = 0; side < 2; ++side) {
      leaf[side] = slots[side] == none;
      range[side] = leaf[side] ? spareRanges + side * 2 * dim
                               : &next.ranges[slots[side] * 2 * dim];
    }
    const bool anyLeaf = (leaf[0] || leaf[1]) && m_owners != nullptr;
    const bool counting = m_codec.counting();
    std::array<ExactSum, 2> sums;
    const double* from = m_records.data();
    double* to = m_spare.data();
    std::array<std::size_t, 2> at{node.begin, node.end};
    for (std::size_t p = node.begin; p < node.end; ++p) {
      const double* record = from + p * stride;
      const std::size_t side = record[d] < cut ? 0 : 1;
      // The lower side's next place, or the upper side's, from the end.
      const std::size_t place = side == 0 ? at[0] : at[1] - 1;
      at[0] += 1 - side;
      at[1] -= side;
      double* out = to + place * stride;
      for (std::size_t k = 0; k < stride; ++k) {
        out[k] = record[k];
      }
      m_spareIndex[place] = m_index[p];
      if (!counting) {
        sums[side].add(m_loads != nullptr ? record[dim] : 1.0);
      }
      if (anyLeaf && leaf[side]) {
        m_owners[m_index[p]] = parts[side];
      }
    }
    const std::array<std::size_t, 2> begins{node.begin, at[0]};
    const std::array<std::size_t, 2> ends{at[0], node.end};
    for (std::size_t side = 0; side < 2; ++side) {
      if (leaf[side]) {
        if (m_report != nullptr) {
          tallyLeaf(parts[side], to, begins[side], ends[side], stride,
                    sums[side]);
        }
        continue;
      }
      LevelNode& child = next.nodes[slots[side]];
      child.begin = begins[side];
      child.end = ends[side];
      m_codec.store(static_cast<std::int64_t>(child.end - child.begin),
                    sums[side], &next.sums[slots[side] * m_codec.words()]);
      // A pass of its own: within the loop above, a side chosen by the
      // coordinate would make these branches.
      double* r = range[side];
      for (std::size_t p = child.begin; p < child.end; ++p) {
        const double* record = to + p * stride;
        for (std::size_t e = 0; e < dim; ++e) {
          r[2 * e] = std::max(r[2 * e], record[e]);
          r[2 * e + 1] = std::max(r[2 * e + 1], -record[e]);
        }
      }
    }
  }

  // A leaf's load, and with a previous partition its points that move and
  // their load, into the part's words: each part is one node's leaf, so
  // workers write apart. Runs in a worker: no allocation.
  void tallyLeaf(const std::size_t part, const double* records,
                 const std::size_t begin, const std::size_t end,
                 const std::size_t stride, const ExactSum& sum) {
    const std::size_t words = m_codec.words();
    m_codec.store(static_cast<std::int64_t>(end - begin), sum,
                  &m_partWords[part * words]);
    if (m_previous == nullptr) {
      return;
    }
    // The regions may already hold this division's leaves: the previous
    // partition's own copy of its cuts decides.
    MovedTally moved;
    tallyMoved(
        begin, end,
        [&](const std::size_t p) {
          const double* record = records + p * stride;
          return m_previous->ownerOf([record](const std::size_t d) {
                   return record[d];
                 }) == part;
        },
        [&](const std::size_t p) {
          return m_loads != nullptr ? records[p * stride + m_dim] : 1.0;
        },
        m_codec.counting(), moved);
    m_codec.store(static_cast<std::int64_t>(moved.points), moved.load,
                  &m_movedWords[part * words]);
  }

  // The report of a division, collective: the parts' loads, the box's and
  // the moves that the leaves tallied, summed over the processes.
  void finishDivisionReport() {
    const std::size_t words = m_codec.words();
    MovedTally moved = m_outsideMoved;
    for (std::size_t part = 0; part < m_parts; ++part) {
      const std::int64_t* tally = &m_movedWords[part * words];
      moved.points += static_cast<std::uint64_t>(tally[0]);
      moved.load.add(m_codec.exact(tally));
    }
    std::int64_t* all = &m_partWords[(m_parts + 1) * words];
    std::int64_t* outside = &m_partWords[(m_parts + 2) * words];
    m_codec.store(static_cast<std::int64_t>(moved.points), moved.load, all);
    m_codec.store(static_cast<std::int64_t>(m_outside), m_outsideLoad, outside);
    m_exchange.sum(m_partWords.data(), m_partWords.size());
    startReport(*m_report, m_parts);
    for (std::size_t part = 0; part < m_parts; ++part) {
      m_report->load[part] = m_codec.rounded(&m_partWords[part * words]);
    }
    MovedTally summed;
    summed.points = static_cast<std::uint64_t>(all[0]);
    summed.load = m_codec.exact(all);
    finishReport(*m_report, m_weights, m_parts,
                 m_codec.rounded(&m_partWords[m_parts * words]), summed,
                 m_codec.counting(),
                 {static_cast<std::size_t>(outside[0]), m_codec.rounded(outside)});
  }

  Exchange& m_exchange;
  std::size_t m_parts;
  std::size_t m_dim;
  const double* m_bounds;
  const double* m_weights;
  const PointColumns& m_points;
  std::size_t m_count;
  const double* m_loads;  // null: every load 1
  double* m_regions;
  std::size_t* m_owners;  // null: not wanted
  BalanceCut m_rule;
  unsigned m_threads;
  const StopRequest* m_stop;  // null: nothing stops it
  std::size_t m_stride;  // doubles per record
  SumCodec m_codec;
  // The records, and where a level's partitions write them; a level ends
  // by swapping the two.
  std::vector<double> m_records;
  std::vector<double> m_spare;
  std::vector<std::size_t> m_index;  // by record: the point's index
  std::vector<std::size_t> m_spareIndex;
  LevelSearch<Exchange> m_search;  // reads m_records and m_codec
  const PreviousPartition<double>* m_previous;  // null: a fresh balance
  BalanceReport* m_report;  // null: none wanted
  WidthRule m_widths;  // the least widths (inactive: none)
  // The first node that they could not cut; divideEmpty notes it too.
  mutable WidthFailure m_failure;
  ThreadTeam* m_team = nullptr;  // run()'s
  // This process's points outside the box, and their exact load.
  std::size_t m_outside = 0;
  ExactSum m_outsideLoad;
  MovedTally m_outsideMoved;  // of those, the previous regions held these
  // With a report, the codec's words: by part, of its load and of its
  // points that moved; after the last part's loads, the box's load, the
  // load of all that moved, and that of the points outside.
  std::vector<std::int64_t> m_partWords;
  std::vector<std::int64_t> m_movedWords;
};

}  // namespace detail

}  // namespace KDTreeSpace

KDTREESPACE_EXACT_END

#endif  // PARCELON_BALANCE_INTERNAL_LEVEL_H
