// SPDX-License-Identifier: BSD-3-Clause
//
// The balance over MPI, run under mpiexec with any number of ranks: the
// rule's regions and owners bit for bit (and the serial balance's where it
// follows the same rule) for every way of sharing the points among the
// ranks, empty ranks included; refusals that every rank throws alike and
// that leave no rank waiting; and the move of the points to their owners.
// Every rank makes the same inputs from the same seed and keeps its share.
#include <mpi.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <new>
#include <numeric>
#include <random>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "balance_cases.h"
#include "parcelon/balance/distributed.h"
#include "test_support.h"

namespace {

using balance_reference::Input;
using balance_reference::Loads;
using balance_reference::Output;
using balance_reference::Spread;

// Valid only between MPI_Init_thread and MPI_Finalize in main. The tests use it to pick this
// rank's points and to choose which rank gets a spoiled input.
int rank() {
  int r = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &r);
  return r;
}

int ranks() {
  int p = 0;
  MPI_Comm_size(MPI_COMM_WORLD, &p);
  return p;
}

// How the points are shared among the ranks.
enum class Share { firstRank, lastRank, roundRobin, blocks, random, oddRanks };
// Must equal the number of enumerators in Share: the tests cast round % kShares to a Share, so a
// way of sharing added without raising this would never be run.
constexpr int kShares = 6;

// Depends on nothing but its arguments and the number of ranks, so all ranks agree on who holds
// point j without a message. Each point therefore lands on exactly one rank, and a test can work
// out another rank's share locally.
int holder(const Share share, const std::size_t j, const std::size_t count,
           const std::uint32_t salt) {
  const int p = ranks();
  switch (share) {
    case Share::firstRank:
      return 0;
    case Share::lastRank:
      return p - 1;
    case Share::roundRobin:
      return static_cast<int>(j % static_cast<std::size_t>(p));
    // Contiguous runs: 10 points on 4 ranks give runs of 3, 2, 3 and 2. With fewer points than
    // ranks some stay empty: 2 points on 4 ranks go to ranks 0 and 2.
    case Share::blocks:
      return static_cast<int>(j * static_cast<std::size_t>(p) /
                              std::max<std::size_t>(count, 1));
    // A hash of the index and the salt, not a draw from the test's generator, whose sequence stays
    // the same on all ranks.
    case Share::random:
      return static_cast<int>((j * 2654435761u + salt) % 1000003u %
                              static_cast<unsigned>(p));
    // Leaves the even ranks empty: with 4 or 5 ranks the points alternate between ranks 1 and 3. A
    // single rank has p / 2 == 0, which the modulo could not take, so it holds everything.
    case Share::oddRanks:
      return p == 1 ? 0 : static_cast<int>(1 + 2 * (j % (p / 2)));
  }
  return 0;
}

// This rank's share of in: its points, loads (null where nullLoads) and
// their indices in in.
struct Local {
  std::vector<std::size_t> index;
  std::vector<double> points;
  std::vector<double> loads;
  // Kept apart from loads being empty: a rank without points has no loads either, yet may stand
  // for a caller that passes an array.
  bool nullLoads = true;
  std::size_t count() const { return index.size(); }
  const double* loadData() const {
    return nullLoads ? nullptr : loads.data();
  }
};

Local shareOf(const Input& in, const Share share, const std::uint32_t salt,
              const bool nullLoads) {
  Local local;
  for (std::size_t j = 0; j < in.count; ++j) {
    if (holder(share, j, in.count, salt) == rank()) {
      local.index.push_back(j);
    }
  }
  const std::size_t n = local.count();
  local.points.resize(n * in.dim);
  for (std::size_t k = 0; k < n; ++k) {
    for (std::size_t d = 0; d < in.dim; ++d) {
      local.points[d * n + k] = in.points[d * in.count + local.index[k]];
    }
  }
  local.nullLoads = nullLoads && in.criteria == 1;
  if (!local.nullLoads) {
    for (std::size_t c = 0; c < in.criteria; ++c) {
      for (const std::size_t j : local.index) {
        local.loads.push_back(in.loads.empty() ? 1.0
                                               : in.loads[c * in.count + j]);
      }
    }
  }
  return local;
}

struct Result {
  std::vector<double> regions;
  std::vector<std::size_t> owners;
  KDTreeSpace::BalanceReport report{};
  bool reported = false;
};

