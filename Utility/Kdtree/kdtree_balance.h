// SPDX-License-Identifier: BSD-3-Clause
//
// Load balance of a point set: divides a box into m regions, region i for
// part i, so that each part's region holds about its share of the points'
// load. The part list halves as in the weight division (kdtree_space.h), and
// each cut goes between two points, where the lower child's load comes
// closest to its weight share of the node's load; a node with no load, or
// without two distinct coordinates in its cut dimension, cuts by volume
// exactly as the weight division does.
//
// The result is a region array in the layout of RegionArray, and the region
// of every point. It is specified to the last bit and does not depend on the
// thread count: build with -ffp-contract=off, never with -ffast-math.
//
// Header-only and free of any host dependency.
#ifndef KDTREE_BALANCE_H
#define KDTREE_BALANCE_H

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "kdtree_balance_rules.h"
#include "kdtree_box.h"
#include "kdtree_descent.h"
#include "kdtree_exact.h"
#include "kdtree_threads.h"
#include "kdtree_weight_cut.h"
// Everything it gave before its rules had a header of their own: the tree
// and the queries on the regions it makes.
#include "kdtree_space.h"

KDTREESPACE_EXACT_BEGIN

namespace KDTreeSpace {

// How a node of the load balance picks its cut dimension.
enum class BalanceCut {
  // The cell's longest side, ties to the lowest dimension: short interfaces.
  longest,
  // depth mod dim, as the weight division does.
  cycle
};

// The owner written for a point that no region holds: outside the closed
// box, or with a NaN coordinate.
constexpr std::size_t noOwner = noRegion;  // the queries' none

// How balanceLoad runs: its cut rule, the threads it may use and what may
// stop it (kdtree_threads.h).
struct BalanceOptions {
  BalanceCut cut = BalanceCut::longest;
  // 0: defaultThreadCount().
  unsigned threads = 0;
  // Null: nothing stops it.
  const StopRequest* stop = nullptr;
  // Least work (points plus parts) of a subtree that a thread of its own
  // takes on; the result is the same for any value.
  std::size_t grain = std::size_t{1} << 15;
};

namespace detail {

// Entries sorted by coordinate, equal coordinates (0.0 and -0.0 included)
// by point index, so that the order, and every sum taken along it, is one
// for any sort algorithm.
struct SortsBefore {
  template <typename Entry>
  bool operator()(const Entry& a, const Entry& b) const {
    return a.x < b.x || (a.x == b.x && a.id < b.id);
  }
};

// Sorts entries [0, n) (finite coordinates, increasing ids) by SortsBefore
// into out: one stable pass into buckets of equal ranges of the coordinate,
// then a sort of each bucket. The bucket of x never decreases with x (each
// step of its arithmetic is monotone), so the buckets come in order.
template <typename Entry>
void sortByCoordinate(const Entry* entries, const std::size_t n, Entry* out) {
  using T = decltype(entries->x);
  if (n == 0) {
    return;
  }
  T low = entries[0].x;
  T high = low;
  for (std::size_t j = 1; j < n; ++j) {
    low = std::min(low, entries[j].x);
    high = std::max(high, entries[j].x);
  }
  const std::size_t buckets = std::min<std::size_t>(n, std::size_t{1} << 16);
  // Halves, so that no difference overflows.
  const T span = high / 2 - low / 2;
  const T scale = span > 0 ? static_cast<T>(buckets) / span : T(0);
  const auto bucketOf = [low, scale, buckets](const T x) {
    const T at = product(x / 2 - low / 2, scale);
    return at < static_cast<T>(buckets - 1) ? static_cast<std::size_t>(at)
                                            : buckets - 1;
  };
  std::vector<std::size_t> start(buckets + 1, 0);
  for (std::size_t j = 0; j < n; ++j) {
    ++start[bucketOf(entries[j].x) + 1];
  }
  for (std::size_t b = 1; b <= buckets; ++b) {
    start[b] += start[b - 1];
  }
  std::vector<std::size_t> next(start.begin(), start.end() - 1);
  for (std::size_t j = 0; j < n; ++j) {
    out[next[bucketOf(entries[j].x)]++] = entries[j];
  }
  for (std::size_t b = 0; b < buckets; ++b) {
    if (start[b + 1] - start[b] > 1) {
      std::sort(out + start[b], out + start[b + 1], SortsBefore{});
    }
  }
}

// The balance's recursion. Each dimension keeps the box's points sorted by
// sortsBefore, in one of two lists; a node owns the same span [begin, end)
// of every dimension's lists, holding its points in that dimension's order.
// A cut takes the first k entries of the cut dimension's span, and every
// other dimension's span is copied, partitioned stably by the side each
// point took, into that dimension's other list, where both children find it
// sorted. Subtrees own disjoint spans of the lists and disjoint side flags,
// which is what lets them run in threads of their own.
template <typename T, typename Index>
class LoadBalance {
 public:
  LoadBalance(const std::size_t parts, const T* bounds, const std::size_t dim,
              const T* weights, const T* points, const std::size_t count,
              const T* loads, T* regions, std::size_t* owners,
              const BalanceOptions& options)
      : m_parts(parts),
        m_dim(dim),
        m_weights(weights),
        m_points(points),
        m_count(count),
        m_loads(loads),
        m_regions(regions),
        m_owners(owners),
        m_cut(options.cut),
        m_grain(std::max<std::size_t>(options.grain, 1)),
        m_threads(resolveThreadCount(options.threads)),
        m_stop(options.stop) {
    m_root.cell.resize(dim);
    m_root.list.assign(dim, 0);
    for (std::size_t d = 0; d < dim; ++d) {
      m_root.cell[d] = {bounds[d], bounds[dim + d]};
    }
  }

