// SPDX-License-Identifier: BSD-3-Clause
//
// Where a node of the load balance cuts among its points: a weighted
// selection on an index window, in place of sorted lists.
//
// A node holds its points as a window [begin, end) of an index array. Let
// v_1 < ... < v_u be the distinct values of the cut coordinate x over them
// (0.0 and -0.0 are one value) and P_j the exact load of the points with
// x <= v_j, rounded once. The node cuts after the j, 1 <= j < u, whose P_j
// is closest to the target (each difference and its fabs rounded; ties to
// the smallest j), at cutBetween(v_j, v_{j+1}) (chooseCutBetween).
//
// No list is sorted. The search partitions the window around pivots drawn
// from a sample (quickselect with two pivots that bracket the aim), keeps
// the part that holds the answer and the exact load of everything below it,
// and so finds the smallest distinct value whose rounded prefix load meets
// a monotone predicate (ValueSearch). The pivots only decide how fast it
// gets there: the answer, and hence the cut, depends on the values and
// loads of the points alone, never on their order in the window. On return
// the window holds the points with x <= v_j first: the lower child's.
//
// A pass writes the window into a second index array of the same size and
// copies it back, unless it spans the whole node, whose window then lives
// in the second array (index and twin swap): no allocation, and a worker
// may run it. Every group keeps the order of the window, so the points of
// a node stay in increasing order of their numbers and a pass reads their
// coordinates in address order. A raised StopRequest ends a search early
// (SearchStop).
//
// Header-only, host-free, and exact: see parcelon/geometry/internal/exact.h.
#ifndef PARCELON_BALANCE_INTERNAL_SELECT_H
#define PARCELON_BALANCE_INTERNAL_SELECT_H

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>

#include "parcelon/balance/internal/loads.h"
#include "parcelon/geometry/internal/exact.h"
#include "parcelon/threads/stop.h"

KDTREESPACE_EXACT_BEGIN

namespace KDTreeSpace {

// A node's points: positions [begin, end) of the index array that holds
// them, with its twin of the same size for passes to write into.
template <typename Index>
struct NodeWindow {
  Index* index;  // holds the node's point numbers
  Index* twin;   // scratch of the same size; the node moves there on a
                 // pass over its whole window, and the two are swapped
  std::size_t begin;
  std::size_t end;

  std::size_t size() const { return end - begin; }
};

namespace detail {

// Elements checked between two looks at the stop request.
constexpr std::size_t kStopStride = std::size_t{1} << 16;

// Windows of up to this many points are sorted outright.
constexpr std::size_t kSortedWindow = 24;

// The most sample points a pivot choice draws.
constexpr std::size_t kMaxSample = 1024;

// How far ahead of a pass its coordinates are fetched: the points of a node
// lie anywhere in the coordinate column, so each read is a cache miss, and
// many must be in flight at once.
constexpr std::size_t kPrefetchAhead = 32;

}  // namespace detail

// The largest value below some position of the search, and the exact load
// and number of its points.
template <typename Loads>
struct ValueBelow {
  bool exists = false;
  double value = 0;
  typename Loads::Sum load{};
  std::size_t count = 0;
};

// What ValueSearch found: the value v, its points at [start, stop) of the
// window (those below it before, those above after), the exact loads of
// the points below v and of those up to v, the value just below v and the
// one just above, where there is one.
template <typename Loads>
struct FoundValue {
  bool found = false;
  std::size_t start = 0;
  std::size_t stop = 0;
  double value = 0;
  typename Loads::Sum below{};
  typename Loads::Sum upTo{};
  ValueBelow<Loads> previous;
  bool hasNext = false;
  double next = 0;
};

// Whether a search saw a raised StopRequest: it then returned early,
// throwing nothing, and its window's contents are undefined.
struct SearchStop {
  bool stopped = false;
};

// The search for the smallest distinct value v of a window whose rounded
// prefix load, round(base + exact load of the window's points with x <= v),
// satisfies pred, a predicate on doubles that is false, then true, along
// the window's values. aim, a load near the one sought, and a hint only
// steer the pivots.
template <typename Index, typename Loads>
class ValueSearch {
 public:
  using Sum = typename Loads::Sum;

  // x is the cut coordinate's column (point p's at x[p]).
  ValueSearch(const double* x, const Loads& loads, NodeWindow<Index>& node,
              const StopRequest& stop, SearchStop& status)
      : m_x(x), m_loads(loads), m_node(node), m_stop(stop), m_status(status) {}

