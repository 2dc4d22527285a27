// SPDX-License-Identifier: BSD-3-Clause
//
// Keeping a previous partition while its imbalance stays within the
// tolerance: the test that both engines make before any division, for one
// process or across processes (an Exchange, internal/exchange.h), at about
// the price of locating the points.
//
// The previous regions hold their tree (parcelon/balance/previous.h), so
// the points descend it side by side (LevelTree), each owner stored as it is
// found. Each worker adds its points' loads into words of the load codec
// (internal/load_sums.h), one set per part: exact, so the sums depend on
// the points alone. The parts' words are then summed over the processes in
// one reduction, and the tolerance's rule (parcelon/balance/report.h)
// decides. Beyond the owners it holds the tree and the parts' words, O(m)
// values per worker; fewer workers sum where those would be large.
//
// Header-only, host-free, and exact: see parcelon/geometry/internal/exact.h.
#ifndef PARCELON_BALANCE_INTERNAL_KEPT_H
#define PARCELON_BALANCE_INTERNAL_KEPT_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <optional>
#include <vector>

#include "parcelon/balance/internal/exchange.h"
#include "parcelon/balance/internal/load_sums.h"
#include "parcelon/balance/options.h"
#include "parcelon/balance/report.h"
#include "parcelon/geometry/box.h"
#include "parcelon/geometry/internal/exact.h"
#include "parcelon/threads/threads.h"
#include "parcelon/tree/internal/level_tree.h"
#include "parcelon/tree/region_tree.h"

KDTREESPACE_EXACT_BEGIN

namespace KDTreeSpace {
namespace detail {

// What the test reads: the previous regions, which previousPartitionProblem
// accepts for these parts and bounds; this process's points (count of them,
// coordinate d of point p at columns[d][p], as the balance reads them) and
// their loads (null: 1); the weights and the tolerance.
struct KeptStep {
  std::size_t parts;
  std::size_t dim;
  const double* weights;
  const double* const* columns;
  std::size_t count;
  const double* loads;
  const double* previous;
  double tolerance;
};

// The parts' words of the kept step, and after them those of the points
// that no region holds: one set per worker, summed at the end.
class PartWords {
 public:
  // Most bytes that the sets take before fewer workers share the sums.
  static constexpr std::size_t kBudget = std::size_t{64} << 20;
  // Terms a worker adds between two normalizations of its words.
  static constexpr std::uint64_t kTermsBetween = std::uint64_t{1} << 30;

  // parts sets of words, the last of them the outside's.
  PartWords(const SumCodec& codec, const std::size_t parts,
            const unsigned threads)
      : m_codec(codec),
        m_parts(parts),
        m_words(codec.words()),
        m_sets(setsFor(parts, codec.words(), threads)),
        m_sums(m_sets * parts * m_words, 0),
        m_since(m_sets, 0) {}

  unsigned sets() const { return m_sets; }

  // Adds point p's load x to part's words of worker's set.
  void add(const unsigned worker, const std::size_t part, const double x) {
    m_codec.addTerm(&m_sums[(worker * m_parts + part) * m_words], x);
  }

  // Counts terms that worker added; normalizes its set before the words
  // could overflow.
  void added(const unsigned worker, const std::size_t terms) {
    m_since[worker] += terms;
    if (m_since[worker] >= kTermsBetween) {
      normalizeSet(worker);
      m_since[worker] = 0;
    }
  }

  // Sums every set into the first and returns it: parts sets of words,
  // normalized.
  std::int64_t* merged() {
    for (unsigned s = 0; s < m_sets; ++s) {
      normalizeSet(s);
    }
    for (unsigned s = 1; s < m_sets; ++s) {
      for (std::size_t part = 0; part < m_parts; ++part) {
        m_codec.add(at(0, part), at(s, part));
      }
    }
    normalizeSet(0);
    return m_sums.data();
  }

 private:
  static unsigned setsFor(const std::size_t parts, const std::size_t words,
                          const unsigned threads) {
    const std::size_t bytes = std::max<std::size_t>(1, parts * words * 8);
    const std::size_t fit = std::max<std::size_t>(1, kBudget / bytes);
    return static_cast<unsigned>(
        std::min<std::size_t>(resolveThreadCount(threads), fit));
  }

