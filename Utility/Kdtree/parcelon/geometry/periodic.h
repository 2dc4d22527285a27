// SPDX-License-Identifier: BSD-3-Clause
//
// Periodic domains: a region array whose hull wraps in some dimensions, and
// the images of a region across the wrap.
//
// The period in a wrapping dimension d is the hull of the regions: lo(d),
// the least lower limit, hi(d), the greatest upper limit (NaN limits left
// out, as smallerOf and largerOf leave them), L(d) = hi(d) - lo(d), which
// must be finite and positive. A region's interval [a, b] in d also appears
// shifted up, [up(a), up(b)], and down, [down(a), down(b)]:
//   up(v)   = hi(d) where v == lo(d), v + L(d) otherwise;
//   down(v) = lo(d) where v == hi(d), v - L(d) otherwise;
// so a face on the domain's lower end meets a face on its upper end
// exactly, with no rounding. A shift is -1 (down), 0 or +1 (up); a
// combination of shifts gives one shift to every wrapping dimension.
//
// The rules over images reuse the box rules of parcelon/geometry/box.h:
// - a fixed box meets another through its images when, in every dimension,
//   the fixed interval meets the other's interval or, where d wraps, one of
//   its images (closedIntervalsMeet);
// - the face of a fixed box with another through its images is the sum,
//   from 0, of the face measures (sharedFace's rule) of the fixed box with
//   every image of the other, the combinations enumerated with the lowest
//   dimension varying slowest and each dimension in the order -1, 0, +1;
//   like a single face, a sum of 0 is none (measuresFace).
//
// Header-only, host-free, and exact: see parcelon/geometry/internal/exact.h.
#ifndef PARCELON_GEOMETRY_PERIODIC_H
#define PARCELON_GEOMETRY_PERIODIC_H

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <stdexcept>
#include <vector>

#include "parcelon/geometry/box.h"
#include "parcelon/geometry/internal/exact.h"

KDTREESPACE_EXACT_BEGIN

namespace KDTreeSpace {

// The hull of the regions in one dimension: the least lower and the
// greatest upper limit, NaN left out (NaN when every limit is NaN).
template <typename T>
struct Period {
  T low;
  T high;
  T length() const { return high - low; }
  // True when the hull can wrap: a finite, positive length.
  bool wraps() const {
    const T l = length();
    return std::isfinite(l) && l > 0;
  }
};

// Returns the hull of regions in dimension d.
template <typename T>
Period<T> periodOf(const RegionArray<T>& regions, const std::size_t d) {
  Period<T> period{std::numeric_limits<T>::quiet_NaN(),
                   std::numeric_limits<T>::quiet_NaN()};
  for (std::size_t i = 0; i < regions.size(); ++i) {
    period.low = smallerOf(period.low, regions.low(i, d));
    period.high = largerOf(period.high, regions.high(i, d));
  }
  return period;
}

// Returns coordinate v of a dimension that wraps with period [low, high),
// taken into it: unchanged there, low for high, else low + r with r =
// fmod(v - low, high - low) (plus high - low where negative), a result of
// high (rounding) taken as low. So twins on the two faces share one value.
// NaN for a v that is not finite, or whose v - low overflows.
template <typename T>
T wrappedCoordinate(const T v, const T low, const T high) {
  if (low <= v && v < high) {
    return v;
  }
  if (v == high) {
    return low;
  }
  const T length = high - low;
  // fmod is exact; a NaN or infinite v (or v - low) gives NaN.
  T r = std::fmod(v - low, length);
  if (r < 0) {
    r = r + length;
  }
  const T w = low + r;
  // Rounding can reach high, which reads as low.
  return w >= high ? low : w;
}

// The dimensions in which coordinates wrap (wrappedCoordinate), each with
// its period [low, high): what the balance and the owners of a periodic
// domain read points through. No dimension wraps in a default one.
class CoordinateWrap {
 public:
  CoordinateWrap() = default;