  void run() {
    const std::size_t active = sortPoints();
    Path path = m_root;
    divide({0, m_parts, 0, active, 0}, path, m_threads);
  }

 private:
  struct Entry {
    T x;
    Index id;
  };

  struct Task {
    std::size_t left;  // parts [left, right)
    std::size_t right;
    std::size_t begin;  // span [begin, end) of the lists
    std::size_t end;
    std::size_t depth;
  };

  // What a worker changes on the way down and restores on the way up: the
  // node's cell, one {low, high} pair per dimension, and which of each
  // dimension's two lists holds the node's span.
  struct Path {
    std::vector<std::array<T, 2>> cell;
    std::vector<unsigned char> list;
  };

  T coordinate(const std::size_t point, const std::size_t d) const {
    return m_points[d * m_count + point];
  }

  T load(const Index point) const {
    return m_loads != nullptr ? m_loads[point] : T(1);
  }

  Entry* list(const Path& path, const std::size_t d) {
    return m_lists[2 * d + path.list[d]].get();
  }

  // Inside the closed box in every dimension; a NaN coordinate fails.
  bool inBox(const std::size_t point) const {
    return closedBoxHolds(pairBox(m_root.cell),
                          ColumnPoint<T>{m_points, m_count, point}, m_dim);
  }

  // Fills one list of each dimension with the points in the box, sorted,
  // and returns their number; marks the others as owned by none.
  std::size_t sortPoints() {
    // The side flags hold, until the first cut, whether a point is in.
    m_side.resize(m_count);
    std::size_t active = 0;
    for (std::size_t j = 0; j < m_count; ++j) {
      const bool in = inBox(j);
      m_side[j] = in ? 1 : 0;
      active += in ? 1 : 0;
      if (!in && m_owners != nullptr) {
        m_owners[j] = noOwner;
      }
    }
    // Not value-initialised: each list is first written by the thread that
    // sorts it, which also takes its pages' first-touch cost.
    m_lists.resize(2 * m_dim);
    for (std::unique_ptr<Entry[]>& entries : m_lists) {
      entries.reset(new Entry[active]);
    }
    const Parallel sorting{active >= m_grain ? m_threads : 1, m_stop};
    forEachBlock(m_dim, 1, sorting, [&](const std::size_t d, std::size_t) {
      Entry* unsorted = m_lists[2 * d + 1].get();
      std::size_t i = 0;
      for (std::size_t j = 0; j < m_count; ++j) {
        if (m_side[j] != 0) {
          unsorted[i++] = {coordinate(j, d), static_cast<Index>(j)};
        }
      }
      sortByCoordinate(unsorted, active, m_lists[2 * d].get());
    });
    return active;
  }