  // Searches positions [a, b) of the node's window, given base, the exact
  // load of the node's points below them, load, the exact load of theirs,
  // and the value just below them and the one just above (where known).
  // hint, unless NaN, is a value near the answer (the previous partition's
  // cut): the first pass then brackets it closely.
  template <typename Pred>
  FoundValue<Loads> find(std::size_t a, std::size_t b, Sum base, Sum load,
                         ValueBelow<Loads> previous, bool hasNext, double next,
                         const double aim, const Pred& pred,
                         double hint = std::numeric_limits<double>::quiet_NaN()) {
    bool narrow = false;  // the last pass kept the whole window
    while (b > a && !m_status.stopped) {
      if (b - a <= detail::kSortedWindow) {
        return sortedFind(a, b, base, previous, hasNext, next, pred);
      }
      const double share =
          (aim - Loads::value(base)) / std::max(Loads::value(load), 0.0);
      const std::array<double, 2> pivots =
          choosePivots(a, b, share, narrow, hint);
      hint = std::numeric_limits<double>::quiet_NaN();
      // The group on the far side of the aim is the larger: its load is
      // what the others leave.
      const bool sumHigh = !(share < 0.5);
      Pass pass = partition(a, b, pivots[0], pivots[1], sumHigh);
      if (m_status.stopped) {
        break;
      }
      Sum rest = load;
      Loads::subtract(rest, pass.middle);
      Loads::subtract(rest, sumHigh ? pass.high : pass.low);
      (sumHigh ? pass.low : pass.high) = rest;
      const std::size_t lowCount = pass.lowEnd - a;
      const std::size_t highCount = b - pass.midEnd;
      if (lowCount > 0 && pred(roundedSum<Loads>(base, pass.low))) {
        b = pass.lowEnd;
        hasNext = true;
        next = pivots[0];  // the smallest of the middle group
        load = pass.low;
        narrow = false;
        continue;
      }
      Sum upToMiddle = base;
      Loads::merge(upToMiddle, pass.low);
      Loads::merge(upToMiddle, pass.middle);
      if (pred(Loads::value(upToMiddle))) {
        if (lowCount > 0) {
          previous = pass.lowTop;
        }
        if (highCount > 0) {
          hasNext = true;
          next = pass.highMin;
        }
        if (pivots[0] == pivots[1]) {
          FoundValue<Loads> found;
          found.found = true;
          found.start = pass.lowEnd;
          found.stop = pass.midEnd;
          found.value = pivots[0];
          found.below = base;
          Loads::merge(found.below, pass.low);
          found.upTo = upToMiddle;
          found.previous = previous;
          found.hasNext = hasNext;
          found.next = next;
          return found;
        }
        narrow = lowCount == 0 && highCount == 0;
        Loads::merge(base, pass.low);
        a = pass.lowEnd;
        b = pass.midEnd;
        load = pass.middle;
        continue;
      }
      // Everything up to the upper pivot lies below the answer; the upper
      // pivot is the middle group's largest value.
      previous.exists = true;
      previous.value = pivots[1];
      previous.load = pass.topLoad;
      previous.count = pass.topCount;
      base = upToMiddle;
      load = pass.high;
      a = pass.midEnd;
      narrow = false;
    }
    return {};
  }

 private:
  // One pass over [a, b): the points with x < low first, then those with
  // low <= x <= high, then those with x > high.
  struct Pass {
    std::size_t lowEnd = 0;
    std::size_t midEnd = 0;
    Sum low{};
    Sum middle{};
    Sum high{};
    ValueBelow<Loads> lowTop;  // the largest value of the low group
    Sum topLoad{};             // the load of the points at high
    std::size_t topCount = 0;
    double highMin = std::numeric_limits<double>::infinity();
  };

  struct SamplePoint {
    double x;
    double load;
  };

  // Sorts [a, b) by x and scans its distinct values.
  template <typename Pred>
  FoundValue<Loads> sortedFind(const std::size_t a, const std::size_t b,
                               const Sum& base, ValueBelow<Loads> previous,
                               const bool hasNext, const double next,
                               const Pred& pred) {
    Index* index = m_node.index;
    struct Point {
      double x;
      Index p;
    };
    Point points[detail::kSortedWindow];  // the first n written, then read
    const std::size_t n = b - a;
    for (std::size_t i = 0; i < n; ++i) {
      points[i] = {m_x[index[a + i]], index[a + i]};
    }
    // Equal values in any order: the result does not depend on it.
    std::sort(points, points + n,
              [](const Point& p, const Point& q) { return p.x < q.x; });
    for (std::size_t i = 0; i < n; ++i) {
      index[a + i] = points[i].p;
    }
    Sum upTo = base;
    for (std::size_t i = 0; i < n;) {
      const double v = points[i].x;
      Sum group{};
      std::size_t j = i;
      for (; j < n && !(v < points[j].x); ++j) {
        m_loads.add(group, points[j].p);
      }
      const Sum below = upTo;
      Loads::merge(upTo, group);
      if (pred(Loads::value(upTo))) {
        FoundValue<Loads> found;
        found.found = true;
        found.start = a + i;
        found.stop = a + j;
        found.value = v;
        found.below = below;
        found.upTo = upTo;
        found.previous = previous;
        found.hasNext = j < n || hasNext;
        found.next = j < n ? points[j].x : next;
        return found;
      }
      previous.exists = true;
      previous.value = v;
      previous.load = group;
      previous.count = j - i;
      i = j;
    }
    return {};
  }