// The distributed balance of in's previous regions and tolerance, with a
// report where wantReport.
Result distributed(const Input& in, const Local& local,
                   KDTreeSpace::DistributedBalanceOptions options = {},
                   const bool wantReport = false) {
  options.balance.cut = in.cut;
  options.balance.previous = in.previous.empty() ? nullptr : in.previous.data();
  options.balance.tolerance = in.tolerance;
  options.balance.boundsFromPoints = in.boundsFromPoints;
  options.balance.criteria = in.criteria;
  options.balance.minWidth = in.minWidth;
  Result out{std::vector<double>(2 * in.parts * in.dim),
             std::vector<std::size_t>(local.count()), {}, wantReport};
  KDTreeSpace::balanceLoadDistributed(
      MPI_COMM_WORLD, in.parts, in.bounds.data(), in.dim, in.weights.data(),
      local.points.data(), local.count(), local.loadData(), out.regions.data(),
      out.owners.data(), options, wantReport ? &out.report : nullptr);
  return out;
}

// Empty when the distributed result is expected's (regions, this rank's
// owners and, where it asked for one, the report), on every rank.
std::string problem(const Result& got, const Local& local,
                    const Output& expected) {
  std::string what;
  if (!balance_reference::sameBytes(got.regions, expected.regions)) {
    what = "regions differ";
  }
  if (what.empty() && got.reported) {
    const std::string report =
        balance_reference::reportProblem(got.report, expected.report);
    what = report.empty() ? "" : "report differs: " + report;
  }
  for (std::size_t k = 0; k < local.count() && what.empty(); ++k) {
    if (got.owners[k] != expected.owners[local.index[k]]) {
      what = "owner of point " + std::to_string(local.index[k]) + " differs";
    }
  }
  int bad = what.empty() ? 0 : 1;
  MPI_Allreduce(MPI_IN_PLACE, &bad, 1, MPI_INT, MPI_MAX, MPI_COMM_WORLD);
  return bad != 0 && what.empty() ? "another rank differs" : what;
}

// The serial balance of the union of the points, rebalancing and the
// report (on some ranks only) included.
TEST(BalanceMpi, IsTheSerialBalanceForAnyShareOfThePoints) {
  Seeded seeded;
  auto& rng = seeded.rng;
  for (int round = 0; round < 150; ++round) {
    const auto spread = static_cast<Spread>(round % 4);
    const auto loads = static_cast<Loads>((round / 4) % 5);
    const auto share = static_cast<Share>(round % kShares);
    const std::size_t dim = 1 + static_cast<std::size_t>(round % 4);
    Input in = randomCase(rng, dim, spread, loads, 24, 200);
    if (round % 3 == 2) {
      in = balance_reference::rebalancing(
          rng, in, randomCase(rng, dim, spread, loads, 24, 200));
    }
    // The box from the points of every rank, bounds that nobody reads.
    if (round % 5 == 4) {
      in.boundsFromPoints = true;
    }
    // Several loads a point.
    if (round % 7 == 3) {
      in = balance_reference::withCriteria(rng, in, 2 + round % 2);
    }
    // A least width, about the side of parts regions of the box's volume
    // (reached now and then, not always).
    if (round % 6 == 1) {
      in.minWidth.assign(1, 0.0);
      for (std::size_t d = 0; d < dim; ++d) {
        in.minWidth[0] = std::max(in.minWidth[0],
                                  0.7 * (in.bounds[dim + d] - in.bounds[d]));
      }
      in.minWidth[0] /= std::pow(static_cast<double>(in.parts),
                                 1.0 / static_cast<double>(dim));
    }
    // Loads of 1: null on the even ranks, an array on the odd ones.
    const bool nullLoads =
        loads == Loads::none || (loads == Loads::ones && rank() % 2 == 0);
    SCOPED_TRACE("round " + std::to_string(round) + ": " +
                 balance_reference::spreadName(spread) + ", " +
                 balance_reference::loadsName(loads) + ", share " +
                 std::to_string(round % kShares));
    const Local local = shareOf(in, share, static_cast<std::uint32_t>(round),
                                nullLoads);
    KDTreeSpace::DistributedBalanceOptions options;
    options.binBudget = round % 3 == 0 ? 1 : std::size_t{1} << 18;
    options.balance.threads = 1 + static_cast<unsigned>(round % 3);
    // A report on every rank, on rank 0 only, or on none.
    const bool wantReport = round % 4 == 1 || (round % 4 == 3 && rank() == 0);
    // Where the serial balance cannot keep the widths, every rank throws its
    // message.
    std::string serialMessage;
    Output serial;
    try {
      serial = balance_reference::balance(in);
    } catch (const KDTreeSpace::WidthUnreachable& e) {
      serialMessage = e.what();
    }
    if (!serialMessage.empty()) {
      std::string message;
      try {
        distributed(in, local, options, wantReport);
      } catch (const KDTreeSpace::WidthUnreachable& e) {
        message = e.what();
      }
      ASSERT_EQ(message, "balanceLoadDistributed" +
                             serialMessage.substr(serialMessage.find(':')));
      continue;
    }
    const Result got = distributed(in, local, options, wantReport);
    ASSERT_EQ(problem(got, local, serial), "");
  }
}

