// SPDX-License-Identifier: BSD-3-Clause
//
// Decoding of fuzz input into the tree's input: wild values for the
// robustness runs, tame ones where the results can be held to tolerances.
#ifndef PARCELON_FUZZ_INPUT_H
#define PARCELON_FUZZ_INPUT_H

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "kdtree_space.h"

namespace fuzz {

using Tree = KDTreeSpace::PartitioningKDTree<double>;
using Pairs = std::vector<std::vector<double>>;

// Any double, the awkward ones likely: a special value, a small integer
// (ties and zero widths), or raw bits (NaN payloads, denormals, every
// exponent).
inline double wildDouble(FuzzedDataProvider& in) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  static const double special[] = {0.0,
                                   -0.0,
                                   1.0,
                                   -1.0,
                                   0.5,
                                   2.0,
                                   std::numeric_limits<double>::quiet_NaN(),
                                   inf,
                                   -inf,
                                   std::numeric_limits<double>::denorm_min(),
                                   -std::numeric_limits<double>::denorm_min(),
                                   std::numeric_limits<double>::min(),
                                   std::numeric_limits<double>::max(),
                                   -std::numeric_limits<double>::max(),
                                   std::numeric_limits<double>::epsilon(),
                                   1e-300,
                                   1e300,
                                   3e9};
  const std::uint8_t kind = in.ConsumeIntegral<std::uint8_t>();
  if (kind < 64) {
    return special[kind % (sizeof special / sizeof special[0])];
  }
  if (kind < 160) {
    return static_cast<double>(in.ConsumeIntegral<std::int8_t>());
  }
  const std::uint64_t bits = in.ConsumeIntegral<std::uint64_t>();
  double value = 0;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// A weight in [1, 4]: with bounded ratios every cut stays well inside its
// cell, so shares can be held to kShareTolerance.
inline double tameWeight(FuzzedDataProvider& in) {
  return 1.0 + 3.0 * in.ConsumeIntegral<std::uint16_t>() / 65535.0;
}

// A side whose width is 2^e times [1, 2), e in [-30, 30], and whose low
// end lies within four widths of zero.
inline std::vector<double> tameSide(FuzzedDataProvider& in) {
  const int exponent = in.ConsumeIntegralInRange<int>(-30, 30);
  const double width =
      std::ldexp(1.0 + in.ConsumeIntegral<std::uint8_t>() / 256.0, exponent);
  const double low = width * (in.ConsumeIntegralInRange<int>(-64, 64) / 16.0);
  return {low, low + width};
}

// What every run draws first: whether the input is well-conditioned, the
// dimension count (below 1 only when not), and the number of entries.
struct Shape {
  bool tame;
  int dim;
  std::size_t dims;  // dim, or 0 when dim is below 1
  std::size_t count;
};

inline Shape consumeShape(FuzzedDataProvider& in, std::size_t maxCount) {
  Shape shape{};
  shape.tame = in.ConsumeBool();
  shape.dim = in.ConsumeIntegralInRange<int>(shape.tame ? 1 : -1, 6);
  // Sizes grow with the input, so that most runs stay small and fast and
  // the large ones come from large inputs.
  shape.count = in.ConsumeIntegralInRange<std::size_t>(
      0, std::min<std::size_t>(maxCount, in.remaining_bytes()));
  shape.dims = shape.dim > 0 ? static_cast<std::size_t>(shape.dim) : 0;
  return shape;
}

// A root box of dims pairs: well-conditioned sides when tame, any two
// doubles otherwise.
inline Pairs consumeBox(FuzzedDataProvider& in, std::size_t dims, bool tame) {
  Pairs box;
  for (std::size_t d = 0; d < dims; ++d) {
    if (tame) {
      box.push_back(tameSide(in));
    } else {
      box.push_back({wildDouble(in), wildDouble(in)});
    }
  }
  return box;
}

// A box that validateInput must refuse, where the selector asks for one:
// one [low, high] pair too few, or a pair of one value.
inline bool damageBox(FuzzedDataProvider& in, Pairs& box) {
  if (box.empty()) {
    return false;
  }
  switch (in.ConsumeIntegralInRange<int>(0, 15)) {
    case 0:
      box.pop_back();
      return true;
    case 1:
      box[box.size() - 1].resize(1);
      return true;
    default:
      return false;
  }
}

// Finite, low < high and a finite width in every dimension.
inline bool isSoundBox(const Pairs& box) {
  for (const std::vector<double>& side : box) {
    if (!(std::isfinite(side[0]) && std::isfinite(side[1]) &&
          side[0] < side[1] && std::isfinite(side[1] - side[0]))) {
      return false;
    }
  }
  return true;
}

}  // namespace fuzz

#endif  // PARCELON_FUZZ_INPUT_H
