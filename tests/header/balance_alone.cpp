// SPDX-License-Identifier: BSD-3-Clause
//
// Includes nothing but the balance header and uses every public operation,
// so that the header is seen to stand alone and compile warning-free.
#include "kdtree_balance.h"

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
  const bool ok = KDTreeSpace::isBalanceBox(bounds, 2) &&
                  KDTreeSpace::allFiniteNonNegative(loads, 3) &&
                  KDTreeSpace::anyPositive(weights, 2) &&
                  KDTreeSpace::hasFiniteSum(weights, 2) &&
                  KDTreeSpace::cutBetween(0.25, 0.75) == regions[4] &&
                  owners[0] == 0 && owners[1] == 1 &&
                  owners[2] == KDTreeSpace::noOwner;
  return ok ? 0 : 1;
}