  // Two values of the window that bracket share, the fraction of its load
  // sought (both equal when narrow: one value, so that the next pass splits
  // off at least its points).
  std::array<double, 2> choosePivots(const std::size_t a, const std::size_t b,
                                     const double share, const bool narrow,
                                     const double hint) const {
    const Index* index = m_node.index;
    const std::size_t n = b - a;
    // An eighth of a small window, the square root of a large one.
    std::size_t s = std::max(
        n / 8, static_cast<std::size_t>(std::sqrt(static_cast<double>(n))));
    s = std::min(std::max<std::size_t>(s, 16), detail::kMaxSample);
    const double f = share >= 0 && share <= 1 ? share : (share > 1 ? 1.0 : 0.5);
    const double size = static_cast<double>(s);
    // Two standard deviations of the sample's quantile and a sample's step
    // on either side: the answer lies between the pivots most of the time,
    // and when it does not, the next pass takes the side that holds it.
    const double spread =
        narrow ? 0.0
               : 2.0 * std::sqrt(std::max(f * (1 - f), 1.0 / size) / size) +
                     1.0 / size;
    const auto sampled = [&](const std::size_t t) {
      return index[a + ((2 * t + 1) * n) / (2 * s)];
    };
    const auto rank = [&](const double fraction) {
      const double clamped = std::min(std::max(fraction, 0.0), 1.0);
      return std::min(static_cast<std::size_t>(clamped * size), s - 1);
    };
    if constexpr (Loads::kCounts) {
      // Loads of 1: the sample's quantiles by rank, two selections.
      double sample[detail::kMaxSample];  // the first s written, then read
      for (std::size_t t = 0; t < s; ++t) {
        sample[t] = m_x[sampled(t)];
      }
      std::size_t lowRank = rank(f - spread);
      std::size_t highRank = narrow ? lowRank : rank(f + spread);
      if (!narrow && hint == hint) {
        // The hint's rank in the sample: where it lies near the aim, the
        // sample values next to it bracket the answer far more closely.
        std::size_t below = 0;
        for (std::size_t t = 0; t < s; ++t) {
          below += sample[t] < hint ? 1 : 0;
        }
        if (below >= lowRank && below <= highRank + 1) {
          lowRank = below >= 2 ? below - 2 : 0;
          highRank = std::min(below + 1, s - 1);
        }
      }
      std::nth_element(sample, sample + lowRank, sample + s);
      const double low = sample[lowRank];
      std::nth_element(sample + lowRank, sample + highRank, sample + s);
      return {low, sample[highRank]};
    } else {
      // The first sample point whose cumulative load reaches the share (by
      // rank when the sample weighs nothing).
      SamplePoint sample[detail::kMaxSample];  // the first s written, then read
      double sampleLoad = 0;
      for (std::size_t t = 0; t < s; ++t) {
        const Index p = sampled(t);
        sample[t] = {m_x[p], m_loads.load(p)};
        sampleLoad += sample[t].load;
      }
      std::sort(sample, sample + s,
                [](const SamplePoint& p, const SamplePoint& q) { return p.x < q.x; });
      const auto at = [&](const double fraction) {
        if (!(sampleLoad > 0)) {
          return sample[rank(fraction)].x;
        }
        const double goal = std::min(std::max(fraction, 0.0), 1.0) * sampleLoad;
        std::size_t k = 0;
        double sum = 0;
        while (k + 1 < s && sum + sample[k].load < goal) {
          sum += sample[k].load;
          ++k;
        }
        return sample[k].x;
      };
      if (narrow) {
        const double v = at(f);
        return {v, v};
      }
      if (hint == hint && sampleLoad > 0) {
        // As for loads of 1: the sample points next to the hint, where its
        // share of the sample's load lies near the aim.
        std::size_t k = 0;
        double below = 0;
        while (k < s && sample[k].x < hint) {
          below += sample[k].load;
          ++k;
        }
        const double near = below / sampleLoad;
        if (near >= f - spread && near <= f + spread) {
          return {sample[k >= 2 ? k - 2 : 0].x, sample[std::min(k + 1, s - 1)].x};
        }
      }
      return {at(f - spread), at(f + spread)};
    }
  }

