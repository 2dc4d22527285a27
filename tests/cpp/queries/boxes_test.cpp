// SPDX-License-Identifier: BSD-3-Clause
//
// Query boxes against regions: the contact rule on odd arrays and odd
// boxes under every periodic mask, against its brute-force statement, and
// the regions' own boxes giving their contact graph.
#include <cstddef>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "halo_cases.h"
#include "parcelon/queries/boxes.h"
#include "parcelon/queries/contact_columns.h"
#include "test_support.h"

namespace {

using KDTreeSpace::Parallel;
using periodic_reference::boxOf;

// Query boxes: the regions' own, small and large ones, reversed ones, and
// ones with NaN or infinite limits.
RegionMatrix queryBoxes(const Regions& r, std::mt19937& rng) {
  const std::size_t dim = r.dim();
  const std::size_t count = 60;
  RegionMatrix boxes{count, dim, std::vector<double>(2 * count * dim)};
  std::uniform_real_distribution<double> unit(-0.2, 1.2);
  std::uniform_int_distribution<int> kind(0, 11);
  for (std::size_t k = 0; k < count; ++k) {
    for (std::size_t d = 0; d < dim; ++d) {
      // Wraps round when there are fewer regions than boxes, so the array must hold at least one
      // region.
      const std::size_t i = k % r.size();
      double a = unit(rng);
      // The width lies between -0.04 and 0.24, so a box can be slightly reversed even without the
      // swap below: a = 0.5 with a draw of -0.2 gives b = 0.46.
      double b = a + 0.2 * unit(rng);
      // Drawn anew for each dimension, so one box can mix kinds, say a region's own side in one
      // dimension and a NaN low in another. Kinds 5 to 11 keep the plain draw.
      switch (kind(rng)) {
        case 0: a = r.low(i, d); b = r.high(i, d); break;
        case 1: a = halo_cases::kNaN; break;
        case 2: b = halo_cases::kInf; break;
        case 3: std::swap(a, b); break;
        // A side of zero width lying exactly on a region's upper face, where the closed rule must
        // still count a touch.
        case 4: a = b = r.high(i, d); break;
        default: break;
      }
      boxes.low(k, d) = a;
      boxes.high(k, d) = b;
    }
  }
  return boxes;
}

TEST(BoxesMeeting, FollowTheRuleUnderEveryMask) {
  Seeded seeded;
  std::mt19937& rng = seeded.rng;
  for (std::size_t dim = 1; dim <= 4; ++dim) {
    for (const halo_cases::Case& c : halo_cases::arrays(dim, rng)) {
      const Regions r = c.matrix.view();
      // Drawn once per array, before the loop over masks, so every mask is asked about the same
      // boxes.
      const RegionMatrix boxes = queryBoxes(r, rng);
      for (const std::vector<bool>& mask : halo_cases::masks(dim)) {
        SCOPED_TRACE(c.name + " in " + std::to_string(dim) + "-D, " +
                     halo_cases::maskName(mask));
        const auto domain = periodic_reference::domainOf(r, mask);
        // A hull that cannot wrap under this mask has no reference answer to compare with. The
        // call must refuse it, and the mask is then done.
        if (!periodic_reference::canWrap(domain)) {
          EXPECT_THROW(KDTreeSpace::boxesMeeting(r, boxes.view(), mask,
                                                 Parallel{1}),
                       std::invalid_argument);
          continue;
        }
        const auto columns =
            KDTreeSpace::boxesMeeting(r, boxes.view(), mask, Parallel{3})
                .columns(Parallel{3});
        // Column k belongs to query box k and its rows are regions, so the pattern is boxes.count
        // columns by r.size() rows and need not be square or symmetric.
        EXPECT_EQ(periodic_reference::patternMismatch(
                      columns.starts, columns.rows, boxes.count, r.size(),
                      [&](std::size_t k, std::size_t j) {
                        return periodic_reference::meetThroughImages(
                            domain, boxOf(boxes.view(), k), boxOf(r, j));
                      }),
                  "");
      }
    }
  }
}

// For regions with finite limits and low <= high, the regions' own boxes
// give the contact graph's S.
TEST(BoxesMeeting, OfTheRegionsThemselvesAreTheirContacts) {
  Seeded seeded;
  std::mt19937& rng = seeded.rng;
  for (std::size_t dim = 1; dim <= 4; ++dim) {
    std::vector<double> weights(300);
    for (double& w : weights) {
      w = std::uniform_real_distribution<double>(0.1, 3)(rng);
    }
    const RegionMatrix matrix = divided(weights, unitBox(dim));
    // The regions serve as both sides of the query, and the empty mask wraps no dimension,
    // matching the call to contactColumns without a mask. Only starts and rows are compared,
    // because faces play no part in which boxes meet.
    const auto columns = KDTreeSpace::boxesMeeting(matrix.view(), matrix.view(),
                                                   {}, Parallel{2})
                             .columns(Parallel{2});
    const auto graph = KDTreeSpace::contactColumns(matrix.view());
    EXPECT_EQ(columns.starts, graph.starts);
    EXPECT_EQ(columns.rows, graph.rows);
  }
}

TEST(BoxesMeeting, RefuseBoxesOfAnotherDimension) {
  // The same four numbers read two ways: one 2-D region [0 1] x [0 1], or two 1-D boxes, each [0
  // 1]. Both views need exactly four values, so only the dimension is at odds.
  const std::vector<double> data{0, 0, 1, 1};
  EXPECT_THROW(KDTreeSpace::boxesMeeting(Regions(data.data(), 1, 2),
                                         Regions(data.data(), 2, 1), {},
                                         Parallel{1}),
               std::invalid_argument);
}

}  // namespace
