// SPDX-License-Identifier: BSD-3-Clause
//
// The search of the level engine (internal/level.h): where each node of a
// level cuts, found by a weighted selection over the points of every
// process, one reduction a round serving every node of the level.
//
// A node's j (internal/rules.h: the j < u whose P_j is closest to the
// target, ties to the smallest) is found in rounds. A search keeps a range
// of keys (orderKey: the order of doubles as integers) that holds v_B, the
// first value whose P, the rounded load at or below it, reaches the
// threshold, with the exact load below the range and the number of points
// of all processes in it. Every round is one Exchange::combine
// (internal/combine.h) for all the level's searches, each in one of two
// ways:
// - a histogram, while the range holds more than kFinalEntries points and
//   more than one key: bins of keys or of values (internal/search_bins.h),
//   their counts packed several to a word, their loads as units
//   (internal/bin_sums.h), and the range's smallest and largest key. The
//   search narrows to the bins that hold v_B, cut down to the keys that
//   the round found in the range;
// - a final round: the range's distinct keys with their exact loads, the
//   largest key below the range with its load and the smallest above,
//   which are all the rule needs (internal/final_round.h). Where a smaller
//   j ties with the one before the crossing, a second search finds the
//   smallest j of the tie (rare: it takes zero loads or ties of rounded
//   sums).
// Each process lists the keys (and loads) of its points in the range as
// the search narrows, so that later rounds read them in order rather than
// the records, and keeps its own nearest keys below and above the range.
//
// A round gives each of a level's n searches at most min(kMostBins,
// budget / n) bins, planned (binsFor) so that the fewest rounds bring its
// points down to kFinalEntries; parcelon/balance/distributed.h says what
// that costs a call.
//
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
#include <memory>
#include <vector>

#include "parcelon/balance/internal/bin_sums.h"
#include "parcelon/balance/internal/combine.h"
#include "parcelon/balance/internal/final_round.h"
#include "parcelon/balance/internal/level_nodes.h"
#include "parcelon/balance/internal/load_sums.h"
#include "parcelon/balance/internal/rules.h"
#include "parcelon/balance/internal/search_bins.h"
#include "parcelon/geometry/internal/exact.h"
#include "parcelon/threads/threads.h"

KDTREESPACE_EXACT_BEGIN

namespace KDTreeSpace {
namespace detail {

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
    // Left unset: a list fills the start of its span only, and pages never
    // written cost nothing.
    m_keys.reset(new std::uint64_t[points]);
    m_loads.reset(m_records.loaded ? new double[points] : nullptr);
    m_bin.resize(points);
  }

  // Sets up the searches of the level's nodes whose decision is to
  // search, every buffer of their rounds included. Throws std::bad_alloc;
  // collective nothing.
  void prepare(const Level& level, const std::vector<Decision>& decisions,
               const unsigned /*threads*/) {
    Searches& out = m_all;
    out.searches.clear();
    const std::size_t words = m_codec.words();
    for (std::size_t i = 0; i < decisions.size(); ++i) {
      if (decisions[i].plan == Plan::search) {
        out.searches.push_back(firstSearch(level, i, decisions[i]));
      }
    }
    const std::size_t searching = out.searches.size();
    const std::size_t bins = std::max(
        kLeastBins * searching, std::min(budget(), kMostBins * searching));
    const std::size_t entry = 1 + words;
    m_processes = level.processes;
    out.pool.assign(searching * kSlots * words, 0);
    out.bins.resize(bins * (kBinKeys + words));
    out.counts.resize(bins);
    out.prefix.resize(bins);
    out.bound.resize(bins);
    // A bin takes a word at most, or with exact loads the codec's words.
    out.buffer.resize(bins * words + searching * (words + 2) +
                      searching * (2 + (kFinalEntries + 1) * entry));
    out.active.reserve(searching);
    out.scratch.resize(kFinalScratch * words);
  }

