// SPDX-License-Identifier: BSD-3-Clause
//
// The blend of several criteria that the balance divides by: one load a
// point, s(p) = sum over c of (share(c) / total(c)) * x(c, p), total(c)
// criterion c's load over the box (for a first division, over all the
// points), so that equal shares count each criterion by its part of its
// own total.
//
// Why a blend, and which: a division that balances one load exactly leaves
// each criterion off only by how the mix of criteria in a part differs
// from the mix of the whole; nothing compounds down the tree. A cut that
// weighs the criteria node by node compounds instead: every node's
// compromise multiplies into its leaves. So the shares are chosen once,
// for the whole division, from the parts' loads of a first one (or of the
// previous regions): if part i held its exact share of the blend, its load
// of criterion c would be ratio(i, c) = u(i, c) * S / sum over c' of
// share(c') u(i, c') times its target, u(i, c) = load(i, c) / total(c),
// S = the sum of the shares. chooseBlendShares picks the shares that make
// the largest of those ratios, over the parts of positive weight, the
// smallest. Measured on clustered particles over uniform cells, that
// prediction lands within 0.1 % of the balance that follows.
//
// The search: with the shares summing to 1, S is 1, and the largest ratio
// is smallest where min over i of (sum over c of share(c) a(i, c)) is
// largest, a(i, c) = u(i, c) / max over c' of u(i, c'): the value of a
// matrix game, the shares against the parts, solved as a linear program
// (maximize the sum of y over y >= 0 with sum over i of y(i) a(i, c) <= 1
// for every criterion; the shares are its dual prices, scaled to sum 1) by
// the simplex method with Bland's rule. Every step is a fixed sequence of
// rounded operations, so the shares are the same bits on every process.
//
// Header-only, host-free, and exact: see parcelon/geometry/internal/exact.h.
#ifndef PARCELON_BALANCE_INTERNAL_BLEND_H
#define PARCELON_BALANCE_INTERNAL_BLEND_H

#include <algorithm>
#include <cstddef>
#include <vector>

#include "parcelon/geometry/internal/exact.h"

KDTREESPACE_EXACT_BEGIN

