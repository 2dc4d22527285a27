// SPDX-License-Identifier: BSD-3-Clause
//
// One process's run of the level balance, once its arguments are agreed:
// the kept step, then the division level by level (internal/level.h), of
// one load a point or of several criteria (internal/criteria.h). The MPI
// balance (parcelon/balance/distributed.h) runs it on every rank;
// balanceOnOneProcess runs it alone, for tests and for comparison with
// balanceLoad.
//
// Header-only, host-free, and exact: see parcelon/geometry/internal/exact.h.
#ifndef PARCELON_BALANCE_INTERNAL_LEVEL_PROCESS_H
#define PARCELON_BALANCE_INTERNAL_LEVEL_PROCESS_H

#include <cstddef>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "parcelon/balance/internal/criteria.h"
#include "parcelon/balance/internal/exchange.h"
#include "parcelon/balance/internal/kept.h"
#include "parcelon/balance/internal/level.h"
#include "parcelon/balance/internal/load_sums.h"
#include "parcelon/balance/internal/point_columns.h"
#include "parcelon/balance/internal/rules.h"
#include "parcelon/balance/options.h"
#include "parcelon/balance/previous.h"
#include "parcelon/balance/report.h"
#include "parcelon/geometry/internal/exact.h"
#include "parcelon/geometry/periodic.h"

KDTREESPACE_EXACT_BEGIN