  // Dimension d wraps where wraps[d] (wraps empty: none), with the period
  // [lows[d], highs[d]).
  CoordinateWrap(const std::vector<bool>& wraps, const double* lows,
                 const double* highs)
      : m_wraps(wraps) {
    for (std::size_t d = 0; d < wraps.size(); ++d) {
      m_low.push_back(lows[d]);
      m_high.push_back(highs[d]);
    }
  }

  bool any() const {
    return std::find(m_wraps.begin(), m_wraps.end(), true) != m_wraps.end();
  }
  bool wraps(const std::size_t d) const {
    return d < m_wraps.size() && m_wraps[d];
  }
  // Coordinate v of dimension d as the domain reads it.
  double operator()(const std::size_t d, const double v) const {
    return wraps(d) ? wrappedCoordinate(v, m_low[d], m_high[d]) : v;
  }
  // The period [low, high) of a wrapping dimension d: there v reads as it
  // is where low <= v < high.
  Period<double> period(const std::size_t d) const {
    return {m_low[d], m_high[d]};
  }

 private:
  std::vector<bool> m_wraps;
  std::vector<double> m_low;
  std::vector<double> m_high;
};

// Which dimensions wrap, and their periods; no dimension wraps in a
// default domain. The shifts -1, 0, +1 are numbered 0, 1, 2 in tables.
template <typename T>
class PeriodicDomain {
 public:
  static constexpr int kShifts[3] = {-1, 0, 1};

  // No dimension wraps.
  explicit PeriodicDomain(const std::size_t dim) : m_dim(dim) {}

  // The dimensions d with wraps[d] wrap (wraps is empty or has one entry
  // per dimension), with the hull of regions as their period. Throws
  // std::invalid_argument where a wrapping dimension's hull is not finite
  // with a positive length.
  PeriodicDomain(const RegionArray<T>& regions, const std::vector<bool>& wraps)
      : m_dim(regions.dim()) {
    if (!wraps.empty() && wraps.size() != m_dim) {
      throw std::invalid_argument(
          "PeriodicDomain: periodic must have one entry per dimension, or "
          "none");
    }
    for (std::size_t d = 0; d < wraps.size(); ++d) {
      if (!wraps[d]) {
        continue;
      }
      const Period<T> period = periodOf(regions, d);
      if (!period.wraps()) {
        throw std::invalid_argument(
            "PeriodicDomain: a periodic dimension needs regions whose hull in "
            "it is finite with a positive width");
      }
      m_wrapping.push_back(d);
      m_periods.push_back(period);
      m_anyNaN.push_back(hasNaN(regions, d));
    }
    m_slot.assign(m_dim, kNone);
    for (std::size_t w = 0; w < m_wrapping.size(); ++w) {
      m_slot[m_wrapping[w]] = w;
    }
  }

  std::size_t dim() const { return m_dim; }
  bool wraps() const { return !m_wrapping.empty(); }
  bool wraps(const std::size_t d) const { return slot(d) != kNone; }
  // The wrapping dimensions, in increasing order.
  const std::vector<std::size_t>& wrapping() const { return m_wrapping; }
  // Period of wrapping dimension w (the w-th of wrapping()).
  const Period<T>& period(const std::size_t w) const { return m_periods[w]; }

  // v shifted by shift (-1, 0, +1) periods in dimension d: down(v), v,
  // up(v). Only a wrapping dimension moves.
  T shifted(const std::size_t d, const T v, const int shift) const {
    const std::size_t w = slot(d);
    if (shift == 0 || w == kNone) {
      return v;
    }
    const Period<T>& p = m_periods[w];
    if (shift > 0) {
      return v == p.low ? p.high : v + p.length();
    }
    return v == p.high ? p.low : v - p.length();
  }

  // True when the fixed interval [low, high] meets box's interval in d
  // moved by shift.
  template <typename Box>
  bool meetsShifted(const std::size_t d, const T low, const T high,
                    const Box& box, const int shift) const {
    return closedIntervalsMeet(low, high, shifted(d, box.low(d), shift),
                               shifted(d, box.high(d), shift));
  }

