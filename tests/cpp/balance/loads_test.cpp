// SPDX-License-Identifier: BSD-3-Clause
//
// The balance's sums: counts for loads of 1, rounded once when read even
// beyond 2^53, and exact sums otherwise, whose differences are exact too;
// sums of narrow loads as integers, the same words as term by term.
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "parcelon/balance/internal/load_sums.h"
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

// Loads whose exponents differ by at most 11 add as integers of units of
// their lowest bit (the kept step's tally): the same words as their terms
// one by one, at the edges of the range and below the normal doubles; a
// wider span is not narrow.
TEST(BalanceLoads, NarrowLoadsSumAsTheirTermsDo) {
  const double tiny = std::numeric_limits<double>::denorm_min();
  struct Case {
    const char* name;
    std::vector<double> loads;
    bool narrow;
  };
  const std::vector<Case> cases = {
      {"around 1", {0.5, 0.75, 1.0, 1.4999999999999998, 0.0, 1.25}, true},
      {"exponents 11 apart",
       {std::ldexp(1.0, -1), std::nextafter(std::ldexp(1.0, 10), 0.0), 3.0},
       true},
      {"exponents 12 apart", {std::ldexp(1.0, -1), std::ldexp(1.0, 11)},
       false},
      {"subnormal", {tiny, 3 * tiny, std::ldexp(1.0, -1070), 0.0}, true},
      {"near the largest double",
       {std::ldexp(1.0, 1020), std::numeric_limits<double>::max() / 4},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const KDTreeSpace::detail::SumCodec codec =
        KDTreeSpace::detail::LoadFacts::of(c.loads.data(), c.loads.size())
            .codec();
    ASSERT_EQ(codec.narrow(), c.narrow);
    if (!c.narrow) {
      continue;
    }
    std::vector<std::int64_t> terms(codec.words(), 0);
    std::vector<std::int64_t> units(codec.words(), 0);
    unsigned __int128 sum = 0;
    for (const double x : c.loads) {
      codec.addTerm(terms.data(), x);
      sum += codec.unitsOf(x);
    }
    codec.addUnits(units.data(), c.loads.size(), sum);
    codec.normalize(terms.data());
    codec.normalize(units.data());
    EXPECT_EQ(units, terms);
  }
}

}  // namespace