  // The prepared searches, in rounds until every one has its cut, which
  // goes into its node's decision. Makes no allocation: the rounds'
  // collectives are the same on every process. parallel's stop is not
  // polled.
  void findCuts(const Level& level, std::vector<Decision>& decisions,
                const Parallel& parallel) {
    Searches& all = m_all;
    for (;;) {
      all.active.clear();
      for (std::size_t s = 0; s < all.searches.size(); ++s) {
        if (!all.searches[s].done) {
          all.active.push_back(s);
        }
      }
      if (all.active.empty()) {
        return;
      }
      const Combined layout = planRound();
      const std::vector<std::size_t>& active = all.active;
      forEachBlock(active.size(), 1, parallel,
                   [&](const std::size_t begin, const std::size_t end) {
                     for (std::size_t a = begin; a < end; ++a) {
                       Search& search = all.searches[active[a]];
                       if (search.final) {
                         listRange(level, search, pool(active[a]));
                       } else {
                         histogram(level, search, pool(active[a]));
                       }
                     }
                   });
      m_exchange.combine(all.buffer.data(), layout);
      for (const std::size_t s : active) {
        Search& search = all.searches[s];
        if (search.final) {
          finish(level, search, pool(s), decisions[search.node]);
        } else {
          narrow(search, pool(s));
        }
      }
      forEachBlock(active.size(), 1, parallel,
                   [&](const std::size_t begin, const std::size_t end) {
                     for (std::size_t a = begin; a < end; ++a) {
                       Search& search = all.searches[active[a]];
                       if (!search.final) {
                         compact(level, search, pool(active[a]));
                       }
                     }
                   });
    }
  }

 private:
  // A search for the smallest value v of S in dimension dim whose rounded
  // load at or below it, P(v), reaches threshold; it lies among the values
  // whose keys are in [keyLow, keyHigh], where all processes hold count
  // points.
  struct Search {
    std::size_t node;
    std::size_t dim;
    double threshold;
    std::uint64_t keyLow;
    std::uint64_t keyHigh;
    std::int64_t count;
    bool fullScan;       // the next round reads the node's whole span
    std::size_t listed;  // points in the list, from the node's begin
    bool second;         // the search for the first of a tie
    bool done;
    // This process's largest key below the range (kNoKey for none) and
    // smallest above.
    std::uint64_t predKey;
    std::uint64_t succKey;
    // Whether the last round's bins of values left most points in one bin:
    // the next one bins keys.
    bool byKeys;
    // With loads: the bit above the range's load (SumCodec::topBit),
    // whether the next round's bins carry exact loads (the last units were
    // ambiguous), and whether this process's dropped load goes in the next
    // round (the last narrowing's was not exact).
    int loadTop;
    bool exactLoads;
    bool lagging;
    // The round: a final one, or a histogram of map's bins; where its
    // words go in the buffer and its bins in the scratch; the bins [found,
    // foundLast] that the search narrows to, and this process's bin of
    // predKey.
    bool final;
    BinMap map;
    std::size_t sumsAt;
    std::size_t maximaAt;
    std::size_t listsAt;
    std::size_t scratchAt;
    std::size_t found;
    std::size_t foundLast;
    std::size_t predBin;
  };

  // A search's sums: the exact load below its range, known to all but
  // for dropped, this process's load below it that the last narrowing
  // left out (with loads: it travels in the next round); and this
  // process's load at predKey.
  enum Slot : std::size_t { below, dropped, pred, kSlots };

  // What a level's searches need, all allocated before its first round.
  struct Searches {
    std::vector<Search> searches;
    std::vector<std::int64_t> pool;  // kSlots sums per search
    // By bin: this process's smallest and largest key in it (kNoKey and 0
    // for none), then its sum's words.
    std::vector<std::int64_t> bins;
    // By bin, once a round's sums are in (BinSums::cross): its count, and
    // the prefix of units and their bound.
    std::vector<std::int64_t> counts;
    std::vector<std::uint64_t> prefix;
    std::vector<std::uint64_t> bound;
    std::vector<std::int64_t> buffer;  // a round's combined words
    std::vector<std::size_t> active;
    std::vector<std::int64_t> scratch;  // of cutOfFinalRound or cross
  };

  // Marks a bin in a full scan that holds a point outside the range.
  static constexpr std::uint16_t kOutside = 0xffff;
  static_assert(kMostBins < kOutside, "bins fit m_bin");
  static constexpr std::size_t kBinKeys = 2;
  // How many times more points than an even split leave in one bin make
  // a poor split.
  static constexpr std::int64_t kPoorSplit = 16;
  // Terms a sum's words take before they are normalized again.
  static constexpr std::size_t kTermsPerNormalize = std::size_t{1} << 30;

  std::int64_t* pool(const std::size_t s) {
    return &m_all.pool[s * kSlots * m_codec.words()];
  }