  std::size_t cutDimension(const Path& path, const std::size_t depth) const {
    return m_cut == BalanceCut::cycle ? depth % m_dim : longestSide(path.cell);
  }

  // The node's cut in the dimension whose sorted span is points and the
  // number of its points that go to the lower child, those with x < cut.
  std::size_t chooseCut(const Entry* points, const std::size_t n,
                        const std::array<T, 2>& side, const WeightSums<T>& sums,
                        T& cut) const {
    const std::size_t k = n >= 2 ? closestSplit(points, n, sums) : 0;
    if (k > 0) {
      cut = cutBetween(points[k - 1].x, points[k].x);
      return k;
    }
    cut = volumeCut(side[0], side[1], sums);
    const T c = cut;
    const Entry* first = std::partition_point(
        points, points + n, [c](const Entry& e) { return e.x < c; });
    return static_cast<std::size_t>(first - points);
  }

  // The k, 1 <= k < n with points[k - 1].x < points[k].x, whose lower load
  // (the loads of points[0 .. k - 1], summed from 0.0 in this order) is
  // closest to q times the node's load; ties to the smaller k. 0 when the
  // node holds no load or no such k exists.
  std::size_t closestSplit(const Entry* points, const std::size_t n,
                           const WeightSums<T>& sums) const {
    // Sums of ones are exact, in any order, up to 2^53.
    T total = static_cast<T>(n);
    if (m_loads != nullptr) {
      total = 0.0;
      for (std::size_t j = 0; j < n; ++j) {
        total += m_loads[points[j].id];
      }
    }
    if (!(total > 0)) {
      return 0;
    }
    const T target = product(lowerFraction(sums), total);
    std::size_t best = 0;
    T bestDistance = 0;
    T lower = 0.0;
    for (std::size_t k = 1; k < n; ++k) {
      lower += load(points[k - 1].id);
      if (!(points[k - 1].x < points[k].x)) {
        continue;
      }
      const T distance = std::fabs(lower - target);
      if (best == 0 || distance < bestDistance) {
        best = k;
        bestDistance = distance;
      }
      // The lower loads never decrease: no later k comes closer.
      if (lower >= target) {
        break;
      }
    }
    return best;
  }

  // The first lower entries of dimension d's span go to the lower child:
  // every other dimension's span is copied to its other list, the lower
  // child's points first, each side in its order. The path then points at
  // the copies.
  void partition(const Task& task, Path& path, const std::size_t d,
                 const std::size_t lower) {
    if (m_dim == 1) {
      return;
    }
    const Entry* cut = list(path, d);
    const std::size_t split = task.begin + lower;
    for (std::size_t j = task.begin; j < task.end; ++j) {
      m_side[cut[j].id] = j < split ? 0 : 1;
    }
    for (std::size_t other = 0; other < m_dim; ++other) {
      if (other == d) {
        continue;
      }
      const Entry* from = list(path, other);
      path.list[other] ^= 1;
      Entry* to = list(path, other);
      Entry* lowerSide = to + task.begin;
      Entry* upperSide = to + split;
      // No branch: the sides of a dimension that was not cut look random.
      for (std::size_t j = task.begin; j < task.end; ++j) {
        const Entry e = from[j];
        const std::size_t upper = m_side[e.id];
        Entry* at = upper != 0 ? upperSide : lowerSide;
        *at = e;
        lowerSide += 1 - upper;
        upperSide += upper;
      }
    }
  }

  // Points the path back at the lists the node's span was read from.
  void unpartition(Path& path, const std::size_t d) const {
    for (std::size_t other = 0; other < m_dim; ++other) {
      if (other != d) {
        path.list[other] ^= 1;
      }
    }
  }

  void finishLeaf(const Task& task, Path& path) {
    writeRegion(m_regions, RegionLayout{m_parts, m_dim}, task.left,
                pairBox(path.cell));
    if (m_owners == nullptr) {
      return;
    }
    if (m_dim == 0) {  // one region, of no dimension, holds every point
      std::fill(m_owners, m_owners + m_count, task.left);
      return;
    }
    const Entry* points = list(path, 0);
    for (std::size_t j = task.begin; j < task.end; ++j) {
      m_owners[points[j].id] = task.left;
    }
  }