// Ranks without points pass null points and owners: the balance neither
// reads nor indexes them (the checked build's UBSan and libstdc++
// assertions see any element taken of an empty list).
TEST(BalanceMpi, BalancesWhenRanksPassNoPoints) {
  const double bounds[] = {0, 1};
  const double weights[] = {1, 1};
  const double points[] = {0.25, 0.75};
  const bool holds = rank() == 0;
  double regions[4] = {};
  std::size_t owners[2] = {7, 7};
  KDTreeSpace::balanceLoadDistributed(
      MPI_COMM_WORLD, 2, bounds, 1, weights, holds ? points : nullptr,
      holds ? 2 : 0, nullptr, regions, holds ? owners : nullptr);
  Input in;
  in.parts = 2;
  in.dim = 1;
  in.bounds = {0, 1};
  in.weights = {1, 1};
  in.count = 2;
  in.points = {0.25, 0.75};
  const Output expected = balance_reference::balance(in);
  EXPECT_TRUE(balance_reference::sameBytes(
      std::vector<double>(regions, regions + 4), expected.regions));
  if (holds) {
    EXPECT_EQ(owners[0], expected.owners[0]);
    EXPECT_EQ(owners[1], expected.owners[1]);
  }
}

// Clustered 3-D points shared among the ranks in blocks, with fewer parts
// than ranks, as many, and more.
TEST(BalanceMpi, BalancesClustersForAnyNumberOfParts) {
  Seeded seeded;
  auto& rng = seeded.rng;
  std::normal_distribution<double> blob(0.0, 0.01);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const auto p = static_cast<std::size_t>(ranks());
  // On 4 ranks these are 1, 3, 4, 5, 12 and 64 parts. The max keeps p - 1 from asking for no part
  // at all on a single rank.
  const std::vector<std::size_t> partCounts = {1,     std::max<std::size_t>(p - 1, 1),
                                               p,     p + 1,
                                               3 * p, 64};
  for (const std::size_t parts : partCounts) {
    for (const auto cut :
         {KDTreeSpace::BalanceCut::longest, KDTreeSpace::BalanceCut::cycle}) {
      Input in;
      in.parts = parts;
      in.dim = 3;
      in.bounds = std::vector<double>{0, 0, 0, 1, 1, 1};
      in.weights.assign(parts, 1.0);
      // Uneven shares: four parts get the weights 2, 1, 1, 2.
      for (std::size_t i = 0; i < parts; i += 3) {
        in.weights[i] = 2.0;
      }
      in.count = 3000;
      in.points.resize(3 * in.count);
      for (std::size_t j = 0; j < in.count; ++j) {
        // Decided once per point, so that a blob point is near 0.4 in all three coordinates. About
        // four points in five are, and the clamp keeps them within the unit box.
        const bool inBlob = unit(rng) < 0.8;
        for (std::size_t d = 0; d < 3; ++d) {
          in.points[d * in.count + j] =
              inBlob ? std::clamp(0.4 + blob(rng), 0.0, 1.0) : unit(rng);
        }
      }
      in.cut = cut;
      SCOPED_TRACE("parts " + std::to_string(parts));
      const Local local = shareOf(in, Share::blocks, 0, true);
      const Result got = distributed(in, local);
      ASSERT_EQ(problem(got, local, balance_reference::balance(in)), "");
    }
  }
}

