// SPDX-License-Identifier: BSD-3-Clause
//
// What the processes of a distributed balance (parcelon/balance/
// distributed.h) agree on before any of its work, through an Exchange
// (internal/exchange.h) that also tells its rank() and size(): so that
// every process throws the same exception, or none does and all go on with
// the same values.
//
// One combine (internal/combine.h) of fixed layout, whatever the arguments,
// carries it all: the lowest faulty process, each scalar that must be the
// same everywhere, a digest of each such array (internal/digest.h: two
// processes that pass different arrays go unnoticed with a chance of about
// 2^-64), whether any process wants a report or the default thread count,
// and the facts of the loads (internal/load_sums.h). Only where a call
// needs them, one collective more each: the message of the lowest faulty
// process, the points' hull (bounds from the points), and the loads' exact
// total where it might overflow (the facts tell).
//
// Header-only and host-free.
#ifndef PARCELON_BALANCE_INTERNAL_AGREED_ARGUMENTS_H
#define PARCELON_BALANCE_INTERNAL_AGREED_ARGUMENTS_H

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "parcelon/balance/internal/combine.h"
#include "parcelon/balance/internal/digest.h"
#include "parcelon/balance/internal/load_sums.h"
#include "parcelon/balance/internal/rules.h"
#include "parcelon/balance/options.h"
#include "parcelon/geometry/internal/exact_sum.h"

namespace KDTreeSpace {
namespace detail {

// A value that must be the same on every process, as two maximum words: it
// and its complement. The largest of both is every process's value only
// where all pass the same.
inline void writeAlike(std::int64_t* words, const std::uint64_t value) {
  words[0] = static_cast<std::int64_t>(value);
  words[1] = ~words[0];
}

inline bool isAlike(const std::int64_t* words) { return words[0] == ~words[1]; }

// The word by which a process tells whether it has a fault: the largest
// over the processes names the lowest faulty one, 0 none.
template <typename Exchange>
std::int64_t faultWord(Exchange& exchange, const bool faulty) {
  return faulty ? exchange.size() - exchange.rank() : 0;
}

// Throws, on every process, std::invalid_argument with the message (what)
// of the lowest faulty process, named by largest, the largest of the
// processes' fault words; returns for 0. Collective where largest is not 0:
// the message travels as a sum to which only its process adds.
template <typename Exchange>
void throwFault(Exchange& exchange, const std::string& what,
                const std::int64_t largest) {
  if (largest == 0) {
    return;
  }
  constexpr std::size_t kMessageBytes = 512;
  std::array<std::int64_t, kMessageBytes / 8> words{};
  if (exchange.rank() == exchange.size() - static_cast<int>(largest)) {
    std::memcpy(words.data(), what.c_str(),
                std::min(what.size(), kMessageBytes - 1));
  }
  exchange.sum(words.data(), words.size());
  std::array<char, kMessageBytes> message{};
  std::memcpy(message.data(), words.data(), kMessageBytes - 1);
  throw std::invalid_argument(message.data());
}

// A process's load facts in a combine: the count among the sums, the
// exponents (the lowest negated) and whether it passed loads among the
// maxima.
constexpr std::size_t kFactMaxima = 3;

inline void writeFacts(const LoadFacts& facts, std::int64_t* count,
                       std::int64_t* maxima) {
  *count = static_cast<std::int64_t>(facts.count);
  maxima[0] = -static_cast<std::int64_t>(facts.lowestExponent);
  maxima[1] = facts.highestExponent;
  maxima[2] = facts.loads ? 1 : 0;
}

inline LoadFacts readFacts(const std::int64_t* count,
                           const std::int64_t* maxima) {
  LoadFacts facts;
  facts.count = static_cast<std::uint64_t>(*count);
  facts.lowestExponent = static_cast<int>(-maxima[0]);
  facts.highestExponent = static_cast<int>(maxima[1]);
  facts.loads = maxima[2] != 0;
  return facts;
}

// The facts of every process's loads. Collective.
template <typename Exchange>
LoadFacts agreeOnFacts(Exchange& exchange, const LoadFacts& local) {
  std::array<std::int64_t, 1 + kFactMaxima> words{};
  writeFacts(local, &words[0], &words[1]);
  exchange.combine(words.data(), Combined{1, kFactMaxima, 0, 1});
  return readFacts(&words[0], &words[1]);
}

// The exact sum of count loads (null: loads of 1).
inline ExactSum exactTotal(const double* loads, const std::size_t count) {
  ExactSum total;
  if (loads == nullptr) {  // the count, as two doubles that hold it
    total.add(static_cast<double>(count >> 32) * 4294967296.0);
    total.add(static_cast<double>(count & 0xffffffffu));
    return total;
  }
  for (std::size_t j = 0; j < count; ++j) {
    total.add(loads[j]);
  }
  return total;
}

// Whether the exact total of every process's loads is finite. Collective.
template <typename Exchange>
bool hasFiniteTotal(Exchange& exchange, const double* loads,
                    const std::size_t count) {
  ExactSum::Chunks chunks = exactTotal(loads, count).normalizedChunks();
  exchange.sum(chunks.data(), chunks.size());
  return std::isfinite(ExactSum::fromChunks(chunks).value());
}

// The unit box of dim dimensions, as a dim x 2 bounds matrix.
inline std::vector<double> unitBounds(const std::size_t dim) {
  std::vector<double> box(2 * dim, 0.0);
  std::fill(box.begin() + static_cast<std::ptrdiff_t>(dim), box.end(), 1.0);
  return box;
}

// The hull of every process's points whose coordinates are all finite
// (writePointsHull), as a dim x 2 bounds matrix, or empty where no process
// has such a point. Collective.
template <typename Exchange>
std::vector<double> hullOverRanks(Exchange& exchange,
                                  const double* points,
                                  const std::size_t count,
                                  const std::size_t dim) {
  std::vector<double> hull(2 * dim);
  writePointsHull(points, count, dim, hull.data());
  // The largest upper limits and minus the smallest lower ones: maxima,
  // exact in any order.
  std::vector<double> largest(2 * dim);
  for (std::size_t d = 0; d < dim; ++d) {
    largest[d] = hull[dim + d];
    largest[dim + d] = -hull[d];
  }
  exchange.max(largest.data(), largest.size());
  for (std::size_t d = 0; d < dim; ++d) {
    hull[d] = -largest[dim + d];
    hull[dim + d] = largest[d];
  }
  const bool any = dim == 0 || hull[0] <= hull[dim];
  return any ? hull : std::vector<double>();
}

// One process's arguments of a distributed balance: balanceLoad's, and
// whether this process wants a report.
struct DistributedCall {
  const char* name;  // the caller's, with ": ", for its messages
  std::size_t parts;
  const double* bounds;
  std::size_t dim;
  const double* weights;
  const double* points;
  std::size_t count;
  const double* loads;
  const DistributedBalanceOptions* options;
  bool wantsReport;
};

// What every process agreed on: the box (the caller's bounds, or the
// points' hull), how load sums travel, and whether any process wants a
// report or the default thread count.
struct AgreedBalance {
  const double* bounds = nullptr;
  std::vector<double> hull;
  SumCodec codec{true, ChunkRange{}};
  bool anyReport = false;
  bool anyDefaultThreads = false;

