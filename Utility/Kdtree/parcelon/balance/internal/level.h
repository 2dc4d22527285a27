// SPDX-License-Identifier: BSD-3-Clause
//
// The load balance computed one depth of its tree at a time, for points
// that may be shared among several processes (parcelon/balance/distributed.h runs it
// over MPI; a single process runs it through OneProcess).
//
// The rule is the balance's (parcelon/balance/balance.h), on the union of every
// process's points:
// - the node over parts [l, r) with cell C at depth k holds the point set S
//   (the box's points that reach it); L is the exact sum of their loads,
//   rounded once (ExactSum; for loads of 1, their count);
// - its cut dimension d is the cell's longest side (ties to the lowest) or
//   k mod dim; when L > 0 and S has no two distinct coordinates in d but
//   some dimension has, d is instead, for "longest", the longest side among
//   the dimensions where S has two distinct coordinates (ties to the
//   lowest), for "cycle", the first such dimension after k mod dim in
//   cyclic order;
// - with L > 0 and distinct values v_1 < ... < v_u (u >= 2) of x_d over S,
//   P_j is the exact load of the points with x_d <= v_j, rounded once; the
//   cut is cutBetween(v_j, v_j+1) for the j < u that minimises
//   fabs(P_j - product(q, L)) (q = lowerFraction of the weight sums), ties
//   to the smallest j; otherwise volumeCut of the cell;
// - x_d < cut goes to the lower child, the rest to the upper one.
// With a previous partition, every node cuts the dimension that the
// previous partition's node over [l, r) cuts, unmended, and a tolerance
// keeps the previous regions while their imbalance stays within it, as in
// the serial balance; a report holds what the serial balance's holds.
// So the result depends on the multiset of (point, load) pairs only: not on
// their order, on the threads, or on how the points are shared among
// processes.
//
// A node's j is found by a weighted selection. In rounds, every node still
// searching splits the coordinates it may lie among into bins of equal
// ranges of their ordered bit patterns (a power of two of them, 2^shift
// patterns each); each bin gets its count, its exact
// load sum and its smallest and largest coordinate, summed over the
// processes; the search narrows to the first bin whose cumulative load,
// rounded, reaches the threshold, until that bin holds one distinct value.
// Every round of a level serves all its nodes with one sum and one maximum
// over the processes; the range of bit patterns shrinks by at least half
// the bin count a round, so a search takes at most 64 / (log2(bins) - 1)
// + 1 rounds (22 with the fewest bins, 16; 3 or 4 on 10^7 points). A node
// searches for the first j whose P_j reaches the target; where a smaller j
// ties with the one before it, a second search finds the smallest j of the
// tie.
//
// Exact sums travel as words of their chunks (parcelon/balance/internal/load_sums.h).
//
// What the processes exchange goes through an Exchange, whose calls are
// collective and made on the calling thread only:
//   void sum(std::int64_t* words, std::size_t count)  in place, over all
//   void max(double* values, std::size_t count)       in place, over all
// Counts are 64-bit throughout: local and global point counts are
// std::size_t or std::int64_t, never int.
//
// Threads share each process's passes over its points (parcelon/threads/threads.h):
// workers never allocate, never call the Exchange, and every result is the
// same bits for any thread count.
//
// Header-only, host-free, and exact: see parcelon/geometry/internal/exact.h.
#ifndef PARCELON_BALANCE_INTERNAL_LEVEL_H
#define PARCELON_BALANCE_INTERNAL_LEVEL_H

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "parcelon/balance/balance.h"
#include "parcelon/balance/internal/load_sums.h"
#include "parcelon/balance/internal/rules.h"
#include "parcelon/balance/previous.h"
#include "parcelon/balance/report.h"
#include "parcelon/geometry/box.h"
#include "parcelon/geometry/internal/exact.h"
#include "parcelon/geometry/internal/exact_sum.h"
#include "parcelon/threads/thread_team.h"
#include "parcelon/threads/threads.h"
#include "parcelon/tree/internal/weight_cut.h"

KDTREESPACE_EXACT_BEGIN

namespace KDTreeSpace {

// How the balance of points shared among processes runs: the serial
// balance's options (the cut rule; a previous partition and a tolerance,
// which mean what they mean there; threads per process, where 0 means one
// here; a stop request, polled on the calling thread once a level), and
// the size of its reductions. Every process must pass the same cut,
// previous regions, tolerance and binBudget.
struct DistributedBalanceOptions {
  DistributedBalanceOptions() = default;
  // The serial balance's options, as they are.
  DistributedBalanceOptions(const BalanceOptions& serial)  // NOLINT: implicit
      : balance(serial) {}

