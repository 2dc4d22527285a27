// SPDX-License-Identifier: BSD-3-Clause
//
// The stop request: only its own thread polls the host, workers read its
// flag, a poller asks every so many steps, and a long division stops.
#include <cstddef>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "parcelon/threads/stop.h"
#include "parcelon/tree/flat_division.h"
#include "stop_after.h"

namespace {

using KDTreeSpace::Interrupted;
using KDTreeSpace::StopRequest;
using stop_test::StopAfter;

TEST(StopRequest, OnlyTheOwningThreadPollsTheHost) {
  StopAfter host{1};
  const StopRequest stop(&StopAfter::poll, &host);
  bool seenByWorker = true;
  std::thread worker([&] { seenByWorker = stop.requested(); });
  worker.join();
  EXPECT_FALSE(seenByWorker);  // a worker reads the flag only
  EXPECT_EQ(host.polls, 1);
  EXPECT_TRUE(stop.requested());
  EXPECT_THROW(stop.throwIfRequested(), Interrupted);
  EXPECT_FALSE(KDTreeSpace::neverStop().requested());
}

TEST(StopPoller, AsksOncePerPeriod) {
  StopAfter host{3};
  const StopRequest stop(&StopAfter::poll, &host);
  KDTreeSpace::StopPoller poller(stop, 10);
  for (int tick = 1; tick < 30; ++tick) {
    poller.tick();  // polls at ticks 10 and 20
  }
  EXPECT_EQ(host.polls, 1);
  EXPECT_THROW(
      for (int tick = 0; tick < 10; ++tick) { poller.tick(); }, Interrupted);
}

TEST(StopRequest, StopsTheFlatDivision) {
  const std::size_t count = std::size_t{1} << 17;
  const std::vector<double> weights(count, 1.0);
  const std::vector<double> bounds{0, 1};
  std::vector<double> out(2 * count);
  StopAfter host{2};
  const StopRequest stop(&StopAfter::poll, &host);
  EXPECT_THROW(KDTreeSpace::divideByWeights(weights.data(), count,
                                            bounds.data(), 1, out.data(), &stop),
               Interrupted);
  EXPECT_NO_THROW(KDTreeSpace::divideByWeights(weights.data(), count,
                                               bounds.data(), 1, out.data()));
}

TEST(StopRequest, StopsTheFlatDivisionWithinTheRootsSum) {
  // The root alone adds all count weights before the first leaf: a stop
  // raised at the first poll ends the call with no region written.
  const std::size_t count = 2 * KDTreeSpace::kWeightsBetween + 1;
  const std::vector<double> weights(count, 1.0);
  const std::vector<double> bounds{0, 1};
  std::vector<double> out(2 * count, -1.0);
  StopAfter host{1};
  const StopRequest stop(&StopAfter::poll, &host);
  EXPECT_THROW(KDTreeSpace::divideByWeights(weights.data(), count,
                                            bounds.data(), 1, out.data(), &stop),
               Interrupted);
  EXPECT_EQ(out, std::vector<double>(2 * count, -1.0));
}

}  // namespace
