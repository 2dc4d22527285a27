// SPDX-License-Identifier: BSD-3-Clause
//
// The queries' rules stated region by region and pair by pair, with no
// tree and no index, and a check of RegionQueries and contactColumns
// against them. The C++ tests and the fuzzer both use it.
#ifndef PARCELON_TESTS_QUERY_REFERENCE_H
#define PARCELON_TESTS_QUERY_REFERENCE_H

#include <cmath>
#include <cstddef>
#include <limits>
#include <string>
#include <vector>

#include "kdtree_space.h"
#include "same_bits.h"

namespace query_reference {

using Regions = KDTreeSpace::RegionArray<double>;

// The owner by the rule: the highest-numbered region that holds x, with
// H(d) the largest upper limit (NaN left out, as Octave's max does).
inline std::size_t ownerByRule(const Regions& r, const std::vector<double>& x) {
  std::vector<double> outer(r.dim(), std::numeric_limits<double>::quiet_NaN());
  for (std::size_t i = 0; i < r.size(); ++i) {
    for (std::size_t d = 0; d < r.dim(); ++d) {
      outer[d] = std::fmax(outer[d], r.high(i, d));
    }
  }
  std::size_t owner = KDTreeSpace::noRegion;
  for (std::size_t i = 0; i < r.size(); ++i) {
    bool holds = true;
    for (std::size_t d = 0; d < r.dim(); ++d) {
      const double lo = r.low(i, d);
      const double hi = r.high(i, d);
      holds = holds && lo <= x[d] &&
              (x[d] < hi || (x[d] == hi && hi == outer[d]));
    }
    if (holds) {
      owner = i;
    }
  }
  return owner;
}

inline bool meetByRule(const Regions& r, std::size_t i, std::size_t j) {
  for (std::size_t d = 0; d < r.dim(); ++d) {
    if (r.low(j, d) > r.high(i, d) || r.low(i, d) > r.high(j, d)) {
      return false;
    }
  }
  return true;
}

// The face by the rule, with the C library's NaN-ignoring min and max:
// true, with measure set, where regions i and j share a face whose product
// of overlaps does not underflow to 0. (The measure itself can be NaN: a
// product that underflows to 0, times an infinite overlap.)
inline bool faceByRule(const Regions& r, std::size_t i, std::size_t j,
                       double& measure) {
  int zero = 0;
  double area = 1.0;
  for (std::size_t d = 0; d < r.dim(); ++d) {
    const double o = std::fmin(r.high(i, d), r.high(j, d)) -
                     std::fmax(r.low(i, d), r.low(j, d));
    if (o == 0) {
      ++zero;
    } else if (o > 0) {
      area *= o;
    } else {
      return false;
    }
  }
  measure = area;
  return zero == 1 && area != 0;
}

using test_bits::sameBits;

// Empty when the queries over r answer every point of points and every
// column of the contact graph as the rules do, and the face measures are
// symmetric bit for bit; otherwise the first difference, in words.
inline std::string mismatch(const Regions& r,
                            const std::vector<std::vector<double>>& points) {
  const KDTreeSpace::RegionQueries<double> queries(r);
  for (std::size_t p = 0; p < points.size(); ++p) {
    const std::vector<double>& x = points[p];
    const std::size_t owner =
        queries.owner([&x](const std::size_t d) { return x[d]; });
    if (owner != ownerByRule(r, x)) {
      return "owner of point " + std::to_string(p);
    }
  }
  const auto graph = KDTreeSpace::contactColumns(r);
  for (std::size_t i = 0; i < r.size(); ++i) {
    std::size_t k = graph.starts[i];
    std::size_t f = graph.faceStarts[i];
    for (std::size_t j = 0; j < r.size(); ++j) {
      const bool meet = j == i || meetByRule(r, i, j);
      if (meet != (k < graph.starts[i + 1] && graph.rows[k] == j)) {
        return "contact of regions " + std::to_string(i) + ", " +
               std::to_string(j);
      }
      k += meet ? 1 : 0;
      double face = 0;
      const bool shares = j != i && meet && faceByRule(r, i, j, face);
      if (shares != (f < graph.faceStarts[i + 1] && graph.faceRows[f] == j)) {
        return "face of regions " + std::to_string(i) + ", " +
               std::to_string(j);
      }
      if (shares) {
        double back = 0;
        if (!sameBits(graph.faceMeasures[f], face) ||
            !queries.face(j, i, back) || !sameBits(back, face)) {
          return "face measure of regions " + std::to_string(i) + ", " +
                 std::to_string(j);
        }
        ++f;
      }
    }
    if (k != graph.starts[i + 1] || f != graph.faceStarts[i + 1]) {
      return "extra entries in column " + std::to_string(i);
    }
  }
  return {};
}

}  // namespace query_reference

#endif  // PARCELON_TESTS_QUERY_REFERENCE_H