  // True when the fixed box meets box or one of its images: in every
  // dimension, the intervals meet unshifted or, where d wraps, shifted.
  template <typename Fixed, typename Box>
  bool meetsImage(const Fixed& fixed, const Box& box) const {
    for (std::size_t d = 0; d < m_dim; ++d) {
      const T low = fixed.low(d);
      const T high = fixed.high(d);
      if (meetsShifted(d, low, high, box, 0)) {
        continue;
      }
      if (!wraps(d) || !(meetsShifted(d, low, high, box, 1) ||
                         meetsShifted(d, low, high, box, -1))) {
        return false;
      }
    }
    return true;
  }

  // The search interval of shift in wrapping dimension d for the fixed
  // interval [low, high]: [low, high] moved by -shift periods and widened
  // by the rounding of the move, so that it meets every region whose image
  // by shift meets [low, high], or whose own interval meets [low, high]'s
  // image by -shift. Unshifted, it is [low, high] itself.
  void searchInterval(const std::size_t d, const T low, const T high,
                      const int shift, T& searchLow, T& searchHigh) const {
    const std::size_t w = slot(d);
    if (shift == 0 || w == kNone) {
      searchLow = low;
      searchHigh = high;
      return;
    }
    const Period<T>& p = m_periods[w];
    const T length = shift > 0 ? p.length() : -p.length();
    // Each of the few roundings between a limit and its image is below
    // eps times these magnitudes; the smallest normal covers subnormal ones.
    // A NaN or infinite limit stays so, and separates nothing on its side.
    const T slack = 8 * std::numeric_limits<T>::epsilon() *
                        (finiteMagnitude(low) + finiteMagnitude(high) +
                         p.length() + std::fabs(p.low) + std::fabs(p.high)) +
                    std::numeric_limits<T>::min();
    searchLow = (low - length) - slack;
    searchHigh = (high - length) + slack;
  }

  // True when a search interval can meet some region: a region with a NaN
  // limit in d meets any, the others lie within the hull.
  bool searchReaches(const std::size_t d, const T searchLow,
                     const T searchHigh) const {
    const std::size_t w = slot(d);
    if (w == kNone || m_anyNaN[w]) {
      return true;
    }
    return closedIntervalsMeet(searchLow, searchHigh, m_periods[w].low,
                               m_periods[w].high);
  }

 private:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  std::size_t slot(const std::size_t d) const {
    return m_slot.empty() ? kNone : m_slot[d];
  }

  static T finiteMagnitude(const T v) {
    return std::isfinite(v) ? std::fabs(v) : T(0);
  }

  static bool hasNaN(const RegionArray<T>& regions, const std::size_t d) {
    for (std::size_t i = 0; i < regions.size(); ++i) {
      if (std::isnan(regions.low(i, d)) || std::isnan(regions.high(i, d))) {
        return true;
      }
    }
    return false;
  }

