// SPDX-License-Identifier: BSD-3-Clause
//
// The search behind the query rows: exact over the tree an array holds,
// every meeting region among the candidates over any other array.
#include <algorithm>
#include <cstddef>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "halo_cases.h"
#include "parcelon/queries/internal/query_rows.h"
#include "test_support.h"

namespace {

// Presents consecutive regions, from first on, as a group of search boxes: box q of the group is
// region first + q. It holds a reference, so the Regions must outlive it; the test builds it for
// the length of one call.
struct OneBox {
  const Regions& boxes;
  std::size_t first;
  double low(std::size_t q, std::size_t d) const { return boxes.low(first + q, d); }
  double high(std::size_t q, std::size_t d) const {
    return boxes.high(first + q, d);
  }
};

TEST(RegionSearch, FindsEveryRegionThatMeetsExactlyOverATree) {
  Seeded seeded;
  std::mt19937& rng = seeded.rng;
  for (std::size_t dim = 1; dim <= 3; ++dim) {
    for (const halo_cases::Case& c : halo_cases::arrays(dim, rng)) {
      SCOPED_TRACE(c.name + " in " + std::to_string(dim) + "-D");
      const Regions r = c.matrix.view();
      const KDTreeSpace::RegionSearch<double> search(r);
      // The search may claim to be exact just when the array holds a tree, with the cut rule
      // inferred from the boxes. The checks below rely on this flag to decide how strict they are.
      EXPECT_EQ(search.exact(),
                KDTreeSpace::regionsFormTree(r, KDTreeSpace::CutRule::inferred));
      // The regions themselves as search boxes, a group at a time.
      for (std::size_t first = 0; first < r.size();
           first += KDTreeSpace::kQueryGroup) {
        // The last group takes what is left, so no index passes the end of the array.
        const std::size_t count =
            std::min(KDTreeSpace::kQueryGroup, r.size() - first);
        std::vector<std::vector<std::size_t>> found(count);
        // The callback gets q relative to the group, not to the array, which is why found has one
        // list per box of the group and the checks add first again.
        search.forEachFound(OneBox{r, first}, count,
                            [&found](std::size_t q, std::size_t j) {
                              found[q].push_back(j);
                            });
        for (std::size_t q = 0; q < count; ++q) {
          // The order in which regions are reported is not part of what is tested, and
          // binary_search needs sorted input.
          std::sort(found[q].begin(), found[q].end());
          for (std::size_t j = 0; j < r.size(); ++j) {
            const bool meets =
                KDTreeSpace::closedBoxesMeet(r.box(first + q), r.box(j), dim);
            const bool listed =
                std::binary_search(found[q].begin(), found[q].end(), j);
            // Over a tree the result must match both ways, with nothing missing and nothing extra.
            // Over any other array the search yields candidates: one that does not meet the box is
            // allowed, but a region that meets it and is missing fails the test.
            if (search.exact()) {
              ASSERT_EQ(listed, meets) << first + q << ", " << j;
            } else if (meets) {
              ASSERT_TRUE(listed) << first + q << ", " << j;
            }
          }
        }
      }
    }
  }
}

}  // namespace
