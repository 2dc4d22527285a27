// SPDX-License-Identifier: BSD-3-Clause
//
// Random inputs for the balance that reach every branch of its rule: points
// spread, on a grid (shared coordinates everywhere), in a tight cluster, or
// on a plane (one coordinate shared by all, where the cut dimension is
// mended), some outside the box or NaN; loads of 1 (null or as an array),
// small integers with zeros, wide-ranging doubles, or a few huge loads among
// ones (rounded sums that tie); a previous partition to rebalance. Shared
// by the balance's tests.
#ifndef PARCELON_TESTS_BALANCE_CASES_H
#define PARCELON_TESTS_BALANCE_CASES_H

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <random>
#include <string>

#include "balance_reference.h"

namespace balance_reference {

enum class Spread { uniform, grid, cluster, plane, count };
enum class Loads { none, ones, smallIntegers, wide, plateaus, count };

inline const char* spreadName(const Spread s) {
  static const char* names[] = {"uniform", "grid", "cluster", "plane"};
  return names[static_cast<int>(s)];
}

inline const char* loadsName(const Loads l) {
  static const char* names[] = {"none", "ones", "small integers", "wide",
                                "plateaus"};
  return names[static_cast<int>(l)];
}

inline Input randomCase(std::mt19937& rng, const std::size_t dim,
                        const Spread spread, const Loads loads,
                        const std::size_t maxParts = 40,
                        const std::size_t maxCount = 300) {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  Input in;
  in.dim = dim;
  in.cut = unit(rng) < 0.5 ? KDTreeSpace::BalanceCut::longest
                           : KDTreeSpace::BalanceCut::cycle;
  in.parts = std::uniform_int_distribution<std::size_t>(1, maxParts)(rng);
  in.count = std::uniform_int_distribution<std::size_t>(0, maxCount)(rng);
  in.bounds.resize(2 * dim);
  for (std::size_t d = 0; d < dim; ++d) {
    in.bounds[d] = -5 + 10 * unit(rng);
    in.bounds[dim + d] = in.bounds[d] + 0.1 + 8 * unit(rng);
  }
  in.weights.resize(in.parts);
  for (double& w : in.weights) {
    w = unit(rng) < 0.15 ? 0.0 : 0.1 + 4 * unit(rng);
  }
  in.weights[in.parts - 1] += 0.5;  // never all zero
  in.points.resize(in.count * dim);
  const double planeAt = unit(rng);
  for (std::size_t d = 0; d < dim; ++d) {
    const double low = in.bounds[d];
    const double width = in.bounds[dim + d] - low;
    for (std::size_t j = 0; j < in.count; ++j) {
      double x = low + width * unit(rng);
      if (spread == Spread::grid) {
        x = low + width * std::floor(unit(rng) * 5) / 4;  // on the faces too
      } else if (spread == Spread::cluster) {
        x = low + width * (0.3 + 0.01 * unit(rng));
      } else if (spread == Spread::plane && d == dim - 1) {
        x = low + width * planeAt;
      }
      const double odd = unit(rng);
      if (odd < 0.02) {
        x = std::numeric_limits<double>::quiet_NaN();
      } else if (odd < 0.05) {
        x = low - width * unit(rng);
      }
      in.points[d * in.count + j] = x;
    }
  }
  if (loads != Loads::none) {
    in.loads.resize(in.count);
    for (double& l : in.loads) {
      switch (loads) {
        case Loads::smallIntegers:
          l = std::floor(4 * unit(rng));
          break;
        case Loads::wide:
          l = std::ldexp(unit(rng),
                         std::uniform_int_distribution<int>(-30, 60)(rng));
          break;
        case Loads::plateaus:
          l = unit(rng) < 0.1 ? 1e20 : 1.0;
          break;
        default:
          l = 1.0;
      }
    }
  }
  return in;
}

// in with a previous partition: the balance of other's points over in's
// parts, weights and cut rule, and a tolerance now and then. The previous
// box is in's, or one time in four a box that overlaps it, smaller or
// larger in each dimension: regions to stretch.
inline Input rebalancing(std::mt19937& rng, Input in, Input other) {
  other.parts = in.parts;
  other.bounds = in.bounds;
  if (std::uniform_int_distribution<int>(0, 3)(rng) == 0) {
    std::uniform_real_distribution<double> shift(-0.3, 0.3);
    for (std::size_t d = 0; d < in.dim; ++d) {
      const double width = in.bounds[in.dim + d] - in.bounds[d];
      const double low = in.bounds[d] + width * shift(rng);
      const double high = in.bounds[in.dim + d] + width * shift(rng);
      other.bounds[d] = std::min(low, high);
      other.bounds[in.dim + d] = std::max(low, high);
    }
  }
  other.weights = in.weights;
  other.cut = in.cut;
  other.previous.clear();
  other.tolerance.reset();
  in.previous = balance(other).regions;
  const double tolerances[] = {0.0, 0.05, 0.5,
                               std::numeric_limits<double>::infinity()};
  const int pick = std::uniform_int_distribution<int>(0, 5)(rng);
  if (pick < 4) {
    in.tolerance = tolerances[pick];
  }
  return in;
}

// in with criteria loads a point: its own loads (or ones) first, then
// columns of small integers with zeros, counts that grow toward a point of
// the box, or doubles of wide range; now and then a column of zeros.
inline Input withCriteria(std::mt19937& rng, Input in,
                          const std::size_t criteria) {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<double> loads(in.count * criteria, 1.0);
  std::copy(in.loads.begin(), in.loads.end(), loads.begin());
  for (std::size_t c = 1; c < criteria; ++c) {
    const int kind = std::uniform_int_distribution<int>(0, 4)(rng);
    for (std::size_t j = 0; j < in.count; ++j) {
      double l = 0.0;
      if (kind == 0) {
        l = std::floor(4 * unit(rng));
      } else if (kind == 1 && in.dim > 0) {
        const double x = in.x(j, 0);
        const double mid = in.bounds[0] / 2 + in.bounds[in.dim] / 2;
        l = std::isnan(x) ? 1.0 : 1 + std::floor(8 / (1 + std::fabs(x - mid)));
      } else if (kind == 2) {
        l = std::ldexp(unit(rng), std::uniform_int_distribution<int>(-20, 40)(rng));
      } else if (kind == 3) {
        l = 0.0;
      } else {
        l = 1 + std::floor(3 * unit(rng));
      }
      loads[c * in.count + j] = l;
    }
  }
  in.loads = std::move(loads);
  in.criteria = criteria;
  return in;
}

}  // namespace balance_reference

#endif  // PARCELON_TESTS_BALANCE_CASES_H