  // The pass: from the node's array into its twin, the low group from the
  // front and the high one from the back, the middle one compacted in
  // place and copied between them. A pass over the whole node leaves the
  // node in the twin; any other copies its window back.
  Pass partition(const std::size_t a, const std::size_t b, const double low,
                 const double high, const bool sumHigh) {
    Index* from = m_node.index;
    Index* to = m_node.twin;
    Pass pass;
    std::size_t front = a;
    std::size_t back = b;  // one past the next high slot
    std::size_t middle = a;
    // Two groups are summed, the third is what they leave of the window.
    Sum ignored{};
    Sum* groups[3] = {sumHigh ? &ignored : &pass.low, &pass.middle,
                      sumHigh ? &pass.high : &ignored};
    // The largest low value and the smallest high one, kept without a
    // branch on the group (which is a coin toss): the smallest high value
    // as the bits of a double, chosen by an integer select.
    double lowTop = -std::numeric_limits<double>::infinity();
    std::uint64_t highMinBits = bitsOf(pass.highMin);
    for (std::size_t block = a; block < b; block += detail::kStopStride) {
      if (m_stop.requested()) {
        m_status.stopped = true;
        return pass;
      }
      const std::size_t blockEnd = std::min(b, block + detail::kStopStride);
      for (std::size_t i = block; i < blockEnd; ++i) {
        if (i + detail::kPrefetchAhead < b) {
          const Index ahead = from[i + detail::kPrefetchAhead];
          prefetchRead(m_x + ahead);
          m_loads.prefetch(ahead);
        }
        const Index p = from[i];
        const double x = m_x[p];
        const bool isLow = x < low;
        const bool isHigh = high < x;
        to[front] = p;
        to[back - 1] = p;
        from[middle] = p;
        front += isLow ? 1 : 0;
        back -= isHigh ? 1 : 0;
        middle += (isLow || isHigh) ? 0 : 1;
        if constexpr (!Loads::kCounts) {
          m_loads.add(*groups[isLow ? 0 : (isHigh ? 2 : 1)], p);
        }
        // Both rare once the pass is under way: a new largest low value,
        // and a point at the upper pivot.
        if (isLow & !(x < lowTop)) {
          noteLowTop(pass.lowTop, x, p);
          lowTop = x;
        }
        if (x == high) {
          m_loads.add(pass.topLoad, p);
          ++pass.topCount;
        }
        const bool lower = isHigh & (x < bitsToDouble(highMinBits));
        const std::uint64_t xBits = bitsOf(x);
        highMinBits = lower ? xBits : highMinBits;
      }
    }
    pass.highMin = bitsToDouble(highMinBits);
    const std::size_t middleCount = middle - a;
    std::memmove(to + front, from + a, middleCount * sizeof(Index));
    // The high group came in from the back: reversed, every group keeps its
    // points in the order of the window, so the scan's increasing point
    // numbers stay increasing in every node and its passes read the
    // coordinates in address order.
    std::reverse(to + back, to + b);
    pass.lowEnd = front;
    pass.midEnd = front + middleCount;
    if constexpr (Loads::kCounts) {
      pass.low = front - a;
      pass.middle = middleCount;
      pass.high = b - pass.midEnd;
    }
    if (a == m_node.begin && b == m_node.end) {
      std::swap(m_node.index, m_node.twin);
    } else {
      std::memcpy(from + a, to + a, (b - a) * sizeof(Index));
    }
    return pass;
  }

  static std::uint64_t bitsOf(const double x) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
  }
  static double bitsToDouble(const std::uint64_t bits) {
    double x = 0;
    std::memcpy(&x, &bits, sizeof x);
    return x;
  }

  // Keeps the largest low value seen and the load of its points.
  void noteLowTop(ValueBelow<Loads>& top, const double x, const Index p) const {
    if (!top.exists || top.value < x) {
      top.exists = true;
      top.value = x;
      top.load = {};
      top.count = 0;
    }
    m_loads.add(top.load, p);
    ++top.count;
  }

  const double* m_x;
  const Loads& m_loads;
  NodeWindow<Index>& m_node;
  const StopRequest& m_stop;
  SearchStop& m_status;
};

