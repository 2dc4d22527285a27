// SPDX-License-Identifier: BSD-3-Clause
//
// The search of the level engine (internal/level.h): where each node of a
// level cuts, found by a weighted selection over the points of every
// process, one round of reductions serving every node of the level.
//
// A node's j (internal/rules.h: the j < u whose P_j is closest to the
// target, ties to the smallest) is found in rounds. Every node still
// searching splits the coordinates it may lie among into bins of equal
// ranges of their ordered bit patterns (orderKey: a power of two of them,
// 2^shift patterns each); each bin gets its count, its exact load sum and
// its smallest and largest coordinate, summed over the processes; the
// search narrows to the first bin whose cumulative load, rounded, reaches
// the threshold, until that bin holds one distinct value. Every round of a
// level serves all its nodes with one sum and one maximum over the
// processes; the range of bit patterns shrinks by at least half the bin
// count a round, so a search takes at most 64 / (log2(bins) - 1) + 1 rounds
// (22 with the fewest bins, 16; 3 or 4 on 10^7 points). A node searches
// for the first j whose P_j reaches the target; where a smaller j ties
// with the one before it, a second search finds the smallest j of the tie.
//
// Exact sums travel as words of their chunks (internal/load_sums.h).
// Workers never allocate or call the Exchange (internal/exchange.h).
//
// Header-only, host-free, and exact: see parcelon/geometry/internal/exact.h.
#ifndef PARCELON_BALANCE_INTERNAL_LEVEL_SEARCH_H
#define PARCELON_BALANCE_INTERNAL_LEVEL_SEARCH_H

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "parcelon/balance/internal/combine.h"
#include "parcelon/balance/internal/load_sums.h"
#include "parcelon/balance/internal/rules.h"
#include "parcelon/geometry/internal/exact.h"
#include "parcelon/geometry/internal/exact_sum.h"
#include "parcelon/threads/threads.h"
#include "parcelon/tree/internal/weight_cut.h"

KDTREESPACE_EXACT_BEGIN

namespace KDTreeSpace {
namespace detail {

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

// A node of a level: parts [left, right), and its span [begin, end) of
// this process's records.
struct LevelNode {
  std::size_t left;
  std::size_t right;
  std::size_t begin;
  std::size_t end;
};

// One level's nodes, their cells (dim pairs each) and their summaries over
// all processes: the load sum's words, then for each dimension the largest
// coordinate and minus the smallest (-inf for none).
struct Level {
  std::vector<LevelNode> nodes;
  std::vector<std::array<double, 2>> cells;
  std::vector<std::int64_t> sums;
  std::vector<double> ranges;
  std::vector<std::int64_t> combined;  // where the summaries travel

  void reserve(const std::size_t count, const std::size_t dim,
               const std::size_t words) {
    nodes.reserve(count);
    cells.reserve(count * dim);
    sums.assign(count * words, 0);
    ranges.assign(count * 2 * dim, -std::numeric_limits<double>::infinity());
    combined.resize(sums.size() + ranges.size());
  }
};

// Combines the level's summaries over the processes, in one collective:
// the sums added, each end of a range the largest.
template <typename Exchange>
void combineSummaries(Exchange& exchange, Level& level) {
  std::int64_t* words = level.combined.data();
  const std::size_t sums = level.sums.size();
  std::copy(level.sums.begin(), level.sums.end(), words);
  for (std::size_t i = 0; i < level.ranges.size(); ++i) {
    words[sums + i] = largestWord(orderKey(level.ranges[i]));
  }
  exchange.combine(words, Combined{sums, level.ranges.size(), 0, 1});
  std::copy_n(words, sums, level.sums.begin());
  for (std::size_t i = 0; i < level.ranges.size(); ++i) {
    level.ranges[i] = valueOfKey(keyOfLargestWord(words[sums + i]));
  }
}


// What a node does at its level.
enum class Plan : unsigned char { empty, volume, search };

struct Decision {
  Plan plan = Plan::volume;
  std::size_t dim = 0;
  double cut = 0;
  double target = 0;
  WeightSums<double> sums{};
};

// This process's records of its points in the box, as the search reads
// them: dim coordinates, then the load where loaded, stride doubles each.
struct LevelRecords {
  const std::vector<double>& values;
  std::size_t dim;
  std::size_t stride;
  bool loaded;

