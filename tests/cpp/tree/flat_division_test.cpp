// SPDX-License-Identifier: BSD-3-Clause
//
// The flat weight division against the tree's own records: the same bits
// for any input.
#include <cmath>
#include <cstddef>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "flat_path_reference.h"
#include "test_support.h"
#include "tree_inspector.h"

namespace {

// Divides the same box by the same weights in two ways, through the tree class and through the
// flat division, and has flat_path::mismatch compare them region by region. A list of odd inputs
// and a series of random rounds both go through expectPathsAgree, with the tree as the reference,
// so no expected bounds are written down. The last test calls the flat division directly, for
// input it must refuse.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

std::vector<int> allRegions(const std::size_t count) {
  std::vector<int> all(count);
  for (std::size_t i = 0; i < count; ++i) {
    all[i] = static_cast<int>(i);
  }
  return all;
}

// The region list runs over every weight, so no region escapes the comparison. A mismatch is
// recorded without ending the test, and the remaining cases still run.
void expectPathsAgree(const int dim, const Pairs& box,
                      const std::vector<double>& weights) {
  auto tree = ratioTree(dim, box, weights);
  EXPECT_EQ(flat_path::mismatch(*tree, weights, box,
                                static_cast<std::size_t>(dim),
                                allRegions(weights.size())),
            "");
}

using flat_path::PathCase;

// Each case needs only input on which the two ways might part: sums of zero, NaN, infinities,
// reversed or empty boxes. Adding one takes no worked-out result.
TEST(FlatDivision, AgreesWithTheTreeOnOddInput) {
  const std::vector<PathCase> cases = {
      {"one region", 2, {{0, 6}, {0, 4}}, {3}},
      {"one region of no dimension", 0, {}, {1}},
      {"slabs in 1-D", 1, {{0, 3}}, {1, 1, 1}},
      {"the README's field", 2, {{0, 6}, {0, 4}}, {1, 2, 3, 1, 1}},
      {"4-D, unequal weights", 4, {{0, 1}, {-1, 1}, {2, 5}, {0, 0.5}},
       {5, 1, 2, 7, 3, 3, 1, 9, 2}},
      {"zero weights", 2, {{0, 1}, {0, 1}}, {1, 0, 0, 1, 0}},
      {"all weights zero", 2, {{0, 1}, {0, 1}}, {0, 0, 0}},
      {"a zero-width region between two", 1, {{0, 2}}, {1, 0, 1}},
      {"negative weights", 2, {{0, 1}, {0, 1}}, {3, -1, 2, -5}},
      {"a group summing to zero", 1, {{0, 1}}, {1, -1}},
      {"NaN weight", 3, {{0, 1}, {0, 1}, {0, 1}}, {1, kNaN, 2, 1}},
      {"infinite weight", 2, {{0, 1}, {0, 1}}, {1, kInf, 1}},
      {"reversed bounds", 2, {{4, 0}, {1, -1}}, {1, 3, 2}},
      {"NaN bounds", 2, {{kNaN, 1}, {0, kNaN}}, {1, 1, 1, 1}},
      {"infinite bounds", 2, {{-kInf, kInf}, {0, kInf}}, {1, 2, 3}},
      {"zero-width box", 2, {{1, 1}, {0, 1}}, {1, 1, 1}},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.name);
    expectPathsAgree(c.dim, c.box, c.weights);
  }
}

// Weights drawn so that zeros, negatives and coarse values (edges and
// corners that meet) all come up.
double drawWeight(std::mt19937& rng) {
  // Ten equally likely kinds: one in ten weights is zero, one in ten is negative or zero, two in
  // ten are whole numbers from 1 to 3, and the other six are continuous.
  std::uniform_int_distribution<int> kind(0, 9);
  switch (kind(rng)) {
    case 0:
      return 0.0;
    case 1:
      return -std::uniform_real_distribution<double>(0, 1)(rng);
    case 2:
    case 3:
      return std::uniform_int_distribution<int>(1, 3)(rng);
    default:
      return std::uniform_real_distribution<double>(0.01, 10)(rng);
  }
}

TEST(FlatDivision, AgreesWithTheTreeOnRandomInput) {
  Seeded seeded;
  std::mt19937& rng = seeded.rng;
  for (int round = 0; round < 60; ++round) {
    const int dim = 1 + round % 4;
    // The first 50 rounds stay at 300 regions or fewer and the last ten may reach 3000. The lower
    // limit of 1 keeps the weights from being empty.
    const std::size_t count =
        std::uniform_int_distribution<std::size_t>(1, round < 50 ? 300 : 3000)(rng);
    Pairs box;
    for (int d = 0; d < dim; ++d) {
      const double low = std::uniform_real_distribution<double>(-5, 5)(rng);
      // The high bound lies at least 0.1 above the low one, so random boxes have width in every
      // dimension; flat and reversed boxes come from the fixed list.
      box.push_back({low, low + std::uniform_real_distribution<double>(0.1, 9)(rng)});
    }
    std::vector<double> weights(count);
    for (double& w : weights) {
      w = drawWeight(rng);
    }
    SCOPED_TRACE("round " + std::to_string(round));
    expectPathsAgree(dim, box, weights);
  }
}

TEST(FlatDivision, RefusesToCutNoDimension) {
  // Two regions need a cut, and with no dimension there is nothing to cut. A single region of no
  // dimension is accepted in the list above, as it needs none.
  const std::vector<double> weights{1, 1};
  const double* noBounds = nullptr;
  std::vector<double> out(4);
  EXPECT_THROW(KDTreeSpace::divideByWeights(weights.data(), weights.size(),
                                            noBounds, 0, out.data()),
               std::invalid_argument);
}

}  // namespace
