// SPDX-License-Identifier: BSD-3-Clause
//
// The balance of several loads a point (BalanceOptions::criteria >= 2), for
// one process or across processes (an Exchange, internal/exchange.h), over
// either engine: each division is of one load a point, the blend of
// internal/blend.h, which the engine balances with every rule of one load.
//
// - Without previous regions: a first division of the blend of shares 1
//   (each criterion by its part of its total over all the points), then
//   the division of the shares that its parts' loads choose.
// - With previous regions: their parts' loads on these points first; when
//   the regions span the box and their largest imbalance over the criteria
//   is within the tolerance, they stay; else one division, of the shares
//   that those loads choose, keeping the previous tree.
// - The report's loads, criterion by criterion, come from the final
//   regions (internal/part_tally.h).
//
// Beyond one load's balance the call holds the blended loads (8 bytes a
// point), a copy of the previous regions and O(parts * criteria) sums.
//
// Header-only, host-free, and exact: see parcelon/geometry/internal/exact.h.
#ifndef PARCELON_BALANCE_INTERNAL_CRITERIA_H
#define PARCELON_BALANCE_INTERNAL_CRITERIA_H

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "parcelon/balance/internal/blend.h"
#include "parcelon/balance/internal/exchange.h"
#include "parcelon/balance/internal/load_sums.h"
#include "parcelon/balance/internal/part_tally.h"
#include "parcelon/balance/options.h"
#include "parcelon/balance/report.h"
#include "parcelon/geometry/internal/exact.h"
#include "parcelon/geometry/internal/exact_sum.h"
#include "parcelon/threads/threads.h"

KDTREESPACE_EXACT_BEGIN