  Search firstSearch(const Level& level, const std::size_t i,
                     const Decision& decision) const {
    const double* range = &level.ranges[i * 2 * m_dim];
    const std::size_t d = decision.dim;
    Search search{};
    search.node = i;
    search.dim = d;
    search.threshold = decision.target;
    search.keyLow = orderKey(-range[2 * d + 1]);
    search.keyHigh = orderKey(range[2 * d]);
    search.count = level.sums[i * m_codec.words()];
    search.loadTop = m_codec.topBit(&level.sums[i * m_codec.words()]);
    search.fullScan = true;
    search.predKey = kNoKey;
    search.succKey = kNoKey;
    return search;
  }

  // Decides how each active search takes part in the round and where its
  // words go; returns the round's layout.
  Combined planRound() {
    Searches& all = m_all;
    const std::size_t words = m_codec.words();
    const std::size_t entry = 1 + words;
    std::size_t histograms = 0;
    for (const std::size_t s : all.active) {
      Search& search = all.searches[s];
      search.final = search.count <= static_cast<std::int64_t>(kFinalEntries) ||
                     search.keyLow == search.keyHigh;
      histograms += search.final ? 0 : 1;
    }
    std::size_t allowance = kLeastBins;
    while (histograms > 0 && 2 * allowance <= kMostBins &&
           2 * allowance <= budget() / histograms) {
      allowance *= 2;
    }
    Combined layout;
    layout.entryWords = entry;
    std::size_t scratch = 0;
    for (const std::size_t s : all.active) {
      Search& search = all.searches[s];
      if (search.final) {
        layout.lists += 2 + (listLength(search) + 1) * entry;
        ++layout.maxima;
        search.sumsAt = layout.sums;
        layout.sums += droppedWords();
        continue;
      }
      search.map =
          BinMap::over(search.keyLow, search.keyHigh,
                       binsFor(search.count, allowance), !search.byKeys);
      search.scratchAt = scratch;
      scratch += search.map.bins;
      search.sumsAt = layout.sums;
      layout.sums += binSums(search).words();
      layout.maxima += 2;
    }
    std::size_t maxima = layout.sums;
    std::size_t lists = layout.sums + layout.maxima;
    for (const std::size_t s : all.active) {
      Search& search = all.searches[s];
      search.maximaAt = maxima;
      maxima += search.final ? 1 : 2;
      if (search.final) {
        search.listsAt = lists;
        lists += 2 + (listLength(search) + 1) * entry;
      }
    }
    return layout;
  }

  static std::size_t listLength(const Search& search) {
    return search.keyLow == search.keyHigh
               ? 1
               : static_cast<std::size_t>(search.count);
  }

  // The budget counts bins of loads of 1: with loads a bin takes units
  // besides its count, and gets a third as many.
  std::size_t budget() const { return m_binBudget / binWords(); }
  std::size_t binWords() const { return m_codec.counting() ? 1 : 3; }

  // The words of the load dropped below a range, which travel a round
  // later: with loads only.
  std::size_t droppedWords() const {
    return m_codec.counting() ? 0 : m_codec.words();
  }

  BinSums binSums(const Search& search) const {
    return BinSums(m_codec, search.count, search.map.bins, search.loadTop,
                   m_processes, search.exactLoads);
  }

  // Calls visit(at, key, load) for the points that a round of the search
  // reads: in a full scan at the record, else at the list's entry.
  template <typename Visit>
  void forEachPoint(const Level& level, const Search& search,
                    const Visit& visit) const {
    const LevelNode& node = level.nodes[search.node];
    if (search.fullScan) {
      for (std::size_t p = node.begin; p < node.end; ++p) {
        visit(p, keyOf(search, p), m_records.load(p));
      }
    } else {
      const std::uint64_t* keys = m_keys.get() + node.begin;
      const double* loads =
          m_records.loaded ? m_loads.get() + node.begin : nullptr;
      for (std::size_t k = 0; k < search.listed; ++k) {
        visit(k, keys[k], loads != nullptr ? loads[k] : 1.0);
      }
    }
  }

  std::uint64_t keyOf(const Search& search, const std::size_t p) const {
    return orderKey(m_records.coordinate(p, search.dim));
  }

  // A bin's words in the scratch: its keys, then its sum.
  std::int64_t* binsOf(const Search& search) {
    return &m_all.bins[search.scratchAt * (kBinKeys + m_codec.words())];
  }