  bool worthAThread(const Task& task) const {
    return (task.end - task.begin) + (task.right - task.left) >= m_grain;
  }

  // The part of divideHalving for a subtree that holds no point: it cuts by
  // volume all the way down, with the balance's cut dimensions.
  class VolumeDivision {
   public:
    using NodeRef = NoNode;

    VolumeDivision(const LoadBalance& balance, const Path& path)
        : m_balance(balance), m_path(path) {}

    NodeRef node(std::size_t /*left*/, std::size_t /*right*/,
                 std::size_t /*depth*/) const {
      return {};
    }
    void leaf(NodeRef /*node*/, const std::size_t part,
              std::size_t /*depth*/) const {
      writeRegion(m_balance.m_regions,
                  RegionLayout{m_balance.m_parts, m_balance.m_dim}, part,
                  pairBox(m_path.cell));
    }
    std::size_t cutDimension(const std::vector<std::array<T, 2>>& /*cell*/,
                             const std::size_t depth) const {
      return m_balance.cutDimension(m_path, depth);
    }
    T cut(const T low, const T high, const std::size_t left,
          const std::size_t right) const {
      return volumeCut(low, high, balanceSums(m_balance.m_weights, left, right));
    }
    void inner(NodeRef /*node*/, const InnerCut<T>& /*cut*/, NodeRef /*lower*/,
               NodeRef /*upper*/) const {}

   private:
    const LoadBalance& m_balance;
    const Path& m_path;
  };

  // Divides the node task along path, restored on return, with up to
  // threads threads.
  void divide(const Task& task, Path& path, const unsigned threads) {
    if (task.right - task.left <= 1) {
      finishLeaf(task, path);
      return;
    }
    if (task.end == task.begin) {
      VolumeDivision division(*this, path);
      divideHalving(division, path.cell, task.left, task.right, task.depth);
      return;
    }
    const WeightSums<T> sums = balanceSums(m_weights, task.left, task.right);
    const std::size_t d = cutDimension(path, task.depth);
    const std::array<T, 2> node = path.cell[d];
    T cut = 0;
    const std::size_t lower = chooseCut(list(path, d) + task.begin,
                                        task.end - task.begin, node, sums, cut);
    partition(task, path, d, lower);

    const std::size_t split = halvingSplit(task.left, task.right);
    const std::size_t middle = task.begin + lower;
    const Task lowerTask{task.left, split, task.begin, middle, task.depth + 1};
    const Task upperTask{split, task.right, middle, task.end, task.depth + 1};
    if (!(threads > 1 && worthAThread(lowerTask) && worthAThread(upperTask) &&
          divideInThreads(lowerTask, upperTask, path, d, cut, threads))) {
      toLowerChild(path.cell[d], cut);
      divide(lowerTask, path, threads);
      lowerToUpperChild(path.cell[d], node[1], cut);
      divide(upperTask, path, threads);
    }
    path.cell[d] = node;
    unpartition(path, d);
  }

  // The upper child in a new thread, the lower one on this; false, with
  // nothing done, when no thread can be had.
  bool divideInThreads(const Task& lowerTask, const Task& upperTask, Path& path,
                       const std::size_t d, const T cut,
                       const unsigned threads) {
    Path upperPath = path;
    lowerToUpperChild(upperPath.cell[d], path.cell[d][1], cut);
    const unsigned upperThreads = threads / 2;
    return runSideBySide(
        Parallel{threads, m_stop},
        [&]() {
          toLowerChild(path.cell[d], cut);
          divide(lowerTask, path, threads - upperThreads);
        },
        [&]() { divide(upperTask, upperPath, upperThreads); });
  }