  std::size_t m_dim;
  std::vector<std::size_t> m_wrapping;
  std::vector<Period<T>> m_periods;
  std::vector<bool> m_anyNaN;        // by wrapping dimension
  std::vector<std::size_t> m_slot;   // by dimension: its index in m_wrapping
};

// Scratch space of imageFace for dim dimensions: made by the calling
// thread, one per worker, so that no worker allocates.
template <typename T>
struct ImageFaceScratch {
  explicit ImageFaceScratch(const std::size_t dim)
      : overlaps(3 * dim), choice(dim), partial(dim + 1) {}
  std::vector<T> overlaps;     // by dimension, for the shifts -1, 0, +1
  std::vector<int> choice;     // the shift index each dimension takes
  std::vector<T> partial;      // partial[d]: the product over dimensions < d
};

// The face that a fixed box shares with box through its images, summed
// over the combinations of shifts (see the top of this header); the
// identity combination is left out when withoutIdentity. True, with
// measure set, when the sum measures a face (measuresFace): its terms are
// positive, infinite, NaN or underflowed to 0, so it is 0 only where every
// image's product underflowed, which sharedFace counts as no face. Without
// a wrapping dimension this is sharedFace's face, summed from 0.
template <typename T, typename Fixed, typename Box>
bool imageFace(const PeriodicDomain<T>& domain, const Fixed& fixed,
               const Box& box, const bool withoutIdentity,
               ImageFaceScratch<T>& scratch, T& measure) {
  const std::size_t dim = domain.dim();
  T* overlaps = scratch.overlaps.data();
  int* choice = scratch.choice.data();
  T* partial = scratch.partial.data();
  // The overlap with each shift, by dimension; a dimension that does not
  // wrap has shift 0 only (NaN overlaps never give a face).
  for (std::size_t d = 0; d < dim; ++d) {
    for (int s = 0; s < 3; ++s) {
      const int shift = PeriodicDomain<T>::kShifts[s];
      overlaps[3 * d + s] =
          shift == 0 || domain.wraps(d)
              ? overlap<T>(fixed.low(d), fixed.high(d),
                           domain.shifted(d, box.low(d), shift),
                           domain.shifted(d, box.high(d), shift))
              : std::numeric_limits<T>::quiet_NaN();
    }
  }
  // A face takes, in every dimension, a shift of positive overlap, except
  // in exactly one, of overlap 0. Depth first over the dimensions, lowest
  // slowest and shift indices ascending, skipping every shift that cannot
  // give a face: the faces come in the order of the sum.
  constexpr std::size_t kNoDim = static_cast<std::size_t>(-1);
  std::size_t zeroDim = kNoDim;  // the dimension whose overlap is 0
  std::size_t moved = 0;         // dimensions whose shift is not 0
  T sum = 0;
  bool found = false;
  std::size_t d = 0;
  choice[0] = -1;
  partial[0] = 1.0;
  for (;;) {
    if (zeroDim == d) {
      zeroDim = kNoDim;
    }
    if (choice[d] == 0 || choice[d] == 2) {
      --moved;
    }
    int s = choice[d] + 1;
    while (s < 3 && !(overlaps[3 * d + s] > 0 ||
                      (overlaps[3 * d + s] == 0 && zeroDim == kNoDim))) {
      ++s;
    }
    choice[d] = s;
    if (s == 3) {
      if (d == 0) {
        break;
      }
      --d;
      continue;
    }
    if (s != 1) {
      ++moved;
    }
    const T o = overlaps[3 * d + s];
    if (o == 0) {
      zeroDim = d;
      partial[d + 1] = partial[d];
    } else {
      partial[d + 1] = product(partial[d], o);
    }
    if (d + 1 < dim) {
      ++d;
      choice[d] = -1;
      continue;
    }
    if (zeroDim != kNoDim && !(withoutIdentity && moved == 0)) {
      sum = sum + partial[dim];
      found = true;
    }
  }
  if (!found || !measuresFace(sum)) {
    return false;
  }
  measure = sum;
  return true;
}

// The search boxes of one fixed box (a query, or a region searching for
// its contacts) across the wrap: in each wrapping dimension, the shifts
// whose search interval (PeriodicDomain::searchInterval) can reach a
// region. Combinations of those shifts are enumerated while they number
// at most kMaxSearches; the dimensions beyond that search the hull of their
// intervals at once (fewer searches, more candidates). Every region whose
// image meets the fixed box meets one of the search boxes; candidates are
// then held to the exact rule. Scratch space of one worker, made by the
// calling thread.
template <typename T>
class RowImages {
 public:
  static constexpr std::size_t kMaxSearches = 64;

  explicit RowImages(const std::size_t dim)
      : m_dim(dim), m_low(dim), m_high(dim), m_split(dim, kNotSplit) {}

