// SPDX-License-Identifier: BSD-3-Clause
//
// Region arrays and queries for the tests of the halo queries (near, boxes,
// periodic contacts): the division's arrays and the same boxes made into no
// tree, a table of odd arrays, every periodic mask, points on faces, edges
// and corners, and reaches with zeros and infinities.
#ifndef PARCELON_TESTS_HALO_CASES_H
#define PARCELON_TESTS_HALO_CASES_H

#include <cmath>
#include <cstddef>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "periodic_reference.h"
#include "region_matrix.h"

namespace halo_cases {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

struct Case {
  std::string name;
  RegionMatrix matrix;
};

// Arrays of dim dimensions: the division's (a tree), the same boxes grown
// into their neighbours (no tree), and odd ones: one region, zero-width
// and reversed regions, a NaN limit, an infinite one, nested boxes, faces
// too small to measure.
inline std::vector<Case> arrays(const std::size_t dim, std::mt19937& rng) {
  std::vector<Case> cases;
  std::vector<double> weights(std::uniform_int_distribution<std::size_t>(2, 40)(rng));
  for (double& w : weights) {
    w = drawWeight(rng);
  }
  weights[0] = 1;  // never all zero
  cases.push_back({"the division's regions", divided(weights, unitBox(dim))});
  RegionMatrix grown = cases.back().matrix;
  for (std::size_t i = 0; i < grown.count; i += 2) {
    grown.high(i, i % dim) += 0.05;
  }
  cases.push_back({"grown into no tree", grown});
  cases.push_back({"one region", divided({1}, unitBox(dim))});
  RegionMatrix odd = divided({1, 0, 2, 1, 0, 1}, unitBox(dim));
  odd.low(2, 0) = odd.high(2, 0) + 0.125;  // reversed
  cases.push_back({"zero-width and reversed regions", odd});
  RegionMatrix nan = divided({1, 1, 1, 1}, unitBox(dim));
  nan.high(1, dim - 1) = kNaN;
  cases.push_back({"a NaN limit", nan});
  RegionMatrix inf = divided({1, 1, 1}, unitBox(dim));
  inf.low(0, 0) = -kInf;
  cases.push_back({"an infinite limit", inf});
  RegionMatrix nested{2, dim, std::vector<double>(4 * dim)};
  for (std::size_t d = 0; d < dim; ++d) {
    nested.low(0, d) = 0;
    nested.high(0, d) = 1;
    nested.low(1, d) = 0.25;
    nested.high(1, d) = 0.5;
  }
  cases.push_back({"nested boxes", nested});
  // In dimension 0 the hull is [lo, hi] with lo + (hi - lo) == hi, and a
  // region starts one step above lo: its upper image starts exactly at hi,
  // though hi - (hi - lo) is lo, below it. Only a search widened for the
  // rounding finds that image.
  const double lo = 0.08835409485864165;
  const double hi = 1.478431242163617;
  RegionMatrix rounding = divided({1, 1, 1}, unitBox(dim));
  rounding.low(0, 0) = lo;
  rounding.high(0, 0) = lo;
  rounding.low(1, 0) = std::nextafter(lo, 1.0);
  rounding.high(1, 0) = 0.5;
  rounding.low(2, 0) = 0.5;
  rounding.high(2, 0) = hi;
  cases.push_back({"an image that meets by rounding", rounding});
  if (dim >= 3) {
    // Two regions that touch in dimension 2, [0, 1e-200] wide in
    // dimensions 0 and 1: their face's measure, and its images', underflow
    // to 0, while each region's images across dimensions 0 and 1 share
    // faces of measure 1e-200 with it.
    RegionMatrix tiny = divided({1, 1}, unitBox(dim));
    for (std::size_t i = 0; i < 2; ++i) {
      for (std::size_t d = 0; d < 2; ++d) {
        tiny.low(i, d) = 0;
        tiny.high(i, d) = 1e-200;
      }
      for (std::size_t d = 2; d < dim; ++d) {
        tiny.low(i, d) = d == 2 ? static_cast<double>(i) : 0;
        tiny.high(i, d) = d == 2 ? static_cast<double>(i + 1) : 1;
      }
    }
    cases.push_back({"faces whose measures underflow", tiny});
  }
  if (dim == 4) {
    // Every dimension with three shifts: 81 search boxes, so the last
    // dimension's intervals are merged, a NaN limit among them; region 1's
    // upper image in dimension 3 meets region 0, which is reversed there.
    const double lows[4][4] = {{0, 0, 1, 1.0252100840336134},
                               {0, 0, 0, kNaN},
                               {0, 0, 1, 0},
                               {kNaN, 0, 0, 0}};
    const double highs[4][4] = {{kNaN, 0, 1, 1},
                                {kNaN, 1, 1, 1},
                                {kNaN, 0, 1, 1.0252100840336134},
                                {1, 1, 1, 1}};
    RegionMatrix merged{4, 4, std::vector<double>(32)};
    for (std::size_t i = 0; i < 4; ++i) {
      for (std::size_t d = 0; d < 4; ++d) {
        merged.low(i, d) = lows[i][d];
        merged.high(i, d) = highs[i][d];
      }
    }
    cases.push_back({"NaN limits in merged search intervals", merged});
  }
  return cases;
}

// Every mask of dim dimensions, from none wrapping to all.
inline std::vector<std::vector<bool>> masks(const std::size_t dim) {
  std::vector<std::vector<bool>> all;
  for (std::size_t bits = 0; bits < (std::size_t{1} << dim); ++bits) {
    std::vector<bool> mask(dim);
    for (std::size_t d = 0; d < dim; ++d) {
      mask[d] = (bits >> d & 1) != 0;
    }
    all.push_back(mask);
  }
  return all;
}

inline std::string maskName(const std::vector<bool>& mask) {
  std::string name = "mask ";
  for (const bool w : mask) {
    name += w ? '1' : '0';
  }
  return name;
}

// Probe points (probePoints) as one column-major count x dim matrix.
inline std::vector<double> columnPoints(
    const std::vector<std::vector<double>>& points, const std::size_t dim) {
  std::vector<double> x(points.size() * dim);
  for (std::size_t p = 0; p < points.size(); ++p) {
    for (std::size_t d = 0; d < dim; ++d) {
      x[d * points.size() + p] = points[p][d];
    }
  }
  return x;
}

// One reach per point: zeros, infinities, small and large ones.
inline std::vector<double> reaches(const std::size_t count, std::mt19937& rng) {
  std::vector<double> r(count);
  std::uniform_int_distribution<int> kind(0, 5);
  for (double& v : r) {
    switch (kind(rng)) {
      case 0: v = 0; break;
      case 1: v = kInf; break;
      case 2: v = 1e-300; break;
      default: v = std::uniform_real_distribution<double>(0, 0.3)(rng);
    }
  }
  return r;
}

// Many regions of random weights in the unit cube, and count points about
// it, some outside: wide reaches then give many pairs a point, far more
// than a gather's first pool holds.
struct Crowd {
  RegionMatrix matrix;
  std::vector<double> x;  // count x 3, column-major
};

inline Crowd crowd(const std::size_t regions, const std::size_t count,
                   std::mt19937& rng) {
  std::vector<double> weights(regions);
  for (double& w : weights) {
    w = drawWeight(rng) + 0.01;
  }
  Crowd c{divided(weights, unitBox(3)), std::vector<double>(3 * count)};
  for (double& v : c.x) {
    v = std::uniform_real_distribution<double>(-0.1, 1.1)(rng);
  }
  return c;
}

}  // namespace halo_cases

#endif  // PARCELON_TESTS_HALO_CASES_H
