// SPDX-License-Identifier: BSD-3-Clause
//
// The exact sum: rounded once, to nearest with ties to even, whatever the
// order of its terms and however partial sums are merged.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "parcelon/geometry/internal/exact_sum.h"
#include "test_support.h"

namespace {

using KDTreeSpace::ExactSum;

const double kMax = std::numeric_limits<double>::max();
const double kTiny = std::numeric_limits<double>::denorm_min();
const double kInf = std::numeric_limits<double>::infinity();

double sumOf(const std::vector<double>& terms) {
  ExactSum sum;
  for (const double x : terms) {
    sum.add(x);
  }
  return sum.value();
}

TEST(ExactSum, RoundsTheExactSumOnce) {
  const double p53 = std::ldexp(1.0, 53);
  struct Case {
    const char* name;
    std::vector<double> terms;
    double sum;
  };
  const std::vector<Case> cases = {
      {"nothing", {}, 0.0},
      {"a large term cancels", {1e100, 1, -1e100}, 1},
      {"a tie rounds to even, down", {p53, 1}, p53},
      {"a tie rounds to even, up", {p53, 3}, p53 + 4},
      {"above the tie rounds up", {p53, 1, kTiny}, p53 + 2},
      // Exactly 1 + 5.55e-17, whose nearest double is 1.
      {"ten tenths", std::vector<double>(10, 0.1), 1.0},
      {"subnormals add exactly", {kTiny, kTiny, kTiny}, 3 * kTiny},
      {"subnormal into normal", {std::ldexp(1.0, -1022) - kTiny, kTiny},
       std::ldexp(1.0, -1022)},
      {"the largest double twice", {kMax, kMax}, kInf},
      {"just below the rounding to infinity",
       {kMax, std::ldexp(1.0, 969) - std::ldexp(1.0, 900)}, kMax},
      {"negative", {-2, 0.5, -0.25}, -1.75},
      {"a sum to zero", {0.1, -0.1, 0.3, -0.3}, 0.0},
      {"an infinity", {1, kInf}, kInf},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(sameBits(sumOf(c.terms), c.sum)) << sumOf(c.terms);
  }
  EXPECT_TRUE(std::isnan(sumOf({kInf, -kInf})));
  EXPECT_TRUE(std::isnan(sumOf({1, std::nan("")})));
}

TEST(ExactSum, DependsOnTheTermsAloneNotTheirOrderOrMerging) {
  Seeded seeded;
  std::mt19937& rng = seeded.rng;
  std::uniform_real_distribution<double> unit(0, 1);
  std::uniform_int_distribution<int> exponent(-1074, 1000);
  for (int round = 0; round < 50; ++round) {
    std::vector<double> terms(1 + static_cast<std::size_t>(round) * 37);
    for (double& t : terms) {
      t = std::ldexp(unit(rng), round % 2 == 0 ? exponent(rng) % 60 : exponent(rng));
      t = unit(rng) < 0.3 ? -t : t;
    }
    const double once = sumOf(terms);
    std::shuffle(terms.begin(), terms.end(), rng);
    ASSERT_TRUE(sameBits(sumOf(terms), once)) << "round " << round;
    // Split among three partial sums, merged directly and through their
    // chunks added word by word.
    ExactSum parts[3];
    for (std::size_t i = 0; i < terms.size(); ++i) {
      parts[i % 3].add(terms[i]);
    }
    ExactSum merged = parts[0];
    merged.add(parts[1]);
    merged.add(parts[2]);
    ASSERT_TRUE(sameBits(merged.value(), once)) << "round " << round;
    ExactSum::Chunks words{};
    for (const ExactSum& part : parts) {
      const ExactSum::Chunks chunks = part.normalizedChunks();
      for (std::size_t k = 0; k < words.size(); ++k) {
        words[k] += chunks[k];
      }
    }
    ASSERT_TRUE(sameBits(ExactSum::fromChunks(words).value(), once))
        << "round " << round;
  }
}

TEST(ExactSum, SubtractsTheTermsOfAnother) {
  // What is left of a whole after its lower part is taken away, as the
  // load balance finds a node's upper child's load: the exact difference.
  Seeded seeded;
  std::uniform_real_distribution<double> unit(0, 1);
  std::uniform_int_distribution<int> exponent(-1074, 900);
  for (int round = 0; round < 20; ++round) {
    ExactSum whole;
    ExactSum lower;
    ExactSum upper;
    for (int i = 0; i < 200; ++i) {
      const double t = std::ldexp(unit(seeded.rng), exponent(seeded.rng));
      whole.add(t);
      (i % 3 == 0 ? lower : upper).add(t);
    }
    ExactSum rest = whole;
    rest.subtract(lower);
    ASSERT_TRUE(sameBits(rest.value(), upper.value())) << "round " << round;
    rest.subtract(upper);
    ASSERT_TRUE(sameBits(rest.value(), 0.0)) << "round " << round;
  }
  ExactSum infinite;
  infinite.add(kInf);
  ExactSum none;
  none.subtract(infinite);
  EXPECT_EQ(none.value(), -kInf);
  infinite.subtract(infinite);
  EXPECT_TRUE(std::isnan(infinite.value()));
}

TEST(ExactSum, IsTheIntegerSumOfFixedPointTerms) {
  // Terms of 53 bits or fewer, multiples of 2^-20: their exact sum is an
  // int64 count of 2^-20, which converts to the nearest double.
  Seeded seeded;
  std::uniform_int_distribution<std::int64_t> term(-(std::int64_t{1} << 52),
                                                   std::int64_t{1} << 52);
  for (int round = 0; round < 20; ++round) {
    std::int64_t total = 0;
    ExactSum sum;
    for (int i = 0; i < 4; ++i) {
      const std::int64_t t = term(seeded.rng) >> (round % 8);
      total += t;
      sum.add(std::ldexp(static_cast<double>(t), -20));
    }
    ASSERT_EQ(sum.value(), std::ldexp(static_cast<double>(total), -20))
        << "round " << round;
  }
}

}  // namespace
