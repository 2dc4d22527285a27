// SPDX-License-Identifier: BSD-3-Clause
//
// The ghost rule stated image by image, with no tree, no index and no
// search boxes: every region, every point and every combination of shifts,
// the point moved by s held to the near rule against the region's image by
// -s (periodic_reference.h's maps). The C++ tests and the fuzzer hold
// ghostsOf's lists to it.
#ifndef PARCELON_TESTS_GHOST_REFERENCE_H
#define PARCELON_TESTS_GHOST_REFERENCE_H

#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "kdtree_space.h"
#include "periodic_reference.h"

namespace ghost_reference {

using periodic_reference::Box;
using periodic_reference::Domain;
using periodic_reference::Regions;

struct Ghost {
  std::size_t region;
  std::size_t point;
  std::vector<int> shifts;  // the point's, one per dimension
};

inline bool hasNaN(const std::vector<double>& x) {
  for (const double v : x) {
    if (std::isnan(v)) {
      return true;
    }
  }
  return false;
}

// The shifts of a point in dimension d whose gap alone is within reach r,
// in the order -1, 0, +1 (0 alone where d does not wrap): a square above
// r * r puts the whole sum above it, so no other shift can give a ghost.
inline std::vector<int> shiftsWithinReach(const Domain& domain,
                                          const std::size_t d, const double x,
                                          const Box& box, const double r) {
  std::vector<int> shifts;
  for (const int s : {-1, 0, 1}) {
    if (s != 0 && !domain.wraps[d]) {
      continue;
    }
    const double low = periodic_reference::moved(domain, d, box.low[d], -s);
    const double high = periodic_reference::moved(domain, d, box.high[d], -s);
    const double gap = std::fmax(std::fmax(low - x, x - high), 0.0);
    const double square = gap * gap;
    const double reach = r * r;
    if (square <= reach) {
      shifts.push_back(s);
    }
  }
  return shifts;
}

// The ghosts by the rule, in their order: by region, then point, then
// shifts, the lowest dimension slowest. owners[p] is point p's region or
// noRegion; empty: none has one.
inline std::vector<Ghost> ghostsByRule(
    const Regions& r, const std::vector<std::vector<double>>& points,
    const std::vector<double>& radii, const std::vector<std::size_t>& owners,
    const std::vector<bool>& wraps) {
  const Domain domain = periodic_reference::domainOf(r, wraps);
  Domain plain = domain;
  plain.wraps.assign(r.dim(), false);
  std::vector<Ghost> ghosts;
  for (std::size_t j = 0; j < r.size(); ++j) {
    const Box box = periodic_reference::boxOf(r, j);
    for (std::size_t p = 0; p < points.size(); ++p) {
      const std::vector<double>& x = points[p];
      const double reach = radii[radii.size() == 1 ? 0 : p];
      if (hasNaN(x)) {
        continue;
      }
      const std::size_t owner =
          owners.empty() ? KDTreeSpace::noRegion : owners[p];
      std::vector<std::vector<int>> images{{}};
      for (std::size_t d = 0; d < x.size(); ++d) {
        std::vector<std::vector<int>> longer;
        for (const std::vector<int>& prefix : images) {
          for (const int s : shiftsWithinReach(domain, d, x[d], box, reach)) {
            longer.push_back(prefix);
            longer.back().push_back(s);
          }
        }
        images = longer;
      }
      for (const std::vector<int>& s : images) {
        std::vector<int> back(s.size());
        bool moved = false;
        for (std::size_t d = 0; d < s.size(); ++d) {
          back[d] = -s[d];
          moved = moved || s[d] != 0;
        }
        if ((j == owner && !moved) ||
            !periodic_reference::near(plain, x,
                                      periodic_reference::image(domain, box, back),
                                      reach)) {
          continue;
        }
        ghosts.push_back({j, p, s});
      }
    }
  }
  return ghosts;
}

// Empty when lists (m regions, dim dimensions) holds exactly expected, in
// its order; otherwise the first difference, in words.
inline std::string ghostMismatch(const KDTreeSpace::GhostLists& lists,
                                 const std::size_t m, const std::size_t dim,
                                 const std::vector<Ghost>& expected) {
  const std::size_t size = lists.points.size();
  if (lists.starts.size() != m + 1 || lists.starts[0] != 0 ||
      lists.starts[m] != size || lists.shifts.size() != size * dim) {
    return "the region starts, or the size of the shifts";
  }
  std::size_t j = 0;
  for (std::size_t k = 0; k < size || k < expected.size(); ++k) {
    if (k >= size || k >= expected.size()) {
      return "ghost " + std::to_string(k) + (k >= size ? ": missing" : ": extra");
    }
    while (j < m && lists.starts[j + 1] <= k) {
      ++j;
    }
    const Ghost& e = expected[k];
    bool same = j == e.region && lists.points[k] == e.point;
    for (std::size_t d = 0; d < dim; ++d) {
      same = same && lists.shifts[d * size + k] == e.shifts[d];
    }
    if (!same) {
      return "ghost " + std::to_string(k) + ": point " +
             std::to_string(lists.points[k]) + " of region " +
             std::to_string(j) + ", by the rule point " +
             std::to_string(e.point) + " of region " +
             std::to_string(e.region) + " (or another image)";
    }
  }
  return {};
}

}  // namespace ghost_reference

#endif  // PARCELON_TESTS_GHOST_REFERENCE_H