  // Sets up the search boxes of base (base.low(d), base.high(d)).
  template <typename Base>
  void prepare(const PeriodicDomain<T>& domain, const Base& base) {
    m_count = 1;
    m_splits = 0;
    m_moved = false;
    for (std::size_t d = 0; d < m_dim; ++d) {
      m_low[d] = base.low(d);
      m_high[d] = base.high(d);
      m_split[d] = kNotSplit;
      if (!domain.wraps(d)) {
        continue;
      }
      Split split{};
      T low = 0;
      T high = 0;
      for (int s = 0; s < 3; ++s) {
        T searchLow = 0;
        T searchHigh = 0;
        domain.searchInterval(d, base.low(d), base.high(d),
                              PeriodicDomain<T>::kShifts[s], searchLow,
                              searchHigh);
        if (!domain.searchReaches(d, searchLow, searchHigh)) {
          continue;
        }
        m_moved = m_moved || s != 1;
        low = split.shifts == 0 ? searchLow : hullOf(low, searchLow, false);
        high = split.shifts == 0 ? searchHigh : hullOf(high, searchHigh, true);
        split.low[split.shifts] = searchLow;
        split.high[split.shifts] = searchHigh;
        ++split.shifts;
      }
      if (split.shifts == 0) {
        // No image reaches any region: nothing to search.
        m_count = 0;
        return;
      }
      if (split.shifts > 1 && m_splits < kMaxSplits &&
          m_count * split.shifts <= kMaxSearches) {
        split.stride = m_count;
        m_count *= split.shifts;
        m_split[d] = m_splits;
        m_table[m_splits++] = split;
      } else {
        m_low[d] = low;
        m_high[d] = high;
      }
    }
  }

  // True when some search box is shifted: the fixed box may meet an image.
  bool moved() const { return m_moved; }
  // The number of search boxes (0: nothing can be met).
  std::size_t count() const { return m_count; }
  T low(const std::size_t c, const std::size_t d) const {
    const std::size_t k = m_split[d];
    return k == kNotSplit ? m_low[d] : m_table[k].low[digit(c, k)];
  }
  T high(const std::size_t c, const std::size_t d) const {
    const std::size_t k = m_split[d];
    return k == kNotSplit ? m_high[d] : m_table[k].high[digit(c, k)];
  }

  // True when box meets a search box numbered below c: a candidate of
  // search box c found before, by the meet rule.
  template <typename Box>
  bool foundBefore(const std::size_t c, const Box& box) const {
    for (std::size_t e = 0; e < c; ++e) {
      if (closedBoxesMeet(SearchBox{*this, e}, box, m_dim)) {
        return true;
      }
    }
    return false;
  }

  // Search box c as a box view.
  using SearchBox = IndexedBox<RowImages>;

 private:
  static constexpr std::size_t kNotSplit = static_cast<std::size_t>(-1);
  // Each split dimension has two or three shifts: 2^6 = kMaxSearches.
  static constexpr std::size_t kMaxSplits = 6;

  struct Split {
    std::size_t shifts;  // how many shifts reach, in the order -1, 0, +1
    std::size_t stride;  // the product of the shift counts split before
    T low[3];
    T high[3];
  };

  // The lower (or upper) limit of the hull of two intervals. A NaN limit
  // separates nothing, so it stays NaN in the hull.
  static T hullOf(const T a, const T b, const bool upper) {
    if (std::isnan(a) || std::isnan(b)) {
      return std::numeric_limits<T>::quiet_NaN();
    }
    return upper ? std::max(a, b) : std::min(a, b);
  }

  std::size_t digit(const std::size_t c, const std::size_t k) const {
    return c / m_table[k].stride % m_table[k].shifts;
  }

  std::size_t m_dim;
  std::vector<T> m_low;   // unsplit dimensions: the interval searched
  std::vector<T> m_high;
  std::vector<std::size_t> m_split;  // by dimension: index into m_table
  Split m_table[kMaxSplits] = {};
  std::size_t m_splits = 0;
  std::size_t m_count = 1;
  bool m_moved = false;
};

}  // namespace KDTreeSpace

KDTREESPACE_EXACT_END

#endif  // PARCELON_GEOMETRY_PERIODIC_H
