// SPDX-License-Identifier: BSD-3-Clause
//
// The parts' loads that regions give a set of points, criterion by
// criterion, for one process or across processes (an Exchange,
// internal/exchange.h), at about the price of locating the points: the
// kept step's test, the loads that choose a blend of several criteria, and
// the report of a division of several.
//
// The regions hold their tree, so the points descend it side by side
// (LevelTree), each owner stored as it is found. Each worker adds its
// points' loads into words of the load codec (internal/load_sums.h), one
// set per worker: exact, so the sums depend on the points alone; the kept
// step's loads, one criterion that spans few binades, go as 128-bit
// integers first, which cost a locate little more. The sets are then
// summed over the processes in one reduction. Beyond the owners
// the tally holds the tree and the words, O(parts * criteria) values per
// worker; fewer workers sum where those would be large.
//
// Header-only, host-free, and exact: see parcelon/geometry/internal/exact.h.
#ifndef PARCELON_BALANCE_INTERNAL_PART_TALLY_H
#define PARCELON_BALANCE_INTERNAL_PART_TALLY_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <optional>
#include <vector>

#include "parcelon/balance/internal/exchange.h"
#include "parcelon/balance/internal/load_sums.h"
#include "parcelon/balance/options.h"
#include "parcelon/geometry/box.h"
#include "parcelon/geometry/internal/exact.h"
#include "parcelon/threads/threads.h"
#include "parcelon/tree/internal/level_tree.h"
#include "parcelon/tree/region_tree.h"

KDTREESPACE_EXACT_BEGIN

namespace KDTreeSpace {
namespace detail {

// Sums of words of the load codec, slots of them per worker's set, summed
// into one set at the end.
class PartWords {
 public:
  // Most bytes that the sets take before fewer workers share the sums.
  static constexpr std::size_t kBudget = std::size_t{64} << 20;
  // Terms a worker adds between two normalizations of its words.
  static constexpr std::uint64_t kTermsBetween = std::uint64_t{1} << 30;

  PartWords(const SumCodec& codec, const std::size_t slots,
            const unsigned threads)
      : m_codec(codec),
        m_slots(slots),
        m_words(codec.words()),
        m_sets(setsFor(slots, codec.words(), threads)),
        m_sums(m_sets * slots * m_words, 0),
        m_since(m_sets, 0) {}

  unsigned sets() const { return m_sets; }

  // The words of worker's set: slots of the codec's words, in order, to
  // which the worker adds its loads (SumCodec::addTerm).
  std::int64_t* set(const unsigned worker) { return at(worker, 0); }

  // Counts terms that worker added; normalizes its set before the words
  // could overflow.
  void added(const unsigned worker, const std::size_t terms) {
    m_since[worker] += terms;
    if (m_since[worker] >= kTermsBetween) {
      normalizeSet(worker);
      m_since[worker] = 0;
    }
  }

  // Sums every set into the first and returns it: slots sets of words,
  // normalized.
  std::int64_t* merged() {
    for (unsigned s = 0; s < m_sets; ++s) {
      normalizeSet(s);
    }
    for (unsigned s = 1; s < m_sets; ++s) {
      for (std::size_t slot = 0; slot < m_slots; ++slot) {
        m_codec.add(at(0, slot), at(s, slot));
      }
    }
    normalizeSet(0);
    return m_sums.data();
  }

 private:
  static unsigned setsFor(const std::size_t slots, const std::size_t words,
                          const unsigned threads) {
    const std::size_t bytes = std::max<std::size_t>(1, slots * words * 8);
    const std::size_t fit = std::max<std::size_t>(1, kBudget / bytes);
    return static_cast<unsigned>(
        std::min<std::size_t>(resolveThreadCount(threads), fit));
  }

  std::int64_t* at(const unsigned set, const std::size_t slot) {
    return &m_sums[(set * m_slots + slot) * m_words];
  }

  void normalizeSet(const unsigned set) {
    for (std::size_t slot = 0; slot < m_slots; ++slot) {
      m_codec.normalize(at(set, slot));
    }
  }

