// SPDX-License-Identifier: BSD-3-Clause
//
// Points near regions: the rule on odd arrays, odd points and odd reaches
// under every periodic mask, against its brute-force statement; worked
// cases pinned; the same pairs for any thread count; bad input refused.
#include <cstddef>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "halo_cases.h"
#include "parcelon/queries/near.h"
#include "stop_after.h"
#include "test_support.h"

namespace {

using KDTreeSpace::Parallel;
using periodic_reference::boxOf;

// Returns an empty string when the library's pairs equal the brute-force ones. The result is read
// as columns, one per region, whose rows are point numbers, and patternMismatch gets the rule as a
// predicate on a point and a region.
std::string nearMismatch(const Regions& r,
                         const std::vector<std::vector<double>>& points,
                         const std::vector<double>& radii,
                         const std::vector<bool>& mask, const unsigned threads) {
  const std::vector<double> x = halo_cases::columnPoints(points, r.dim());
  const auto answer =
      KDTreeSpace::pointsNear(r, x.data(), points.size(), radii.data(),
                              radii.size(), mask, Parallel{threads});
  const auto columns = answer.columns(Parallel{threads});
  const auto domain = periodic_reference::domainOf(r, mask);
  return periodic_reference::patternMismatch(
      columns.starts, columns.rows, points.size(), r.size(),
      [&](std::size_t p, std::size_t j) {
        // A single reach applies to every point; otherwise point p has its own. The index follows
        // the same convention as the radii given to pointsNear.
        return periodic_reference::near(domain, points[p], boxOf(r, j),
                                        radii[radii.size() == 1 ? 0 : p]);
      });
}

TEST(PointsNear, FollowTheRuleUnderEveryMask) {
  Seeded seeded;
  std::mt19937& rng = seeded.rng;
  for (std::size_t dim = 1; dim <= 4; ++dim) {
    for (const halo_cases::Case& c : halo_cases::arrays(dim, rng)) {
      const Regions r = c.matrix.view();
      const auto points = probePoints(r, rng, 150);
      for (const std::vector<bool>& mask : halo_cases::masks(dim)) {
        SCOPED_TRACE(c.name + " in " + std::to_string(dim) + "-D, " +
                     halo_cases::maskName(mask));
        // A mask that asks for wrapping where the extent gives no usable period must be refused,
        // so here the exception is the expected result and the comparisons are skipped.
        if (!periodic_reference::canWrap(periodic_reference::domainOf(r, mask))) {
          const double r0 = 0;
          // A single point can be passed without columnPoints: with a count of 1, coordinate d is
          // at index d in either layout.
          EXPECT_THROW(KDTreeSpace::pointsNear(r, points[0].data(), 1, &r0, 1,
                                               mask, Parallel{1}),
                       std::invalid_argument);
          continue;
        }
        EXPECT_EQ(nearMismatch(r, points, {0.0}, mask, 1), "");
        EXPECT_EQ(nearMismatch(r, points, {0.125}, mask, 3), "");
        // New reaches are drawn for every mask, one per point, while the two calls above use one
        // reach for all.
        EXPECT_EQ(nearMismatch(r, points, halo_cases::reaches(points.size(), rng),
                               mask, 2),
                  "");
      }
    }
  }
}

TEST(PointsNear, WorkedCases) {
  // [0, 1] and [1, 3] in 1-D, periodic or not.
  const std::vector<double> data{0, 1, 1, 3};
  const Regions r(data.data(), 2, 1);
  struct Case {
    std::string name;
    double x;
    double reach;
    bool periodic;
    std::vector<std::size_t> regions;
  };
  // 1e-340 is below the smallest positive double. A point at -tiny thus has a squared gap of 0 to
  // [0, 1] and counts as near it even at reach 0, which the case below pins.
  const double tiny = 1e-170;  // its square underflows to 0
  // Traced: 0.75 with reach 0.25 gets exactly to 1 and touches [1, 3], while 0.2 stops 0.05 short.
  // With period 3, 2.9 has an image at -0.1, within 0.2 of [0, 1], and 3 has one at 0. An infinite
  // reach takes in even a point whose squared gap overflows, but NaN is near nothing at any reach.
  const std::vector<Case> cases = {
      {"inside", 0.5, 0, false, {0}},
      {"on the shared face", 1, 0, false, {0, 1}},
      {"within reach of the other", 0.75, 0.25, false, {0, 1}},
      {"just out of reach", 0.75, 0.2, false, {0}},
      {"a gap that underflows", -tiny, 0, false, {0}},
      {"outside", -1, 0.5, false, {}},
      {"infinite reach", -1e300, halo_cases::kInf, false, {0, 1}},
      {"across the wrap", 2.9, 0.2, true, {0, 1}},
      {"on the upper end: the lower one's image", 3, 0, true, {0, 1}},
      {"NaN", halo_cases::kNaN, halo_cases::kInf, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto columns =
        KDTreeSpace::pointsNear(r, &c.x, 1, &c.reach, 1,
                                std::vector<bool>{c.periodic}, Parallel{1})
            .columns(Parallel{1});
    std::vector<std::size_t> found;
    for (std::size_t j = 0; j < 2; ++j) {
      // There is one point, so a region's column is either empty or holds that point; a nonempty
      // column is enough to name the region.
      if (columns.starts[j + 1] > columns.starts[j]) {
        found.push_back(j);
      }
    }
    EXPECT_EQ(found, c.regions);
  }
}

TEST(PointsNear, GiveTheSamePairsForAnyThreadCount) {
  Seeded seeded;
  std::mt19937& rng = seeded.rng;
  const std::size_t count = 40000;
  // The mask below has three entries, so the crowd is three-dimensional; one set of points and
  // regions serves both runs.
  const halo_cases::Crowd crowd = halo_cases::crowd(2000, count, rng);
  const double reach = 0.2;
  const std::vector<bool> mask{true, false, true};
  const auto one = KDTreeSpace::pointsNear(crowd.matrix.view(), crowd.x.data(),
                                           count, &reach, 1, mask, Parallel{1});
  const auto eight = KDTreeSpace::pointsNear(crowd.matrix.view(),
                                             crowd.x.data(), count, &reach, 1,
                                             mask, Parallel{8});
  // At least 20 pairs a point on average, more than 800000 in all, so that equal results say
  // something about a real split of work.
  EXPECT_GT(one.entries(), 20 * count);
  const auto a = one.columns(Parallel{1});
  const auto b = eight.columns(Parallel{8});
  // Equal starts and rows mean the same pairs in the same order, whatever the number of threads in
  // the search and in columns().
  EXPECT_EQ(a.starts, b.starts);
  EXPECT_EQ(a.rows, b.rows);
}

TEST(PointsNear, RefuseBadInputAndStopWhenAsked) {
  const std::vector<double> data{0, 1};
  const Regions r(data.data(), 1, 1);
  const std::vector<double> x{0.5, 0.25};
  const std::vector<double> negative{-1};
  const std::vector<double> nan{halo_cases::kNaN};
  const std::vector<double> three{1, 1, 1};
  // Two points allow one reach or two. The three vectors break this in turn by sign, by NaN and by
  // length, while the points and the empty mask stay valid.
  for (const auto* radii : {&negative, &nan, &three}) {
    EXPECT_THROW(KDTreeSpace::pointsNear(r, x.data(), 2, radii->data(),
                                         radii->size(), {}, Parallel{1}),
                 std::invalid_argument);
  }
  const double reach = 0.5;
  // The region has one dimension, so a mask of two entries must be refused; the reach is valid and
  // cannot be the cause.
  EXPECT_THROW(KDTreeSpace::pointsNear(r, x.data(), 2, &reach, 1,
                                       {true, true}, Parallel{1}),
               std::invalid_argument);
  stop_test::StopAfter host{1};
  const KDTreeSpace::StopRequest stop(&stop_test::StopAfter::poll, &host);
  const std::vector<double> many(100000, 0.5);
  // The empty mask is accepted: the expected exception is Interrupted from the stop request, not
  // the one for bad input.
  EXPECT_THROW(KDTreeSpace::pointsNear(r, many.data(), many.size(), &reach, 1,
                                       {}, Parallel{2, &stop}),
               KDTreeSpace::Interrupted);
}

}  // namespace