namespace KDTreeSpace {
namespace detail {

// One call of several criteria: the parts, their weights, this process's
// points as the balance reads them (coordinate d of point p at
// columns[d][p]) and their loads (count x criteria, column-major), a
// previous partition (or null) and whether it may be kept (it spans the
// box, at the least widths), the tolerance, and where the regions go.
struct CriteriaCall {
  const char* name;  // the caller's, with ": ", for its messages
  std::size_t parts;
  std::size_t dim;
  const double* weights;
  const double* const* columns;
  std::size_t count;
  const double* loads;
  std::size_t criteria;
  const double* previous;
  bool previousKeepable;
  std::optional<double> tolerance;
  double* regions;
};

// The store of owners that nobody reads.
struct NoStore {
  void operator()(std::size_t /*point*/, std::size_t /*owner*/) const {}
};

// Returns each criterion's exact total over the points of every process,
// rounded once. codec carries the loads' sums. Collective.
template <typename Exchange>
std::vector<double> criterionTotals(Exchange& exchange, const CriteriaCall& call,
                                    const SumCodec& codec) {
  const std::size_t words = codec.words();
  std::vector<std::int64_t> sums(call.criteria * words);
  for (std::size_t c = 0; c < call.criteria; ++c) {
    ExactSum sum;
    for (std::size_t p = 0; p < call.count; ++p) {
      sum.add(call.loads[c * call.count + p]);
    }
    codec.store(static_cast<std::int64_t>(call.count), sum, &sums[c * words]);
  }
  exchange.sum(sums.data(), sums.size());
  std::vector<double> totals(call.criteria);
  for (std::size_t c = 0; c < call.criteria; ++c) {
    totals[c] = codec.rounded(&sums[c * words]);
  }
  return totals;
}

// Writes every point's blended load of the shares over the totals.
inline void writeBlend(const CriteriaCall& call,
                       const std::vector<double>& shares,
                       const std::vector<double>& totals, double* blended,
                       const Parallel& parallel) {
  const std::vector<double> factors = blendFactors(shares, totals);
  forEachBlock(call.count, std::size_t{1} << 14, parallel,
               [&](const std::size_t begin, const std::size_t end) {
                 for (std::size_t p = begin; p < end; ++p) {
                   blended[p] = blendedLoad(factors, call.loads, call.count, p);
                 }
               });
}

// The tally of the points among regions, with the previous regions to
// count the moves when previous is not null.
template <typename Exchange, typename Store>
PartTally tallyOf(Exchange& exchange, const CriteriaCall& call,
                  const double* regions, const double* previous,
                  const SumCodec& codec, const Store& store,
                  const Parallel& parallel) {
  return tallyParts(exchange,
                    TallyInput{regions, call.parts, call.dim, call.columns,
                               call.count, call.loads, call.criteria, previous},
                    codec, store, parallel);
}

// Balances call's criteria. divide(blended, regions, final) runs one
// division of the blended loads (this process's, one a point) into
// regions, keeping the previous tree when there is one, and writes the
// owners only when final; codec carries the loads' sums; store(p, owner)
// takes the owners of kept previous regions; report, when not null, is
// filled. Returns the points outside and criterion 0's load of them.
// Collective; throws std::invalid_argument, on every process alike, for
// a criterion whose total over them all overflows (its message for the
// caller to name).
template <typename Exchange, typename Divide, typename Store>
OutsidePoints balanceCriteria(Exchange& exchange, const CriteriaCall& call,
                              const SumCodec& codec, const Divide& divide,
                              const Store& store, const Parallel& parallel,
                              BalanceReport* report) {
  std::vector<double> previous;
  std::vector<double> blended;
  bool failed = false;
  try {
    if (call.previous != nullptr) {
      // The division may write over them, and the moves read them after.
      previous.assign(call.previous,
                      call.previous + 2 * call.parts * call.dim);
    }
    blended.resize(call.count);
  } catch (const std::bad_alloc&) {
    failed = true;
  }
  agreeOnFailure(exchange, failed, false, nullptr);

  // Over all processes, each criterion's total must be finite.
  const std::vector<double> all = criterionTotals(exchange, call, codec);
  for (const double total : all) {
    if (!std::isfinite(total)) {
      throw std::invalid_argument(std::string(call.name) +
                                  "loads must have a finite sum");
    }
  }
  std::vector<double> shares;
  std::vector<double> totals;
  if (call.previous != nullptr) {
    const PartTally before = tallyOf(exchange, call, previous.data(), nullptr,
                                     codec, store, parallel);
    std::vector<double> load = before.load;
    if (call.tolerance && call.previousKeepable &&
        keepWithinTolerance(call.weights, call.parts, call.dim, call.criteria,
                            load, before.total, *call.tolerance,
                            previous.data(), call.regions, report,
                            before.outside, before.outsideLoad)) {
      return {before.outside, before.outsideLoad[0]};
    }
    shares = chooseBlendShares(call.weights, call.parts, call.criteria,
                               before.load.data(), before.total);
    totals = before.total;
  } else {
    std::vector<double> first(2 * call.parts * call.dim);
    writeBlend(call, std::vector<double>(call.criteria, 1.0), all,
               blended.data(), parallel);
    divide(blended.data(), first.data(), false);
    const PartTally firstTally = tallyOf(exchange, call, first.data(), nullptr,
                                         codec, NoStore{}, parallel);
    shares = chooseBlendShares(call.weights, call.parts, call.criteria,
                               firstTally.load.data(), firstTally.total);
    totals = firstTally.total;
  }
  writeBlend(call, shares, totals, blended.data(), parallel);
  divide(blended.data(), call.regions, true);
  const PartTally after =
      tallyOf(exchange, call, call.regions,
              call.previous != nullptr ? previous.data() : nullptr, codec,
              NoStore{}, parallel);
  if (report != nullptr) {
    fillReport(*report, call.weights, call.parts, call.criteria, after.load,
               after.total, after.outside, after.outsideLoad, after.moved,
               after.movedLoad, true);
  }
  return {after.outside, after.outsideLoad[0]};
}

}  // namespace detail
}  // namespace KDTreeSpace

KDTREESPACE_EXACT_END

#endif  // PARCELON_BALANCE_INTERNAL_CRITERIA_H
