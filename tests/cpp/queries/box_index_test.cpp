// SPDX-License-Identifier: BSD-3-Clause
//
// The index over boxes that hold no tree: every box that meets a query is
// among its candidates, whatever the limits (NaN, infinite, reversed).
#include <algorithm>
#include <cstddef>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "parcelon/queries/internal/box_index.h"
#include "test_support.h"

namespace {

// Each box in turn is the query against an index built over the same boxes, and a direct
// closedBoxesMeet over all pairs is the reference. Only misses fail: a candidate that does not
// meet the query is allowed, since the index promises a superset.
TEST(BoxIndex, CandidatesHoldEveryBoxThatMeets) {
  Seeded seeded;
  std::mt19937& rng = seeded.rng;
  const double kNaN = std::numeric_limits<double>::quiet_NaN();
  const double kInf = std::numeric_limits<double>::infinity();
  std::uniform_real_distribution<double> unit(0, 1);
  std::uniform_int_distribution<int> kind(0, 19);
  for (int round = 0; round < 30; ++round) {
    const std::size_t dim = 1 + static_cast<std::size_t>(round % 3);
    // Counts run from 1 in round 0 to 204 in round 29, so an index over a single box is covered
    // too.
    const std::size_t count = 1 + static_cast<std::size_t>(round * 7);
    std::vector<double> data(2 * count * dim);
    for (double& v : data) {
      // Each limit is drawn alone, about 3 in 20 of them NaN or infinite. Nothing orders a low
      // against its high, which is where reversed boxes come from.
      switch (kind(rng)) {
        case 0: v = kNaN; break;
        case 1: v = kInf; break;
        case 2: v = -kInf; break;
        default: v = unit(rng);
      }
    }
    const KDTreeSpace::RegionArray<double> boxes(data.data(), count, dim);
    const KDTreeSpace::BoxIndex<double> index(boxes);
    for (std::size_t q = 0; q < count; ++q) {
      std::vector<std::size_t> found;
      index.forEachCandidate(boxes.box(q),
                             [&found](std::size_t j) { found.push_back(j); });
      // binary_search needs sorted input, and the test assumes no order in which candidates are
      // reported.
      std::sort(found.begin(), found.end());
      for (std::size_t j = 0; j < count; ++j) {
        if (KDTreeSpace::closedBoxesMeet(boxes.box(q), boxes.box(j), dim)) {
          ASSERT_TRUE(std::binary_search(found.begin(), found.end(), j))
              << "round " << round << ", query " << q << ", box " << j;
        }
      }
    }
  }
}

}  // namespace
