// SPDX-License-Identifier: BSD-3-Clause
//
// The weight cut and the halving recursion that every weight division runs:
// the order of the cut's operations, the nodes in pre-order, the halves,
// the cell changed on the way down and restored on the way up.
#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "parcelon/tree/internal/weight_cut.h"
#include "test_support.h"

namespace {

using KDTreeSpace::divideHalving;
using KDTreeSpace::InnerCut;

TEST(WeightCut, FormsTheQuotientFirst) {
  // (0.9 - 0.1) * (3 / 10) + 0.1, each step rounded; (0.9 - 0.1) * 3 / 10
  // + 0.1 would give 0.3400000000000001.
  const KDTreeSpace::WeightSums<double> sums =
      KDTreeSpace::sliceSums(std::vector<double>{1, 2, 3, 4}.data(), 0, 4);
  EXPECT_EQ(sums.lower, 3);
  EXPECT_EQ(sums.total, 10);
  EXPECT_EQ(KDTreeSpace::weightCut(0.1, 0.9, sums), 0.33999999999999997);
}

TEST(WeightSums, CallsBetweenRunsAndChangesNoSum) {
  // Weights whose sums depend on the order of their additions: any
  // regrouping at a run's edge changes the bits.
  const std::size_t run = KDTreeSpace::kWeightsBetween;
  const std::size_t count = 3 * run + 5;
  std::vector<double> weights(count);
  for (std::size_t i = 0; i < count; ++i) {
    weights[i] = i % 3 == 0 ? 1e16 : (i % 3 == 1 ? 1.0 : -1e16);
  }
  const auto at = [&weights](const std::size_t i) { return weights[i]; };
  std::size_t calls = 0;
  const KDTreeSpace::WeightSums<double> polled =
      KDTreeSpace::weightSums<double>(count, at, [&calls]() { ++calls; });
  // The rule: from 0.0, in index order, the lower half's sum on the way.
  double lower = 0.0;
  double total = 0.0;
  for (std::size_t i = 0; i < count; ++i) {
    total += weights[i];
    if (i + 1 == count / 2) {
      lower = total;
    }
  }
  EXPECT_TRUE(sameBits(polled.lower, lower));
  EXPECT_TRUE(sameBits(polled.total, total));
  // Each half, 1.5 runs and a bit, has one edge between runs.
  EXPECT_EQ(calls, 2u);
}

// Records what divideHalving asks of a division: every node as it is
// entered, every leaf with its cell, every inner node's cut.
struct Recorder {
  using NodeRef = std::size_t;  // the node's number in pre-order
  using Cell = std::vector<std::array<double, 2>>;

  const Cell& cell;
  std::vector<std::string> events;
  std::size_t nodes = 0;

  NodeRef node(std::size_t left, std::size_t right, std::size_t depth) {
    events.push_back("node [" + std::to_string(left) + ", " +
                     std::to_string(right) + ") at " + std::to_string(depth));
    return nodes++;
  }
  void leaf(NodeRef, std::size_t region, std::size_t) {
    events.push_back("leaf " + std::to_string(region) + " [" +
                     std::to_string(cell[0][0]) + ", " +
                     std::to_string(cell[0][1]) + "]");
  }
  std::size_t cutDimension(const Cell&, std::size_t) const { return 0; }
  double cut(double low, double high, std::size_t left, std::size_t right) {
    // Halfway in parts: the cut is the region number of the split.
    return low + (high - low) * static_cast<double>(KDTreeSpace::halvingSplit(left, right) - left) /
                     static_cast<double>(right - left);
  }
  void inner(NodeRef node, const InnerCut<double>& cut, NodeRef lower,
             NodeRef upper) {
    events.push_back("inner " + std::to_string(node) + " splits at " +
                     std::to_string(cut.split) + ", children " +
                     std::to_string(lower) + " " + std::to_string(upper));
  }
};

TEST(DivideHalving, VisitsInPreOrderAndRestoresTheCell) {
  Recorder::Cell cell{{0, 5}};
  Recorder recorder{cell, {}};
  divideHalving(recorder, cell, 0, 5, 0);
  const std::vector<std::string> expected = {
      "node [0, 5) at 0",
      "node [0, 2) at 1",
      "node [0, 1) at 2",
      "leaf 0 [0.000000, 1.000000]",
      "node [1, 2) at 2",
      "leaf 1 [1.000000, 2.000000]",
      "inner 1 splits at 1, children 2 3",
      "node [2, 5) at 1",
      "node [2, 3) at 2",
      "leaf 2 [2.000000, 3.000000]",
      "node [3, 5) at 2",
      "node [3, 4) at 3",
      "leaf 3 [3.000000, 4.000000]",
      "node [4, 5) at 3",
      "leaf 4 [4.000000, 5.000000]",
      "inner 6 splits at 4, children 7 8",
      "inner 4 splits at 3, children 5 6",
      "inner 0 splits at 2, children 1 4",
  };
  EXPECT_EQ(recorder.events, expected);
  EXPECT_EQ(cell, (Recorder::Cell{{0, 5}}));
}

TEST(DivideHalving, NoPartOrOneIsOneLeaf) {
  for (const std::size_t count : {0u, 1u}) {
    Recorder::Cell cell{{0, 1}};
    Recorder recorder{cell, {}};
    divideHalving(recorder, cell, 0, count, 0);
    EXPECT_EQ(recorder.events.size(), 2u) << count;
  }
}

}  // namespace
