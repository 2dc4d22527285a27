// SPDX-License-Identifier: BSD-3-Clause
//
// The contact graph among threads: without a wrapping dimension, the bits
// of contactColumns; with one, the rules through the images against their
// brute-force statement, symmetric bit for bit; the same bits for any
// thread count; only S when no face is wanted.
#include <cstddef>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "halo_cases.h"
#include "parcelon/queries/contact_graph.h"
#include "test_support.h"

namespace {

using KDTreeSpace::ContactGraph;
using KDTreeSpace::Parallel;

void expectSameGraph(const KDTreeSpace::ContactColumns<double>& a,
                     const KDTreeSpace::ContactColumns<double>& b) {
  EXPECT_EQ(a.starts, b.starts);
  EXPECT_EQ(a.rows, b.rows);
  EXPECT_EQ(a.faceStarts, b.faceStarts);
  EXPECT_EQ(a.faceRows, b.faceRows);
  EXPECT_TRUE(sameBitsAnyNaN(a.faceMeasures, b.faceMeasures));
}

TEST(ContactGraph, FollowTheRulesUnderEveryMask) {
  Seeded seeded;
  std::mt19937& rng = seeded.rng;
  for (std::size_t dim = 1; dim <= 4; ++dim) {
    for (const halo_cases::Case& c : halo_cases::arrays(dim, rng)) {
      const Regions r = c.matrix.view();
      for (const std::vector<bool>& mask : halo_cases::masks(dim)) {
        SCOPED_TRACE(c.name + " in " + std::to_string(dim) + "-D, " +
                     halo_cases::maskName(mask));
        if (!periodic_reference::canWrap(periodic_reference::domainOf(r, mask))) {
          EXPECT_THROW(ContactGraph<double>(r, mask, true, Parallel{1}),
                       std::invalid_argument);
          continue;
        }
        const auto graph = KDTreeSpace::contactColumns(r, mask, Parallel{3});
        EXPECT_EQ(periodic_reference::contactMismatch(r, mask, graph), "");
        if (mask == std::vector<bool>(dim, false)) {
          expectSameGraph(graph, KDTreeSpace::contactColumns(r));
        }
      }
    }
  }
}

TEST(ContactGraph, IsTheSameForAnyThreadCountAndSymmetric) {
  Seeded seeded;
  std::mt19937& rng = seeded.rng;
  std::vector<double> weights(5000);
  for (double& w : weights) {
    w = drawWeight(rng) + 0.01;
  }
  RegionMatrix matrix = divided(weights, unitBox(3));
  for (const bool tree : {true, false}) {
    if (!tree) {
      matrix.high(17, 1) += 0.01;  // overlapping: the index serves
    }
    for (const std::vector<bool>& mask :
         {std::vector<bool>{}, std::vector<bool>{true, true, true}}) {
      SCOPED_TRACE(std::string(tree ? "tree, " : "index, ") +
                   halo_cases::maskName(mask));
      const auto one = KDTreeSpace::contactColumns(matrix.view(), mask, Parallel{1});
      expectSameGraph(KDTreeSpace::contactColumns(matrix.view(), mask, Parallel{8}),
                      one);
      // S and F are symmetric, F bit for bit.
      std::vector<std::vector<double>> f(5000);
      for (std::size_t i = 0; i < 5000; ++i) {
        for (std::size_t k = one.faceStarts[i]; k < one.faceStarts[i + 1]; ++k) {
          f[i].push_back(one.faceMeasures[k]);
        }
      }
      for (std::size_t i = 0; i < 5000; ++i) {
        for (std::size_t k = one.faceStarts[i]; k < one.faceStarts[i + 1]; ++k) {
          const std::size_t j = one.faceRows[k];
          bool found = false;
          for (std::size_t e = one.faceStarts[j]; e < one.faceStarts[j + 1]; ++e) {
            if (one.faceRows[e] == i) {
              found = sameBits(one.faceMeasures[e], one.faceMeasures[k]);
            }
          }
          ASSERT_TRUE(found) << i << ", " << j;
        }
      }
    }
  }
}

TEST(ContactGraph, CountsNoFaceWhenNoneIsWanted) {
  const RegionMatrix matrix = divided({1, 2, 3, 1, 1}, unitBox(2));
  const ContactGraph<double> graph(matrix.view(), {true, false}, false,
                                   Parallel{2});
  EXPECT_EQ(graph.faces(), 0u);
  EXPECT_EQ(graph.contacts(),
            KDTreeSpace::contactColumns(matrix.view(), {true, false}, Parallel{1})
                .rows.size());
}

}  // namespace
