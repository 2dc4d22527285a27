// SPDX-License-Identifier: BSD-3-Clause
//
// The rules of the halo queries stated pair by pair, with no tree, no index
// and no search boxes, images included: a region seen through every
// combination of shifts, enumerated in full. The C++ tests and the fuzzer
// hold the core's answers to these.
#ifndef PARCELON_TESTS_PERIODIC_REFERENCE_H
#define PARCELON_TESTS_PERIODIC_REFERENCE_H

#include <cmath>
#include <cstddef>
#include <limits>
#include <string>
#include <vector>

#include "kdtree_space.h"
#include "same_bits.h"

namespace periodic_reference {

using Regions = KDTreeSpace::RegionArray<double>;
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// A box as plain numbers: low[d], high[d].
struct Box {
  std::vector<double> low;
  std::vector<double> high;
};

inline Box boxOf(const Regions& r, const std::size_t i) {
  Box b{std::vector<double>(r.dim()), std::vector<double>(r.dim())};
  for (std::size_t d = 0; d < r.dim(); ++d) {
    b.low[d] = r.low(i, d);
    b.high[d] = r.high(i, d);
  }
  return b;
}

// The domain: lo, hi and L = hi - lo by dimension (C's fmin and fmax leave
// NaN out), and which dimensions wrap.
struct Domain {
  std::vector<bool> wraps;
  std::vector<double> lo;
  std::vector<double> hi;
};

inline Domain domainOf(const Regions& r, const std::vector<bool>& wraps) {
  Domain domain{wraps, std::vector<double>(r.dim(), kNaN),
                std::vector<double>(r.dim(), kNaN)};
  domain.wraps.resize(r.dim(), false);
  for (std::size_t i = 0; i < r.size(); ++i) {
    for (std::size_t d = 0; d < r.dim(); ++d) {
      domain.lo[d] = std::fmin(domain.lo[d], r.low(i, d));
      domain.hi[d] = std::fmax(domain.hi[d], r.high(i, d));
    }
  }
  return domain;
}

// True when every wrapping dimension has a finite, positive period.
inline bool canWrap(const Domain& domain) {
  for (std::size_t d = 0; d < domain.wraps.size(); ++d) {
    const double length = domain.hi[d] - domain.lo[d];
    if (domain.wraps[d] && !(std::isfinite(length) && length > 0)) {
      return false;
    }
  }
  return true;
}

// v moved up (+1), down (-1) or not (0) by one period in d.
inline double moved(const Domain& domain, const std::size_t d, const double v,
                    const int shift) {
  const double lo = domain.lo[d];
  const double hi = domain.hi[d];
  const double length = hi - lo;
  if (shift > 0) {
    return v == lo ? hi : v + length;
  }
  if (shift < 0) {
    return v == hi ? lo : v - length;
  }
  return v;
}

// Every combination of shifts, one per dimension (0 where d does not wrap),
// the lowest dimension varying slowest and each in the order -1, 0, +1.
inline std::vector<std::vector<int>> combinations(const Domain& domain) {
  std::vector<std::vector<int>> all{{}};
  for (std::size_t d = 0; d < domain.wraps.size(); ++d) {
    std::vector<std::vector<int>> longer;
    for (const std::vector<int>& prefix : all) {
      for (const int shift : {-1, 0, 1}) {
        if (shift != 0 && !domain.wraps[d]) {
          continue;
        }
        longer.push_back(prefix);
        longer.back().push_back(shift);
      }
    }
    all = longer;
  }
  return all;
}

inline Box image(const Domain& domain, const Box& b,
                 const std::vector<int>& shifts) {
  Box out = b;
  for (std::size_t d = 0; d < b.low.size(); ++d) {
    out.low[d] = moved(domain, d, b.low[d], shifts[d]);
    out.high[d] = moved(domain, d, b.high[d], shifts[d]);
  }
  return out;
}

// The meet rule: separated when low_b > high_a or low_a > high_b in some
// dimension; NaN never separates.
inline bool meet(const Box& a, const Box& b) {
  for (std::size_t d = 0; d < a.low.size(); ++d) {
    if (b.low[d] > a.high[d] || a.low[d] > b.high[d]) {
      return false;
    }
  }
  return true;
}

// The fixed box meets box through its images: in every dimension, the
// fixed interval meets the other's, or one of its images where d wraps.
inline bool meetThroughImages(const Domain& domain, const Box& fixed,
                              const Box& box) {
  for (std::size_t d = 0; d < fixed.low.size(); ++d) {
    bool any = false;
    for (const int shift : {-1, 0, 1}) {
      if (shift != 0 && !domain.wraps[d]) {
        continue;
      }
      const double low = moved(domain, d, box.low[d], shift);
      const double high = moved(domain, d, box.high[d], shift);
      any = any || !(low > fixed.high[d] || fixed.low[d] > high);
    }
    if (!any) {
      return false;
    }
  }
  return true;
}

// Today's face rule: exactly one overlap 0, every other positive; the
// measure is the product of the others from 1.0 in dimension order, and a
// product that underflows to 0 is no face.
inline bool face(const Box& a, const Box& b, double& measure) {
  int zeros = 0;
  double area = 1.0;
  for (std::size_t d = 0; d < a.low.size(); ++d) {
    const double o =
        std::fmin(a.high[d], b.high[d]) - std::fmax(a.low[d], b.low[d]);
    if (o == 0) {
      ++zeros;
    } else if (o > 0) {
      area = area * o;
    } else {
      return false;
    }
  }
  measure = area;
  return zeros == 1 && area != 0;
}

// The face of fixed with box summed from 0 over every image of box (the
// identity left out when withoutIdentity); true when some image shares one.
inline bool faceThroughImages(const Domain& domain, const Box& fixed,
                              const Box& box, const bool withoutIdentity,
                              double& measure) {
  double sum = 0;
  bool found = false;
  for (const std::vector<int>& shifts : combinations(domain)) {
    bool identity = true;
    for (const int s : shifts) {
      identity = identity && s == 0;
    }
    double m = 0;
    if ((withoutIdentity && identity) ||
        !face(fixed, image(domain, box, shifts), m)) {
      continue;
    }
    sum = sum + m;
    found = true;
  }
  measure = sum;
  return found;
}

// The near rule: the gap in d is the largest of low - x, x - high and 0
// (NaN left out), or the least such gap over the images where d wraps; x
// is near when the sum of the squared gaps, from 0 in dimension order, is
// <= r * r. A NaN coordinate is near nothing.
inline bool near(const Domain& domain, const std::vector<double>& x,
                 const Box& box, const double r) {
  double sum = 0;
  for (std::size_t d = 0; d < x.size(); ++d) {
    if (std::isnan(x[d])) {
      return false;
    }
    double gap = std::numeric_limits<double>::infinity();
    for (const int shift : {-1, 0, 1}) {
      if (shift != 0 && !domain.wraps[d]) {
        continue;
      }
      const double low = moved(domain, d, box.low[d], shift);
      const double high = moved(domain, d, box.high[d], shift);
      gap = std::fmin(gap, std::fmax(std::fmax(low - x[d], x[d] - high), 0.0));
    }
    const double square = gap * gap;
    sum = sum + square;
  }
  const double reach = r * r;
  return sum <= reach;
}

using test_bits::sameBits;

// Empty when columns (starts, rows: a rows x m pattern, column j for region
// j) holds exactly the pairs for which expected(row, j) is true, rows
// ascending; otherwise the first difference, in words.
template <typename Expected>
std::string patternMismatch(const std::vector<std::size_t>& starts,
                            const std::vector<std::size_t>& rows,
                            const std::size_t rowCount, const std::size_t m,
                            const Expected& expected) {
  if (starts.size() != m + 1 || starts[0] != 0 || starts[m] != rows.size()) {
    return "the column starts";
  }
  for (std::size_t j = 0; j < m; ++j) {
    std::size_t k = starts[j];
    for (std::size_t row = 0; row < rowCount; ++row) {
      const bool there = k < starts[j + 1] && rows[k] == row;
      if (there != expected(row, j)) {
        return "row " + std::to_string(row) + ", region " + std::to_string(j) +
               (there ? ": listed, but not by the rule" : ": missing");
      }
      k += there ? 1 : 0;
    }
    if (k != starts[j + 1]) {
      return "column " + std::to_string(j) + " holds rows out of order";
    }
  }
  return {};
}

// Empty when graph is the contact graph of r in the domain that wraps
// where wraps says: for i != j, pair (min, max) meets through the images
// of max, with the summed face; the diagonal always meets, with the faces
// of a region and its own images. Without a wrapping dimension this is
// today's graph, faces by the face rule.
inline std::string contactMismatch(const Regions& r,
                                   const std::vector<bool>& wraps,
                                   const KDTreeSpace::ContactColumns<double>& graph) {
  const Domain domain = domainOf(r, wraps);
  bool anyWrap = false;
  for (const bool w : domain.wraps) {
    anyWrap = anyWrap || w;
  }
  const std::size_t m = r.size();
  for (std::size_t i = 0; i < m; ++i) {
    std::size_t k = graph.starts[i];
    std::size_t f = graph.faceStarts[i];
    for (std::size_t j = 0; j < m; ++j) {
      const Box fixed = boxOf(r, std::min(i, j));
      const Box other = boxOf(r, std::max(i, j));
      const bool meets = i == j || meetThroughImages(domain, fixed, other);
      const bool listed = k < graph.starts[i + 1] && graph.rows[k] == j;
      if (meets != listed) {
        return "contact of regions " + std::to_string(i) + ", " +
               std::to_string(j);
      }
      k += listed ? 1 : 0;
      double measure = 0;
      const bool shares =
          meets && (anyWrap ? faceThroughImages(domain, fixed, other, i == j,
                                                measure)
                            : i != j && face(boxOf(r, i), boxOf(r, j), measure));
      const bool stored = f < graph.faceStarts[i + 1] && graph.faceRows[f] == j;
      if (shares != stored) {
        return "face of regions " + std::to_string(i) + ", " +
               std::to_string(j);
      }
      if (stored) {
        if (!sameBits(graph.faceMeasures[f], measure)) {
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

}  // namespace periodic_reference

#endif  // PARCELON_TESTS_PERIODIC_REFERENCE_H
