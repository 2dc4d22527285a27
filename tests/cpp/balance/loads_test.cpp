// SPDX-License-Identifier: BSD-3-Clause
//
// The balance's sums: counts for loads of 1, rounded once when read even
// beyond 2^53, and exact sums otherwise, whose differences are exact too.
#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "parcelon/balance/internal/loads.h"
#include "test_support.h"

namespace {

TEST(BalanceLoads, CountsRoundOnceWhenRead) {
  const std::uint64_t past = (std::uint64_t{1} << 53) + 1;  // no double
  EXPECT_EQ(KDTreeSpace::UnitLoads::value(past), std::ldexp(1.0, 53));
  std::uint64_t sum = 0;
  KDTreeSpace::UnitLoads{}.add(sum, 7);
  KDTreeSpace::UnitLoads::merge(sum, 4);
  KDTreeSpace::UnitLoads::subtract(sum, 2);
  EXPECT_EQ(sum, 3u);
}

TEST(BalanceLoads, PointLoadsSumExactly) {
  const double big = std::ldexp(1.0, 60);
  const std::vector<double> loads = {big, 1, 1, 1, 1};
  const KDTreeSpace::PointLoads each(loads.data());
  KDTreeSpace::ExactSum all;
  KDTreeSpace::ExactSum ones;
  for (std::size_t p = 0; p < loads.size(); ++p) {
    each.add(all, p);
    if (p > 0) {
      each.add(ones, p);
    }
  }
  KDTreeSpace::ExactSum rest = all;
  KDTreeSpace::PointLoads::subtract(rest, ones);
  EXPECT_EQ(KDTreeSpace::PointLoads::value(rest), big);
  KDTreeSpace::PointLoads::subtract(all, rest);
  EXPECT_EQ(KDTreeSpace::PointLoads::value(all), 4.0);  // no 1 lost to big
  EXPECT_EQ(KDTreeSpace::roundedSum<KDTreeSpace::PointLoads>(ones, ones), 8.0);
}

}  // namespace
