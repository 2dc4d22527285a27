// SPDX-License-Identifier: BSD-3-Clause
//
// The owners of many points among threads: RegionQueries' owner of every
// point, on both paths, for any thread count, and a stop that reaches the
// caller.
#include <cstddef>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "halo_cases.h"
#include "parcelon/queries/locate.h"
#include "stop_after.h"
#include "test_support.h"

namespace {

using KDTreeSpace::Parallel;

TEST(LocatePoints, GiveTheQueriesOwnersOnBothPaths) {
  Seeded seeded;
  std::mt19937& rng = seeded.rng;
  for (std::size_t dim = 1; dim <= 4; ++dim) {
    for (const halo_cases::Case& c : halo_cases::arrays(dim, rng)) {
      SCOPED_TRACE(c.name + " in " + std::to_string(dim) + "-D");
      const Regions r = c.matrix.view();
      // The reference side: it answers one point at a time and reads the coordinates through a
      // callable, so it needs no column layout.
      const Queries queries(r);
      const auto points = probePoints(r, rng, 20000);
      const std::vector<double> x = halo_cases::columnPoints(points, dim);
      for (const unsigned threads : {1u, 4u}) {
        // Made anew for each thread count, so results of the run before cannot hide a point that
        // was left unwritten.
        std::vector<std::size_t> owners(points.size());
        KDTreeSpace::locatePoints(r, x.data(), points.size(), owners.data(),
                                  Parallel{threads});
        for (std::size_t p = 0; p < points.size(); ++p) {
          // An assertion, not an expectation: with 20000 points per array, the first wrong owner
          // ends the test instead of flooding the output.
          ASSERT_EQ(owners[p],
                    queries.owner([&](std::size_t d) { return points[p][d]; }))
              << "point " << p << ", " << threads << " threads";
        }
      }
    }
  }
}

TEST(LocatePoints, InADomainThatWrapsAreTheOwnersOfTheWrappedPoints) {
  // The hull's period; points on the faces, moved by periods, far out.
  Seeded seeded;
  std::mt19937& rng = seeded.rng;
  std::uniform_real_distribution<double> unit(0, 1);
  for (std::size_t dim = 1; dim <= 3; ++dim) {
    for (const halo_cases::Case& c : halo_cases::arrays(dim, rng)) {
      const Regions r = c.matrix.view();
      std::vector<bool> wraps(dim);
      std::vector<double> lows(dim);
      std::vector<double> highs(dim);
      bool periods = true;
      for (std::size_t d = 0; d < dim; ++d) {
        // Each dimension wraps with probability 0.7, drawn anew for every array, so mixed masks
        // occur as well as full ones.
        wraps[d] = unit(rng) < 0.7;
        const auto period = KDTreeSpace::periodOf(r, d);
        lows[d] = period.low;
        highs[d] = period.high;
        // Just the wrapping dimensions need a usable period. An unbounded extent in a dimension
        // that does not wrap leaves the array in the test.
        periods = periods && (!wraps[d] || period.wraps());
      }
      if (!periods) {
        continue;
      }
      SCOPED_TRACE(c.name + " in " + std::to_string(dim) + "-D");
      const auto points = probePoints(r, rng, 3000);
      std::vector<double> x = halo_cases::columnPoints(points, dim);
      const std::size_t n = points.size();
      // Starts as a copy of x, so dimensions that do not wrap read the same coordinate on both
      // sides; the loop below replaces the others.
      std::vector<double> reads = x;
      for (std::size_t d = 0; d < dim; ++d) {
        // wraps[d] is part of the loop condition, so a dimension that does not wrap is skipped
        // whole, without drawing any number.
        for (std::size_t p = 0; p < n && wraps[d]; ++p) {
          const double u = unit(rng);
          double& v = x[d * n + p];
          // One draw picks the move: below 0.1 the point goes onto the upper face, from 0.1 to 0.4
          // it moves three periods up, otherwise it stays. On [0, 1], 0.25 becomes 3.25 and is
          // read as 0.25 again. v refers into x, so the next line wraps the moved value.
          v = u < 0.1 ? highs[d] : (u < 0.4 ? v + (highs[d] - lows[d]) * 3 : v);
          reads[d * n + p] = KDTreeSpace::wrappedCoordinate(v, lows[d], highs[d]);
        }
      }
      std::vector<std::size_t> expected(n);
      // The expected owners come from the overload without a mask, run on coordinates wrapped
      // beforehand: wrapping inside the call must equal wrapping first and locating after.
      KDTreeSpace::locatePoints(r, reads.data(), n, expected.data(), Parallel{1});
      for (const unsigned threads : {1u, 4u}) {
        std::vector<std::size_t> owners(n);
        // This overload hands over each owner through a callback. The callback writes owners[p]
        // and nothing else, so calls for different points touch different elements and need no
        // lock.
        KDTreeSpace::locatePoints(
            r, x.data(), n, wraps, Parallel{threads},
            [&owners](const std::size_t p, const std::size_t o) { owners[p] = o; });
        ASSERT_EQ(owners, expected) << threads << " threads";
      }
    }
  }
}

TEST(LocatePoints, StopWhenAsked) {
  const RegionMatrix matrix = divided({1, 2, 3, 4}, unitBox(2));
  const std::vector<double> x(2 * 100000, 0.5);
  std::vector<std::size_t> owners(100000);
  stop_test::StopAfter host{1};
  const KDTreeSpace::StopRequest stop(&stop_test::StopAfter::poll, &host);
  // Interrupted has to leave the call itself; the contents of owners after a stop are not looked
  // at.
  EXPECT_THROW(KDTreeSpace::locatePoints(matrix.view(), x.data(), 100000,
                                         owners.data(), Parallel{2, &stop}),
               KDTreeSpace::Interrupted);
}

}  // namespace