// Where a node cuts between two of its points, if it can: its points with
// x <= low, at [begin, split) of the window, go to the lower child, whose
// exact load is lowerLoad; high is the next value above low.
template <typename Loads>
struct CutBetween {
  bool found = false;  // false: fewer than two distinct values
  std::size_t split = 0;
  double low = 0;
  double high = 0;
  typename Loads::Sum lowerLoad{};
};

// The node rule: the j whose P_j is closest to target, ties to the
// smallest j, over the node's whole window, whose exact load is load.
// hint, unless NaN, is a value near the cut (the previous one): it only
// makes the search quicker.
template <typename Index, typename Loads>
CutBetween<Loads> chooseCutBetween(
    const double* x, const Loads& loads, NodeWindow<Index>& node,
    const typename Loads::Sum& load, const double target,
    const StopRequest& stop, SearchStop& status,
    const double hint = std::numeric_limits<double>::quiet_NaN()) {
  using Sum = typename Loads::Sum;
  ValueSearch<Index, Loads> search(x, loads, node, stop, status);
  // j*: the first value whose prefix reaches the target (the whole load
  // does, since target <= total).
  const FoundValue<Loads> reach =
      search.find(node.begin, node.end, Sum{}, load, {}, false, 0.0, target,
                  [target](const double p) { return p >= target; }, hint);
  CutBetween<Loads> cut;
  if (!reach.found) {
    return cut;
  }
  const bool hasLower = reach.start > node.begin;
  if (!hasLower && !reach.hasNext) {
    return cut;
  }
  const double lowerDistance =
      hasLower ? std::fabs(Loads::value(reach.below) - target) : 0.0;
  const double upperDistance =
      reach.hasNext ? std::fabs(Loads::value(reach.upTo) - target) : 0.0;
  cut.found = true;
  if (!(hasLower && (!reach.hasNext || lowerDistance <= upperDistance))) {
    cut.split = reach.stop;
    cut.low = reach.value;
    cut.high = reach.next;
    cut.lowerLoad = reach.upTo;
    return cut;
  }
  // j* - 1, unless a smaller j lies as close: then the loads below j* - 1
  // are as close too (the distances only shrink toward j* - 1).
  Sum belowPrevious = reach.below;
  Loads::subtract(belowPrevious, reach.previous.load);
  const bool smallerExists = reach.start - node.begin > reach.previous.count;
  const auto asClose = [target, lowerDistance](const double p) {
    return std::fabs(p - target) <= lowerDistance;
  };
  if (!(smallerExists && asClose(Loads::value(belowPrevious)))) {
    cut.split = reach.start;
    cut.low = reach.previous.value;
    cut.high = reach.value;
    cut.lowerLoad = reach.below;
    return cut;
  }
  const FoundValue<Loads> closest =
      search.find(node.begin, reach.start, Sum{}, reach.below, {}, true,
                  reach.value, Loads::value(reach.below), asClose);
  if (!closest.found) {  // stopped
    cut.found = false;
    return cut;
  }
  cut.split = closest.stop;
  cut.low = closest.value;
  cut.high = closest.next;
  cut.lowerLoad = closest.upTo;
  return cut;
}

// Moves the node's points with x < cut to the front of its window, the
// others after them, in one pass over the whole node (which leaves it in
// its twin), and returns where the others start. For a cut by volume.
template <typename Index>
std::size_t splitBelow(const double* x, NodeWindow<Index>& node,
                       const double cut, const StopRequest& stop,
                       SearchStop& status) {
  Index* from = node.index;
  Index* to = node.twin;
  std::size_t front = node.begin;
  std::size_t back = node.end;
  for (std::size_t block = node.begin; block < node.end;
       block += detail::kStopStride) {
    if (stop.requested()) {
      status.stopped = true;
      return front;
    }
    const std::size_t blockEnd = std::min(node.end, block + detail::kStopStride);
    for (std::size_t i = block; i < blockEnd; ++i) {
      if (i + detail::kPrefetchAhead < node.end) {
        prefetchRead(x + from[i + detail::kPrefetchAhead]);
      }
      const Index p = from[i];
      const bool isLow = x[p] < cut;
      to[front] = p;
      to[back - 1] = p;
      front += isLow ? 1 : 0;
      back -= isLow ? 0 : 1;
    }
  }
  std::reverse(to + back, to + node.end);  // in the window's order
  std::swap(node.index, node.twin);
  return front;
}

}  // namespace KDTreeSpace

KDTREESPACE_EXACT_END

#endif  // PARCELON_BALANCE_INTERNAL_SELECT_H