  // This process's histogram of the search into the round's words: the
  // bins' sums, the largest and the smallest key of the range (and the
  // dropped load). In a full scan, notes each record's bin, and the
  // smallest key above the range. Runs in a worker: no allocation.
  void histogram(const Level& level, Search& search, const std::int64_t* pool) {
    const std::size_t words = m_codec.words();
    const std::size_t stride = kBinKeys + words;
    const std::size_t bins = search.map.bins;
    std::int64_t* stats = binsOf(search);
    for (std::size_t b = 0; b < bins; ++b) {
      std::int64_t* bin = stats + b * stride;
      bin[0] = static_cast<std::int64_t>(kNoKey);
      std::fill_n(bin + 1, stride - 1, 0);
    }
    // Locals: the stores below could otherwise alias the search's fields.
    const BinMap map = search.map;
    const bool counting = m_codec.counting();
    std::size_t terms = 0;
    const auto add = [&](const std::size_t b, const std::uint64_t key,
                         const double load) {
      std::int64_t* bin = stats + b * stride;
      bin[0] = static_cast<std::int64_t>(
          std::min(static_cast<std::uint64_t>(bin[0]), key));
      bin[1] = static_cast<std::int64_t>(
          std::max(static_cast<std::uint64_t>(bin[1]), key));
      if (counting) {
        ++bin[kBinKeys];
      } else {
        m_codec.addTerm(bin + kBinKeys, load);
        if (++terms == kTermsPerNormalize) {
          normalizeBins(stats, bins);
          terms = 0;
        }
      }
      return b;
    };
    const LevelNode& node = level.nodes[search.node];
    if (search.fullScan) {
      std::uint64_t above = search.succKey;
      for (std::size_t p = node.begin; p < node.end; ++p) {
        const double x = m_records.coordinate(p, search.dim);
        const std::uint64_t key = orderKey(x);
        // Ranges start at the node's smallest key: outside is above.
        if (key > map.keyHigh) {
          above = std::min(above, key);
          m_bin[p] = kOutside;
        } else {
          m_bin[p] = static_cast<std::uint16_t>(
              add(map.binOf(x, key), key, m_records.load(p)));
        }
      }
      search.succKey = above;
    } else {
      // A list holds the range's points only.
      const std::uint64_t* keys = m_keys.get() + node.begin;
      const double* loads =
          m_records.loaded ? m_loads.get() + node.begin : nullptr;
      for (std::size_t k = 0; k < search.listed; ++k) {
        add(map.binOf(keys[k]), keys[k], loads != nullptr ? loads[k] : 1.0);
      }
    }
    normalizeBins(stats, bins);
    std::uint64_t smallest = kNoKey;
    std::uint64_t largest = 0;
    for (std::size_t b = 0; b < bins; ++b) {
      smallest =
          std::min(smallest, static_cast<std::uint64_t>(stats[b * stride]));
      largest =
          std::max(largest, static_cast<std::uint64_t>(stats[b * stride + 1]));
    }
    std::int64_t* out = m_all.buffer.data();
    out[search.maximaAt] = largestWord(largest);
    out[search.maximaAt + 1] = smallestWord(smallest);
    binSums(search).write(stats + kBinKeys, stride,
                          pool + Slot::dropped * words, out + search.sumsAt);
  }

  // Normalizes the sums of count bins (with loads: a chunk's word would
  // overflow in 2^31 terms).
  void normalizeBins(std::int64_t* stats, const std::size_t count) const {
    if (m_codec.counting()) {
      return;
    }
    for (std::size_t b = 0; b < count; ++b) {
      m_codec.normalize(stats + b * (kBinKeys + m_codec.words()) + kBinKeys);
    }
  }

  // Narrows the search to the bins that hold the first value whose P
  // reaches the threshold (bin_sums.h), within the keys that all processes
  // hold in the range.
  void narrow(Search& search, std::int64_t* pool) {
    Searches& all = m_all;
    const std::int64_t rangeCount = search.count;
    const std::int64_t* in = all.buffer.data();
    const Crossing crossing = binSums(search).cross(
        in + search.sumsAt, pool + Slot::below * m_codec.words(),
        search.threshold, all.counts.data(), all.prefix.data(),
        all.bound.data(), all.scratch.data());
    search.found = crossing.first;
    search.foundLast = crossing.last;
    search.count = crossing.count;
    search.loadTop = crossing.loadTop;
    search.exactLoads = crossing.first != crossing.last;
    search.lagging = !crossing.exact;
    search.byKeys = search.map.byValue &&
                    search.count > static_cast<std::int64_t>(kFinalEntries) &&
                    search.count / kPoorSplit >
                        rangeCount / static_cast<std::int64_t>(search.map.bins);
    const std::uint64_t largest = keyOfLargestWord(in[search.maximaAt]);
    const std::uint64_t smallest = keyOfSmallestWord(in[search.maximaAt + 1]);
    search.keyLow = std::max(search.map.firstKey(crossing.first), smallest);
    search.keyHigh = std::min(search.map.lastKey(crossing.last), largest);
  }