  const SumCodec& m_codec;
  std::size_t m_slots;
  std::size_t m_words;
  unsigned m_sets;
  std::vector<std::int64_t> m_sums;  // by set, then slot: m_words each
  std::vector<std::uint64_t> m_since;  // by set
};

// A slot's points and their loads, in units of the codec's lowest bit
// (SumCodec::unitsOf), where the loads are narrow: below 2^64 points, each
// below 2^64 units, add exactly.
struct NarrowSum {
  std::uint64_t count = 0;
  unsigned __int128 units = 0;
};

// What a tally reads: regions (parts x dim, RegionArray's layout, a tree
// of halving cuts); this process's points (count of them, coordinate d of
// point p at columns[d][p], as the balance reads them) and their loads,
// count x criteria column-major (null: one criterion of loads of 1); and,
// to count the points that move, the regions of a previous partition (or
// null); and whether the caller ran out of memory, which the tally agrees
// on with its own allocations (columns are then not read).
struct TallyInput {
  const double* regions;
  std::size_t parts;
  std::size_t dim;
  const double* const* columns;
  std::size_t count;
  const double* loads;
  std::size_t criteria;
  const double* previous;
  bool failed = false;
};

// The tally over every process: each part's load by criterion (parts x
// criteria, column-major), the load of every point in the regions' box by
// criterion, the points that no region holds and their loads, and with a
// previous partition the points whose owner there differs and their loads.
// Every load is an exact sum rounded once.
struct PartTally {
  std::vector<double> load;
  std::vector<double> total;
  std::size_t outside = 0;
  std::vector<double> outsideLoad;
  std::size_t moved = 0;
  std::vector<double> movedLoad;
};

// Tallies in's points (tallyParts, below) among the regions: owner of
// point p written through store(p, owner) (noOwner outside the regions'
// box, from any thread, each point once). codec is how load sums travel,
// the same on every process. Collective, in two reductions: one agrees on
// the memory, the other sums the parts' words with the processes that
// stopped. Throws, on every process alike, std::bad_alloc when one runs out
// of memory and Interrupted once one's stop was raised.
template <typename Exchange, typename Store>
PartTally tallyParts(Exchange& exchange, const TallyInput& in,
                     const SumCodec& codec, const Store& store,
                     const Parallel& parallel) {
  // Slots by criterion: the parts, the outside, and with a previous
  // partition the moved.
  const std::size_t perCriterion = in.parts + (in.previous != nullptr ? 2 : 1);
  const std::size_t words = codec.words();
  constexpr std::size_t kBlock = 8192;
  std::optional<LevelTree<double>> tree;
  std::optional<LevelTree<double>> before;
  std::optional<PartWords> sums;
  // One criterion of narrow loads, no previous partition (the kept step):
  // by worker, then slot, its count and 128-bit sum of units.
  const bool narrow =
      in.criteria == 1 && in.previous == nullptr && codec.narrow();
  std::vector<NarrowSum> narrowSums;
  std::vector<std::size_t> formerOwners;
  // The merged words, and a word more: the processes that stopped.
  std::vector<std::int64_t> summed;
  PartTally tally;
  bool failed = in.failed;
  try {
    tree.emplace(RegionArray<double>(in.regions, in.parts, in.dim),
                 CutRule::inferred);
    if (in.previous != nullptr) {
      before.emplace(RegionArray<double>(in.previous, in.parts, in.dim),
                     CutRule::inferred);
    }
    sums.emplace(codec, perCriterion * in.criteria, parallel.threads);
    if (in.previous != nullptr) {
      formerOwners.resize(sums->sets() * kBlock);
    }
    if (narrow) {
      narrowSums.resize(sums->sets() * perCriterion);
    }
    tally.load.resize(in.parts * in.criteria);
    tally.total.resize(in.criteria);
    tally.outsideLoad.resize(in.criteria);
    tally.movedLoad.resize(in.criteria);
    summed.resize(perCriterion * in.criteria * words + 1);
  } catch (const std::bad_alloc&) {
    failed = true;
  }
  agreeOnFailure(exchange, failed, false, nullptr);

  bool stopped = false;
  try {
    // A point costs a few nanoseconds: blocks of 2^13 take well under a
    // millisecond.
    forEachWorkerBlock(
        in.count, kBlock, Parallel{sums->sets(), parallel.stop, parallel.team},
        [&](const std::size_t worker, const std::size_t begin,
            const std::size_t end) {
          // Locals, which no store of an owner can alias: the compiler
          // keeps them in registers.
          const SumCodec local = codec;
          std::int64_t* set = sums->set(static_cast<unsigned>(worker));
          const std::size_t parts = in.parts;
          const std::size_t criteria = in.criteria;
          const std::size_t count = in.count;
          const double* loads = in.loads;
          std::size_t* former = formerOwners.data() + worker * kBlock;
          if (before) {
            before->ownersOfColumns(
                in.columns, begin, end,
                [&](const std::size_t p, const std::size_t owner) {
                  former[p - begin] = owner;
                });
          }
          const bool moves = before.has_value();
          // The kept step's tally, a third cheaper alone: each point's
          // load to its slot, nothing else; narrow loads as integers.
          if (narrow) {
            NarrowSum* slots = narrowSums.data() + worker * perCriterion;
            tree->ownersOfColumns(
                in.columns, begin, end,
                [&](const std::size_t p, const std::size_t owner) {
                  store(p, owner);
                  NarrowSum& sum = slots[owner != noRegion ? owner : parts];
                  ++sum.count;
                  sum.units += local.unitsOf(loads != nullptr ? loads[p] : 1.0);
                });
            return;
          }
          if (!moves && criteria == 1) {
            tree->ownersOfColumns(
                in.columns, begin, end,
                [&](const std::size_t p, const std::size_t owner) {
                  store(p, owner);
                  const std::size_t slot = owner != noRegion ? owner : parts;
                  local.addTerm(set + slot * words,
                                loads != nullptr ? loads[p] : 1.0);
                });
            sums->added(static_cast<unsigned>(worker), end - begin);
            return;
          }
          tree->ownersOfColumns(
              in.columns, begin, end,
              [&](const std::size_t p, const std::size_t owner) {
                store(p, owner);
                const std::size_t slot = owner != noRegion ? owner : parts;
                const bool moved = moves && former[p - begin] != owner;
                for (std::size_t c = 0; c < criteria; ++c) {
                  const double x =
                      loads != nullptr ? loads[c * count + p] : 1.0;
                  std::int64_t* at = set + c * perCriterion * words;
                  local.addTerm(at + slot * words, x);
                  if (moved) {
                    local.addTerm(at + (parts + 1) * words, x);
                  }
                }
              });
          sums->added(static_cast<unsigned>(worker),
                      (end - begin) * criteria * 2);
        });
  } catch (const Interrupted&) {
    stopped = true;
  }
  stopped = stopped || parallel.stopRequest().requested();
  for (std::size_t k = 0; k < narrowSums.size(); ++k) {
    codec.addUnits(sums->set(static_cast<unsigned>(k / perCriterion)) +
                       k % perCriterion * words,
                   narrowSums[k].count, narrowSums[k].units);
  }
  std::int64_t* all = summed.data();
  std::copy_n(sums->merged(), summed.size() - 1, all);
  summed.back() = stopped ? 1 : 0;
  exchange.sum(all, summed.size());
  if (summed.back() != 0) {
    throw Interrupted();
  }
  std::vector<std::int64_t> total(words);
  for (std::size_t c = 0; c < in.criteria; ++c) {
    const std::int64_t* slots = all + c * perCriterion * words;
    std::fill(total.begin(), total.end(), 0);
    for (std::size_t part = 0; part < in.parts; ++part) {
      const std::int64_t* partWords = slots + part * words;
      tally.load[c * in.parts + part] = codec.rounded(partWords);
      codec.add(total.data(), partWords);
      // Normalized words stay far from overflow over 2^30 additions.
      if ((part + 1) % (std::size_t{1} << 30) == 0) {
        codec.normalize(total.data());
      }
    }
    codec.normalize(total.data());
    tally.total[c] = codec.rounded(total.data());
    tally.outsideLoad[c] = codec.rounded(slots + in.parts * words);
    if (in.previous != nullptr) {
      tally.movedLoad[c] = codec.rounded(slots + (in.parts + 1) * words);
    }
  }
  tally.outside = static_cast<std::size_t>(all[in.parts * words]);
  if (in.previous != nullptr) {
    tally.moved = static_cast<std::size_t>(all[(in.parts + 1) * words]);
  }
  return tally;
}

}  // namespace detail
}  // namespace KDTreeSpace

KDTREESPACE_EXACT_END

#endif  // PARCELON_BALANCE_INTERNAL_PART_TALLY_H
