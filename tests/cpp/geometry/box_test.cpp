// SPDX-License-Identifier: BSD-3-Clause
//
// Boxes and the rules over them: every view reads the same limits, the
// meet rule separates only across a strict gap (never at a NaN), a closed
// box holds its faces, and the shared face is the product of the other
// overlaps, symmetric bit for bit.
#include <array>
#include <cstddef>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "region_matrix.h"
#include "test_support.h"

namespace {

using KDTreeSpace::closedBoxHolds;
using KDTreeSpace::closedBoxesMeet;
using KDTreeSpace::closedIntervalsMeet;

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

TEST(BoxViews, ReadTheSameLimits) {
  // Two regions in 2-D, [low high] per row: region 1 is [2 3] x [4 5].
  const std::vector<double> data{0, 0, 2, 4, 1, 1, 3, 5};
  const Regions regions(data.data(), 2, 2);
  const auto box = regions.box(1);
  const Pairs record{{2, 3}, {4, 5}};
  const auto pairs = KDTreeSpace::pairBox(record);
  const std::vector<double> bounds{2, 4, 3, 5};  // dim x 2, column-major
  const auto fromBounds = KDTreeSpace::boundsBox(bounds.data(), 2);
  const KDTreeSpace::RegionQuery<double> query(regions, 1);
  for (std::size_t d = 0; d < 2; ++d) {
    SCOPED_TRACE(d);
    EXPECT_EQ(box.low(d), regions.low(1, d));
    EXPECT_EQ(box.high(d), regions.high(1, d));
    EXPECT_EQ(pairs.low(d), box.low(d));
    EXPECT_EQ(pairs.high(d), box.high(d));
    EXPECT_EQ(fromBounds.low(d), box.low(d));
    EXPECT_EQ(fromBounds.high(d), box.high(d));
    EXPECT_EQ(query.low(d), box.low(d));
  }
  std::vector<double> written(8, kNaN);
  KDTreeSpace::writeRegion(written.data(), KDTreeSpace::RegionLayout{2, 2}, 1,
                           pairs);
  EXPECT_EQ(written[2], 2);
  EXPECT_EQ(written[3], 4);
  EXPECT_EQ(written[6], 3);
  EXPECT_EQ(written[7], 5);
}

TEST(MeetRule, OnlyAStrictGapSeparates) {
  struct Case {
    const char* name;
    std::array<double, 4> intervals;  // aLow, aHigh, bLow, bHigh
    bool meet;
  };
  const Case cases[] = {
      {"overlapping", {0, 2, 1, 3}, true},
      {"touching at an end", {0, 1, 1, 2}, true},
      {"touching from above", {1, 2, 0, 1}, true},
      {"a point on the end", {0, 1, 1, 1}, true},
      {"nested", {0, 3, 1, 2}, true},
      {"a gap", {0, 1, 1.5, 2}, false},
      {"a gap of one ulp", {0, 1, std::nextafter(1.0, 2.0), 2}, false},
      {"a gap below", {2, 3, 0, 1}, false},
      {"NaN low", {kNaN, 1, 2, 3}, false},
      {"NaN where it would separate", {0, kNaN, 2, 3}, true},
      {"NaN everywhere", {kNaN, kNaN, kNaN, kNaN}, true},
      {"infinite", {-kInf, kInf, 5, 6}, true},
      {"a reversed interval inside", {0, 3, 2, 1}, true},
      {"a reversed interval apart", {0, 1, 3, 2}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto& v = c.intervals;
    EXPECT_EQ(closedIntervalsMeet(v[0], v[1], v[2], v[3]), c.meet);
    EXPECT_EQ(closedIntervalsMeet(v[2], v[3], v[0], v[1]), c.meet);
    // As boxes: meeting in one dimension of two is not enough.
    const Pairs a{{v[0], v[1]}, {0, 1}};
    const Pairs b{{v[2], v[3]}, {0, 1}};
    const Pairs apart{{v[2], v[3]}, {5, 6}};
    EXPECT_EQ(closedBoxesMeet(KDTreeSpace::pairBox(a), KDTreeSpace::pairBox(b), 2),
              c.meet);
    EXPECT_FALSE(closedBoxesMeet(KDTreeSpace::pairBox(a),
                                 KDTreeSpace::pairBox(apart), 2));
  }
}

TEST(ClosedBox, HoldsItsFacesAndNoNaN) {
  const Pairs box{{0, 1}, {2, 4}};
  struct Case {
    std::array<double, 2> x;
    bool held;
  };
  const Case cases[] = {
      {{0.5, 3}, true},  {{0, 2}, true},     {{1, 4}, true},
      {{1, 4.5}, false}, {{-1e-300, 3}, false}, {{kNaN, 3}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x[0]) + ", " + std::to_string(c.x[1]));
    const auto point = [&c](const std::size_t d) { return c.x[d]; };
    EXPECT_EQ(closedBoxHolds(KDTreeSpace::pairBox(box), point, 2), c.held);
    // A point is the box [x, x]: it meets box exactly where box holds it.
    EXPECT_EQ(closedBoxesMeet(KDTreeSpace::pairBox(box),
                              KDTreeSpace::PointBox<decltype(point)>{point}, 2),
              c.held || std::isnan(c.x[0]));
  }
}

TEST(Overlap, LeavesNaNOutAsOctaveDoes) {
  EXPECT_EQ(KDTreeSpace::overlap(0.0, 2.0, 1.0, 3.0), 1.0);
  EXPECT_EQ(KDTreeSpace::overlap(0.0, 1.0, 1.0, 3.0), 0.0);
  EXPECT_EQ(KDTreeSpace::overlap(0.0, 1.0, 2.0, 3.0), -1.0);
  EXPECT_EQ(KDTreeSpace::overlap(kNaN, 2.0, 1.0, 3.0), 1.0);
  EXPECT_EQ(KDTreeSpace::overlap(0.0, kNaN, 1.0, 3.0), 2.0);
  EXPECT_TRUE(std::isnan(KDTreeSpace::overlap(kNaN, 1.0, kNaN, 3.0)));
}

// Two boxes in 4-D touching in dimension 3, with the overlaps a, b and c
// in the others: a face of measure a * b * c, unless that product is 0.
TEST(SharedFace, IsOneOfNonZeroMeasure) {
  struct Case {
    const char* name;
    double a;
    double b;
    double c;
    bool face;
  };
  const Case cases[] = {
      {"a volume", 0.5, 4, 1, true},
      {"a subnormal product", 1e-200, 1e-120, 1, true},
      {"a product that underflows", 1e-200, 1e-200, 1, false},
      {"an underflow times an infinite overlap: NaN", 1e-200, 1e-200, kInf,
       true},
      {"a tiny factor times an infinite one", 1e-300, 1, kInf, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // [0, a] x [0, b] x [-c/2, c/2] x [0, 1] and the same but [1, 2] in
    // dimension 3.
    const double half = c.c / 2;
    const std::vector<double> data{0, 0, -half, 0, 0,   0,   -half, 1,
                                   c.a, c.b, half, 1, c.a, c.b, half, 2};
    const Regions r(data.data(), 2, 4);
    double measure = -1;
    EXPECT_EQ(KDTreeSpace::sharedFace(r.box(0), r.box(1), 4, measure), c.face);
    if (c.face) {
      EXPECT_TRUE(sameBitsAnyNaN(measure, c.a * c.b * c.c));
    }
  }
}

TEST(SharedFace, IsSymmetricBitForBit) {
  Seeded seeded;
  std::mt19937& rng = seeded.rng;
  std::uniform_int_distribution<int> pick(0, 7);
  const std::vector<double> values = {0.0, -0.0, 0.5, 1.0, 1.0 / 3, kNaN, kInf, 2.0};
  for (int round = 0; round < 2000; ++round) {
    RegionMatrix m{2, 3, std::vector<double>(12)};
    for (double& v : m.data) {
      v = values[static_cast<std::size_t>(pick(rng))];
    }
    const Regions r = m.view();
    double ij = kNaN;
    double ji = kNaN;
    const bool a = KDTreeSpace::sharedFace(r.box(0), r.box(1), 3, ij);
    const bool b = KDTreeSpace::sharedFace(r.box(1), r.box(0), 3, ji);
    ASSERT_EQ(a, b) << "round " << round;
    if (a) {
      ASSERT_TRUE(sameBits(ij, ji)) << "round " << round;
    }
  }
}

}  // namespace