  // Keeps in the node's list the keys (and loads) of this process's points
  // in the narrowed range, and its nearest keys below and above it with the
  // load at the one below. Runs in a worker: no allocation.
  void compact(const Level& level, Search& search, std::int64_t* pool) {
    const std::int64_t* stats = binsOf(search);
    const std::size_t stride = kBinKeys + m_codec.words();
    const auto low = [&](const std::size_t b) {
      return static_cast<std::uint64_t>(stats[b * stride]);
    };
    search.predBin = search.map.bins;
    for (std::size_t b = search.found; b-- > 0;) {
      if (low(b) != kNoKey) {
        search.predBin = b;
        search.predKey = static_cast<std::uint64_t>(stats[b * stride + 1]);
        break;
      }
    }
    for (std::size_t b = search.foundLast + 1; b < search.map.bins; ++b) {
      if (low(b) != kNoKey) {
        search.succKey = low(b);
        break;
      }
    }
    // With loads, what this process leaves below the range goes exactly in
    // the next round.
    std::int64_t* dropped = pool + Slot::dropped * m_codec.words();
    std::fill_n(dropped, m_codec.words(), 0);
    if (search.lagging) {
      for (std::size_t b = 0; b < search.found; ++b) {
        m_codec.add(dropped, stats + b * stride + kBinKeys);
      }
      m_codec.normalize(dropped);
    }
    std::int64_t* predLoad = pool + Slot::pred * m_codec.words();
    if (search.predBin < search.map.bins) {
      std::fill_n(predLoad, m_codec.words(), 0);
    }
    const LevelNode& node = level.nodes[search.node];
    std::uint64_t* keys = m_keys.get() + node.begin;
    double* loads = m_records.loaded ? m_loads.get() + node.begin : nullptr;
    std::size_t kept = 0;
    std::size_t terms = 0;
    // Locals: the list's stores could otherwise alias the search's fields.
    const std::size_t found = search.found;
    const std::size_t foundLast = search.foundLast;
    const std::size_t predBin = search.predBin;
    const std::uint64_t predKey = search.predKey;
    const BinMap map = search.map;
    const auto addPred = [&](const double load) {
      m_codec.addTerm(predLoad, load);
      if (++terms == kTermsPerNormalize) {
        m_codec.normalize(predLoad);
        terms = 0;
      }
    };
    if (search.fullScan) {
      // Only the two bins' records are read, gathered first without a
      // branch so that their reads overlap; the list then holds their keys
      // (and loads), which later rounds read in order.
      std::array<std::size_t, 256> gathered;
      for (std::size_t at = node.begin; at < node.end;) {
        const std::size_t last = std::min(node.end, at + gathered.size());
        std::size_t n = 0;
        for (std::size_t p = at; p < last; ++p) {
          // In the run by one unsigned comparison, and bitwise or: no
          // branch.
          const std::size_t b = m_bin[p];
          gathered[n] = p;
          n += static_cast<std::size_t>((b - found <= foundLast - found) |
                                        (b == predBin));
        }
        for (std::size_t i = 0; i < n; ++i) {
          const std::size_t p = gathered[i];
          const std::uint64_t key = keyOf(search, p);
          if (m_bin[p] != predBin) {
            keys[kept] = key;
            if (loads != nullptr) {
              loads[kept] = m_records.load(p);
            }
            ++kept;
          } else if (key == predKey) {
            addPred(m_records.load(p));
          }
        }
        at = last;
      }
    } else {
      for (std::size_t k = 0; k < search.listed; ++k) {
        const std::uint64_t key = keys[k];
        const double load = loads != nullptr ? loads[k] : 1.0;
        const std::size_t b = map.binOf(key);
        if (b >= found && b <= foundLast) {
          keys[kept] = key;
          if (loads != nullptr) {
            loads[kept] = load;
          }
          ++kept;
        } else if (b == predBin && key == predKey) {
          addPred(load);
        }
      }
    }
    m_codec.normalize(predLoad);
    search.listed = kept;
    search.fullScan = false;
  }

