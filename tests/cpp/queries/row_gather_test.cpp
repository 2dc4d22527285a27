// SPDX-License-Identifier: BSD-3-Clause
//
// Rows gathered among threads into pages that the calling thread sizes:
// every row's items in order whatever the thread count, even when the
// first pool is far too small, a stop that reaches the caller, and the
// items written out as compressed columns.
#include <algorithm>
#include <cstddef>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "parcelon/queries/internal/row_gather.h"
#include "stop_after.h"
#include "test_support.h"

namespace {

using KDTreeSpace::Parallel;
using Gather = KDTreeSpace::RowGather<std::size_t>;

// Row r's items: r's own numbers, few for most rows, thousands for some.
std::size_t itemsOf(const std::size_t row) {
  return row % 397 == 0 ? 5000 : row % 7;
}

std::vector<std::vector<std::size_t>> gathered(const Gather& gather) {
  std::vector<std::vector<std::size_t>> rows(gather.rows());
  for (std::size_t b = 0; b < gather.blocks(); ++b) {
    gather.forEachItem(b, KDTreeSpace::neverStop(),
                       [&rows](std::size_t row, std::size_t item) {
                         rows[row].push_back(item);
                       });
  }
  return rows;
}

TEST(RowGather, KeepsEveryRowInOrderForAnyThreadCount) {
  const std::size_t rows = 4001;
  std::vector<std::vector<std::size_t>> expected(rows);
  for (std::size_t r = 0; r < rows; ++r) {
    for (std::size_t k = 0; k < itemsOf(r); ++k) {
      expected[r].push_back(1000 * r + k);
    }
  }
  for (const unsigned threads : {1u, 3u, 8u}) {
    SCOPED_TRACE(threads);
    // A pool for ten items: the gather grows it round after round.
    Gather gather(rows, 64, 4, 10);
    gather.run(Parallel{threads}, [](std::size_t /*worker*/, std::size_t begin,
                                     std::size_t end, Gather::Sink& sink) {
      for (std::size_t r = begin; r < end; ++r) {
        for (std::size_t k = 0; k < itemsOf(r); ++k) {
          if (!sink.push(r, 1000 * r + k)) {
            return false;
          }
        }
      }
      return true;
    });
    EXPECT_EQ(gathered(gather), expected);
  }
}

TEST(RowGather, StopsWhenAsked) {
  stop_test::StopAfter host{2};
  const KDTreeSpace::StopRequest stop(&stop_test::StopAfter::poll, &host);
  Gather gather(100000, 256, 16, 100);
  EXPECT_THROW(gather.run(Parallel{2, &stop},
                          [](std::size_t, std::size_t begin, std::size_t end,
                             Gather::Sink& sink) {
                            for (std::size_t r = begin; r < end; ++r) {
                              if (!sink.push(r, r)) {
                                return false;
                              }
                            }
                            return true;
                          }),
               KDTreeSpace::Interrupted);
}

TEST(WriteTransposed, GivesTheColumnsOfTheRows) {
  Seeded seeded;
  std::mt19937& rng = seeded.rng;
  for (const std::size_t columns : {1u, 7u, 500u}) {
    SCOPED_TRACE(columns);
    const std::size_t rows = 3000;
    // Each row: distinct columns in no order.
    std::vector<std::vector<std::size_t>> items(rows);
    for (auto& row : items) {
      for (std::size_t j = 0; j < columns; ++j) {
        if (std::uniform_int_distribution<int>(0, 3)(rng) == 0) {
          row.push_back(j);
        }
      }
      std::shuffle(row.begin(), row.end(), rng);
    }
    Gather gather(rows, 100, 1, 0);
    gather.run(Parallel{4}, [&items](std::size_t, std::size_t r, std::size_t,
                                     Gather::Sink& sink) {
      for (const std::size_t j : items[r]) {
        if (!sink.push(r, j)) {
          return false;
        }
      }
      return true;
    });
    std::vector<std::size_t> starts(columns + 1);
    std::size_t total = 0;
    for (const auto& row : items) {
      total += row.size();
    }
    std::vector<std::size_t> out(total);
    KDTreeSpace::writeTransposed(gather, columns, starts.data(), out.data(),
                                 Parallel{3});
    std::vector<std::size_t> expectedStarts{0};
    std::vector<std::size_t> expected;
    for (std::size_t j = 0; j < columns; ++j) {
      for (std::size_t r = 0; r < rows; ++r) {
        if (std::find(items[r].begin(), items[r].end(), j) != items[r].end()) {
          expected.push_back(r);
        }
      }
      expectedStarts.push_back(expected.size());
    }
    EXPECT_EQ(starts, expectedStarts);
    EXPECT_EQ(out, expected);
  }
}

}  // namespace
