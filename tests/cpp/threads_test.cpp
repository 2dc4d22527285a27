// SPDX-License-Identifier: BSD-3-Clause
//
// Work shared among threads: the same results for any count, failures and
// stops that reach the calling thread once every worker has ended.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <stdexcept>
#include <thread>
#include <vector>

#include "kdtree_threads.h"
#include "stop_after.h"

namespace {

using KDTreeSpace::forEachBlock;
using KDTreeSpace::Interrupted;
using KDTreeSpace::Parallel;
using KDTreeSpace::runSideBySide;
using KDTreeSpace::StopRequest;
using stop_test::StopAfter;

// Checks that work split among threads ends as it would on one thread. Results written by index
// must equal those of a one-thread run, and a block's exception or a raised stop must come out of
// the call itself. The stop tests share one chain: a StopRequest holds the poll function and the
// host's address, and Parallel carries the request's address, so both objects must outlive the
// call. On glibc, heap arena mappings are also compared before and after parallel work.
TEST(ForEachBlock, ResultsAndFailuresDoNotDependOnTheCount) {
  const std::size_t count = 10007;
  std::vector<std::size_t> once(count);
  const auto square = [](std::vector<std::size_t>& out) {
    // Each element depends on its index alone, so the order in which blocks run cannot change the
    // result; i = 10 gives 100 % 97 = 3.
    return [&out](std::size_t b, std::size_t e) {
      for (std::size_t i = b; i < e; ++i) {
        out[i] = i * i % 97;
      }
    };
  };
  // 64 does not divide 10007 (156 * 64 = 9984, which leaves 23), so the blocks cannot all be full.
  forEachBlock(count, 64, Parallel{1}, square(once));
  for (const unsigned threads : {2u, 4u, 16u}) {
    SCOPED_TRACE(threads);
    std::vector<std::size_t> shared(count);
    forEachBlock(count, 64, Parallel{threads}, square(shared));
    EXPECT_EQ(shared, once);
    EXPECT_THROW(forEachBlock(count, 64, Parallel{threads},
                              [](std::size_t b, std::size_t) {
                                // Many blocks start at or above 5000, so several workers may fail
                                // in one call, yet the caller must get a single exception.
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
    StopAfter host{3};
    const StopRequest stop(&StopAfter::poll, &host);
    std::atomic<std::size_t> done{0};
    const auto slowBlock = [&done](std::size_t, std::size_t) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      ++done;
    };
    EXPECT_THROW(forEachBlock(1000, 1, Parallel{threads, &stop}, slowBlock),
                 Interrupted);
    // A count of 1000 would mean that every block ran and the stop cut nothing short.
    EXPECT_LT(done.load(), 1000u);
    EXPECT_TRUE(stop.requested());
  }
}

TEST(ForEachBlock, TheCallerPollsWhileItWaitsForTheOthers) {
  // Two blocks on two threads: the caller's ends soon, the worker's runs
  // until it sees the stop, which only the caller's polls can raise.
  StopAfter host{5};
  const StopRequest stop(&StopAfter::poll, &host);
  const std::thread::id caller = std::this_thread::get_id();
  const auto start = std::chrono::steady_clock::now();
  std::atomic<bool> workerSawStop{false};
  EXPECT_THROW(
      forEachBlock(2, 1, Parallel{2, &stop},
                   [&](std::size_t, std::size_t) {
                     if (std::this_thread::get_id() == caller) {
                       // Long enough for the worker to take the other block.
                       std::this_thread::sleep_for(std::chrono::milliseconds(50));
                       return;
                     }
                     // The deadline ends the loop if no stop is ever raised, so a failure shows as
                     // a failed check and not as a hang.
                     const auto giveUp =
                         std::chrono::steady_clock::now() + std::chrono::seconds(5);
                     while (!stop.requested() &&
                            std::chrono::steady_clock::now() < giveUp) {
                       std::this_thread::sleep_for(std::chrono::milliseconds(1));
                     }
                     workerSawStop = stop.requested();
                   }),
      Interrupted);
  EXPECT_TRUE(workerSawStop.load());
  // The limit lies below the worker's five seconds, so a run that ended by giving up fails here
  // too.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
}

#if defined(__GLIBC__)
// The mappings of about 64 MB: glibc's per-thread heap arenas.
int arenaMappings() {
  std::FILE* maps = std::fopen("/proc/self/maps", "r");
  int count = 0;
  char line[512];
  while (maps != nullptr && std::fgets(line, sizeof line, maps) != nullptr) {
    unsigned long low = 0;
    unsigned long high = 0;
    // glibc reserves 64 MB per heap but shows the part in use as a mapping of its own, so the rest
    // is a little smaller; hence a range and not an exact size.
    if (std::sscanf(line, "%lx-%lx", &low, &high) == 2 &&
        high - low > (60ul << 20) && high - low <= (64ul << 20)) {
      ++count;
    }
  }
  if (maps != nullptr) {
    std::fclose(maps);
  }
  return count;
}

TEST(ForEachBlock, WorkersLeaveNoHeapArenaBehind) {
  // Counted first, so that arenas already present in the process do not matter.
  const int before = arenaMappings();
  std::vector<std::size_t> out(1 << 16);
  forEachBlock(out.size(), 64, Parallel{16}, [&out](std::size_t b, std::size_t e) {
    for (std::size_t i = b; i < e; ++i) {
      out[i] = i;
    }
  });
  runSideBySide(Parallel{2}, [] {}, [] {});
  EXPECT_EQ(arenaMappings(), before);
}
#endif

TEST(RunSideBySide, RethrowsTheLowerFailureFirst) {
  // Neither exception type derives from the other, so the type caught tells which task's failure
  // was passed on. The second call shows that the upper failure is not lost when the lower task
  // succeeds.
  EXPECT_THROW(runSideBySide(
                   Parallel{2}, [] { throw std::logic_error("lower"); },
                   [] { throw std::runtime_error("upper"); }),
               std::logic_error);
  EXPECT_THROW(runSideBySide(
                   Parallel{2}, [] {}, [] { throw std::runtime_error("upper"); }),
               std::runtime_error);
}

}  // namespace
