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

// The two regions of 3-D whose face in dimension 2 measures 1e-200 *
// 1e-200, which underflows: they meet, and share no face, through no
// image either; only across dimensions 0 and 1, where each spans the
// period, does a region share faces of non-zero measure with itself.
TEST(ContactGraph, CountsAndWritesOnlyFacesOfNonZeroMeasure) {
  const std::vector<double> data{0, 0, 0, 0, 0, 1, 1e-200, 1e-200, 1,
                                 1e-200, 1e-200, 2};
  const Regions r(data.data(), 2, 3);
  struct Case {
    std::vector<bool> wraps;
    std::vector<double> faces;  // by column: F(i, i), none off the diagonal
  };
  const std::vector<Case> cases = {
      {{}, {}},
      {{false, false, true}, {}},
      {{true, false, false}, {2e-200, 2e-200}},
      {{true, true, true}, {4e-200, 4e-200}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(halo_cases::maskName(c.wraps));
    const ContactGraph<double> graph(r, c.wraps, true, Parallel{2});
    EXPECT_EQ(graph.contacts(), 4u);
    EXPECT_EQ(graph.faces(), c.faces.size());
    const auto columns = graph.columns(Parallel{2});
    EXPECT_EQ(columns.faceRows.size(), c.faces.size());
    EXPECT_EQ(columns.faceMeasures, c.faces);
    if (c.wraps.empty()) {
      expectSameGraph(columns, KDTreeSpace::contactColumns(r));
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