  double coordinate(const std::size_t p, const std::size_t d) const {
    return values[p * stride + d];
  }
  double load(const std::size_t p) const {
    return loaded ? values[p * stride + dim] : 1.0;
  }
};

// The searches of one level at a time, over an Exchange.
template <typename Exchange>
class LevelSearch {
 public:
  // records are read as they are at each call; codec must outlive this.
  LevelSearch(Exchange& exchange, const LevelRecords& records,
              const SumCodec& codec, const std::size_t binBudget)
      : m_exchange(exchange),
        m_records(records),
        m_codec(codec),
        m_dim(records.dim),
        m_binBudget(std::max<std::size_t>(binBudget, 1)) {}

  // Sizes the per-point scratch for points records. Throws std::bad_alloc.
  void reservePoints(const std::size_t points) {
    m_list.resize(points);
    m_bin.resize(points);
  }

  // Sets up the searches of the level's nodes whose decision is to
  // search, every buffer of their rounds included, on threads threads.
  // Throws std::bad_alloc; collective nothing.
  void prepare(const Level& level, const std::vector<Decision>& decisions,
               const unsigned threads) {
    Searches& out = m_all;
    out = Searches{};
    std::size_t searching = 0;
    for (const Decision& decision : decisions) {
      searching += decision.plan == Plan::search ? 1 : 0;
    }
    const std::size_t words = m_codec.words();
    out.searches.reserve(searching);
    for (std::size_t i = 0; i < decisions.size(); ++i) {
      if (decisions[i].plan != Plan::search) {
        continue;
      }
      const double* range = &level.ranges[i * 2 * m_dim];
      const std::size_t d = decisions[i].dim;
      Search search{};
      search.node = i;
      search.dim = d;
      search.threshold = decisions[i].target;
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
                           : threads * out.binCap);
    out.active.reserve(searching);
    out.offsets.reserve(searching + 1);
    out.cumulative.resize(words);
    out.through.resize(words);
  }

  // The prepared searches, in rounds until every one has its cut, which
  // goes into its node's decision. Makes no allocation: the rounds'
  // collectives are the same on every process. parallel's threads must be
  // prepare()'s; its stop is not polled.
  void findCuts(const Level& level, std::vector<Decision>& decisions,
                const Parallel& parallel) {
    Searches& all = m_all;
    const std::size_t words = m_codec.words();
    std::vector<Search>& searches = all.searches;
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
      const std::size_t threads = std::min<std::size_t>(
          resolveThreadCount(parallel.threads), active.size());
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
                       decisions[searches[s].node]);
        }
      }
    }
  }

 private:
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

  // What a level's searches need, all allocated before its first round.
  struct Searches {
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
    const LevelNode& node = level.nodes[search.node];
    const std::size_t bins = search.bins;
    const std::size_t words = m_codec.words();
    const unsigned shift = binShift(search);
    if (loads != nullptr) {
      std::fill(loads, loads + bins, ExactSum());
    }
    const auto add = [&](const std::size_t p) {
      const double x = m_records.coordinate(p, search.dim);
      const std::uint64_t key = orderKey(x);
      if (key < search.keyLow || key > search.keyHigh) {
        return bins;
      }
      const auto b = static_cast<std::size_t>((key - search.keyLow) >> shift);
      sums[b * words] += 1;
      if (loads != nullptr) {
        loads[b].add(m_records.load(p));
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
    const LevelNode& node = level.nodes[search.node];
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
            orderKey(m_records.coordinate(listed[k], search.dim));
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

  Exchange& m_exchange;
  LevelRecords m_records;
  const SumCodec& m_codec;
  std::size_t m_dim;
  std::size_t m_binBudget;
  Searches m_all;  // the level's
  std::vector<std::size_t> m_list;   // by node span: a search's records
  std::vector<std::uint16_t> m_bin;  // by record: its bin in a full scan
};

}  // namespace detail
}  // namespace KDTreeSpace

KDTREESPACE_EXACT_END

#endif  // PARCELON_BALANCE_INTERNAL_LEVEL_SEARCH_H