  std::int64_t* at(const unsigned set, const std::size_t part) {
    return &m_sums[(set * m_parts + part) * m_words];
  }

  void normalizeSet(const unsigned set) {
    for (std::size_t part = 0; part < m_parts; ++part) {
      m_codec.normalize(at(set, part));
    }
  }

  const SumCodec& m_codec;
  std::size_t m_parts;
  std::size_t m_words;
  unsigned m_sets;
  std::vector<std::int64_t> m_sums;  // by set, then part: m_words each
  std::vector<std::uint64_t> m_since;  // by set
};

// What the tolerance's test decided, and the points outside over every
// process.
struct Kept {
  bool kept = false;
  OutsidePoints outside;
};

// The tolerance's test of step's previous partition on the points of every
// process: stores every point's owner in the previous regions through
// store(point, owner) (noOwner outside the box, from any thread, each
// point once), and when their imbalance is at most the tolerance, copies
// the previous regions into regions and fills report (when not null);
// else only the owners are stored. codec is how load sums travel, the same
// on every process. Collective; throws, on every process alike,
// std::bad_alloc when one runs out of memory and Interrupted once one's
// stop was raised.
template <typename Exchange, typename Store>
Kept keepPreviousPartition(Exchange& exchange, const KeptStep& step,
                           const SumCodec& codec, double* regions,
                           const Store& store, const Parallel& parallel,
                           BalanceReport* report) {
  const std::size_t words = codec.words();
  std::optional<LevelTree<double>> tree;
  std::optional<PartWords> sums;
  std::vector<double> loads;
  std::vector<std::int64_t> total;
  bool failed = false;
  try {
    tree.emplace(RegionArray<double>(step.previous, step.parts, step.dim),
                 CutRule::inferred);
    sums.emplace(codec, step.parts + 1, parallel.threads);
    loads.resize(step.parts);
    total.resize(words);
  } catch (const std::bad_alloc&) {
    failed = true;
  }
  agreeOnFailure(exchange, failed, false, nullptr);

  bool stopped = false;
  const auto loadOf = [&step](const std::size_t p) {
    return step.loads != nullptr ? step.loads[p] : 1.0;
  };
  try {
    // A point costs a few nanoseconds: blocks of 2^13 take well under a
    // millisecond.
    forEachWorkerBlock(
        step.count, 8192, Parallel{sums->sets(), parallel.stop, parallel.team},
        [&](const std::size_t worker, const std::size_t begin,
            const std::size_t end) {
          const auto set = static_cast<unsigned>(worker);
          tree->ownersOfColumns(
              step.columns, begin, end,
              [&](const std::size_t p, const std::size_t owner) {
                store(p, owner);
                sums->add(set, owner != noRegion ? owner : step.parts,
                          loadOf(p));
              });
          sums->added(set, end - begin);
        });
  } catch (const Interrupted&) {
    stopped = true;
  }
  agreeOnFailure(exchange, false, stopped, parallel.stop);

  std::int64_t* parts = sums->merged();
  exchange.sum(parts, (step.parts + 1) * words);
  const std::int64_t* outsideWords = parts + step.parts * words;
  const OutsidePoints outside{static_cast<std::size_t>(outsideWords[0]),
                              codec.rounded(outsideWords)};
  for (std::size_t part = 0; part < step.parts; ++part) {
    const std::int64_t* partWords = parts + part * words;
    loads[part] = codec.rounded(partWords);
    codec.add(total.data(), partWords);
    // Normalized words stay far from overflow over 2^30 additions.
    if ((part + 1) % (std::size_t{1} << 30) == 0) {
      codec.normalize(total.data());
    }
  }
  const bool kept = keepWithinTolerance(
      step.weights, step.parts, step.dim, codec.rounded(total.data()), loads,
      step.tolerance, step.previous, regions, report, outside);
  return {kept, outside};
}

}  // namespace detail
}  // namespace KDTreeSpace

KDTREESPACE_EXACT_END

#endif  // PARCELON_BALANCE_INTERNAL_KEPT_H
