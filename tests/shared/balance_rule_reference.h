// SPDX-License-Identifier: BSD-3-Clause
//
// The balance rule written the slow way, with exact load sums: every node
// sorts its points afresh, lists the distinct values of its cut coordinate
// and sums the loads at or below each one exactly (ExactSum), then takes
// the closest; the cut dimension is mended where the node's points share
// the coordinate. It holds the distributed balance and, where their rules
// meet, the serial one (balance_reference.h's Input and Output).
#ifndef PARCELON_TESTS_BALANCE_RULE_REFERENCE_H
#define PARCELON_TESTS_BALANCE_RULE_REFERENCE_H

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <vector>

#include "balance_reference.h"
#include "kdtree_balance.h"
#include "kdtree_exact_sum.h"

namespace balance_reference {

class RuleBalance {
 public:
  explicit RuleBalance(const Input& in)
      : m_in(in),
        m_out{std::vector<double>(2 * in.parts * in.dim),
              std::vector<std::size_t>(in.count, KDTreeSpace::noOwner)} {}

  Output run() {
    std::vector<std::size_t> inside;
    for (std::size_t j = 0; j < m_in.count; ++j) {
      bool in = true;
      for (std::size_t d = 0; d < m_in.dim && in; ++d) {
        const double x = m_in.x(j, d);
        in = x >= m_in.bounds[d] && x <= m_in.bounds[m_in.dim + d];
      }
      if (in) {
        inside.push_back(j);
      }
    }
    std::vector<std::array<double, 2>> cell(m_in.dim);
    for (std::size_t d = 0; d < m_in.dim; ++d) {
      cell[d] = {m_in.bounds[d], m_in.bounds[m_in.dim + d]};
    }
    divide(0, m_in.parts, inside, cell, 0);
    return m_out;
  }

 private:
  double exactLoad(const std::vector<std::size_t>& ids) const {
    KDTreeSpace::ExactSum sum;
    for (const std::size_t j : ids) {
      sum.add(m_in.load(j));
    }
    return sum.value();
  }

  bool distinct(const std::vector<std::size_t>& ids,
                const std::size_t d) const {
    for (const std::size_t j : ids) {
      if (m_in.x(j, d) != m_in.x(ids[0], d)) {
        return true;
      }
    }
    return false;
  }

  std::size_t cutDimension(const std::vector<std::size_t>& ids,
                           const std::vector<std::array<double, 2>>& cell,
                           const std::size_t depth, const bool loaded) const {
    const std::size_t dim = m_in.dim;
    const bool cycle = m_in.cut == KDTreeSpace::BalanceCut::cycle;
    std::size_t d0 = depth % dim;
    if (!cycle) {
      d0 = 0;
      for (std::size_t d = 1; d < dim; ++d) {
        if (cell[d][1] - cell[d][0] > cell[d0][1] - cell[d0][0]) {
          d0 = d;
        }
      }
    }
    if (!loaded || distinct(ids, d0)) {
      return d0;
    }
    if (cycle) {
      for (std::size_t i = 1; i < dim; ++i) {
        if (distinct(ids, (d0 + i) % dim)) {
          return (d0 + i) % dim;
        }
      }
      return d0;
    }
    std::size_t best = dim;
    for (std::size_t d = 0; d < dim; ++d) {
      if (distinct(ids, d) &&
          (best == dim ||
           cell[d][1] - cell[d][0] > cell[best][1] - cell[best][0])) {
        best = d;
      }
    }
    return best == dim ? d0 : best;
  }

  void divide(const std::size_t left, const std::size_t right,
              const std::vector<std::size_t>& ids,
              std::vector<std::array<double, 2>> cell,
              const std::size_t depth) {
    if (right - left == 1) {
      for (std::size_t d = 0; d < m_in.dim; ++d) {
        m_out.regions[left * m_in.dim + d] = cell[d][0];
        m_out.regions[(m_in.parts + left) * m_in.dim + d] = cell[d][1];
      }
      for (const std::size_t j : ids) {
        m_out.owners[j] = left;
      }
      return;
    }
    const KDTreeSpace::WeightSums<double> sums =
        KDTreeSpace::balanceSums(m_in.weights.data(), left, right);
    const double total = exactLoad(ids);
    const std::size_t d = cutDimension(ids, cell, depth, total > 0);
    double cut = KDTreeSpace::volumeCut(cell[d][0], cell[d][1], sums);
    if (total > 0 && distinct(ids, d)) {
      std::vector<double> values;
      for (const std::size_t j : ids) {
        values.push_back(m_in.x(j, d));
      }
      std::sort(values.begin(), values.end());
      values.erase(std::unique(values.begin(), values.end()), values.end());
      const double target =
          KDTreeSpace::product(KDTreeSpace::lowerFraction(sums), total);
      std::size_t best = 0;
      double bestDistance = 0;
      for (std::size_t j = 0; j + 1 < values.size(); ++j) {
        std::vector<std::size_t> lower;
        for (const std::size_t k : ids) {
          if (m_in.x(k, d) <= values[j]) {
            lower.push_back(k);
          }
        }
        const double distance = std::fabs(exactLoad(lower) - target);
        if (j == 0 || distance < bestDistance) {
          best = j;
          bestDistance = distance;
        }
      }
      cut = KDTreeSpace::cutBetween(values[best], values[best + 1]);
    }
    std::vector<std::size_t> lowerIds;
    std::vector<std::size_t> upperIds;
    for (const std::size_t j : ids) {
      (m_in.x(j, d) < cut ? lowerIds : upperIds).push_back(j);
    }
    const std::size_t split = KDTreeSpace::halvingSplit(left, right);
    const std::array<double, 2> node = cell[d];
    KDTreeSpace::toLowerChild(cell[d], cut);
    divide(left, split, lowerIds, cell, depth + 1);
    KDTreeSpace::lowerToUpperChild(cell[d], node[1], cut);
    divide(split, right, upperIds, cell, depth + 1);
  }

  const Input& m_in;
  Output m_out;
};

// The rule's division of in: the same for any order of its points.
inline Output ruleBalance(const Input& in) { return RuleBalance(in).run(); }

// The coordinates of the box's points are distinct in every dimension and
// the loads are null or integers summing below 2^53: there the serial
// balance of today already follows the rule.
inline bool serialFollowsTheRule(const Input& in) {
  if (!coordinatesDistinct(in)) {
    return false;
  }
  double total = 0;
  for (const double l : in.loads) {
    if (l != std::floor(l)) {
      return false;
    }
    total += l;
  }
  return total < 9007199254740992.0;
}

}  // namespace balance_reference

#endif  // PARCELON_TESTS_BALANCE_RULE_REFERENCE_H