  std::size_t m_parts;
  std::size_t m_dim;
  const T* m_weights;
  const T* m_points;
  std::size_t m_count;
  const T* m_loads;  // null: every load 1
  T* m_regions;
  std::size_t* m_owners;  // null: not wanted
  BalanceCut m_cut;
  std::size_t m_grain;
  unsigned m_threads;
  const StopRequest* m_stop;  // null: nothing stops it
  Path m_root;
  std::vector<std::unique_ptr<Entry[]>> m_lists;  // 2d and 2d + 1: dim d
  std::vector<unsigned char> m_side;  // by point: 1 for the upper child
};

}  // namespace detail

// Divides the box bounds (dim x 2, column-major: bounds[d] the lower and
// bounds[dim + d] the upper limit of dimension d) into parts regions, region
// i for part i with the target share weights[i] / sum(weights), balancing
// the load of count points. points is column-major count x dim (coordinate d
// of point j at points[d * count + j], as Octave stores an N x dim matrix);
// loads holds count loads, or is null for loads of 1.
//
// Writes the regions into regions in the layout of RegionArray (2 * parts *
// dim values) and, unless owners is null, the region of point j into
// owners[j]: noOwner for a point outside the closed box or with a NaN
// coordinate (it carries no load), else the region holding it, a point on a
// cut in the upper one: low(d) <= x(d) < high(d) in every dimension, or
// x(d) == high(d) on the box's upper face.
//
// The node over parts [l, r) gives [l, halvingSplit(l, r)) to its lower
// child, with q = lowerFraction(weight sums) of the node's weight, and cuts
// the cell's longest side (BalanceCut::longest; ties to the lowest
// dimension) or dimension depth mod dim (cycle). Among the node's points
// sorted by that coordinate (equal ones by index), the cut goes at the k,
// 1 <= k < n, with distinct k-th and (k+1)-th coordinates, whose lower load
// is closest to q times the node's load (ties to the smaller k; every sum
// from 0.0 in sorted order), at cutBetween of those two coordinates. A node
// with no load, or no such k, cuts by volume: volumeCut, with balanceSums.
// Hence with no points and cycle the regions are divideByWeights's, bit for
// bit, wherever that division's regions are a tiling (no zero-sum group of
// weights, no cut past its cell). When no two points in the box share a
// coordinate, every part's load is within ceil(log2 parts) times the
// largest load of its share of the total.
//
// Throws std::invalid_argument, before writing anything, for parts = 0, for
// dim = 0 with parts >= 2, and for input that isBalanceBox,
// allFiniteNonNegative, anyPositive (weights) and hasFiniteSum refuse;
// std::bad_alloc when memory runs out.
template <typename T>
void balanceLoad(const std::size_t parts, const T* bounds,
                 const std::size_t dim, const T* weights, const T* points,
                 const std::size_t count, const T* loads, T* regions,
                 std::size_t* owners, const BalanceOptions& options = {}) {
  const auto refuse = [](const char* what) {
    throw std::invalid_argument(std::string("balanceLoad: ") + what);
  };
  if (parts == 0) {
    refuse("there must be at least one part");
  }
  if (dim == 0 && parts >= 2) {
    refuse("more than one part needs at least one dimension to cut");
  }
  if (!isBalanceBox(bounds, dim)) {
    refuse("bounds must be finite, with low <= high and a finite width");
  }
  if (!allFiniteNonNegative(weights, parts)) {
    refuse("weights must be finite and non-negative");
  }
  if (!anyPositive(weights, parts)) {
    refuse("weights must not all be zero");
  }
  if (!hasFiniteSum(weights, parts)) {
    refuse("weights must have a finite sum");
  }
  if (loads != nullptr && !allFiniteNonNegative(loads, count)) {
    refuse("loads must be finite and non-negative");
  }
  if (loads != nullptr && !hasFiniteSum(loads, count)) {
    refuse("loads must have a finite sum");
  }
  if (count <= std::numeric_limits<std::uint32_t>::max()) {
    detail::LoadBalance<T, std::uint32_t>(parts, bounds, dim, weights, points,
                                          count, loads, regions, owners,
                                          options)
        .run();
  } else {
    detail::LoadBalance<T, std::size_t>(parts, bounds, dim, weights, points,
                                        count, loads, regions, owners, options)
        .run();
  }
}

}  // namespace KDTreeSpace

KDTREESPACE_EXACT_END

#endif  // KDTREE_BALANCE_H
