// SPDX-License-Identifier: BSD-3-Clause
//
// Periodic domains: periods from the hull, images that meet exactly at the
// domain's faces, the meet and face rules through the images against their
// brute-force statements, and search boxes that find every region an image
// can meet.
#include <cmath>
#include <cstddef>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "halo_cases.h"
#include "parcelon/geometry/periodic.h"
#include "test_support.h"

namespace {

using KDTreeSpace::ImageFaceScratch;
using KDTreeSpace::PeriodicDomain;
using KDTreeSpace::RegionBox;
using KDTreeSpace::RowImages;
using periodic_reference::boxOf;
using periodic_reference::domainOf;

TEST(WrappedCoordinate, TakesEveryCoordinateIntoThePeriod) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    double v;
    double low;
    double high;
    double wrapped;
  };
  const std::vector<Case> cases = {
      {"inside stays", 3.25, 0, 10, 3.25},
      {"the lower face stays", 0, 0, 10, 0},
      {"the upper face reads as the lower", 10, 0, 10, 0},
      {"a period up", 13.25, 0, 10, 3.25},
      {"periods down", -16.75, 0, 10, 3.25},
      {"just below the lower face rounds to the upper, which is the lower",
       -1e-17, 0, 10, 0},
      {"an offset period", 0.5, 1, 3, 2.5},
      {"NaN", nan, 0, 10, nan},
      {"infinity", inf, 0, 10, nan},
      {"an overflowing difference", 1.5e308, -1.5e308, 0, nan},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const double w = KDTreeSpace::wrappedCoordinate(c.v, c.low, c.high);
    if (std::isnan(c.wrapped)) {
      EXPECT_TRUE(std::isnan(w));
    } else {
      EXPECT_TRUE(sameBits(w, c.wrapped)) << w;
      EXPECT_TRUE(c.low <= w && w < c.high);
    }
  }
}

TEST(PeriodicDomain, ImagesMeetExactlyAtTheFaces) {
  // -0.3 + (0.4 - -0.3) rounds below 0.4: up() must not round.
  const std::vector<double> data{-0.3, 0.4};
  const Regions regions(data.data(), 1, 1);
  const PeriodicDomain<double> domain(regions, {true});
  EXPECT_NE(-0.3 + (0.4 - -0.3), 0.4);
  EXPECT_EQ(domain.shifted(0, -0.3, 1), 0.4);
  EXPECT_EQ(domain.shifted(0, 0.4, -1), -0.3);
  EXPECT_EQ(domain.shifted(0, 0.1, 1), 0.1 + 0.7);
  EXPECT_EQ(domain.shifted(0, 0.1, -1), 0.1 - 0.7);
  EXPECT_EQ(domain.shifted(0, 0.1, 0), 0.1);
  EXPECT_TRUE(domain.meetsImage(RegionBox<double>{&data[1], &data[1]},
                                regions.box(0)));
}