  BalanceOptions balance;
  // About how many histogram bins one round of a level holds over all its
  // searching nodes; each node gets from 16 to 4096 (1024 with loads). More
  // bins: fewer rounds and larger reductions. The result is the same.
  std::size_t binBudget = std::size_t{1} << 16;
};

// The Exchange of a single process: every sum and maximum over one process
// is its own value.
struct OneProcess {
  void sum(std::int64_t* /*words*/, std::size_t /*count*/) const {}
  void max(double* /*values*/, std::size_t /*count*/) const {}
};

namespace detail {

// The position of x in the order of doubles, as an unsigned integer; 0.0
// and -0.0, one value, get one key.
inline std::uint64_t orderKey(double x) {
  if (x == 0) {
    x = 0.0;
  }
  std::uint64_t bits = 0;
  std::memcpy(&bits, &x, sizeof bits);
  return (bits >> 63) != 0 ? ~bits : bits | (std::uint64_t{1} << 63);
}

// The smallest double P in [0, upper] with fabs(P - target) <= distance,
// for upper < target with fabs(upper - target) == distance: below the
// target the rounded distance never grows with P, so the rule's ties
// before the target's crossing are the P_j from this value on.
inline double firstOfTie(const double upper, const double target,
                         const double distance) {
  // Non-negative doubles are ordered as their bit patterns.
  std::uint64_t low = 0;
  std::uint64_t high = 0;
  std::memcpy(&high, &upper, sizeof high);
  while (low < high) {
    const std::uint64_t middle = low + (high - low) / 2;
    double p = 0;
    std::memcpy(&p, &middle, sizeof p);
    if (std::fabs(p - target) <= distance) {
      high = middle;
    } else {
      low = middle + 1;
    }
  }
  double p = 0;
  std::memcpy(&p, &low, sizeof p);
  return p;
}

// The recursion, level by level. Each process keeps its points of the box
// as records (dim coordinates, then the load where it passed loads) with
// their indices, grouped by node: a node owns the span [begin, end) of
// them, and a cut partitions the span in place.
template <typename Exchange>
class LevelBalance {
 public:
  LevelBalance(Exchange& exchange, const std::size_t parts,
               const double* bounds, const std::size_t dim,
               const double* weights, const double* points,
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
        m_threads(options.balance.threads > 0 ? options.balance.threads : 1),
        m_stop(options.balance.stop),
        m_binBudget(std::max<std::size_t>(options.binBudget, 1)),
        m_stride(dim + (loads != nullptr ? 1 : 0)),
        m_codec(true, {}),
        m_previousRegions(options.balance.previous),
        m_previous(previous),
        m_tolerance(options.balance.tolerance),
        m_report(report) {}

  // Copies this process's points of the box; marks the others noOwner.
  // Collective nothing; throws std::bad_alloc.
  void prepare() {
    std::size_t inside = 0;
    for (std::size_t j = 0; j < m_count; ++j) {
      inside += inBox(j) ? 1 : 0;
    }
    m_records.resize(inside * m_stride);
    m_spare.resize(inside * m_stride);
    m_index.resize(inside);
    m_spareIndex.resize(inside);
    m_list.resize(inside);
    m_bin.resize(inside);
    std::size_t at = 0;
    for (std::size_t j = 0; j < m_count; ++j) {
      if (!inBox(j)) {
        if (m_owners != nullptr) {
          m_owners[j] = noOwner;
        }
        continue;
      }
      // No dimension and no loads: records of no size, and no storage.
      double* record = m_records.data() + at * m_stride;
      for (std::size_t d = 0; d < m_dim; ++d) {
        record[d] = m_points[d * m_count + j];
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
    const std::size_t points = m_index.size();
    const std::size_t words = m_codec.words();
    bool failed = false;
    try {
      if (m_report != nullptr) {
        m_partWords.assign((m_parts + 2) * words, 0);
        m_movedWords.assign(m_parts * words, 0);
      }
    } catch (const std::bad_alloc&) {
      failed = true;
    }
    agree(failed);
    if (m_previous != nullptr && m_tolerance && keepPrevious()) {
      return;
    }
    if (m_parts <= 1) {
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
        // The one part holds the box, and nothing moves.
        m_codec.store(static_cast<std::int64_t>(points), all, &m_partWords[0]);
        m_codec.store(static_cast<std::int64_t>(points), all,
                      &m_partWords[m_parts * words]);
        finishReport();
      }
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
        if (m_report != nullptr) {
          finishReport();
        }
        return;
      }
      m_exchange.sum(level.sums.data(), level.sums.size());
      m_exchange.max(level.ranges.data(), level.ranges.size());
      Searches searches;
      try {
        plan(level, depth, searches);
      } catch (const std::bad_alloc&) {
        failed = true;
      }
      agree(failed);
      findCuts(level, searches);
      Level next;
      try {
        divideLevel(level, searches.decisions, next);
      } catch (const std::bad_alloc&) {
        failed = true;
      }
      level = std::move(next);
    }
  }

 private:
  struct Node {
    std::size_t left;  // parts [left, right)
    std::size_t right;
    std::size_t begin;  // records [begin, end)
    std::size_t end;
  };

  // One level's nodes, their cells (dim pairs each) and their summaries
  // over all processes: the load sum's words, then for each dimension the
  // largest coordinate and minus the smallest (-inf for none).
  struct Level {
    std::vector<Node> nodes;
    std::vector<std::array<double, 2>> cells;
    std::vector<std::int64_t> sums;
    std::vector<double> ranges;

    void reserve(const std::size_t count, const std::size_t dim,
                 const std::size_t words) {
      nodes.reserve(count);
      cells.reserve(count * dim);
      sums.assign(count * words, 0);
      ranges.assign(count * 2 * dim,
                    -std::numeric_limits<double>::infinity());
    }
  };

  // A view of one node's cell, as the rules take a cell.
  struct CellView {
    const std::array<double, 2>* pairs;
    std::size_t dim;
    std::size_t size() const { return dim; }
    const std::array<double, 2>& operator[](const std::size_t d) const {
      return pairs[d];
    }
  };

  // What a node does at its level.
  enum class Plan : unsigned char { empty, volume, search };

  struct Decision {
    Plan plan = Plan::volume;
    std::size_t dim = 0;
    double cut = 0;
    double target = 0;
    WeightSums<double> sums{};
  };

  // A search for the smallest value v of S in dimension dim whose rounded
  // load at or below it, P(v), reaches threshold; it lies among the values
  // whose keys are in [keyLow, keyHigh]. Each holds four sums, in the
  // searches' pool: below (the load under keyLow), predBelow (the load
  // under the bin of pred), and when done atValue and belowValue (P's sum
  // at and under the value found).
  struct Search {
    std::size_t node;
    std::size_t dim;
    double threshold;
    std::uint64_t keyLow;
    std::uint64_t keyHigh;
    bool fullScan;  // the next round reads the node's whole span
    std::size_t listed;  // span positions in the list, from the node's begin
    // The largest value below the range, the keys of the bin it was seen
    // in, and whether that bin held it alone.
    bool hasPred;
    double pred;
    std::uint64_t predKeyLow;
    std::uint64_t predKeyHigh;
    bool predAlone;
    // The smallest value above the range.
    bool hasSucc;
    double succ;
    std::size_t bins;
    std::size_t foundBin;  // of the last round
    std::size_t predBin;   // of the last round; bins for none
    bool done;
    double value;
    bool second;  // the search for the first of a tie
  };

  enum Slot : std::size_t { below, predBelow, atValue, belowValue, kSlots };

  // The threads of run()'s passes over the records.
  Parallel threads() const { return {m_threads, nullptr, m_team}; }

  bool inBox(const std::size_t j) const {
    return closedBoxHolds(boundsBox(m_bounds, m_dim),
                          ColumnPoint<double>{m_points, m_count, j}, m_dim);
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
    std::array<double, 2> flags{failed ? 1.0 : 0.0, 0.0};
    if (m_stop != nullptr && m_stop->requested()) {
      flags[1] = 1.0;
    }
    m_exchange.max(flags.data(), flags.size());
    if (flags[0] > 0) {
      throw std::bad_alloc();
    }
    if (flags[1] > 0) {
      throw Interrupted();
    }
  }

  // Sums the level's spans into its summaries (the root's, before the
  // first level; later ones come from the partitions).
  void summarize(Level& level) {
    for (std::size_t i = 0; i < level.nodes.size(); ++i) {
      const Node& node = level.nodes[i];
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

  CellView cellOf(const Level& level, const std::size_t i) const {
    return {&level.cells[i * m_dim], m_dim};
  }

  Decision decide(const Level& level, const std::size_t i,
                  const std::size_t depth) const {
    const Node& node = level.nodes[i];
    const std::int64_t* words = &level.sums[i * m_codec.words()];
    const double* range = &level.ranges[i * 2 * m_dim];
    const CellView cell = cellOf(level, i);
    Decision decision;
    decision.sums = balanceSums(m_weights, node.left, node.right);
    const auto distinct = [range](const std::size_t e) {
      return -range[2 * e + 1] < range[2 * e];
    };
    if (words[0] == 0) {
      decision.plan = Plan::empty;
      return decision;
    }
    const double total = m_codec.rounded(words);
    const bool loaded = total > 0;
    decision.dim = cutDimension(cell, node, depth, loaded, distinct);
    if (loaded && distinct(decision.dim)) {
      decision.plan = Plan::search;
      decision.target = product(lowerFraction(decision.sums), total);
    } else {
      decision.plan = Plan::volume;
      decision.cut = volumeCut(cell[decision.dim][0], cell[decision.dim][1],
                               decision.sums);
    }
    return decision;
  }

  // The dimension the node cuts: the previous partition's node's, or the
  // cut rule's, mended where S has no two distinct coordinates there but
  // has in another dimension (parcelon/balance/internal/rules.h).
  template <typename Distinct>
  std::size_t cutDimension(const CellView& cell, const Node& node,
                           const std::size_t depth, const bool loaded,
                           const Distinct& distinct) const {
    const std::size_t d = nodeCutDimension(m_previous, m_rule, cell, node.left,
                                           node.right, depth);
    if (m_previous != nullptr || !loaded || distinct(d)) {
      return d;
    }
    const std::size_t mended =
        mendedCutDimension(m_rule, cell, depth, distinct);
    return mended < m_dim ? mended : d;
  }

  void divideEmpty(const Level& level, const std::size_t i,
                   const std::size_t depth) const {
    const Node& node = level.nodes[i];
    const CellView view = cellOf(level, i);
    std::vector<std::array<double, 2>> cell(view.pairs, view.pairs + m_dim);
    VolumeSubtree<std::vector<std::array<double, 2>>> division(
        m_regions, RegionLayout{m_parts, m_dim}, m_weights, m_rule, m_previous,
        cell);
    divideHalving(division, cell, node.left, node.right, depth);
  }

  // What a level's searches need, all allocated before its first round.
  struct Searches {
    std::vector<Decision> decisions;  // by node
    std::vector<Search> searches;
    std::vector<std::int64_t> pool;  // kSlots sums per search
    std::vector<std::int64_t> binSums;
    std::vector<double> binRanges;
    std::vector<ExactSum> scratch;  // binCap per thread, with loads
    std::vector<std::size_t> active;
    std::vector<std::size_t> offsets;
    std::vector<std::int64_t> cumulative;
    std::vector<std::int64_t> through;
    std::size_t binCap = 0;
  };

  // Decides every node of the level; nodes without points divide at once,
  // the others that search get their searches.
  void plan(const Level& level, const std::size_t depth, Searches& out) const {
    const std::size_t count = level.nodes.size();
    out.decisions.resize(count);
    std::size_t searching = 0;
    for (std::size_t i = 0; i < count; ++i) {
      out.decisions[i] = decide(level, i, depth);
      if (out.decisions[i].plan == Plan::empty) {
        divideEmpty(level, i, depth);
      }
      searching += out.decisions[i].plan == Plan::search ? 1 : 0;
    }
    const std::size_t words = m_codec.words();
    out.searches.reserve(searching);
    for (std::size_t i = 0; i < count; ++i) {
      if (out.decisions[i].plan != Plan::search) {
        continue;
      }
      const double* range = &level.ranges[i * 2 * m_dim];
      const std::size_t d = out.decisions[i].dim;
      Search search{};
      search.node = i;
      search.dim = d;
      search.threshold = out.decisions[i].target;
      search.keyLow = orderKey(-range[2 * d + 1]);
      search.keyHigh = orderKey(range[2 * d]);
      search.fullScan = true;
      out.searches.push_back(search);
    }
    out.pool.assign(searching * kSlots * words, 0);
    out.binCap = m_codec.counting() ? 4096 : 1024;
    const std::size_t most = std::max<std::size_t>(
        16 * searching, std::min(m_binBudget, out.binCap * searching));
    out.binSums.resize(most * words);
    out.binRanges.resize(2 * most);
    out.scratch.resize(m_codec.counting() || searching == 0
                           ? 0
                           : m_threads * out.binCap);
    out.active.reserve(searching);
    out.offsets.reserve(searching + 1);
    out.cumulative.resize(words);
    out.through.resize(words);
  }

  // The level's searches, in rounds until every one has its cut. Makes no
  // allocation: the rounds' collectives are the same on every process.
  void findCuts(const Level& level, Searches& all) {
    const std::size_t words = m_codec.words();
    std::vector<Search>& searches = all.searches;
    const Parallel parallel = threads();
    for (;;) {
      all.active.clear();
      for (std::size_t s = 0; s < searches.size(); ++s) {
        if (!searches[s].done) {
          all.active.push_back(s);
        }
      }
      if (all.active.empty()) {
        return;
      }
      const std::vector<std::size_t>& active = all.active;
      std::size_t bins = 16;
      while (2 * bins <= std::min(all.binCap, m_binBudget / active.size())) {
        bins *= 2;
      }
      all.offsets.assign(active.size() + 1, 0);
      for (std::size_t a = 0; a < active.size(); ++a) {
        searches[active[a]].bins = bins;
        all.offsets[a + 1] = all.offsets[a] + bins;
      }
      const std::size_t total = all.offsets.back();
      std::fill_n(all.binSums.begin(), total * words, 0);
      std::fill_n(all.binRanges.begin(), 2 * total,
                  -std::numeric_limits<double>::infinity());
      const std::size_t threads =
          std::min<std::size_t>(m_threads, active.size());
      forEachBlock(threads, 1, parallel,
                   [&](const std::size_t t, std::size_t /*end*/) {
                     for (std::size_t a = t; a < active.size(); a += threads) {
                       histogram(level, searches[active[a]],
                                 &all.binSums[all.offsets[a] * words],
                                 &all.binRanges[2 * all.offsets[a]],
                                 all.scratch.empty()
                                     ? nullptr
                                     : &all.scratch[t * all.binCap]);
                     }
                   });
      m_exchange.sum(all.binSums.data(), total * words);
      m_exchange.max(all.binRanges.data(), 2 * total);
      for (std::size_t a = 0; a < active.size(); ++a) {
        const std::size_t s = active[a];
        narrow(searches[s], &all.pool[s * kSlots * words],
               &all.binSums[all.offsets[a] * words],
               &all.binRanges[2 * all.offsets[a]], all);
      }
      forEachBlock(active.size(), 1, parallel,
                   [&](const std::size_t begin, const std::size_t end) {
                     for (std::size_t a = begin; a < end; ++a) {
                       compact(level, searches[active[a]]);
                     }
                   });
      for (const std::size_t s : active) {
        if (searches[s].done) {
          finishSearch(searches[s], &all.pool[s * kSlots * words], level,
                       all.decisions[searches[s].node]);
        }
      }
    }
  }

  // Bins of 2^shift keys each, the fewest that cover the search's keys
  // with at most its bins bins (a power of two).
  static unsigned binShift(const Search& search) {
    const std::uint64_t last = search.keyHigh - search.keyLow;
    unsigned shift = 0;
    while (shift < 64 && (last >> shift) >= search.bins) {
      ++shift;
    }
    return shift;
  }

  // This process's histogram of one search over its bins: the counts and
  // load sums as words, the largest and minus the smallest value of each.
  // Runs in a worker: no allocation.
  void histogram(const Level& level, const Search& search,
                 std::int64_t* sums, double* ranges, ExactSum* loads) {
    const Node& node = level.nodes[search.node];
    const std::size_t bins = search.bins;
    const std::size_t words = m_codec.words();
    const unsigned shift = binShift(search);
    if (loads != nullptr) {
      std::fill(loads, loads + bins, ExactSum());
    }
    const auto add = [&](const std::size_t p) {
      const double x = coordinate(p, search.dim);
      const std::uint64_t key = orderKey(x);
      if (key < search.keyLow || key > search.keyHigh) {
        return bins;
      }
      const auto b = static_cast<std::size_t>((key - search.keyLow) >> shift);
      sums[b * words] += 1;
      if (loads != nullptr) {
        loads[b].add(load(p));
      }
      ranges[2 * b] = std::max(ranges[2 * b], x);
      ranges[2 * b + 1] = std::max(ranges[2 * b + 1], -x);
      return b;
    };
    if (search.fullScan) {
      for (std::size_t p = node.begin; p < node.end; ++p) {
        m_bin[p] = static_cast<std::uint16_t>(add(p));
      }
    } else {
      const std::size_t* listed = m_list.data() + node.begin;
      for (std::size_t k = 0; k < search.listed; ++k) {
        add(listed[k]);
      }
    }
    if (loads != nullptr) {
      for (std::size_t b = 0; b < bins; ++b) {
        m_codec.store(sums[b * words], loads[b], &sums[b * words]);
      }
    }
  }

  // Narrows the search to the first non-empty bin whose cumulative load,
  // rounded, reaches the threshold; done once that bin holds one value.
  // Keeps the nearest values below and above, and the bin of the one below.
  void narrow(Search& search, std::int64_t* pool, const std::int64_t* sums,
              const double* ranges, Searches& all) const {
    const std::size_t words = m_codec.words();
    const std::size_t bins = search.bins;
    std::int64_t* below = pool + Slot::below * words;
    std::int64_t* cumulative = all.cumulative.data();
    std::int64_t* through = all.through.data();
    const auto nonEmpty = [&](const std::size_t b) {
      return sums[b * words] > 0;
    };
    // The range's values reach the threshold at its largest, so some
    // non-empty bin does; the last one stands in should rounding disagree.
    std::size_t found = bins;
    std::size_t last = bins;
    std::copy_n(below, words, through);
    for (std::size_t b = 0; b < bins && found == bins; ++b) {
      if (nonEmpty(b)) {
        last = b;
        m_codec.add(through, &sums[b * words]);
        found = m_codec.rounded(through) >= search.threshold ? b : bins;
      }
    }
    if (found == bins) {
      found = last;
    }
    std::copy_n(below, words, cumulative);
    search.predBin = bins;
    for (std::size_t b = 0; b < found; ++b) {
      if (nonEmpty(b)) {
        std::copy_n(cumulative, words, pool + Slot::predBelow * words);
        m_codec.add(cumulative, &sums[b * words]);
        search.predBin = b;
      }
    }
    if (search.predBin < bins) {
      const std::size_t b = search.predBin;
      search.hasPred = true;
      search.pred = ranges[2 * b];
      search.predKeyLow = orderKey(-ranges[2 * b + 1]);
      search.predKeyHigh = orderKey(ranges[2 * b]);
      search.predAlone = -ranges[2 * b + 1] == ranges[2 * b];
      m_codec.normalize(pool + Slot::predBelow * words);
    }
    for (std::size_t b = found + 1; b < bins; ++b) {
      if (nonEmpty(b)) {
        search.hasSucc = true;
        search.succ = -ranges[2 * b + 1];
        break;
      }
    }
    search.foundBin = found;
    const double low = -ranges[2 * found + 1];
    const double high = ranges[2 * found];
    search.keyLow = orderKey(low);
    search.keyHigh = orderKey(high);
    m_codec.normalize(cumulative);
    std::copy_n(cumulative, words, below);
    if (low == high) {
      search.done = true;
      search.value = low;
      std::copy_n(cumulative, words, pool + Slot::belowValue * words);
      std::copy_n(cumulative, words, pool + Slot::atValue * words);
      m_codec.add(pool + Slot::atValue * words, &sums[found * words]);
      m_codec.normalize(pool + Slot::atValue * words);
    }
  }

  // Keeps in the node's list the span positions that a later round may
  // read: those of the search's range and of its pred's bin. Runs in a
  // worker: no allocation.
  void compact(const Level& level, Search& search) {
    const Node& node = level.nodes[search.node];
    std::size_t* listed = m_list.data() + node.begin;
    std::size_t kept = 0;
    if (search.fullScan) {
      // A search's first round: its pred, if any, is of this round.
      for (std::size_t p = node.begin; p < node.end; ++p) {
        const std::size_t bin = m_bin[p];
        if (bin == search.foundBin || bin == search.predBin) {
          listed[kept++] = p;
        }
      }
    } else {
      for (std::size_t k = 0; k < search.listed; ++k) {
        const std::uint64_t key =
            orderKey(coordinate(listed[k], search.dim));
        if ((key >= search.keyLow && key <= search.keyHigh) ||
            (search.hasPred && key >= search.predKeyLow &&
             key <= search.predKeyHigh)) {
          listed[kept++] = listed[k];
        }
      }
    }
    search.listed = kept;
    search.fullScan = false;
  }

  // Once a search is done: the node's cut, or the search for the first j
  // of a tie below the target's crossing.
  void finishSearch(Search& search, std::int64_t* pool, const Level& level,
                    Decision& decision) const {
    const std::size_t words = m_codec.words();
    const double t = decision.target;
    if (search.second) {
      decision.cut = cutBetween(search.value, search.succ);
      return;
    }
    const double* range = &level.ranges[search.node * 2 * m_dim];
    const double vB = search.value;
    // j ranges over the values below the largest one.
    const bool upperCandidate = vB < range[2 * search.dim];
    if (!search.hasPred) {  // vB is the smallest value
      decision.cut = cutBetween(vB, search.succ);
      return;
    }
    const double distanceUpper =
        std::fabs(m_codec.rounded(pool + Slot::atValue * words) - t);
    const double belowB = m_codec.rounded(pool + Slot::belowValue * words);
    const double distanceLower = std::fabs(belowB - t);
    if (upperCandidate && distanceUpper < distanceLower) {
      decision.cut = cutBetween(vB, search.succ);
      return;
    }
    // vB's predecessor vA is closer, or ties: the first value whose P
    // reaches the first P of that tie.
    const double first = firstOfTie(belowB, t, distanceLower);
    const double vA = search.pred;
    search.second = true;
    search.threshold = first;
    search.hasSucc = true;
    search.succ = vB;
    search.done = false;
    if (m_codec.rounded(pool + Slot::predBelow * words) < first) {
      if (search.predAlone) {
        decision.cut = cutBetween(vA, vB);
        search.done = true;
        return;
      }
      // Among the values of vA's bin, which the list holds.
      std::copy_n(pool + Slot::predBelow * words, words,
                  pool + Slot::below * words);
      search.keyLow = search.predKeyLow;
      search.keyHigh = search.predKeyHigh;
      search.fullScan = false;
    } else {
      // Among all values up to vA.
      std::fill_n(pool + Slot::below * words, words, 0);
      search.keyLow = orderKey(-range[2 * search.dim + 1]);
      search.keyHigh = orderKey(vA);
      search.fullScan = true;
    }
    search.hasPred = false;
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
      const Node& node = level.nodes[i];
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
      const Node& node = level.nodes[i];
      const std::size_t split = halvingSplit(node.left, node.right);
      const CellView cell = cellOf(level, i);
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
  void partition(const Node& node, const Decision& decision,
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
  void partitionAs(const Node& node, const Decision& decision,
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
      Node& child = next.nodes[slots[side]];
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
    std::int64_t moved = 0;
    ExactSum movedLoad;
    for (std::size_t p = begin; p < end; ++p) {
      const double* record = records + p * stride;
      const auto x = [record](const std::size_t d) { return record[d]; };
      if (m_previous->locate(x) != part) {
        ++moved;
        if (!m_codec.counting()) {
          movedLoad.add(m_loads != nullptr ? record[m_dim] : 1.0);
        }
      }
    }
    m_codec.store(moved, movedLoad, &m_movedWords[part * words]);
  }

  // The tolerance's test, collective: the previous regions' loads and
  // imbalance on every process's points. When the imbalance is within the
  // tolerance, writes the previous regions and their owners, fills the
  // report and returns true.
  bool keepPrevious() {
    const std::size_t points = m_index.size();
    const std::size_t words = m_codec.words();
    // Each part's words, then the whole box's.
    std::vector<std::int64_t> sums;
    std::vector<std::size_t> start;
    bool failed = false;
    try {
      sums.assign((m_parts + 1) * words, 0);
      start.assign(m_parts + 1, 0);
    } catch (const std::bad_alloc&) {
      failed = true;
    }
    agree(failed);
    forEachBlock(points, std::size_t{1} << 14, threads(),
                 [&](const std::size_t begin, const std::size_t end) {
                   for (std::size_t p = begin; p < end; ++p) {
                     const auto x = [this, p](const std::size_t d) {
                       return coordinate(p, d);
                     };
                     m_list[p] = m_previous->locate(x);
                   }
                 });
    // The records part by part (m_spareIndex is free until the first
    // level), each part's exact load summed from them.
    for (std::size_t p = 0; p < points; ++p) {
      ++start[m_list[p] + 1];
    }
    for (std::size_t part = 0; part < m_parts; ++part) {
      start[part + 1] += start[part];
    }
    for (std::size_t p = 0; p < points; ++p) {
      m_spareIndex[start[m_list[p]]++] = p;
    }
    ExactSum all;
    for (std::size_t part = 0, at = 0; part < m_parts; ++part) {
      ExactSum partLoad;
      const std::size_t from = at;
      for (; at < start[part]; ++at) {
        if (!m_codec.counting()) {
          partLoad.add(load(m_spareIndex[at]));
        }
      }
      all.add(partLoad);
      m_codec.store(static_cast<std::int64_t>(at - from), partLoad,
                    &sums[part * words]);
    }
    m_codec.store(static_cast<std::int64_t>(points), all,
                  &sums[m_parts * words]);
    m_exchange.sum(sums.data(), sums.size());
    std::vector<double> partLoads(m_parts);
    for (std::size_t part = 0; part < m_parts; ++part) {
      partLoads[part] = m_codec.rounded(&sums[part * words]);
    }
    if (!keepWithinTolerance(m_weights, m_parts, m_dim,
                             m_codec.rounded(&sums[m_parts * words]), partLoads,
                             *m_tolerance, m_previousRegions, m_regions,
                             m_report)) {
      return false;
    }
    for (std::size_t p = 0; p < points && m_owners != nullptr; ++p) {
      m_owners[m_index[p]] = m_list[p];
    }
    return true;
  }

  // The report of a division, collective: the parts' loads, the box's and
  // the moves that the leaves tallied, summed over the processes.
  void finishReport() {
    const std::size_t words = m_codec.words();
    std::int64_t moved = 0;
    ExactSum movedLoad;
    for (std::size_t part = 0; part < m_parts; ++part) {
      const std::int64_t* tally = &m_movedWords[part * words];
      moved += tally[0];
      movedLoad.add(m_codec.exact(tally));
    }
    const std::int64_t* box = &m_partWords[m_parts * words];
    std::int64_t* all = &m_partWords[(m_parts + 1) * words];
    m_codec.store(moved, movedLoad, all);
    m_exchange.sum(m_partWords.data(), m_partWords.size());
    m_report->load.assign(m_parts, 0.0);
    m_report->target.assign(m_parts, 0.0);
    for (std::size_t part = 0; part < m_parts; ++part) {
      m_report->load[part] = m_codec.rounded(&m_partWords[part * words]);
    }
    writeTargets(m_weights, m_parts, m_codec.rounded(box),
                 m_report->target.data());
    m_report->imbalance = imbalanceOf(m_report->load.data(),
                                      m_report->target.data(), m_parts);
    m_report->moved = static_cast<std::size_t>(all[0]);
    m_report->movedLoad = m_previous != nullptr ? m_codec.rounded(all) : 0.0;
    m_report->rebalanced = true;
  }

  Exchange& m_exchange;
  std::size_t m_parts;
  std::size_t m_dim;
  const double* m_bounds;
  const double* m_weights;
  const double* m_points;
  std::size_t m_count;
  const double* m_loads;  // null: every load 1
  double* m_regions;
  std::size_t* m_owners;  // null: not wanted
  BalanceCut m_rule;
  unsigned m_threads;
  const StopRequest* m_stop;  // null: nothing stops it
  std::size_t m_binBudget;
  std::size_t m_stride;  // doubles per record
  SumCodec m_codec;
  // The records, and where a level's partitions write them; a level ends
  // by swapping the two.
  std::vector<double> m_records;
  std::vector<double> m_spare;
  std::vector<std::size_t> m_index;  // by record: the point's index
  std::vector<std::size_t> m_spareIndex;
  std::vector<std::size_t> m_list;   // by node span: a search's records
  std::vector<std::uint16_t> m_bin;  // by record: its bin in a full scan
  const double* m_previousRegions;
  const PreviousPartition<double>* m_previous;  // null: a fresh balance
  std::optional<double> m_tolerance;
  BalanceReport* m_report;  // null: none wanted
  ThreadTeam* m_team = nullptr;  // run()'s
  // With a report, the codec's words: by part, of its load and of its
  // points that moved; after the last part's loads, the box's load and the
  // load of all that moved.
  std::vector<std::int64_t> m_partWords;
  std::vector<std::int64_t> m_movedWords;
};


// The balance on one process, level by level: what balanceLoadDistributed
// computes on one rank, for tests and for comparison with balanceLoad.
// Throws as balanceLoad does, with its own name.
inline void balanceOnOneProcess(const std::size_t parts, const double* bounds,
                                const std::size_t dim, const double* weights,
                                const double* points, const std::size_t count,
                                const double* loads, double* regions,
                                std::size_t* owners,
                                const DistributedBalanceOptions& options = {},
                                BalanceReport* report = nullptr) {
  if (const char* fault = balanceArgumentFault(parts, bounds, dim, weights,
                                               count, loads, options.balance,
                                               true)) {
    throw std::invalid_argument(std::string("balanceOnOneProcess: ") + fault);
  }
  std::optional<PreviousPartition<double>> previous;
  if (options.balance.previous != nullptr) {
    previous.emplace(options.balance.previous, parts, dim);
  }
  OneProcess one;
  LevelBalance<OneProcess> balance(one, parts, bounds, dim, weights, points,
                                   count, loads, regions, owners, options,
                                   previous ? &*previous : nullptr, report);
  balance.prepare();
  balance.setCodec(LoadFacts::of(loads, count).codec());
  balance.run();
}

}  // namespace detail

}  // namespace KDTreeSpace

KDTREESPACE_EXACT_END

#endif  // PARCELON_BALANCE_INTERNAL_LEVEL_H
