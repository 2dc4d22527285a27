// SPDX-License-Identifier: BSD-3-Clause
//
// What a level of the level engine (internal/level.h) holds: its nodes,
// their cells and summaries over all processes, and what each node does;
// and the records of this process's points as its search reads them
// (internal/level_search.h).
//
// Header-only, host-free, and exact: see parcelon/geometry/internal/exact.h.
#ifndef PARCELON_BALANCE_INTERNAL_LEVEL_NODES_H
#define PARCELON_BALANCE_INTERNAL_LEVEL_NODES_H

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "parcelon/balance/internal/combine.h"
#include "parcelon/geometry/internal/exact.h"
#include "parcelon/tree/internal/weight_cut.h"

KDTREESPACE_EXACT_BEGIN

namespace KDTreeSpace {
namespace detail {

// A node of a level: parts [left, right), and its span [begin, end) of
// this process's records.
struct LevelNode {
  std::size_t left;
  std::size_t right;
  std::size_t begin;
  std::size_t end;
};

// One level's nodes, their cells (dim pairs each) and their summaries over
// all processes: the load sum's words, then for each dimension the largest
// coordinate and minus the smallest (-inf for none); and how many
// processes there are.
struct Level {
  std::vector<LevelNode> nodes;
  std::vector<std::array<double, 2>> cells;
  std::vector<std::int64_t> sums;
  std::vector<double> ranges;
  std::int64_t processes = 1;
  std::vector<std::int64_t> combined;  // where the summaries travel

  void reserve(const std::size_t count, const std::size_t dim,
               const std::size_t words) {
    nodes.reserve(count);
    cells.reserve(count * dim);
    sums.assign(count * words, 0);
    ranges.assign(count * 2 * dim, -std::numeric_limits<double>::infinity());
    combined.resize(sums.size() + 1 + ranges.size());
  }
};

// Combines the level's summaries over the processes, in one collective:
// the sums added (and a 1 from each process), each end of a range the
// largest.
template <typename Exchange>
void combineSummaries(Exchange& exchange, Level& level) {
  std::int64_t* words = level.combined.data();
  const std::size_t sums = level.sums.size() + 1;
  std::copy(level.sums.begin(), level.sums.end(), words);
  words[sums - 1] = 1;
  for (std::size_t i = 0; i < level.ranges.size(); ++i) {
    words[sums + i] = largestWord(orderKey(level.ranges[i]));
  }
  exchange.combine(words, Combined{sums, level.ranges.size(), 0, 1});
  std::copy_n(words, sums - 1, level.sums.begin());
  level.processes = words[sums - 1];
  for (std::size_t i = 0; i < level.ranges.size(); ++i) {
    level.ranges[i] = valueOfKey(keyOfLargestWord(words[sums + i]));
  }
}

// What a node does at its level.
enum class Plan : unsigned char { empty, volume, search };

struct Decision {
  Plan plan = Plan::volume;
  std::size_t dim = 0;
  double cut = 0;
  double target = 0;
  WeightSums<double> sums{};
};

// This process's records of its points in the box, as the search reads
// them: dim coordinates, then the load where loaded, stride doubles each.
struct LevelRecords {
  const std::vector<double>& values;
  std::size_t dim;
  std::size_t stride;
  bool loaded;

  double coordinate(const std::size_t p, const std::size_t d) const {
    return values[p * stride + d];
  }
  double load(const std::size_t p) const {
    return loaded ? values[p * stride + dim] : 1.0;
  }
};

}  // namespace detail
}  // namespace KDTreeSpace

KDTREESPACE_EXACT_END

#endif  // PARCELON_BALANCE_INTERNAL_LEVEL_NODES_H
