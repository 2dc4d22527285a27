// SPDX-License-Identifier: BSD-3-Clause
//
// The reduction of a round of the level balance: sums, maxima and lists of
// the smallest keys, combined in any order and any tree of processes into
// what one process holding every point would have written.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "parcelon/balance/internal/combine.h"
#include "test_support.h"

namespace {

using KDTreeSpace::detail::Combined;
using KDTreeSpace::detail::kNoKey;

// A process's points: (key, payload) pairs, several with one key.
using Points = std::vector<std::pair<std::uint64_t, std::int64_t>>;

constexpr std::size_t kEntryWords = 3;  // a key, a count, a payload sum

// Writes the list of the length smallest keys of points, as one process
// writes it (through listEntry), at list.
void writeList(const Points& points, const std::size_t length,
               std::int64_t* list) {
  KDTreeSpace::detail::startList(list, length, kEntryWords);
  for (const auto& [key, payload] : points) {
    std::int64_t* entry =
        KDTreeSpace::detail::listEntry(list + 1, length, kEntryWords, key);
    if (entry != nullptr) {
      entry[0] += 1;
      entry[1] += payload;
    }
  }
}

// A buffer of two sums, two maxima and lists of the given lengths.
struct Layout {
  std::vector<std::size_t> lengths;

  Combined combined() const {
    Combined layout;
    layout.sums = 2;
    layout.maxima = 2;
    layout.entryWords = kEntryWords;
    for (const std::size_t length : lengths) {
      layout.lists += 1 + length * kEntryWords;
    }
    return layout;
  }

  // One process's buffer: its point count and payload sum, its largest key
  // and minus its smallest (as maximum words), each list of its points.
  std::vector<std::int64_t> of(const Points& points) const {
    std::vector<std::int64_t> words(combined().words());
    std::uint64_t smallest = kNoKey;
    std::uint64_t largest = 0;
    for (const auto& [key, payload] : points) {
      words[0] += 1;
      words[1] += payload;
      smallest = std::min(smallest, key);
      largest = std::max(largest, key);
    }
    words[2] = KDTreeSpace::detail::largestWord(largest);
    words[3] = KDTreeSpace::detail::smallestWord(smallest);
    std::size_t at = 4;
    for (const std::size_t length : lengths) {
      writeList(points, length, &words[at]);
      at += 1 + length * kEntryWords;
    }
    return words;
  }
};

// Combines the buffers pairwise in a random tree: any order must do.
std::vector<std::int64_t> combineInTree(
    std::vector<std::vector<std::int64_t>> all, const Combined& layout,
    std::mt19937& rng) {
  while (all.size() > 1) {
    std::shuffle(all.begin(), all.end(), rng);
    KDTreeSpace::detail::combineWords(layout, all.back().data(),
                                      all.front().data());
    all.pop_back();
  }
  return all.front();
}

TEST(Combine, IsWhatOneProcessWithEveryPointWrites) {
  Seeded seeded;
  auto& rng = seeded.rng;
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::size_t processes = 1 + static_cast<std::size_t>(round % 7);
    // Few keys, so that processes share them; lists shorter and longer
    // than the distinct keys.
    const std::uint64_t keys = 1 + static_cast<std::uint64_t>(rng() % 12);
    const Layout layout{{1, 4, 16}};
    std::vector<std::vector<std::int64_t>> buffers;
    Points every;
    for (std::size_t p = 0; p < processes; ++p) {
      Points points;
      const std::size_t count = rng() % 9;  // some processes hold none
      for (std::size_t k = 0; k < count; ++k) {
        points.push_back({(std::uint64_t{1} << 62) + rng() % keys,
                          static_cast<std::int64_t>(rng() % 1000)});
      }
      std::shuffle(points.begin(), points.end(), rng);
      every.insert(every.end(), points.begin(), points.end());
      buffers.push_back(layout.of(points));
    }
    const std::vector<std::int64_t> combined =
        combineInTree(buffers, layout.combined(), rng);
    EXPECT_EQ(combined, layout.of(every));
  }
}

TEST(Combine, ListsKeepTheSmallestKeysAndAddTheirPayloads) {
  struct Case {
    const char* name;
    std::vector<Points> processes;
    std::size_t length;
    // The combined list's (key, count, payload) entries, unused last.
    std::vector<std::int64_t> entries;
  };
  const auto none = static_cast<std::int64_t>(kNoKey);
  const std::vector<Case> cases = {
      {"one key on two processes",
       {{{5, 10}}, {{5, 1}}},
       2,
       {5, 2, 11, none, 0, 0}},
      {"the longest list's smallest keys",
       {{{9, 1}, {3, 1}}, {{7, 1}, {1, 1}}},
       3,
       {1, 1, 1, 3, 1, 1, 7, 1, 1}},
      {"a key past the length is dropped, then merged in",
       {{{2, 1}, {1, 1}}, {{1, 1}}},
       1,
       {1, 2, 2}},
      {"no points", {{}, {}}, 2, {none, 0, 0, none, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Layout layout{{c.length}};
    std::vector<std::int64_t> out = layout.of(c.processes[0]);
    for (std::size_t p = 1; p < c.processes.size(); ++p) {
      const std::vector<std::int64_t> in = layout.of(c.processes[p]);
      KDTreeSpace::detail::combineWords(layout.combined(), in.data(),
                                        out.data());
    }
    EXPECT_EQ(std::vector<std::int64_t>(out.begin() + 5, out.end()), c.entries);
  }
}

TEST(Combine, WordsOfKeysKeepTheirOrder) {
  using KDTreeSpace::detail::largestWord;
  using KDTreeSpace::detail::orderKey;
  using KDTreeSpace::detail::smallestWord;
  const std::vector<double> ascending = {
      -std::numeric_limits<double>::infinity(),
      -1.5,
      -4.9e-324,
      0.0,
      4.9e-324,
      1.0,
      std::numeric_limits<double>::max()};
  for (std::size_t i = 0; i < ascending.size(); ++i) {
    const std::uint64_t key = orderKey(ascending[i]);
    EXPECT_EQ(KDTreeSpace::detail::valueOfKey(key), ascending[i]);
    EXPECT_EQ(KDTreeSpace::detail::keyOfLargestWord(largestWord(key)), key);
    EXPECT_EQ(KDTreeSpace::detail::keyOfSmallestWord(smallestWord(key)), key);
    if (i > 0) {
      const std::uint64_t before = orderKey(ascending[i - 1]);
      EXPECT_LT(largestWord(before), largestWord(key));
      EXPECT_GT(smallestWord(before), smallestWord(key));
    }
  }
  // No key is below any point's.
  EXPECT_LT(smallestWord(kNoKey), smallestWord(orderKey(1e300)));
  EXPECT_EQ(KDTreeSpace::detail::valueOfKey(orderKey(-0.0)), 0.0);
}

}  // namespace
