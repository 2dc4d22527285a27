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
      const Queries queries(r);
      const auto points = probePoints(r, rng, 20000);
      const std::vector<double> x = halo_cases::columnPoints(points, dim);
      for (const unsigned threads : {1u, 4u}) {
        std::vector<std::size_t> owners(points.size());
        KDTreeSpace::locatePoints(r, x.data(), points.size(), owners.data(),
                                  Parallel{threads});
        for (std::size_t p = 0; p < points.size(); ++p) {
          ASSERT_EQ(owners[p],
                    queries.owner([&](std::size_t d) { return points[p][d]; }))
              << "point " << p << ", " << threads << " threads";
        }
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
  EXPECT_THROW(KDTreeSpace::locatePoints(matrix.view(), x.data(), 100000,
                                         owners.data(), Parallel{2, &stop}),
               KDTreeSpace::Interrupted);
}

}  // namespace
