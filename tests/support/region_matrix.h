// SPDX-License-Identifier: BSD-3-Clause
//
// Region arrays for the tests: a matrix held with its shape, the flat
// division's arrays, random weights, probe points on every face, and the
// queries held against their rules.
#ifndef PARCELON_TESTS_REGION_MATRIX_H
#define PARCELON_TESTS_REGION_MATRIX_H

#include <cmath>
#include <cstddef>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "flat_path_reference.h"
#include "query_reference.h"
#include "tree_inspector.h"

using Regions = KDTreeSpace::RegionArray<double>;
using Queries = KDTreeSpace::RegionQueries<double>;

// A region matrix held with its shape.
struct RegionMatrix {
  std::size_t count;
  std::size_t dim;
  std::vector<double> data;  // the layout of RegionArray
  Regions view() const { return {data.data(), count, dim}; }
  double& low(std::size_t i, std::size_t d) { return data[i * dim + d]; }
  double& high(std::size_t i, std::size_t d) {
    return data[count * dim + i * dim + d];
  }
};

inline RegionMatrix divided(const std::vector<double>& weights, const Pairs& box) {
  const std::size_t dim = box.size();
  return {weights.size(), dim, flat_path::flatRegions(weights, box, dim)};
}

// Points that stress the rule: inside, on cuts and outer faces and corners
// (coordinates copied from region limits), outside, NaN.
inline std::vector<std::vector<double>> probePoints(const Regions& r,
                                             std::mt19937& rng,
                                             const std::size_t count) {
  std::uniform_int_distribution<std::size_t> region(0, r.size() - 1);
  std::uniform_int_distribution<int> kind(0, 9);
  std::uniform_real_distribution<double> unit(-0.2, 1.2);
  std::vector<std::vector<double>> points;
  for (std::size_t p = 0; p < count; ++p) {
    std::vector<double> x(r.dim());
    for (std::size_t d = 0; d < r.dim(); ++d) {
      switch (kind(rng)) {
        case 0:
        case 1:
          x[d] = r.low(region(rng), d);
          break;
        case 2:
        case 3:
          x[d] = r.high(region(rng), d);
          break;
        case 4:
          x[d] = p % 50 == 0 ? std::numeric_limits<double>::quiet_NaN() : unit(rng);
          break;
        default: {
          const std::size_t i = region(rng);
          const double t = std::uniform_real_distribution<double>(0, 1)(rng);
          x[d] = r.low(i, d) + t * (r.high(i, d) - r.low(i, d));
        }
      }
    }
    points.push_back(x);
  }
  return points;
}

inline void expectQueriesFollowTheRules(const RegionMatrix& matrix,
                                 std::mt19937& rng) {
  const Regions r = matrix.view();
  EXPECT_EQ(query_reference::mismatch(r, probePoints(r, rng, 300)), "");
}

inline double drawWeight(std::mt19937& rng) {
  switch (std::uniform_int_distribution<int>(0, 9)(rng)) {
    case 0:
      return 0.0;
    case 1:
    case 2:
      return std::uniform_int_distribution<int>(1, 3)(rng);
    default:
      return std::uniform_real_distribution<double>(0.01, 10)(rng);
  }
}

inline Pairs unitBox(const std::size_t dim) { return Pairs(dim, {0.0, 1.0}); }

// Every limit finite and low <= high: where the division's regions are so,
// they are the tree (a zero weight can leave a region reversed by one
// rounding step, and then they are not).
inline bool finiteAndOrdered(const Regions& r) {
  for (std::size_t i = 0; i < r.size(); ++i) {
    for (std::size_t d = 0; d < r.dim(); ++d) {
      if (!(std::isfinite(r.low(i, d)) && std::isfinite(r.high(i, d)) &&
            r.low(i, d) <= r.high(i, d))) {
        return false;
      }
    }
  }
  return true;
}

#endif  // PARCELON_TESTS_REGION_MATRIX_H
