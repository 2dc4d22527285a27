// SPDX-License-Identifier: BSD-3-Clause
//
// The dense contact matrix: every element written, and the closed-box rule
// of the brute-force reference on random divisions.
#include <cstddef>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "parcelon/geometry/box.h"
#include "parcelon/tree/contact_matrix.h"
#include "parcelon/tree/flat_division.h"
#include "stop_after.h"

namespace {

using KDTreeSpace::RegionArray;
using KDTreeSpace::RegionTree;

// 1 where the closed boxes of regions i and j meet (element i * m + j).
std::vector<double> bruteForce(const RegionArray<double>& regions) {
  const std::size_t m = regions.size();
  std::vector<double> expected(m * m, 0.0);
  for (std::size_t i = 0; i < m; ++i) {
    for (std::size_t j = 0; j < m; ++j) {
      bool meet = true;
      for (std::size_t d = 0; d < regions.dim(); ++d) {
        // Both comparisons include equality, so boxes that share only a face, edge or corner meet:
        // [0, 1] and [1, 2] do, since 1 <= 1. One dimension with a gap is enough to clear the flag
        // for good.
        meet = meet && regions.low(j, d) <= regions.high(i, d) &&
               regions.low(i, d) <= regions.high(j, d);
      }
      expected[i * m + j] = meet ? 1.0 : 0.0;
    }
  }
  return expected;
}

TEST(ContactMatrix, IsTheClosedBoxRuleOnRandomDivisions) {
  std::mt19937_64 rng(20240801);
  // Weights of at least 0.1 keep every sum positive, so no cut comes from a division by zero.
  std::uniform_real_distribution<double> weight(0.1, 1.0);
  for (const std::size_t dim : {1, 2, 3}) {
    for (const std::size_t m : {1, 2, 7, 64}) {
      SCOPED_TRACE("dim " + std::to_string(dim) + ", m " + std::to_string(m));
      std::vector<double> weights(m);
      for (double& w : weights) {
        w = weight(rng);
      }
      // All lows come first, then all highs: for dim 2 the array is {0, -1, 2, 2}, the box [0, 2]
      // by [-1, 2].
      std::vector<double> bounds(2 * dim);
      for (std::size_t d = 0; d < dim; ++d) {
        bounds[d] = -1.0 * static_cast<double>(d);
        bounds[dim + d] = 2.0;
      }
      std::vector<double> cells(2 * m * dim);
      KDTreeSpace::divideByWeights(weights.data(), m, bounds.data(), dim,
                                   cells.data());
      const RegionArray<double> regions(cells.data(), m, dim);
      // Stale values where the matrix must write zeros.
      std::vector<double> out(m * m, std::numeric_limits<double>::quiet_NaN());
      KDTreeSpace::writeContactMatrix(
          out.data(), m, RegionTree<double>(regions), KDTreeSpace::neverStop());
      // NaN is unequal to every value, itself included, so a single element left unwritten fails
      // the comparison.
      EXPECT_EQ(out, bruteForce(regions));
    }
  }
}

TEST(ContactMatrix, StopsOnceTheRequestIsRaised) {
  const std::size_t m = 2048;  // 4 million elements: several runs of zeros
  // Equal weights cut [0, 1] into slabs that touch only the next ones, so a row has at most three
  // ones and nearly the whole matrix is zeros.
  const std::vector<double> weights(m, 1.0);
  const std::vector<double> bounds{0, 1};
  std::vector<double> cells(2 * m);
  KDTreeSpace::divideByWeights(weights.data(), m, bounds.data(), 1,
                               cells.data());
  stop_test::StopAfter host{2};
  const KDTreeSpace::StopRequest stop(&stop_test::StopAfter::poll, &host);
  std::vector<double> out(m * m);
  // Only the exception is checked: after a stop, the contents of the matrix are left open.
  EXPECT_THROW(
      KDTreeSpace::writeContactMatrix(
          out.data(), m,
          RegionTree<double>(RegionArray<double>(cells.data(), m, 1)), stop),
      KDTreeSpace::Interrupted);
}

}  // namespace
