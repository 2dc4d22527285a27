// SPDX-License-Identifier: BSD-3-Clause
//
// Keeping a previous partition while its imbalance stays within the
// tolerance: the test that both engines make before any division, for one
// process or across processes (an Exchange, internal/exchange.h), at about
// the price of locating the points: the parts' loads that the previous
// regions give the points (internal/part_tally.h), one reduction, and the
// tolerance's rule (parcelon/balance/report.h).
//
// Header-only, host-free, and exact: see parcelon/geometry/internal/exact.h.
#ifndef PARCELON_BALANCE_INTERNAL_KEPT_H
#define PARCELON_BALANCE_INTERNAL_KEPT_H

#include <cstddef>
#include <vector>

#include "parcelon/balance/internal/load_sums.h"
#include "parcelon/balance/internal/part_tally.h"
#include "parcelon/balance/report.h"
#include "parcelon/geometry/internal/exact.h"
#include "parcelon/threads/threads.h"

KDTREESPACE_EXACT_BEGIN

namespace KDTreeSpace {
namespace detail {

// What the test reads: the previous regions, which previousTreeProblem
// accepts for these parts and whose hull is the box; this process's points
// (count of them, coordinate d of point p at columns[d][p], as the balance
// reads them) and their loads (count x criteria, column-major; null: 1);
// the weights and the tolerance; and whether the caller ran out of memory
// (TallyInput's failed).
struct KeptStep {
  std::size_t parts;
  std::size_t dim;
  const double* weights;
  const double* const* columns;
  std::size_t count;
  const double* loads;
  const double* previous;
  double tolerance;
  std::size_t criteria = 1;
  bool failed = false;
};

// What the tolerance's test decided, the points outside over every
// process, and the previous regions' tally, which a rebalancing of several
// criteria reads.
struct Kept {
  bool kept = false;
  OutsidePoints outside;
  PartTally tally;
};

// The tolerance's test of step's previous partition on the points of every
// process: stores every point's owner in the previous regions through
// store(point, owner) (noOwner outside the box, from any thread, each
// point once), and when their largest imbalance is at most the tolerance,
// copies the previous regions into regions and fills report (when not
// null); else only the owners are stored. codec is how load sums travel,
// the same on every process. Collective; throws, on every process alike,
// std::bad_alloc when one runs out of memory and Interrupted once one's
// stop was raised.
template <typename Exchange, typename Store>
Kept keepPreviousPartition(Exchange& exchange, const KeptStep& step,
                           const SumCodec& codec, double* regions,
                           const Store& store, const Parallel& parallel,
                           BalanceReport* report) {
  Kept result;
  result.tally = tallyParts(
      exchange,
      TallyInput{step.previous, step.parts, step.dim, step.columns, step.count,
                 step.loads, step.criteria, nullptr, step.failed},
      codec, store, parallel);
  const PartTally& tally = result.tally;
  result.outside = {tally.outside, tally.outsideLoad[0]};
  std::vector<double> load = tally.load;
  result.kept = keepWithinTolerance(
      step.weights, step.parts, step.dim, step.criteria, load, tally.total,
      step.tolerance, step.previous, regions, report, tally.outside,
      tally.outsideLoad);
  return result;
}

}  // namespace detail
}  // namespace KDTreeSpace

KDTREESPACE_EXACT_END

#endif  // PARCELON_BALANCE_INTERNAL_KEPT_H
