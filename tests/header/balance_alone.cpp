// SPDX-License-Identifier: BSD-3-Clause
//
// Includes nothing but the balance header and uses every public operation,
// so that the header is seen to stand alone and compile warning-free.
#include "parcelon/balance/balance.h"

int main() {
  const double bounds[4] = {0, 0, 1, 1};
  const double weights[2] = {1, 1};
  const double points[6] = {0.25, 0.75, 2, 0.5, 0.5, 0.5};  // x, then y
  const double loads[3] = {1, 1, 1};
  double regions[8] = {};
  std::size_t owners[3] = {};
  KDTreeSpace::BalanceOptions options;
  options.cut = KDTreeSpace::BalanceCut::cycle;
  options.threads = KDTreeSpace::defaultThreadCount();
  KDTreeSpace::balanceLoad(2, bounds, 2, weights, points, 3, loads, regions,
                           owners, options);
  // Rebalancing those regions with a report, the owners through a writer.
  KDTreeSpace::BalanceReport report;
  options.previous = regions;
  options.tolerance = 0.0;
  double rebalanced[8] = {};
  std::size_t kept[3] = {};  // each point's own slot: writers may run at once
  KDTreeSpace::balanceLoadWith(
      2, bounds, 2, weights, points, 3, loads, rebalanced,
      [&kept](std::size_t j, std::size_t owner) { kept[j] = owner; }, options,
      &report);
  // The same as 1-based doubles, 0 for none, in the owners' own memory.
  double numbered[3] = {};
  KDTreeSpace::balanceLoadIntoSlots(
      2, bounds, 2, weights, points, 3, loads, rebalanced, numbered,
      [](std::size_t owner) {
        return owner == KDTreeSpace::noOwner ? 0.0 : owner + 1.0;
      },
      options);
  const bool ok = KDTreeSpace::isBalanceBox(bounds, 2) &&
                  KDTreeSpace::allFiniteNonNegative(loads, 3) &&
                  KDTreeSpace::anyPositive(weights, 2) &&
                  KDTreeSpace::hasFiniteSum(weights, 2) &&
                  KDTreeSpace::hasFiniteExactSum(loads, 3) &&
                  KDTreeSpace::previousPartitionProblem(regions, 2, 2, bounds) ==
                      KDTreeSpace::PreviousProblem::none &&
                  KDTreeSpace::cutBetween(0.25, 0.75) == regions[4] &&
                  owners[0] == 0 && owners[1] == 1 &&
                  owners[2] == KDTreeSpace::noOwner && kept[1] == owners[1] &&
                  numbered[0] == 1 && numbered[1] == 2 && numbered[2] == 0 &&
                  !report.rebalanced && report.imbalance == 0 &&
                  report.load[0] == 1 && report.target[1] == 1;
  return ok ? 0 : 1;
}