namespace KDTreeSpace {
namespace detail {

// Returns the blend's factors, factor(c) = share(c) / total(c), 0 for a
// criterion of no total (it has no load to balance).
inline std::vector<double> blendFactors(const std::vector<double>& shares,
                                        const std::vector<double>& totals) {
  std::vector<double> factors(shares.size(), 0.0);
  for (std::size_t c = 0; c < shares.size(); ++c) {
    factors[c] = totals[c] > 0 ? shares[c] / totals[c] : 0.0;
  }
  return factors;
}

// Returns point p's blended load, of count x criteria loads (column-major):
// the products of the factors with its loads, summed from 0 in criterion
// order.
inline double blendedLoad(const std::vector<double>& factors,
                          const double* loads, const std::size_t count,
                          const std::size_t p) {
  double s = 0.0;
  for (std::size_t c = 0; c < factors.size(); ++c) {
    s += product(factors[c], loads[c * count + p]);
  }
  return s;
}

// Returns the column player's optimal mixed strategy of the game whose
// payoff matrix is a (rows x columns, row-major, entries in [0, 1], every
// row with an entry of 1): the x >= 0 of sum 1 that maximizes min over i of
// (a x)(i). The simplex method on max 1'y, a'y <= 1, y >= 0 (feasible at
// y = 0, bounded by the rows' ones), Bland's rule against cycling; x is the
// slacks' prices at the optimum.
inline std::vector<double> gameStrategy(const std::vector<double>& a,
                                        const std::size_t rows,
                                        const std::size_t columns) {
  // Tableau: one row per column of a (its constraint), over the variables
  // y (rows of them) and the slacks (columns of them), then the right-hand
  // side; the objective row last.
  const std::size_t width = rows + columns + 1;
  std::vector<double> t((columns + 1) * width, 0.0);
  std::vector<std::size_t> basis(columns);
  for (std::size_t c = 0; c < columns; ++c) {
    for (std::size_t i = 0; i < rows; ++i) {
      t[c * width + i] = a[i * columns + c];
    }
    t[c * width + rows + c] = 1.0;
    t[c * width + width - 1] = 1.0;
    basis[c] = rows + c;
  }
  double* objective = &t[columns * width];
  for (std::size_t i = 0; i < rows; ++i) {
    objective[i] = -1.0;
  }
  // A pivot smaller than this is taken as zero.
  constexpr double kTiny = 1e-12;
  for (;;) {
    std::size_t enter = width;
    for (std::size_t v = 0; v + 1 < width; ++v) {
      if (objective[v] < -kTiny) {
        enter = v;
        break;
      }
    }
    if (enter == width) {
      break;
    }
    std::size_t leave = columns;
    double bestRatio = 0.0;
    for (std::size_t r = 0; r < columns; ++r) {
      const double pivot = t[r * width + enter];
      if (!(pivot > kTiny)) {
        continue;
      }
      const double ratio = t[r * width + width - 1] / pivot;
      if (leave == columns || ratio < bestRatio ||
          (ratio == bestRatio && basis[r] < basis[leave])) {
        leave = r;
        bestRatio = ratio;
      }
    }
    if (leave == columns) {
      break;  // unbounded: not for these games
    }
    double* row = &t[leave * width];
    const double pivot = row[enter];
    for (std::size_t v = 0; v < width; ++v) {
      row[v] /= pivot;
    }
    for (std::size_t r = 0; r <= columns; ++r) {
      double* other = &t[r * width];
      const double factor = other[enter];
      if (r == leave || factor == 0.0) {
        continue;
      }
      for (std::size_t v = 0; v < width; ++v) {
        other[v] -= product(factor, row[v]);
      }
    }
    basis[leave] = enter;
  }
  std::vector<double> x(columns, 0.0);
  double sum = 0.0;
  for (std::size_t c = 0; c < columns; ++c) {
    x[c] = std::max(0.0, objective[rows + c]);
    sum += x[c];
  }
  for (double& share : x) {
    share = sum > 0 ? share / sum : 1.0 / static_cast<double>(columns);
  }
  return x;
}

// Returns the shares (criteria of them, summing to 1 over the criteria
// with a load, 0 for the others) that make the largest predicted ratio of
// the parts' loads smallest (see the top of this header), from the parts'
// loads (parts x criteria, column-major) of a division and the totals of
// the box by criterion. All ones where fewer than two criteria have a load.
inline std::vector<double> chooseBlendShares(const double* weights,
                                             const std::size_t parts,
                                             const std::size_t criteria,
                                             const double* load,
                                             const std::vector<double>& totals) {
  std::vector<std::size_t> loaded;
  for (std::size_t c = 0; c < criteria; ++c) {
    if (totals[c] > 0) {
      loaded.push_back(c);
    }
  }
  if (loaded.size() < 2) {
    return std::vector<double>(criteria, 1.0);
  }
  // a(i, c) over the parts of positive weight that hold some load.
  const std::size_t columns = loaded.size();
  std::vector<double> a;
  std::vector<double> u(columns);
  std::size_t rows = 0;
  for (std::size_t i = 0; i < parts; ++i) {
    if (!(weights[i] > 0)) {
      continue;
    }
    double largest = 0.0;
    for (std::size_t k = 0; k < columns; ++k) {
      const std::size_t c = loaded[k];
      u[k] = load[c * parts + i] / totals[c];
      largest = std::max(largest, u[k]);
    }
    if (!(largest > 0)) {
      continue;
    }
    for (std::size_t k = 0; k < columns; ++k) {
      a.push_back(u[k] / largest);
    }
    ++rows;
  }
  std::vector<double> shares(criteria, 0.0);
  if (rows == 0) {
    for (const std::size_t c : loaded) {
      shares[c] = 1.0;
    }
    return shares;
  }
  const std::vector<double> x = gameStrategy(a, rows, columns);
  for (std::size_t k = 0; k < columns; ++k) {
    shares[loaded[k]] = x[k];
  }
  return shares;
}

}  // namespace detail
}  // namespace KDTreeSpace

KDTREESPACE_EXACT_END

#endif  // PARCELON_BALANCE_INTERNAL_BLEND_H
