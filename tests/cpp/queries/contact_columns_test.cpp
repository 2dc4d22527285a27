// SPDX-License-Identifier: BSD-3-Clause
//
// The contact graph in compressed columns: where every region is finite
// with low <= high, its columns are the tree's own contact search, with
// each region itself in its column.
#include <algorithm>
#include <cstddef>
#include <list>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "contact_reference.h"
#include "region_matrix.h"
#include "test_support.h"

namespace {

TEST(ContactColumns, AreTheTreesSearchWhereRegionsAreOrdered) {
  // Where every region is finite with low <= high, S is the tree's A.
  Seeded seeded;
  std::mt19937& rng = seeded.rng;
  for (int round = 0; round < 20; ++round) {
    const int dim = 1 + round % 4;
    std::vector<double> weights(1 + round * 7);
    for (double& w : weights) {
      w = drawWeight(rng);
    }
    const Pairs box = unitBox(static_cast<std::size_t>(dim));
    auto tree = ratioTree(dim, box, weights);
    const RegionMatrix matrix = divided(weights, box);
    if (!finiteAndOrdered(matrix.view())) {
      continue;
    }
    const auto graph = KDTreeSpace::contactColumns(matrix.view());
    for (std::size_t i = 0; i < weights.size(); ++i) {
      std::list<int> expected = neighborsOf(*tree, static_cast<int>(i));
      expected.insert(std::lower_bound(expected.begin(), expected.end(),
                                       static_cast<int>(i)),
                      static_cast<int>(i));
      const std::list<int> found(graph.rows.begin() + graph.starts[i],
                                 graph.rows.begin() + graph.starts[i + 1]);
      ASSERT_EQ(found, expected) << "round " << round << ", region " << i;
    }
  }
}

}  // namespace