  // This process's part of a final round: the range's distinct keys with
  // their loads, its key below the range with its load (as the list of one
  // of the largest key, its key complemented), and its key above. Runs in
  // a worker: no allocation.
  void listRange(const Level& level, Search& search, const std::int64_t* pool) {
    const std::size_t words = m_codec.words();
    const std::size_t entry = 1 + words;
    const std::size_t length = listLength(search);
    std::int64_t* list = m_all.buffer.data() + search.listsAt;
    startList(list, length, entry);
    std::size_t terms = 0;
    forEachPoint(
        level, search,
        [&](std::size_t /*at*/, const std::uint64_t key, const double load) {
          if (key < search.keyLow || key > search.keyHigh) {
            search.succKey = std::min(search.succKey, key);
            return;
          }
          std::int64_t* sum = listEntry(list + 1, length, entry, key);
          if (sum != nullptr) {
            m_codec.addTerm(sum, load);
          }
          if (++terms == kTermsPerNormalize) {
            normalizeEntries(list + 1, length);
            terms = 0;
          }
        });
    normalizeEntries(list + 1, length);
    std::int64_t* below = list + 1 + length * entry;
    startList(below, 1, entry);
    if (search.predKey != kNoKey) {
      below[1] = static_cast<std::int64_t>(~search.predKey);
      std::copy_n(pool + Slot::pred * words, words, below + 2);
    }
    m_all.buffer[search.maximaAt] = smallestWord(search.succKey);
    std::copy_n(pool + Slot::dropped * words, droppedWords(),
                m_all.buffer.data() + search.sumsAt);
  }

  void normalizeEntries(std::int64_t* entries, const std::size_t length) const {
    for (std::size_t i = 0; i < length; ++i) {
      m_codec.normalize(entries + i * (1 + m_codec.words()) + 1);
    }
  }

  // Once a final round is in: the node's cut, or the search for the first
  // j of a tie below the target's crossing.
  void finish(const Level& level, Search& search, std::int64_t* pool,
              Decision& decision) {
    const std::size_t words = m_codec.words();
    if (!m_codec.counting()) {  // the last narrowing's
      m_codec.add(pool + Slot::below * words,
                  m_all.buffer.data() + search.sumsAt);
      m_codec.normalize(pool + Slot::below * words);
    }
    const std::int64_t* lists = m_all.buffer.data() + search.listsAt;
    const FinalRound round{lists, listLength(search),
                           keyOfSmallestWord(m_all.buffer[search.maximaAt])};
    const FinalCut cut = cutOfFinalRound(
        m_codec, round, pool + Slot::below * words, search.threshold,
        search.second ? nullptr : &decision.target, m_all.scratch.data());
    if (!cut.tie) {
      decision.cut = cut.cut;
      search.done = true;
      return;
    }
    const double* range = &level.ranges[search.node * 2 * m_dim];
    search.second = true;
    search.threshold = cut.threshold;
    search.keyLow = orderKey(-range[2 * search.dim + 1]);
    search.keyHigh = orderKey(cut.upTo);
    search.count = cut.count;
    search.loadTop = m_codec.topBit(&level.sums[search.node * words]);
    search.fullScan = true;
    search.byKeys = false;
    search.exactLoads = false;
    search.lagging = false;
    search.predKey = kNoKey;
    search.succKey = kNoKey;
    std::fill_n(pool, kSlots * words, 0);
  }

  Exchange& m_exchange;
  LevelRecords m_records;
  const SumCodec& m_codec;
  std::size_t m_dim;
  std::size_t m_binBudget;
  std::int64_t m_processes = 1;  // of the level's summaries
  Searches m_all;                // the level's
  // By node span: the keys (and loads) of a search's range, once a round
  // has listed them.
  std::unique_ptr<std::uint64_t[]> m_keys;
  std::unique_ptr<double[]> m_loads;
  std::vector<std::uint16_t> m_bin;  // by record: its bin in a full scan
};

}  // namespace detail
}  // namespace KDTreeSpace

KDTREESPACE_EXACT_END

#endif  // PARCELON_BALANCE_INTERNAL_LEVEL_SEARCH_H