TEST(PeriodicDomain, RefusesHullsThatCannotWrap) {
  struct Case {
    std::string name;
    std::vector<double> data;  // one dimension: lows, then highs
  };
  const std::vector<Case> cases = {
      {"zero width", {0.5, 0.5, 0.5, 0.5}},
      {"an infinite limit", {0, 1, 1, halo_cases::kInf}},
      {"every limit NaN", {halo_cases::kNaN, halo_cases::kNaN}},
      {"reversed hull", {2, 3, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Regions regions(c.data.data(), c.data.size() / 2, 1);
    EXPECT_THROW(PeriodicDomain<double>(regions, {true}), std::invalid_argument);
    EXPECT_NO_THROW(PeriodicDomain<double>(regions, {false}));
  }
  const std::vector<double> unit{0, 1};
  EXPECT_THROW(PeriodicDomain<double>(Regions(unit.data(), 1, 1), {true, true}),
               std::invalid_argument);
}

// The meet and face rules through the images, and the search boxes'
// promise, for every pair of regions of odd arrays and every mask.
TEST(PeriodicDomain, RulesThroughImagesFollowTheirStatements) {
  Seeded seeded;
  std::mt19937& rng = seeded.rng;
  for (std::size_t dim = 1; dim <= 4; ++dim) {
    for (const halo_cases::Case& c : halo_cases::arrays(dim, rng)) {
      const Regions r = c.matrix.view();
      for (const std::vector<bool>& mask : halo_cases::masks(dim)) {
        SCOPED_TRACE(c.name + ", " + halo_cases::maskName(mask));
        const auto reference = domainOf(r, mask);
        if (!periodic_reference::canWrap(reference)) {
          continue;
        }
        const PeriodicDomain<double> domain(r, mask);
        ImageFaceScratch<double> scratch(dim);
        RowImages<double> images(dim);
        for (std::size_t i = 0; i < r.size(); ++i) {
          images.prepare(domain, r.box(i));
          for (std::size_t j = 0; j < r.size(); ++j) {
            const bool meets = periodic_reference::meetThroughImages(
                reference, boxOf(r, i), boxOf(r, j));
            ASSERT_EQ(domain.meetsImage(r.box(i), r.box(j)), meets)
                << i << ", " << j;
            double expected = 0;
            double measure = 0;
            const bool face = periodic_reference::faceThroughImages(
                reference, boxOf(r, i), boxOf(r, j), i == j, expected);
            ASSERT_EQ(KDTreeSpace::imageFace(domain, r.box(i), r.box(j), i == j,
                                             scratch, measure),
                      face)
                << i << ", " << j;
            if (face) {
              ASSERT_TRUE(sameBitsAnyNaN(measure, expected)) << i << ", " << j;
            }
            // Whichever of the two stays, a meeting pair is found by one of
            // the search boxes of either.
            const bool back = periodic_reference::meetThroughImages(
                reference, boxOf(r, j), boxOf(r, i));
            if (meets || back) {
              bool found = false;
              for (std::size_t s = 0; s < images.count() && !found; ++s) {
                found = KDTreeSpace::closedBoxesMeet(
                    RowImages<double>::SearchBox{images, s}, r.box(j), dim);
              }
              ASSERT_TRUE(found) << i << ", " << j;
            }
          }
        }
      }
    }
  }
}

// Two regions of a box cut once in a wrapping dimension share two faces;
// a region that spans a wrapping dimension shares faces with itself.
TEST(PeriodicDomain, FacesAcrossTheWrapAddUp) {
  // [0, 0.5] x [0, 1] and [0.5, 1] x [0, 1].
  const std::vector<double> data{0, 0, 0.5, 0, 0.5, 1, 1, 1};
  const Regions r(data.data(), 2, 2);
  struct Case {
    std::vector<bool> mask;
    double pair;  // F(1, 2)
    double self;  // F(1, 1), 0: none
  };
  const std::vector<Case> cases = {
      {{false, false}, 1, 0}, {{true, false}, 2, 0},
      {{false, true}, 1, 1},  {{true, true}, 2, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(halo_cases::maskName(c.mask));
    const PeriodicDomain<double> domain(r, c.mask);
    ImageFaceScratch<double> scratch(2);
    double measure = 0;
    ASSERT_TRUE(KDTreeSpace::imageFace(domain, r.box(0), r.box(1), false,
                                       scratch, measure));
    EXPECT_EQ(measure, c.pair);
    EXPECT_EQ(KDTreeSpace::imageFace(domain, r.box(0), r.box(0), true, scratch,
                                     measure),
              c.self > 0);
    if (c.self > 0) {
      EXPECT_EQ(measure, c.self);
    }
  }
}

// Wide boxes in many wrapping dimensions: at most kMaxSearches search
// boxes, and still every region an image can meet is found.
TEST(RowImages, MergeDimensionsBeyondTheirBudget) {
  const std::size_t dim = 8;
  RegionMatrix matrix = divided({1, 2, 1, 3, 1, 1, 2}, unitBox(dim));
  const Regions r = matrix.view();
  const std::vector<bool> all(dim, true);
  const PeriodicDomain<double> domain(r, all);
  const auto reference = domainOf(r, all);
  std::vector<double> whole(2 * dim);
  for (std::size_t d = 0; d < dim; ++d) {
    whole[d] = 0;
    whole[dim + d] = 1;
  }
  RowImages<double> images(dim);
  images.prepare(domain, RegionBox<double>{whole.data(), whole.data() + dim});
  EXPECT_LE(images.count(), RowImages<double>::kMaxSearches);
  EXPECT_TRUE(images.moved());
  for (std::size_t j = 0; j < r.size(); ++j) {
    bool found = false;
    for (std::size_t s = 0; s < images.count() && !found; ++s) {
      found = KDTreeSpace::closedBoxesMeet(RowImages<double>::SearchBox{images, s},
                                           r.box(j), dim);
    }
    EXPECT_TRUE(found) << j;
  }
}

}  // namespace
