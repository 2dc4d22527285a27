// SPDX-License-Identifier: BSD-3-Clause
//
// Exact arithmetic: a product is rounded before the sum it feeds, and bits
// are compared as bits.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "parcelon/geometry/internal/exact.h"

namespace {

TEST(Product, IsRoundedBeforeTheSumItFeeds) {
  // x * x = 1 + 2^-29 + 2^-60 exactly; rounded, the 2^-60 is lost. A fused
  // multiply-add would keep it.
  const double x = 1 + std::ldexp(1.0, -30);
  const double y = 1 + std::ldexp(1.0, -29);
  EXPECT_EQ(KDTreeSpace::product(x, x) - y, 0.0);
  EXPECT_EQ(KDTreeSpace::product(3, 4), 12);
}

TEST(SameBits, ComparesBitsNotValues) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_TRUE(KDTreeSpace::sameBits(nan, nan));
  EXPECT_FALSE(KDTreeSpace::sameBits(nan, -nan));
  EXPECT_FALSE(KDTreeSpace::sameBits(0.0, -0.0));
  EXPECT_TRUE(KDTreeSpace::sameBits(0.1, 0.1));
  EXPECT_FALSE(KDTreeSpace::sameBits(1.0, std::nextafter(1.0, 2.0)));
}

}  // namespace