namespace KDTreeSpace {
namespace detail {

// A process's part of one balance whose arguments every process agreed
// on: the box (bounds, dim x 2), the parts and weights, this process's
// points as the balance reads them, loads (count x criteria) and where the
// regions and owners (or null) go. options' threads are this process's.
// failed: the process ran out of memory making columns (then null), which
// the run agrees on with its own first allocations.
struct LevelCall {
  const char* name;  // the caller's, with ": ", for its messages
  std::size_t parts;
  const double* bounds;
  std::size_t dim;
  const double* weights;
  const PointColumns* columns;
  std::size_t count;
  const double* loads;
  double* regions;
  std::size_t* owners;
  DistributedBalanceOptions options;
  bool failed = false;
};

// Divides call's points of one load a point, loads (null: 1), into
// regions, owners into owners (or nowhere for null), keeping previous's
// tree (or none), with a report when report is not null. codec is how
// their sums travel, the same on every process. Collective.
template <typename Exchange>
void divideLevels(Exchange& exchange, const LevelCall& call,
                  const double* loads, double* regions, std::size_t* owners,
                  const PreviousPartition<double>* previous,
                  const SumCodec& codec, BalanceReport* report) {
  std::optional<LevelBalance<Exchange>> balance;
  bool outOfMemory = false;
  try {
    balance.emplace(exchange, call.parts, call.bounds, call.dim, call.weights,
                    *call.columns, call.count, loads, regions, owners,
                    call.options, previous, report);
    balance->prepare();
  } catch (const std::bad_alloc&) {
    outOfMemory = true;
  }
  agreeOnFailure(exchange, outOfMemory, false, nullptr);
  balance->setCodec(codec);
  balance->run();
}

// Runs the agreed call: the kept step, then the division, of one load a
// point or of several criteria. codec is how the sums of call's loads
// travel, and codecOf(loads) returns that of other loads (collective);
// report is filled when not null, and must be not null on every process or
// on none. Collective.
template <typename Exchange, typename CodecOf>
void runLevelBalance(Exchange& exchange, const LevelCall& call,
                     const SumCodec& codec, const CodecOf& codecOf,
                     BalanceReport* report);

// runLevelBalance, its WidthUnreachable named for the caller.
template <typename Exchange, typename CodecOf>
void runNamedLevelBalance(Exchange& exchange, const LevelCall& call,
                          const SumCodec& codec, const CodecOf& codecOf,
                          BalanceReport* report) {
  try {
    runLevelBalance(exchange, call, codec, codecOf, report);
  } catch (const WidthUnreachable& unreachable) {
    throw unreachable.namedFor(call.name);
  }
}

template <typename Exchange, typename CodecOf>
void runLevelBalance(Exchange& exchange, const LevelCall& call,
                     const SumCodec& codec, const CodecOf& codecOf,
                     BalanceReport* report) {
  const BalanceOptions& serial = call.options.balance;
  const Parallel parallel{serial.threads, serial.stop, nullptr};
  const auto store = [&call](const std::size_t p, const std::size_t owner) {
    if (call.owners != nullptr) {
      call.owners[p] = owner;
    }
  };
  // Previous regions may be kept where they span the box at the least
  // widths.
  const bool spans =
      serial.previous != nullptr &&
      spansBox(serial.previous, call.parts, call.dim, call.bounds) &&
      WidthRule(serial.minWidth, call.dim)
          .holdsRegions(serial.previous, call.parts, call.dim);
  // The kept step first, at the price of a locate: it reads the previous
  // regions as they are, and agrees on the columns' memory with its own.
  bool outOfMemory = call.failed;
  if (serial.criteria < 2 && serial.tolerance && spans) {
    const KeptStep step{call.parts,
                        call.dim,
                        call.weights,
                        call.failed ? nullptr : call.columns->columns(),
                        call.count,
                        call.loads,
                        serial.previous,
                        *serial.tolerance,
                        1,
                        call.failed};
    if (keepPreviousPartition(exchange, step, codec, call.regions, store,
                              parallel, report)
            .kept) {
      return;
    }
    outOfMemory = false;
  }
  std::optional<PreviousPartition<double>> previous;
  try {
    if (serial.previous != nullptr) {
      previous.emplace(serial.previous, call.parts, call.dim);
    }
  } catch (const std::bad_alloc&) {
    outOfMemory = true;
  }
  agreeOnFailure(exchange, outOfMemory, false, nullptr);
  const PreviousPartition<double>* from = previous ? &*previous : nullptr;

  if (serial.criteria >= 2) {
    LevelCall single = call;
    single.options.balance.tolerance.reset();
    single.options.balance.criteria = 1;
    const auto divide = [&](const double* blended, double* regions,
                            const bool final) {
      divideLevels(exchange, single, blended, regions,
                   final ? call.owners : nullptr, from, codecOf(blended),
                   nullptr);
    };
    const CriteriaCall criteria{call.name,       call.parts,      call.dim,
                                call.weights,    call.columns->columns(),
                                call.count,      call.loads,
                                serial.criteria, serial.previous,
                                spans,           serial.tolerance,
                                call.regions};
    balanceCriteria(exchange, criteria, codec, divide, store, parallel,
                    report);
    return;
  }
  divideLevels(exchange, call, call.loads, call.regions, call.owners, from,
               codec, report);
}

// The balance on one process, level by level: what balanceLoadDistributed
// computes on one rank, for tests and for comparison with balanceLoad.
// Throws as balanceLoad does, with its own name.
inline void balanceOnOneProcess(const std::size_t parts, const double* bounds,
                                const std::size_t dim, const double* weights,
                                const double* points, const std::size_t count,
                                const double* loads, double* regions,
                                std::size_t* owners,
                                const DistributedBalanceOptions& options = {},
                                BalanceReport* report = nullptr) {
  std::vector<double> hull;
  BalanceFault fault = partsFault(parts, dim);
  if (fault == BalanceFault::none && options.balance.boundsFromPoints) {
    hull.resize(2 * dim);
    fault = writePointsHull(points, count, dim, hull.data())
                ? BalanceFault::none
                : BalanceFault::noPointForBounds;
    bounds = hull.data();
  }
  if (fault == BalanceFault::none) {
    fault = balanceArgumentFault(parts, bounds, dim, weights, count, loads,
                                 options.balance, true);
  }
  if (fault != BalanceFault::none) {
    throw std::invalid_argument(std::string("balanceOnOneProcess: ") +
                                balanceFaultText(fault));
  }
  OneProcess one;
  const BalanceOptions& serial = options.balance;
  const PointColumns columns(
      points, count, dim,
      CoordinateWrap(serial.periodic, bounds, bounds + dim),
      Parallel{serial.threads, serial.stop, nullptr});
  const auto codecOf = [count](const double* blended) {
    return LoadFacts::of(blended, count).codec();
  };
  runNamedLevelBalance(one,
                  LevelCall{"balanceOnOneProcess: ", parts, bounds, dim,
                            weights, &columns, count, loads, regions, owners,
                            options},
                  LoadFacts::of(loads, count * serial.criteria).codec(),
                  codecOf, report);
}

}  // namespace detail
}  // namespace KDTreeSpace

KDTREESPACE_EXACT_END

#endif  // PARCELON_BALANCE_INTERNAL_LEVEL_PROCESS_H
