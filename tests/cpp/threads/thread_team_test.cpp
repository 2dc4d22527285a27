// SPDX-License-Identifier: BSD-3-Clause
//
// The thread team: work goes to idle members only, members take work handed
// out by members, and a waiting thread keeps polling its stop request.
// (That no member touches the heap is checked under the heap probe, in
// tests/memory.)
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "parcelon/threads/thread_team.h"
#include "stop_after.h"

namespace {

using KDTreeSpace::neverStop;
using KDTreeSpace::StopRequest;
using KDTreeSpace::ThreadTeam;
using stop_test::StopAfter;

// Spins until released, at most a few seconds (a hang fails, not blocks).
void waitFor(const std::atomic<bool>& released) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!released.load() && std::chrono::steady_clock::now() < end) {
    std::this_thread::yield();
  }
}

TEST(ThreadTeam, HandsWorkToIdleMembersOnly) {
  ThreadTeam team(3);
  std::atomic<bool> released{false};
  std::atomic<int> runs{0};
  const auto blocked = [&]() {
    waitFor(released);
    ++runs;
  };
  ThreadTeam::Task first(blocked);
  EXPECT_EQ(team.handOut(first, 5), 2u);
  ThreadTeam::Task second(blocked);
  EXPECT_EQ(team.handOut(second, 1), 0u);  // both members busy
  released = true;
  team.wait(first, neverStop());
  team.wait(second, neverStop());
  EXPECT_EQ(runs.load(), 2);

  ThreadTeam::Task third(blocked);
  EXPECT_EQ(team.handOut(third, 2), 2u);  // the same members, idle again
  team.wait(third, neverStop());
  EXPECT_EQ(runs.load(), 4);
}

TEST(ThreadTeam, OfOneThreadHasNoMembers) {
  ThreadTeam team(1);
  ThreadTeam::Task task([]() {});
  EXPECT_EQ(team.handOut(task, 1), 0u);
  team.wait(task, neverStop());
}

TEST(ThreadTeam, MembersHandWorkToIdleMembers) {
  ThreadTeam team(3);
  std::atomic<unsigned> nestedTaken{0};
  std::atomic<bool> nestedRan{false};
  const auto nested = [&]() { nestedRan = true; };
  const auto outer = [&]() {
    ThreadTeam::Task task(nested);
    nestedTaken = team.handOut(task, 1);
    team.wait(task, neverStop());
  };
  ThreadTeam::Task task(outer);
  ASSERT_EQ(team.handOut(task, 1), 1u);
  team.wait(task, neverStop());
  EXPECT_EQ(nestedTaken.load(), 1u);
  EXPECT_TRUE(nestedRan.load());
}

TEST(ThreadTeam, TheWaitingThreadPollsItsStop) {
  // The member ends only once it sees the flag, which only the waiting
  // (owning) thread's polls can raise.
  StopAfter host{3};
  const StopRequest stop(&StopAfter::poll, &host);
  ThreadTeam team(2);
  std::atomic<bool> sawStop{false};
  const auto untilStopped = [&]() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!stop.requested() && std::chrono::steady_clock::now() < end) {
      std::this_thread::yield();
    }
    sawStop = stop.requested();
  };
  ThreadTeam::Task task(untilStopped);
  ASSERT_EQ(team.handOut(task, 1), 1u);
  team.wait(task, stop);
  EXPECT_TRUE(sawStop.load());
}

}  // namespace
