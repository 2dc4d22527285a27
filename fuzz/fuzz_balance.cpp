// SPDX-License-Identifier: BSD-3-Clause
//
// Fuzzes the load balance. Half the inputs are wild (any doubles for the
// bounds, weights, coordinates and loads, dimension counts from 0): the
// division must refuse exactly what it documents and must never crash. The
// other half are well-conditioned (sound boxes, coordinates on a coarse grid
// or spread, some outside the box or NaN, small loads). Either may rebalance
// a previous partition (a balance of the mirrored points, now and then with
// a limit changed, or over another box) with a tolerance (or a bad one, or
// one alone), may take its box from the points, may weigh two or three
// loads a point and may ask for least widths (then all engines fail alike
// where no cell can keep them). Whatever it accepts
// must tile the box, give every point the owner the rule gives,
// keep every part's load within the bound when no coordinates repeat and
// nothing was kept, match the slow reference division and its report, a
// run in threads and the division level by level (what each rank of the
// MPI balance runs) bit for bit, and, with no points and cycling cuts, give
// the weight division's regions wherever those tile the box.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "balance_reference.h"
#include "fuzz_properties.h"

namespace {

using balance_reference::Input;
using balance_reference::Output;
using fuzz::require;

double tameCoordinate(FuzzedDataProvider& in, const double low,
                      const double high) {
  const double width = high - low;
  switch (in.ConsumeIntegralInRange<int>(0, 15)) {
    case 0:
      return std::numeric_limits<double>::quiet_NaN();
    case 1:
      return high + width * (1 + in.ConsumeIntegral<std::uint8_t>());
    case 2:
    case 3:
    case 4:  // a coarse grid, faces included: ties
      return low + width * in.ConsumeIntegralInRange<int>(0, 4) / 4.0;
    default:
      return low + width * (in.ConsumeIntegral<std::uint16_t>() / 65535.0);
  }
}

double tameLoad(FuzzedDataProvider& in) {
  return in.ConsumeBool() ? in.ConsumeIntegralInRange<int>(0, 3)
                          : in.ConsumeIntegral<std::uint16_t>() / 4096.0;
}

Input consumeInput(FuzzedDataProvider& in) {
  Input input;
  const bool tame = in.ConsumeBool();
  input.dim = in.ConsumeIntegralInRange<std::size_t>(tame ? 1 : 0, 4);
  input.parts = in.ConsumeIntegralInRange<std::size_t>(tame ? 1 : 0, 64);
  input.count = in.ConsumeIntegralInRange<std::size_t>(
      0, std::min<std::size_t>(512, in.remaining_bytes() / 2));
  input.cut = in.ConsumeBool() ? KDTreeSpace::BalanceCut::longest
                               : KDTreeSpace::BalanceCut::cycle;
  const fuzz::Pairs box = fuzz::consumeBox(in, input.dim, tame);
  input.bounds.resize(2 * input.dim);
  for (std::size_t d = 0; d < input.dim; ++d) {
    input.bounds[d] = box[d][0];
    input.bounds[input.dim + d] = box[d][1];
  }
  for (std::size_t i = 0; i < input.parts; ++i) {
    input.weights.push_back(tame ? (in.ConsumeIntegralInRange<int>(0, 7) == 0
                                        ? 0.0
                                        : fuzz::tameWeight(in))
                                 : fuzz::wildDouble(in));
  }
  if (tame && input.parts > 0) {
    input.weights.back() += 1.0;  // not all zero
  }
  input.points.resize(input.count * input.dim);
  for (std::size_t j = 0; j < input.count; ++j) {
    for (std::size_t d = 0; d < input.dim; ++d) {
      input.points[d * input.count + j] =
          tame ? tameCoordinate(in, box[d][0], box[d][1])
               : fuzz::wildDouble(in);
    }
  }
  if (in.ConsumeBool()) {
    // One load a point, or now and then two or three criteria.
    input.criteria = in.ConsumeIntegralInRange<int>(0, 3) == 0
                         ? in.ConsumeIntegralInRange<std::size_t>(2, 3)
                         : 1;
    for (std::size_t j = 0; j < input.count * input.criteria; ++j) {
      input.loads.push_back(tame ? tameLoad(in) : fuzz::wildDouble(in));
    }
  }
  // Dimensions that wrap, now and then; their points may lie beyond the box.
  if (input.dim > 0 && in.ConsumeIntegralInRange<int>(0, 3) == 0) {
    for (std::size_t d = 0; d < input.dim; ++d) {
      input.periodic.push_back(in.ConsumeBool());
    }
  }
  return input;
}

// A dimension that wraps where the box has no positive width.
bool wrapsWithoutPeriod(const Input& in) {
  for (std::size_t d = 0; d < in.periodic.size(); ++d) {
    if (in.periodic[d] && !(in.bounds[in.dim + d] - in.bounds[d] > 0)) {
      return true;
    }
  }
  return false;
}

// A point whose coordinates are all finite: what a box from the points
// needs.
bool hasFinitePoint(const Input& in) {
  for (std::size_t j = 0; j < in.count; ++j) {
    bool finite = true;
    for (std::size_t d = 0; d < in.dim; ++d) {
      finite = finite && std::isfinite(in.x(j, d));
    }
    if (finite) {
      return true;
    }
  }
  return false;
}

// Every criterion's loads finite and non-negative, with a finite exact sum.
bool loadsAreSound(const Input& in) {
  for (std::size_t c = 0; c < in.criteria; ++c) {
    const double* column = in.loads.data() + c * in.count;
    if (!KDTreeSpace::allFiniteNonNegative(column, in.count) ||
        !KDTreeSpace::hasFiniteExactSum(column, in.count)) {
      return false;
    }
  }
  return true;
}

// What balanceLoad documents that it refuses, but for the rebalancing.
bool mustRefuseFresh(const Input& given) {
  if (given.boundsFromPoints && !(given.parts == 0 ||
                                  (given.dim == 0 && given.parts >= 2) ||
                                  hasFinitePoint(given))) {
    return true;
  }
  const Input in = balance_reference::boxedInput(given);
  return in.parts == 0 || (in.dim == 0 && in.parts >= 2) ||
         !KDTreeSpace::isBalanceBox(in.bounds.data(), in.dim) ||
         !KDTreeSpace::allFiniteNonNegative(in.weights.data(), in.parts) ||
         !KDTreeSpace::anyPositive(in.weights.data(), in.parts) ||
         !KDTreeSpace::hasFiniteSum(in.weights.data(), in.parts) ||
         (!in.loads.empty() && !loadsAreSound(in)) ||
         KDTreeSpace::minWidthFault(in.minWidth, in.dim) !=
             KDTreeSpace::BalanceFault::none ||
         wrapsWithoutPeriod(in);
}

bool mustRefuse(const Input& in) {
  return mustRefuseFresh(in) ||
         (!in.previous.empty() &&
          KDTreeSpace::previousTreeProblem(in.previous.data(), in.parts,
                                           in.dim) !=
              KDTreeSpace::PreviousProblem::none) ||
         (in.tolerance && (in.previous.empty() || !(*in.tolerance >= 0)));
}

// From the bytes left: a previous partition and a tolerance, or none. The
// previous one balances the points mirrored in the box, so that it is a
// sound partition of the same parts, now and then over the box halved in
// every dimension (a partition to stretch); a limit of it is sometimes
// changed.
void consumeRebalancing(FuzzedDataProvider& in, Input& input) {
  const int mode = in.ConsumeIntegralInRange<int>(0, 3);
  if ((mode == 1 || mode == 2) && !mustRefuseFresh(input)) {
    Input mirrored = balance_reference::boxedInput(input);
    mirrored.minWidth.clear();  // previous regions of any widths
    if (in.ConsumeIntegralInRange<int>(0, 3) == 0) {
      for (std::size_t d = 0; d < input.dim; ++d) {
        mirrored.bounds[input.dim + d] =
            mirrored.bounds[d] / 2 + mirrored.bounds[input.dim + d] / 2;
      }
    }
    for (std::size_t d = 0; d < input.dim; ++d) {
      for (std::size_t j = 0; j < input.count; ++j) {
        double& x = mirrored.points[d * input.count + j];
        x = mirrored.bounds[d] + (mirrored.bounds[input.dim + d] - x);
      }
    }
    input.previous = balance_reference::balance(mirrored).regions;
    if (in.ConsumeIntegralInRange<int>(0, 7) == 0 && !input.previous.empty()) {
      input.previous[in.ConsumeIntegralInRange<std::size_t>(
          0, input.previous.size() - 1)] = fuzz::wildDouble(in);
    }
  }
  if (mode >= 2) {
    const double tolerances[] = {0.0, 0.01, 0.25, 1.0,
                                 std::numeric_limits<double>::infinity(),
                                 std::numeric_limits<double>::quiet_NaN(), -1.0};
    input.tolerance = tolerances[in.ConsumeIntegralInRange<int>(0, 6)];
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  FuzzedDataProvider in(data, size);
  Input input = consumeInput(in);
  input.boundsFromPoints = in.ConsumeIntegralInRange<int>(0, 7) == 0;
  // Now and then least widths: a share of the box's sides, or wild values.
  if (in.ConsumeIntegralInRange<int>(0, 4) == 0) {
    const bool each = in.ConsumeBool();
    const std::size_t count = each ? input.dim : 1;
    for (std::size_t d = 0; d < count; ++d) {
      const double side = input.dim > 0 ? input.bounds[input.dim + d % input.dim] -
                                               input.bounds[d % input.dim]
                                         : 1.0;
      input.minWidth.push_back(in.ConsumeBool()
                                   ? side * in.ConsumeIntegralInRange<int>(0, 64) / 128.0
                                   : fuzz::wildDouble(in));
    }
  }
  consumeRebalancing(in, input);
  const bool refuse = mustRefuse(input);
  Output out;
  try {
    out = balance_reference::balance(input);
  } catch (const KDTreeSpace::WidthUnreachable& unreachable) {
    // The least widths cannot be kept: every engine says where, alike.
    require(!refuse, "a refused input fails for its widths instead");
    const std::string cell =
        std::string(unreachable.what()).substr(std::strlen("balanceLoad: "));
    require(balance_reference::slowBalance(input).unreachable == cell,
            "the slow division fails at the same cell");
    std::string levels;
    try {
      balance_reference::levelBalance(input);
    } catch (const KDTreeSpace::WidthUnreachable& e) {
      levels = std::string(e.what()).substr(std::strlen("balanceOnOneProcess: "));
    }
    require(levels == cell, "the division by levels fails at the same cell");
    return 0;
  } catch (const std::invalid_argument&) {
    require(refuse, "invalid_argument for input that can be divided");
    bool levelsRefuse = false;
    try {
      balance_reference::levelBalance(input);
    } catch (const std::invalid_argument&) {
      levelsRefuse = true;
    }
    require(levelsRefuse, "the division by levels refuses it too");
    return 0;
  }
  require(!refuse, "input that cannot be divided was accepted");

  // The input as the division reads it: its box, its coordinates wrapped.
  const Input boxed = balance_reference::wrappedInput(input);
  require(input.minWidth.empty() ||
              balance_reference::narrowProblem(boxed, out).empty(),
          "every region is at least its width");
  require(balance_reference::tilingProblem(boxed, out).empty(),
          "the regions tile the box", static_cast<long>(input.parts));
  require(balance_reference::ownerProblem(boxed, out).empty(),
          "every owner is the rule's", static_cast<long>(input.count));
  if (out.report.rebalanced && input.criteria == 1 &&
      balance_reference::coordinatesDistinct(boxed)) {
    require(balance_reference::loadBoundProblem(boxed, out).empty(),
            "every part's load is within the bound");
  }
  const Output slow = balance_reference::slowBalance(input);
  require(balance_reference::sameBitsAnyNaN(out.regions, slow.regions) &&
              out.owners == slow.owners,
          "the slow division gives the same bits");
  require(balance_reference::reportProblem(out.report, slow.report).empty(),
          "the slow division gives the same report");
  KDTreeSpace::BalanceOptions threaded;
  threaded.threads = 3;
  threaded.grain = 1;
  const Output inThreads = balance_reference::balance(input, threaded);
  require(balance_reference::sameBytes(inThreads.regions, out.regions) &&
              inThreads.owners == out.owners,
          "threads give the same bits");
  KDTreeSpace::DistributedBalanceOptions fewBins;
  fewBins.binBudget = 1;  // the most rounds of the search
  const Output byLevels = balance_reference::levelBalance(input, fewBins);
  require(balance_reference::sameBytes(byLevels.regions, out.regions) &&
              byLevels.owners == out.owners &&
              balance_reference::reportProblem(byLevels.report, out.report)
                  .empty(),
          "the division by levels gives the same bits");

  if (input.cut == KDTreeSpace::BalanceCut::cycle && input.dim > 0 &&
      input.previous.empty() && !input.boundsFromPoints &&
      input.criteria == 1 &&
      !KDTreeSpace::WidthRule(input.minWidth, input.dim).active()) {
    Input empty = input;
    empty.count = 0;
    empty.points.clear();
    empty.loads.clear();
    const Output ours = balance_reference::balance(empty);
    Output parcelon{std::vector<double>(ours.regions.size()), {}, {}};
    KDTreeSpace::divideByWeights(empty.weights.data(), empty.parts,
                                 empty.bounds.data(), empty.dim,
                                 parcelon.regions.data());
    if (balance_reference::tilingProblem(empty, parcelon).empty()) {
      require(balance_reference::sameBytes(ours.regions, parcelon.regions),
              "no points and cycling cuts give the weight division's bits");
    }
  }
  return 0;
}
