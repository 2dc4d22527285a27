// SPDX-License-Identifier: BSD-3-Clause
//
// Ghosts: the lists image by image on odd arrays, odd points, odd reaches
// and owners under every periodic mask, against their brute-force
// statement; their pairs are pointsNear's; worked cases on faces, corners
// and seams pinned; codes of 64 bits; the same lists for any thread count;
// bad input refused.
#include <cstddef>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "ghost_reference.h"
#include "halo_cases.h"
#include "parcelon/queries/ghosts.h"
#include "parcelon/queries/locate.h"
#include "stop_after.h"
#include "test_support.h"

namespace {

using KDTreeSpace::noRegion;
using KDTreeSpace::Parallel;

// Runs both steps of the library call, ghostsOf for the search and lists() for the written result,
// on the same thread count, so a test that varies threads varies both. An empty owners vector
// stands for points that nothing owns and is passed as a null pointer; otherwise it needs one
// entry per point. radii holds one reach for all points or one per point.
KDTreeSpace::GhostLists ghostLists(const Regions& r,
                                   const std::vector<std::vector<double>>& points,
                                   const std::vector<double>& radii,
                                   const std::vector<std::size_t>& owners,
                                   const std::vector<bool>& mask,
                                   const unsigned threads) {
  // The points come as one vector each but are passed on column by column: coordinate d of point p
  // sits at x[d * points.size() + p].
  const std::vector<double> x = halo_cases::columnPoints(points, r.dim());
  return KDTreeSpace::ghostsOf(r, x.data(), points.size(), radii.data(),
                               radii.size(), owners.empty() ? nullptr : owners.data(),
                               mask, Parallel{threads})
      .lists(Parallel{threads});
}

// Returns an empty string on agreement, which is why the tests compare it with "". The brute-force
// side gets the same points, radii, owners and mask but no thread count, so a difference that
// depends on threads shows up as a mismatch.
std::string ghostsMismatch(const Regions& r,
                           const std::vector<std::vector<double>>& points,
                           const std::vector<double>& radii,
                           const std::vector<std::size_t>& owners,
                           const std::vector<bool>& mask, const unsigned threads) {
  return ghost_reference::ghostMismatch(
      ghostLists(r, points, radii, owners, mask, threads), r.size(), r.dim(),
      ghost_reference::ghostsByRule(r, points, radii, owners, mask));
}

// Empty when the pairs of the ghosts of points that own nothing are
// pointsNear's pairs, region by region.
std::string pairsMismatch(const Regions& r,
                          const std::vector<std::vector<double>>& points,
                          const std::vector<double>& radii,
                          const std::vector<bool>& mask) {
  // With no owners, no copy is left out as a point's own, so a point that lies in a region is its
  // ghost with shift 0. Otherwise a point inside its own region would be missing here while
  // pointsNear lists it.
  const KDTreeSpace::GhostLists lists = ghostLists(r, points, radii, {}, mask, 2);
  const std::vector<double> x = halo_cases::columnPoints(points, r.dim());
  const auto near = KDTreeSpace::pointsNear(r, x.data(), points.size(),
                                            radii.data(), radii.size(), mask,
                                            Parallel{2})
                        .columns(Parallel{2});
  // Both results use the same offsets: the entries of region j run from starts[j] up to, not
  // including, starts[j + 1], and equal offsets mean an empty region.
  for (std::size_t j = 0; j < r.size(); ++j) {
    std::vector<std::size_t> pairs;
    for (std::size_t k = lists.starts[j]; k < lists.starts[j + 1]; ++k) {
      // A region may hold several images of one point, but pointsNear names the pair once.
      // Comparing with the last entry alone merges repeats that stand next to each other: 3, 3, 7
      // becomes 3, 7. Images of one point that were split up would stay double and fail the
      // comparison.
      if (pairs.empty() || pairs.back() != lists.points[k]) {
        pairs.push_back(lists.points[k]);
      }
    }
    const std::vector<std::size_t> nearRows(
        near.rows.begin() + static_cast<std::ptrdiff_t>(near.starts[j]),
        near.rows.begin() + static_cast<std::ptrdiff_t>(near.starts[j + 1]));
    // Vector equality also compares the order, so both searches must list a region's points in the
    // same sequence, not just the same set.
    if (pairs != nearRows) {
      return "region " + std::to_string(j);
    }
  }
  return {};
}

// Owners of every kind: the points' own regions (noRegion outside), none,
// and any region or none.
std::vector<std::pair<std::string, std::vector<std::size_t>>> ownerKinds(
    const Regions& r, const std::vector<std::vector<double>>& points,
    std::mt19937& rng) {
  const std::vector<double> x = halo_cases::columnPoints(points, r.dim());
  std::vector<std::size_t> located(points.size());
  KDTreeSpace::locatePoints(r, x.data(), points.size(), located.data(),
                            Parallel{1});
  std::vector<std::size_t> any(points.size());
  // The range is closed, so r.size() itself can be drawn, one past the last region; the loop turns
  // it into noRegion. With 3 regions the draws are 0 to 3, and a 3 means no owner.
  std::uniform_int_distribution<std::size_t> region(0, r.size());
  for (std::size_t& owner : any) {
    owner = region(rng);
    owner = owner == r.size() ? noRegion : owner;
  }
  // The empty vector under "no owners" reaches ghostsOf as a null pointer through ghostLists,
  // which is a different input from a full vector of noRegion.
  return {{"located owners", located}, {"no owners", {}}, {"any owners", any}};
}

TEST(Ghosts, FollowTheRuleImageByImageUnderEveryMask) {
  Seeded seeded;
  std::mt19937& rng = seeded.rng;
  for (std::size_t dim = 1; dim <= 4; ++dim) {
    for (const halo_cases::Case& c : halo_cases::arrays(dim, rng)) {
      const Regions r = c.matrix.view();
      const auto points = probePoints(r, rng, 60);
      // Drawn once per array and reused under every mask, so the masks are compared on the same
      // points and owners.
      const auto owners = ownerKinds(r, points, rng);
      for (const std::vector<bool>& mask : halo_cases::masks(dim)) {
        SCOPED_TRACE(c.name + " in " + std::to_string(dim) + "-D, " +
                     halo_cases::maskName(mask));
        // A mask may ask a dimension to wrap whose extent gives no usable period; there is no list
        // to compare then, so the mask is passed over.
        if (!periodic_reference::canWrap(periodic_reference::domainOf(r, mask))) {
          continue;  // RefuseBadInput holds the refusal
        }
        const std::vector<double> perPoint =
            halo_cases::reaches(points.size(), rng);
        for (const auto& [name, owner] : owners) {
          SCOPED_TRACE(name);
          // One reach for all points, here zero, so just the images that touch a region count. The
          // three calls use 1, 3 and 2 threads, which also checks different splits of the points
          // against the same rule.
          EXPECT_EQ(ghostsMismatch(r, points, {0.0}, owner, mask, 1), "");
          EXPECT_EQ(ghostsMismatch(r, points, {0.125}, owner, mask, 3), "");
          EXPECT_EQ(ghostsMismatch(r, points, perPoint, owner, mask, 2), "");
        }
        EXPECT_EQ(pairsMismatch(r, points, perPoint, mask), "");
      }
    }
  }
}

TEST(Ghosts, WorkedCases) {
  // [0, 1] and [1, 3] in 1-D, periodic or not; and [0, 1] alone, which
  // spans its whole period.
  const std::vector<double> two{0, 1, 1, 3};
  // Arrays hold the lows of all regions, dimension by dimension, then the highs in the same order.
  // In the quadrants below, region 1 reads 0 and 0.5 as lows and 0.5 and 1 as highs, which is [0,
  // .5] x [.5, 1].
  const std::vector<double> one{0, 1};
  // The unit square's quadrants, lows then highs: [0, .5]^2, [0, .5] x
  // [.5, 1], [.5, 1] x [0, .5], [.5, 1]^2.
  const std::vector<double> quadrants{0,   0,   0,   0.5, 0.5, 0, 0.5, 0.5,
                                      0.5, 0.5, 0.5, 1,   1,   0.5, 1, 1};
  // One expected ghost: the region that receives the image and, per dimension, how many whole
  // periods the point is moved. A point at 2.9 with period 3 and shift -1 appears at -0.1.
  struct Ghost {
    std::size_t region;
    std::vector<int> shifts;
  };
  struct Case {
    std::string name;
    // A reference to one of the vectors above, not a copy, so those must live as long as the cases
    // do.
    const std::vector<double>& data;
    std::size_t m;
    std::vector<double> x;
    double reach;
    std::size_t owner;
    std::vector<bool> wraps;
    std::vector<Ghost> ghosts;
  };
  const double inf = halo_cases::kInf;
  // Ghosts are listed by region, then by shift from low to high, the order in which they are read
  // back. Traced: 0.95, 0.95 moved by -1, -1 lies at -0.05, -0.05, about 0.071 from quadrant 0 and
  // so within 0.1. In the case of the whole period, 0.1 moved up lies at 1.1, 0.1 from [0, 1],
  // while moved down it lies at -0.9, out of reach. An infinite reach still gives shifts of one
  // period at most.
  const std::vector<Case> cases = {
      {"inside: no ghost", two, 2, {0.5}, 0.25, 0, {true}, {}},
      {"on the seam: the other's", two, 2, {1}, 0, 0, {true}, {{1, {0}}}},
      {"on the seam, owned by none: both", two, 2, {1}, 0, noRegion, {false},
       {{0, {0}}, {1, {0}}}},
      {"near the upper end: the lower region's, moved down", two, 2, {2.9},
       0.2, 1, {true}, {{0, {-1}}}},
      {"the same, not periodic: none", two, 2, {2.9}, 0.2, 1, {false}, {}},
      {"on the lower end: the upper region's, moved up", two, 2, {0}, 0, 0,
       {true}, {{1, {1}}}},
      {"on the upper end: the lower region's, moved down", two, 2, {3}, 0, 1,
       {true}, {{0, {-1}}}},
      {"a region of the whole period needs its own point's image", one, 1,
       {0.1}, 0.25, 0, {true}, {{0, {1}}}},
      {"infinite reach: every image but the own copy", one, 1, {0.5}, inf, 0,
       {true}, {{0, {-1}}, {0, {1}}}},
      {"NaN: none", two, 2, {halo_cases::kNaN}, inf, noRegion, {true}, {}},
      {"near a corner: three across the wrap", quadrants, 4, {0.95, 0.95}, 0.1,
       3, {true, true}, {{0, {-1, -1}}, {1, {-1, 0}}, {2, {0, -1}}}},
      {"on a corner of the domain, r = 0: every region", quadrants, 4, {0, 0},
       0, 0, {true, true}, {{1, {0, 1}}, {2, {1, 0}}, {3, {1, 1}}}},
      {"on an edge of the domain, r = 0", quadrants, 4, {0.25, 1}, 0, 1,
       {true, true}, {{0, {0, -1}}}},
      {"on the centre, r = 0, periodic or not: the other three", quadrants, 4,
       {0.5, 0.5}, 0, 3, {true, false}, {{0, {0, 0}}, {1, {0, 0}}, {2, {0, 0}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case is a single point, so the length of x is the dimension, and x can be passed as it
    // stands: with one point, columns and coordinates coincide.
    const Regions r(c.data.data(), c.m, c.x.size());
    // One point needs one reach and one owner, so the addresses of the fields serve as arrays of
    // length one. Here an unowned point has the entry noRegion rather than a null owners pointer.
    const auto lists =
        KDTreeSpace::ghostsOf(r, c.x.data(), 1, &c.reach, 1, &c.owner, c.wraps,
                              Parallel{1})
            .lists(Parallel{1});
    std::vector<Ghost> found;
    for (std::size_t j = 0; j < c.m; ++j) {
      for (std::size_t k = lists.starts[j]; k < lists.starts[j + 1]; ++k) {
        std::vector<int> shifts;
        for (std::size_t d = 0; d < c.x.size(); ++d) {
          // Shifts are stored by dimension over the ghosts of all regions: shift d of ghost k is
          // at d * total + k, where total is the length of points, not the count of this region.
          shifts.push_back(lists.shifts[d * lists.points.size() + k]);
        }
        found.push_back({j, shifts});
      }
    }
    // Must stop the test on a different count, since the loop below indexes the expected ghosts by
    // the position of the found ones.
    ASSERT_EQ(found.size(), c.ghosts.size());
    for (std::size_t k = 0; k < found.size(); ++k) {
      EXPECT_EQ(found[k].region, c.ghosts[k].region) << "ghost " << k;
      EXPECT_EQ(found[k].shifts, c.ghosts[k].shifts) << "ghost " << k;
    }
  }
}

TEST(Ghosts, PackSixteenWrappingDimensionsInSixtyFourBits) {
  // Two regions and 4^16 image codes: items of 64 bits.
  Seeded seeded;
  std::mt19937& rng = seeded.rng;
  // Two regions in 16 dimensions. The image codes alone take 2 bits a dimension, 32 bits in all,
  // so the region's number no longer fits beside them in a 32-bit item.
  const RegionMatrix matrix = divided({1, 2}, unitBox(16));
  const Regions r = matrix.view();
  const auto points = probePoints(r, rng, 40);
  const std::vector<bool> mask(16, true);
  for (const auto& [name, owner] : ownerKinds(r, points, rng)) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ghostsMismatch(r, points, {0.0}, owner, mask, 2), "");
    EXPECT_EQ(ghostsMismatch(r, points, {0.05}, owner, mask, 3), "");
  }
}

TEST(Ghosts, GiveTheSameListsForAnyThreadCount) {
  Seeded seeded;
  std::mt19937& rng = seeded.rng;
  const std::size_t count = 40000;
  const halo_cases::Crowd crowd = halo_cases::crowd(500, count, rng);
  const Regions r = crowd.matrix.view();
  std::vector<std::size_t> owners(count);
  // Owners are located once, on one thread, so both runs below start from identical input and can
  // differ in the ghosts alone.
  KDTreeSpace::locatePoints(r, crowd.x.data(), count, owners.data(),
                            Parallel{1});
  const double reach = 0.2;
  // The middle dimension does not wrap, so the runs mix dimensions with and without images.
  const std::vector<bool> mask{true, false, true};
  const auto one = KDTreeSpace::ghostsOf(r, crowd.x.data(), count, &reach, 1,
                                         owners.data(), mask, Parallel{1});
  const auto eight = KDTreeSpace::ghostsOf(r, crowd.x.data(), count, &reach, 1,
                                           owners.data(), mask, Parallel{8});
  // More than 800000 ghosts: this keeps the comparison from passing on empty or tiny lists.
  EXPECT_GT(one.size(), 20 * count);
  const auto a = one.lists(Parallel{1});
  const auto b = eight.lists(Parallel{8});
  // The three arrays must match entry by entry, so the order of ghosts within a region may not
  // depend on how the points were shared among threads.
  EXPECT_EQ(a.starts, b.starts);
  EXPECT_EQ(a.points, b.points);
  EXPECT_EQ(a.shifts, b.shifts);
}

TEST(Ghosts, RefuseBadInputAndStopWhenAsked) {
  const std::vector<double> data{0, 1};
  const Regions r(data.data(), 1, 1);
  const std::vector<double> x{0.5, 0.25};
  const double reach = 0.5;
  const std::vector<std::size_t> owners{0, 0};
  struct Case {
    std::string name;
    std::vector<double> radii;
    std::vector<std::size_t> owners;
    std::vector<bool> wraps;
  };
  // Each case has a single fault and is otherwise valid, so the exception can be put down to that
  // fault. Three reaches are neither one for all nor one for each of the two points; owner 1 is
  // out of range because region 0 is the only one.
  const std::vector<Case> cases = {
      {"a negative reach", {-1}, owners, {}},
      {"a NaN reach", {halo_cases::kNaN}, owners, {}},
      {"three reaches for two points", {1, 1, 1}, owners, {}},
      {"an owner beyond the regions", {reach}, {0, 1}, {}},
      {"two wrapping entries in 1-D", {reach}, owners, {true, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW(KDTreeSpace::ghostsOf(r, x.data(), 2, c.radii.data(),
                                       c.radii.size(), c.owners.data(), c.wraps,
                                       Parallel{1}),
                 std::invalid_argument);
  }
  // Codes of 2 bits a wrapping dimension above the region's number.
  EXPECT_TRUE(KDTreeSpace::ghostImagesFit(noRegion, 0));
  // 31 dimensions take 62 of the 64 bits and leave 2, which hold values up to 3; the 4 in the next
  // check needs a third bit. With 32 dimensions nothing is left, so even 1 is refused.
  EXPECT_TRUE(KDTreeSpace::ghostImagesFit(3, 31));
  EXPECT_FALSE(KDTreeSpace::ghostImagesFit(4, 31));
  EXPECT_FALSE(KDTreeSpace::ghostImagesFit(1, 32));
  // The same limit met through the real call: 32 wrapping dimensions must be refused with an
  // exception before any codes are packed, although the region, point and reach are valid.
  const RegionMatrix wide = divided({1}, unitBox(32));
  const std::vector<double> centre(32, 0.5);
  EXPECT_THROW(KDTreeSpace::ghostsOf(wide.view(), centre.data(), 1, &reach, 1,
                                     nullptr, std::vector<bool>(32, true),
                                     Parallel{1}),
               std::invalid_argument);
  // The stop request keeps the address of host for its polls, so host has to be declared first and
  // outlive the call.
  stop_test::StopAfter host{1};
  const KDTreeSpace::StopRequest stop(&stop_test::StopAfter::poll, &host);
  const std::vector<double> many(100000, 0.5);
  // The input is valid, so Interrupted can come from the stop request alone; with two threads it
  // also has to get from the workers to the caller.
  EXPECT_THROW(KDTreeSpace::ghostsOf(r, many.data(), many.size(), &reach, 1,
                                     nullptr, {true}, Parallel{2, &stop}),
               KDTreeSpace::Interrupted);
}

}  // namespace