  const double* box() const { return hull.empty() ? bounds : hull.data(); }
};

// The combine of the arguments: the count of the loads among the sums,
// then maxima: the fault word, the values that must be alike (two words
// each), the two wishes, the loads' facts.
struct ArgumentWords {
  static constexpr std::size_t kAlikeValues = 14;
  static constexpr std::size_t kFault = 1;
  static constexpr std::size_t kAlike = kFault + 1;
  static constexpr std::size_t kReport = kAlike + 2 * kAlikeValues;
  static constexpr std::size_t kDefaultThreads = kReport + 1;
  static constexpr std::size_t kFacts = kDefaultThreads + 1;
  static constexpr std::size_t kWords = kFacts + kFactMaxima;

  static Combined layout() { return Combined{1, kWords - 1, 0, 1}; }
};

// The values of call that must be the same on every process, arrays by
// their digests: read only where call has no fault.
inline std::array<std::uint64_t, ArgumentWords::kAlikeValues> alikeValues(
    const DistributedCall& call) {
  const BalanceOptions& serial = call.options->balance;
  const bool fromPoints = serial.boundsFromPoints;
  // periodic is empty or of dim entries, compared as dim flags.
  Digest wraps(call.dim);
  for (std::size_t d = 0; d < call.dim; ++d) {
    wraps.add(d < serial.periodic.size() && serial.periodic[d] ? 1 : 0);
  }
  // The least widths, one per dimension (a single value stands for every
  // dimension), and the tolerance, by value (-0.0 + 0.0 is 0.0); the arrays by
  // their bits.
  std::vector<double> widths = WidthRule(serial.minWidth, call.dim).widths();
  for (double& w : widths) {
    w += 0.0;  // -0.0 and 0.0 ask for the same regions
  }
  const double tolerance = serial.tolerance ? *serial.tolerance + 0.0 : 0.0;
  const std::size_t regionValues = 2 * call.parts * call.dim;
  return {call.parts,
          call.dim,
          serial.criteria,
          static_cast<std::uint64_t>(serial.cut),
          call.options->binBudget,
          serial.previous != nullptr ? 1u : 0u,
          serial.tolerance ? 1u : 0u,
          fromPoints ? 1u : 0u,
          fromPoints ? 0 : digestOf(call.bounds, 2 * call.dim),
          digestOf(call.weights, call.parts),
          digestOf(serial.previous,
                   serial.previous != nullptr ? regionValues : 0),
          digestOf(&tolerance, 1),
          wraps.value(),
          digestOf(widths.data(), widths.size())};
}

// This process's words of the arguments' combine (ArgumentWords).
inline std::array<std::int64_t, ArgumentWords::kWords> argumentWords(
    const DistributedCall& call, const std::int64_t fault) {
  using W = ArgumentWords;
  const BalanceOptions& serial = call.options->balance;
  std::array<std::int64_t, W::kWords> words{};
  words[W::kFault] = fault;
  LoadFacts facts;
  if (fault == 0) {
    const auto values = alikeValues(call);
    for (std::size_t i = 0; i < values.size(); ++i) {
      writeAlike(&words[W::kAlike + 2 * i], values[i]);
    }
    facts = LoadFacts::of(call.loads, call.count * serial.criteria);
  }
  words[W::kReport] = call.wantsReport ? 1 : 0;
  words[W::kDefaultThreads] = serial.threads == 0 ? 1 : 0;
  writeFacts(facts, &words[0], &words[W::kFacts]);
  return words;
}

// The box of call once every process agreed: its bounds, or the hull of
// every process's points, which every process then refuses alike.
// Collective where the box comes from the points.
template <typename Exchange>
void agreeOnBox(Exchange& exchange, const DistributedCall& call,
                AgreedBalance& agreed) {
  agreed.bounds = call.bounds;
  const BalanceOptions& serial = call.options->balance;
  if (!serial.boundsFromPoints) {
    return;
  }
  agreed.hull = hullOverRanks(exchange, call.points, call.count, call.dim);
  BalanceFault box = agreed.hull.empty()
                         ? BalanceFault::noPointForBounds
                         : boundsFault(agreed.hull.data(), call.dim);
  if (box == BalanceFault::none) {
    box = periodicFault(serial.periodic, agreed.hull.data(), call.dim);
  }
  if (box != BalanceFault::none) {
    throw std::invalid_argument(call.name +
                                std::string(balanceFaultText(box)));
  }
}

// Agrees on call among every process: throws, on every process alike,
// std::invalid_argument with the message of the lowest-numbered process
// whose arguments balanceLoad would refuse, or, when none would, for
// arguments that differ between processes, a box from the points that
// balanceLoad would refuse, and loads of one criterion whose total over
// every process overflows. Collective.
template <typename Exchange>
AgreedBalance agreeOnBalance(Exchange& exchange,
                             const DistributedCall& call) {
  using W = ArgumentWords;
  const BalanceOptions& serial = call.options->balance;
  // A box from the points is checked over every process, below; the unit
  // box stands in for it till then.
  const std::vector<double> unitBox = unitBounds(call.dim);
  const BalanceFault fault = balanceArgumentFault(
      call.parts, serial.boundsFromPoints ? unitBox.data() : call.bounds,
      call.dim, call.weights, call.count, call.loads, serial, false);
  const bool faulty = fault != BalanceFault::none;
  auto words = argumentWords(call, faultWord(exchange, faulty));
  exchange.combine(words.data(), W::layout());
  throwFault(exchange,
             faulty ? call.name + std::string(balanceFaultText(fault)) : "",
             words[W::kFault]);
  for (std::size_t i = 0; i < W::kAlikeValues; ++i) {
    if (!isAlike(&words[W::kAlike + 2 * i])) {
      throw std::invalid_argument(
          call.name +
          std::string("parts, bounds, dim, weights, criteria, the cut rule, "
                      "previous, tolerance, periodic, boundsFromPoints, "
                      "minWidth and binBudget must be the same on every "
                      "rank"));
    }
  }
  AgreedBalance agreed;
  agreeOnBox(exchange, call, agreed);
  const LoadFacts facts = readFacts(&words[0], &words[W::kFacts]);
  // Several criteria: each criterion's total is checked over every process
  // by the balance of criteria itself.
  if (serial.criteria == 1 && facts.mayOverflow() &&
      !hasFiniteTotal(exchange, call.loads, call.count)) {
    throw std::invalid_argument(call.name +
                                std::string("loads must have a finite sum"));
  }
  agreed.codec = facts.codec();
  agreed.anyReport = words[W::kReport] != 0;
  agreed.anyDefaultThreads = words[W::kDefaultThreads] != 0;
  return agreed;
}

}  // namespace detail
}  // namespace KDTreeSpace

#endif  // PARCELON_BALANCE_INTERNAL_AGREED_ARGUMENTS_H
