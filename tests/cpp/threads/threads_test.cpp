// SPDX-License-Identifier: BSD-3-Clause
//
// Work shared among threads: the same results for any count, failures and
// stops that reach the calling thread once every worker has ended.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <stdexcept>
#include <thread>
#include <vector>

#include "parcelon/threads/threads.h"
#include "stop_after.h"

namespace {

using KDTreeSpace::forEachBlock;
using KDTreeSpace::Interrupted;
using KDTreeSpace::Parallel;
using KDTreeSpace::runSideBySide;
using KDTreeSpace::StopRequest;
using stop_test::StopAfter;

TEST(ForEachBlock, ResultsAndFailuresDoNotDependOnTheCount) {
  const std::size_t count = 10007;
  std::vector<std::size_t> once(count);
  // Gives a block body bound to one output vector, so the same work fills each run's own result.
  // An element depends on its index alone and lies in one block, so neither the order of blocks
  // nor the thread that takes them can change it.
  const auto square = [](std::vector<std::size_t>& out) {
    return [&out](std::size_t b, std::size_t e) {
      for (std::size_t i = b; i < e; ++i) {
        out[i] = i * i % 97;
      }
    };
  };
  forEachBlock(count, 64, Parallel{1}, square(once));
  for (const unsigned threads : {2u, 4u, 16u}) {
    SCOPED_TRACE(threads);
    std::vector<std::size_t> shared(count);
    forEachBlock(count, 64, Parallel{threads}, square(shared));
    EXPECT_EQ(shared, once);
    KDTreeSpace::ThreadTeam team(threads);
    std::vector<std::size_t> onTeam(count);
    forEachBlock(count, 64, Parallel{threads, nullptr, &team}, square(onTeam));
    EXPECT_EQ(onTeam, once);
    // Many blocks begin at 5000 or later, so several workers may throw in the same run; the caller
    // must still get one runtime_error.
    EXPECT_THROW(forEachBlock(count, 64, Parallel{threads},
                              [](std::size_t b, std::size_t) {
                                if (b >= 5000) {
                                  throw std::runtime_error("block");
                                }
                              }),
                 std::runtime_error);
  }
}

TEST(ForEachBlock, AStopEndsTheWorkAndReachesTheCaller) {
  for (const unsigned threads : {1u, 4u}) {
    SCOPED_TRACE(threads);
    // The host asks for the stop at its third poll, so some work can be under way first.
    StopAfter host{3};
    const StopRequest stop(&StopAfter::poll, &host);
    std::atomic<std::size_t> done{0};
    const auto slowBlock = [&done](std::size_t, std::size_t) {
      // The pause keeps the work going long enough for the third poll: 1000 blocks of 1 ms take
      // about 250 ms even on four threads.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      ++done;
    };
    EXPECT_THROW(forEachBlock(1000, 1, Parallel{threads, &stop}, slowBlock),
                 Interrupted);
    EXPECT_LT(done.load(), 1000u);
    EXPECT_TRUE(stop.requested());
  }
}

TEST(ForEachBlockBeside, OthersWorkWhileTheCallingThreadRunsBeside) {
  // Beside runs on the calling thread, and with other threads the blocks
  // start before it returns; alone, they wait for it. Every block is done
  // once either way, and a failure beside comes first.
  for (const unsigned threads : {1u, 4u}) {
    SCOPED_TRACE(threads);
    // Plain ints are enough, as each index belongs to one block. A skipped index would stay 0 and
    // a repeated one would reach 2, so 5000 ones mean every block ran once.
    std::vector<int> hits(5000, 0);
    std::atomic<std::size_t> done{0};
    std::size_t doneBeside = 0;
    std::thread::id besideThread;
    KDTreeSpace::forEachBlockBeside(
        hits.size(), 10, Parallel{threads},
        [&](std::size_t begin, std::size_t end) {
          for (std::size_t i = begin; i < end; ++i) {
            ++hits[i];
          }
          ++done;
        },
        [&]() {
          besideThread = std::this_thread::get_id();
          const auto end =
              std::chrono::steady_clock::now() + std::chrono::seconds(5);
          // With one thread the loop ends at once, since no block can start before this function
          // returns. With four it waits for the first finished block, and the time limit turns a
          // hang into a failed check of doneBeside.
          while (threads > 1 && done.load() == 0 &&
                 std::chrono::steady_clock::now() < end) {
            std::this_thread::yield();
          }
          doneBeside = done.load();
        });
    EXPECT_EQ(besideThread, std::this_thread::get_id());
    EXPECT_EQ(doneBeside > 0, threads > 1);
    EXPECT_EQ(std::count(hits.begin(), hits.end(), 1), 5000);
    // Both sides throw, and the exception types tell which failure reached the caller.
    EXPECT_THROW(KDTreeSpace::forEachBlockBeside(
                     hits.size(), 10, Parallel{threads},
                     [](std::size_t, std::size_t) {
                       throw std::runtime_error("block");
                     },
                     [] { throw std::logic_error("beside"); }),
                 std::logic_error);
  }
}

TEST(ForEachWorkerBlock, NumbersEachThreadOnce) {
  for (const unsigned threads : {1u, 3u, 8u}) {
    SCOPED_TRACE(threads);
    // One slot per worker: a thread writes only its own.
    std::vector<std::size_t> blocks(threads, 0);
    // 99 is above any worker number here, so one left at the end marks an index that no block
    // covered.
    std::vector<std::size_t> owner(4000, 99);
    KDTreeSpace::forEachWorkerBlock(
        owner.size(), 16, Parallel{threads},
        [&](std::size_t worker, std::size_t begin, std::size_t end) {
          // Leaves only this lambda on failure, before a bad number could write past the end of
          // blocks.
          ASSERT_LT(worker, threads);
          ++blocks[worker];
          for (std::size_t i = begin; i < end; ++i) {
            owner[i] = worker;
          }
        });
    std::size_t total = 0;
    for (const std::size_t b : blocks) {
      total += b;
    }
    // 4000 items in blocks of 16 make 250 blocks, whatever the thread count.
    EXPECT_EQ(total, 250u);
    EXPECT_EQ(std::count(owner.begin(), owner.end(), 99u), 0);
  }
}

TEST(RunSideBySide, RethrowsTheLowerFailureFirst) {
  KDTreeSpace::ThreadTeam team(2);
  for (const Parallel& parallel : {Parallel{2}, Parallel{2, nullptr, &team}}) {
    SCOPED_TRACE(parallel.team != nullptr ? "on a team" : "own thread");
    EXPECT_THROW(runSideBySide(
                     parallel, [] { throw std::logic_error("lower"); },
                     [] { throw std::runtime_error("upper"); }),
                 std::logic_error);
    // With the lower half succeeding, the upper half's failure must not be lost.
    EXPECT_THROW(runSideBySide(
                     parallel, [] {},
                     [] { throw std::runtime_error("upper"); }),
                 std::runtime_error);
  }
}

TEST(RunSideBySide, NestedOnATeamRunsOnIdleMembersOnly) {
  // A team of three: the first split takes one member, the lower half's
  // split the other, and while that one is busy the upper half's split
  // finds no member idle and runs nothing.
  KDTreeSpace::ThreadTeam team(3);
  const Parallel parallel{3, nullptr, &team};
  std::atomic<bool> secondBusy{false};
  std::atomic<bool> upperTried{false};
  // Both results start opposite to what is expected, so a split that never ran fails the checks.
  std::atomic<bool> upperSplit{true};
  std::atomic<bool> lowerSplit{false};
  const auto spinUntil = [](const std::atomic<bool>& flag) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!flag.load() && std::chrono::steady_clock::now() < end) {
      std::this_thread::yield();
    }
  };
  const auto busy = [&]() {
    secondBusy = true;
    // Holds the member until the upper half has tried its split; returning sooner would leave a
    // member idle for it to take.
    spinUntil(upperTried);
  };
  const auto lower = [&]() {
    lowerSplit = runSideBySide(parallel, [] {}, busy);
  };
  const auto upper = [&]() {
    // Without this wait the upper half could take the last idle member before the lower half does.
    spinUntil(secondBusy);
    upperSplit = runSideBySide(parallel, [] {}, [] {});
    // Set only after the attempt, as it releases the busy member.
    upperTried = true;
  };
  // If this split found no member, neither half would run and the checks below would mean nothing.
  ASSERT_TRUE(runSideBySide(parallel, lower, upper));
  EXPECT_TRUE(lowerSplit.load());
  EXPECT_FALSE(upperSplit.load());
}

}  // namespace