// Every rank throws the same exception, then balances again: none was left
// waiting in a collective.
TEST(BalanceMpi, RefusesAlikeOnEveryRank) {
  const int p = ranks();
  const int me = rank();
  const double kMax = std::numeric_limits<double>::max();
  const int last = p - 1;
  struct Case {
    const char* name;
    // What rank r passes: its change to a good call.
    std::function<void(int, Input&, Local&)> spoil;
    std::string message;
  };
  const std::string name = "balanceLoadDistributed: ";
  const std::string differ =
      name + "parts, bounds, dim, weights, criteria, the cut rule, previous, "
             "tolerance, periodic, boundsFromPoints, minWidth and binBudget "
             "must be the same on every rank";
  const std::string badPrevious =
      name + "previous must be the regions of a balance of the same parts";
  const std::string badTolerance =
      name + "tolerance must be >= 0, and comes with previous";
  const auto goodInput = [p](const std::size_t spacing) {
    Input in;
    in.parts = 3;
    in.dim = 2;
    in.bounds = std::vector<double>{0, 0, 1, 1};
    in.weights = std::vector<double>{1, 2, 1};
    in.count = static_cast<std::size_t>(4 * p);
    for (std::size_t j = 0; j < 2 * in.count; ++j) {
      in.points.push_back(static_cast<double>(j % spacing) /
                          static_cast<double>(spacing));
    }
    return in;
  };
  // The regions of two balances over the same box and parts.
  const std::vector<double> previous =
      balance_reference::balance(goodInput(17)).regions;
  const std::vector<double> otherPrevious =
      balance_reference::balance(goodInput(5)).regions;
  const std::vector<Case> cases = {
      {"a NaN load on the last rank",
       [last](const int r, Input&, Local& l) {
         if (r == last) {
           l.nullLoads = false;
           l.loads.assign(l.count(), 1.0);
           l.loads[0] = std::nan("");
         }
       },
       name + "loads must be finite and non-negative"},
      {"the lowest faulty rank's message",
       [last](const int r, Input& in, Local& l) {
         if (r == last && last > 0) {
           in.weights[0] = -1;
         }
         if (r == last - 1 || last == 0) {
           l.nullLoads = false;
           l.loads.assign(l.count(), -1.0);
         }
       },
       name + "loads must be finite and non-negative"},
      {"another bound on the last rank",
       [last](const int r, Input& in, Local&) {
         if (r == last && last > 0) {
           in.bounds[1] = 0.5;
         } else if (last == 0) {
           in.bounds[1] = std::nan("");
         }
       },
       last > 0 ? differ
                : name + "bounds must be finite, with low <= high and a "
                         "finite width"},
      {"another cut rule on rank 0",
       [last](const int r, Input& in, Local& l) {
         if (r == 0 && last > 0) {
           in.cut = KDTreeSpace::BalanceCut::cycle;
         } else if (last == 0) {
           l.nullLoads = false;
           l.loads.assign(l.count(), 1.0);
           l.loads[0] = -1;
         }
       },
       last > 0 ? differ
                : name + "loads must be finite and non-negative"},
      {"previous regions on the last rank only",
       [last, &previous](const int r, Input& in, Local&) {
         if (r == last) {
           in.previous = previous;
         }
       },
       last > 0 ? differ : "nothing thrown"},
      {"other previous regions on rank 0",
       [last, &previous, &otherPrevious](const int r, Input& in, Local&) {
         in.previous = r == 0 && last > 0 ? otherPrevious : previous;
       },
       last > 0 ? differ : "nothing thrown"},
      {"previous regions with a low above its high, on the last rank",
       [last, &previous](const int r, Input& in, Local&) {
         in.previous = previous;
         if (r == last) {
           in.previous[0] = 2.0;
         }
       },
       badPrevious},
      {"another tolerance on the last rank",
       [last, &previous](const int r, Input& in, Local&) {
         in.previous = previous;
         in.tolerance = r == last && last > 0 ? 0.5 : 0.25;
       },
       last > 0 ? differ : "nothing thrown"},
      // A tolerance is a value: -0.0 and 0.0 keep the same regions.
      {"a tolerance of -0.0 on the last rank, 0.0 on the others",
       [last, &previous](const int r, Input& in, Local&) {
         in.previous = previous;
         in.tolerance = r == last ? -0.0 : 0.0;
       },
       "nothing thrown"},
      {"a tolerance without previous regions on rank 0",
       [](const int r, Input& in, Local&) {
         if (r == 0) {
           in.tolerance = 0.5;
         }
       },
       badTolerance},
      {"another least width on the last rank",
       [last](const int r, Input& in, Local&) {
         in.minWidth = {r == last && last > 0 ? 0.01 : 0.0};
       },
       last > 0 ? differ : "nothing thrown"},
      {"a least width of -0.0 on the last rank, 0.0 on the others",
       [last](const int r, Input& in, Local&) {
         in.minWidth = {r == last ? -0.0 : 0.0};
       },
       "nothing thrown"},
      {"bounds from the points on the last rank only",
       [last](const int r, Input& in, Local&) {
         in.boundsFromPoints = r == last;
       },
       last > 0 ? differ : "nothing thrown"},
      {"bounds from the points, and no rank with a finite point",
       [](int, Input& in, Local& l) {
         in.boundsFromPoints = true;
         l.points.assign(l.points.size(), std::nan(""));
       },
       name + "bounds from the points need a point whose coordinates are "
              "all finite"},
      // Four points a rank: finite sums on each of several ranks.
      {"a total load that overflows",
       [p, kMax](int, Input&, Local& l) {
         l.nullLoads = false;
         l.loads.assign(l.count(), p == 1 ? kMax / 2 : kMax / 6);
       },
       name + "loads must have a finite sum"},
      // Loads whose bound on the total passes the largest double, though
      // the total itself does not: summed exactly over the ranks.
      {"a total load near the largest double",
       [p, kMax](int, Input&, Local& l) {
         l.nullLoads = false;
         l.loads.assign(l.count(), 0.9 * kMax / (4.0 * p));
       },
       "nothing thrown"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Input in = goodInput(17);
    Local local = shareOf(in, Share::roundRobin, 0, true);
    Input spoiled = in;
    c.spoil(me, spoiled, local);
    std::string message = "nothing thrown";
    try {
      distributed(spoiled, local);
    } catch (const std::invalid_argument& e) {
      message = e.what();
    }
    EXPECT_EQ(message, c.message);
    const Local good = shareOf(in, Share::roundRobin, 0, true);
    ASSERT_EQ(problem(distributed(in, good), good,
                      balance_reference::balance(in)),
              "");
  }
}

// This process's address space, in bytes.
std::size_t addressSpace() {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0;
  statm >> pages;
  return pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// Whether call throws std::bad_alloc with the last rank's address space
// held to 64 MB more than it has.
bool runsOutOfMemoryWithLastRankStarved(const std::function<void()>& call) {
  const bool starved = rank() == ranks() - 1;
  rlimit before{};
  getrlimit(RLIMIT_AS, &before);
  if (starved) {
    rlimit tight = before;
    tight.rlim_cur = addressSpace() + (std::size_t{64} << 20);
    setrlimit(RLIMIT_AS, &tight);
  }
  bool outOfMemory = false;
  try {
    call();
  } catch (const std::bad_alloc&) {
    outOfMemory = true;
  }
  if (starved) {
    setrlimit(RLIMIT_AS, &before);
  }
  return outOfMemory;
}

// The last rank runs out of memory copying its points (its address space
// held to 64 MB more than it has, against about 150 MB of copies): every
// rank throws std::bad_alloc, and the next call works, so none was left
// waiting in a collective.
TEST(BalanceMpi, RunsOutOfMemoryOnEveryRankAlike) {
  const bool starved = rank() == ranks() - 1;
  const std::size_t count = starved ? 2000000 : 10;
  std::vector<double> points(3 * count);
  for (std::size_t k = 0; k < points.size(); ++k) {
    points[k] = static_cast<double>(k % 997) / 997.0;
  }
  const std::vector<double> bounds{0, 0, 0, 1, 1, 1};
  const std::vector<double> weights(4, 1.0);
  std::vector<double> regions(2 * 4 * 3);
  std::vector<std::size_t> owners(count);
  EXPECT_TRUE(runsOutOfMemoryWithLastRankStarved([&]() {
    KDTreeSpace::balanceLoadDistributed(
        MPI_COMM_WORLD, 4, bounds.data(), 3, weights.data(), points.data(),
        count, nullptr, regions.data(), owners.data());
  }));
  // A call that fits, on every rank.
  EXPECT_NO_THROW(KDTreeSpace::balanceLoadDistributed(
      MPI_COMM_WORLD, 4, bounds.data(), 3, weights.data(), points.data(), 10,
      nullptr, regions.data(), owners.data()));
}

// Only one rank is asked to stop, yet the test expects Interrupted on all of them.
bool stopOnLastRank(void*) { return rank() == ranks() - 1; }

TEST(BalanceMpi, StopsOnEveryRankWhenOneIsAskedTo) {
  Input in;
  in.parts = 8;
  in.dim = 1;
  in.bounds = std::vector<double>{0, 1};
  in.weights.assign(8, 1.0);
  in.count = 100;
  for (std::size_t j = 0; j < in.count; ++j) {
    in.points.push_back(static_cast<double>(j) / 100.0);
  }
  const Local local = shareOf(in, Share::blocks, 0, true);
  const KDTreeSpace::StopRequest stop(stopOnLastRank, nullptr);
  KDTreeSpace::DistributedBalanceOptions options;
  // Only the address is stored, so stop has to outlive the balance.
  options.balance.stop = &stop;
  EXPECT_THROW(distributed(in, local, options), KDTreeSpace::Interrupted);
}

// A record of a size that no piece divides, made from the point's index.
struct Tag {
  std::uint8_t bytes[11];
};

Tag tagOf(const std::size_t j) {
  Tag tag{};
  for (std::size_t k = 0; k < sizeof tag.bytes; ++k) {
    tag.bytes[k] = static_cast<std::uint8_t>(j * 31 + k);
  }
  return tag;
}

// Empty when moved holds the points expected (indices into in, in order)
// with their loads, owners (rule's), ids and, where Record is Tag, records.
template <typename Record>
std::string movedProblem(
    const KDTreeSpace::Migrated<std::uint64_t, Record>& moved,
    const std::vector<std::size_t>& expected, const Input& in,
    const Output& rule) {
  if (moved.count != expected.size()) {
    return "holds " + std::to_string(moved.count) + " points, not " +
           std::to_string(expected.size());
  }
  for (std::size_t k = 0; k < moved.count; ++k) {
    const std::size_t j = expected[k];
    bool same = moved.ids[k] == j && moved.owners[k] == rule.owners[j] &&
                sameBits(moved.loads[k], in.load(j));
    for (std::size_t d = 0; d < in.dim; ++d) {
      same = same && sameBits(moved.points[d * moved.count + k],
                              in.points[d * in.count + j]);
    }
    if constexpr (std::is_same<Record, Tag>::value) {
      const Tag tag = tagOf(j);
      same = same && std::memcmp(&moved.records[k], &tag, sizeof tag) == 0;
    }
    if (!same) {
      return "point " + std::to_string(k) + " (index " + std::to_string(j) +
             ") differs";
    }
  }
  return "";
}

// The points of a balance, moved: every rank holds the points of its
// parts, in the order of their ranks, then of their indices there; alike
// with and without a payload, into a Migrated kept from round to round
// (its arrays grow and shrink), and by a plan whose records a caller packs.
TEST(BalanceMpi, MovesEveryPointToItsPartsRank) {
  Seeded seeded;
  auto& rng = seeded.rng;
  const int p = ranks();
  KDTreeSpace::Migrated<std::uint64_t, Tag> kept;
  for (int round = 0; round < 8; ++round) {
    const Input in =
        randomCase(rng, 2, Spread::uniform, static_cast<Loads>(round % 3), 12,
                   400);
    SCOPED_TRACE("round " + std::to_string(round));
    const auto share = static_cast<Share>(round % kShares);
    const Local local = shareOf(in, share, static_cast<std::uint32_t>(round),
                                in.loads.empty());
    const Result balanced = distributed(in, local);
    std::vector<int> partToRank;
    if (round % 2 == 1) {  // parts to ranks backwards
      for (std::size_t i = 0; i < in.parts; ++i) {
        partToRank.push_back(static_cast<int>((in.parts - 1 - i) %
                                              static_cast<std::size_t>(p)));
      }
    }
    // What this rank should hold, from every rank's share.
    std::vector<std::size_t> expected;
    const Output rule = balance_reference::balance(in);
    for (int from = 0; from < p; ++from) {
      for (std::size_t j = 0; j < in.count; ++j) {
        if (holder(share, j, in.count, static_cast<std::uint32_t>(round)) !=
            from) {
          continue;
        }
        const std::size_t owner = rule.owners[j];
        int to = from;
        if (owner != KDTreeSpace::noOwner) {
          to = partToRank.empty()
                   ? static_cast<int>(owner * static_cast<std::size_t>(p) /
                                      in.parts)
                   : partToRank[owner];
        }
        if (to == rank()) {
          expected.push_back(j);
        }
      }
    }

    std::vector<std::uint64_t> ids(local.index.begin(), local.index.end());
    std::vector<Tag> tags;
    for (const std::size_t j : local.index) {
      tags.push_back(tagOf(j));
    }
    // Pieces of 40 bytes on every rank, of 8 on rank 0 only, or the
    // default: the pieces need not agree.
    const std::size_t pieceBytes =
        round % 4 == 0 ? 40
                       : (round % 4 == 2 && rank() == 0 ? 8
                                                        : std::size_t{1} << 30);
    const auto migrate = [&](auto&&... payload) {
      return KDTreeSpace::migrateToOwners(
          MPI_COMM_WORLD, in.dim, local.points.data(), local.count(),
          local.loadData(), ids.data(), balanced.owners.data(), in.parts,
          partToRank, payload..., pieceBytes);
    };
    EXPECT_EQ(movedProblem(migrate(), expected, in, rule), "");
    EXPECT_EQ(movedProblem(migrate(tags.data()), expected, in, rule), "");
    migrate(tags.data(), kept);
    EXPECT_EQ(movedProblem(kept, expected, in, rule), "");

    const KDTreeSpace::MigrationPlan plan = KDTreeSpace::planMigration(
        MPI_COMM_WORLD, balanced.owners.data(), local.count(), in.parts,
        partToRank);
    std::vector<std::uint64_t> packed;
    for (const std::size_t k : plan.sendIndex) {
      packed.push_back(ids[k]);
    }
    std::vector<std::uint64_t> arrived(plan.recvOffsets.back());
    KDTreeSpace::exchangeRecords(MPI_COMM_WORLD, plan, packed.data(),
                                 sizeof(std::uint64_t), arrived.data(),
                                 pieceBytes);
    EXPECT_EQ(std::vector<std::size_t>(arrived.begin(), arrived.end()),
              expected);
  }
}

TEST(BalanceMpi, RefusesAnOwnerBeyondThePartsOnOneRank) {
  const std::vector<double> points = {0.5};
  const std::vector<std::uint32_t> ids = {7};
  // Owner 5 of 2 parts on the last rank only; the other ranks pass valid arguments and must throw
  // all the same.
  const std::vector<std::size_t> owners = {
      rank() == ranks() - 1 ? std::size_t{5} : std::size_t{0}};
  EXPECT_THROW(KDTreeSpace::migrateToOwners(MPI_COMM_WORLD, 1, points.data(),
                                            1, nullptr, ids.data(),
                                            owners.data(), 2, {}),
               std::invalid_argument);
}

// Migrations on communicators of their own (the even and the odd ranks),
// freed and made again: each keeps its own duplicate for its messages,
// and freeing one frees that.
TEST(BalanceMpi, MigratesWithinEachCommunicator) {
  for (int round = 0; round < 3; ++round) {
    MPI_Comm half = MPI_COMM_NULL;
    MPI_Comm_split(MPI_COMM_WORLD, rank() % 2, rank(), &half);
    int size = 0;
    int me = 0;
    MPI_Comm_size(half, &size);
    MPI_Comm_rank(half, &me);
    // Point k of each rank to rank k of the half: every rank gets one
    // point from each, in the order of the ranks.
    std::vector<double> points(static_cast<std::size_t>(size));
    std::vector<std::uint64_t> ids(points.size());
    std::vector<std::size_t> owners(points.size());
    for (std::size_t k = 0; k < points.size(); ++k) {
      ids[k] = static_cast<std::uint64_t>(me) * 1000 + k;
      owners[k] = k;
    }
    const auto moved = KDTreeSpace::migrateToOwners(
        half, 1, points.data(), points.size(), nullptr, ids.data(),
        owners.data(), points.size(), {});
    std::vector<std::uint64_t> expected;
    for (int from = 0; from < size; ++from) {
      expected.push_back(static_cast<std::uint64_t>(from) * 1000 +
                         static_cast<std::uint64_t>(me));
    }
    EXPECT_EQ(moved.ids, expected);
    MPI_Comm_free(&half);
  }
}

// The last rank runs out of memory making room for its 2 * 10^6 points
// with their 64-byte records (208 MB of outgoing points, or of output on
// one rank): every rank throws std::bad_alloc, and the next call works, so
// none was left waiting.
TEST(BalanceMpi, RunsOutOfMemoryMigratingOnEveryRankAlike) {
  struct Record {
    double values[8];
  };
  const bool starved = rank() == ranks() - 1;
  const std::size_t count = starved ? 2000000 : 10;
  const std::vector<double> points(3 * count, 0.5);
  const std::vector<std::uint64_t> ids(count, 0);
  const std::vector<std::size_t> owners(count, 0);  // all to rank 0
  const std::vector<Record> records(count, Record{});
  const auto migrate = [&](const std::size_t n) {
    KDTreeSpace::migrateToOwners(MPI_COMM_WORLD, 3, points.data(), n, nullptr,
                                 ids.data(), owners.data(), 1, {},
                                 records.data());
  };
  EXPECT_TRUE(runsOutOfMemoryWithLastRankStarved([&]() { migrate(count); }));
  EXPECT_NO_THROW(migrate(10));
}

// Arguments that differ between ranks, or that one rank gets wrong: every
// rank throws the same exception, then migrates again, so none was left
// waiting.
TEST(BalanceMpi, RefusesMigrationArgumentsAlikeOnEveryRank) {
  const int p = ranks();
  const bool last = rank() == p - 1;
  const std::string differ =
      "migrateToOwners: dim, parts, partToRank and the sizes of an id and of "
      "a record must be the same on every rank";
  std::vector<int> plain(6);
  std::vector<int> shifted(6);
  for (std::size_t i = 0; i < 6; ++i) {
    plain[i] = static_cast<int>(i % static_cast<std::size_t>(p));
    shifted[i] = static_cast<int>((i + 1) % static_cast<std::size_t>(p));
  }
  const std::vector<double> points = {0.5, 0.25, 0.5, 0.75};
  const std::vector<std::uint64_t> ids = {1, 2};
  const std::vector<std::size_t> owners = {1, 4};
  const std::vector<Tag> tags = {tagOf(1), tagOf(2)};
  const auto migrate = [&](const std::size_t dim,
                           const std::vector<int>& partToRank,
                           auto&&... payload) {
    KDTreeSpace::migrateToOwners(MPI_COMM_WORLD, dim, points.data(), 2,
                                 nullptr, ids.data(), owners.data(), 6,
                                 partToRank, payload...);
  };
  struct Case {
    const char* name;
    std::function<void()> call;
    std::string message;
    bool alone;  // whether one rank alone can be wrong so
  };
  const std::vector<Case> cases = {
      {"partToRank of the same size, other ranks on the last rank",
       [&] { migrate(2, last ? shifted : plain); }, differ, false},
      {"another dim on the last rank",
       [&] { migrate(last ? 1 : 2, plain); }, differ, false},
      {"records of another size on the last rank",
       [&] {
         if (last) {
           migrate(2, plain, ids.data());
         } else {
           migrate(2, plain, tags.data());
         }
       },
       differ, false},
      {"records on the last rank only",
       [&] {
         if (last) {
           migrate(2, plain, tags.data());
         } else {
           migrate(2, plain);
         }
       },
       differ, false},
      {"a plan of other ranks on the last rank",
       [&] {
         KDTreeSpace::planMigration(MPI_COMM_WORLD, owners.data(), 2, 6,
                                    last ? shifted : plain);
       },
       "planMigration: parts and partToRank must be the same on every rank",
       false},
      {"records of another size to exchange on the last rank",
       [&] {
         const KDTreeSpace::MigrationPlan plan = KDTreeSpace::planMigration(
             MPI_COMM_WORLD, owners.data(), 2, 6, plain);
         std::vector<std::uint64_t> in(4, 0);
         std::vector<std::uint64_t> out(2 * plan.recvOffsets.back(), 0);
         KDTreeSpace::exchangeRecords(MPI_COMM_WORLD, plan, in.data(),
                                      last ? 16 : 8, out.data());
       },
       "exchangeRecords: recordBytes must be the same on every rank", false},
      {"null records on the last rank",
       [&] {
         migrate(2, plain,
                 last ? static_cast<const Tag*>(nullptr) : tags.data());
       },
       "migrateToOwners: records must not be null where count > 0", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string message = "nothing thrown";
    try {
      c.call();
    } catch (const std::invalid_argument& e) {
      message = e.what();
    }
    EXPECT_EQ(message, p > 1 || c.alone ? c.message : "nothing thrown");
    EXPECT_NO_THROW(migrate(2, plain, tags.data()));
  }
}

// Prints only failures on the ranks other than 0, each with its rank.
class FailurePrinter : public testing::EmptyTestEventListener {
  // Called for passed assertions too, hence the test for failure.
  void OnTestPartResult(const testing::TestPartResult& result) override {
    if (result.failed()) {
      std::printf("rank %d: %s:%d: %s\n", rank(), result.file_name(),
                  result.line_number(), result.summary());
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  int provided = 0;
  // Comes before anything that calls rank(). FUNNELED means that only the main thread makes MPI
  // calls, even when the balance runs on several threads.
  MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &provided);
  testing::InitGoogleTest(&argc, argv);
  if (rank() != 0) {
    testing::TestEventListeners& listeners =
        testing::UnitTest::GetInstance()->listeners();
    // Release hands the printer back to the caller, which has to delete it; Append passes the new
    // one to the listener list, which then owns it.
    delete listeners.Release(listeners.default_result_printer());
    listeners.Append(new FailurePrinter);
  }
  int failed = RUN_ALL_TESTS();
  // A failure on one rank becomes the exit code of all, whichever one mpiexec reports. Has to run
  // before MPI_Finalize, after which no communication is allowed.
  MPI_Allreduce(MPI_IN_PLACE, &failed, 1, MPI_INT, MPI_MAX, MPI_COMM_WORLD);
  MPI_Finalize();
  return failed;
}
