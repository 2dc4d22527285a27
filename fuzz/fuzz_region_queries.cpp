// SPDX-License-Identifier: BSD-3-Clause
//
// Fuzzes the queries on a region array: the owner of points and the
// contact graph with its face measures must follow the rules, stated pair
// by pair in query_reference.h, on both paths. Half the arrays come from the
// weight division with wild weights and bounds (the walk serves those that
// stay finite and ordered), and are then edited or not; the other half are
// any doubles (the box index serves those). Points are wild, or copied from
// region limits so that they fall on cuts, faces and corners.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "fuzz_properties.h"
#include "query_reference.h"

namespace {

// Region limits to copy a coordinate from, or a wild double.
double probeCoordinate(FuzzedDataProvider& in, const std::vector<double>& data) {
  if (!data.empty() && in.ConsumeBool()) {
    return data[in.ConsumeIntegralInRange<std::size_t>(0, data.size() - 1)];
  }
  return fuzz::wildDouble(in);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes,
                                      const std::size_t size) {
  FuzzedDataProvider in(bytes, size);
  const std::size_t dim = in.ConsumeIntegralInRange<std::size_t>(1, 4);
  const std::size_t count = in.ConsumeIntegralInRange<std::size_t>(
      1, std::min<std::size_t>(64, 1 + in.remaining_bytes() / 8));
  std::vector<double> data(2 * count * dim);
  if (in.ConsumeBool()) {
    std::vector<double> weights(count);
    for (double& w : weights) {
      w = in.ConsumeBool() ? fuzz::wildDouble(in)
                           : in.ConsumeIntegralInRange<int>(0, 3);
    }
    std::vector<double> bounds(2 * dim);
    for (std::size_t d = 0; d < dim; ++d) {
      const bool wild = in.ConsumeIntegralInRange<int>(0, 7) == 0;
      bounds[d] = wild ? fuzz::wildDouble(in) : 0.0;
      bounds[dim + d] = wild ? fuzz::wildDouble(in) : 1.0;
    }
    KDTreeSpace::divideByWeights(weights.data(), count, bounds.data(), dim,
                                 data.data());
    const std::size_t edits = in.ConsumeIntegralInRange<std::size_t>(0, 2);
    for (std::size_t e = 0; e < edits; ++e) {
      data[in.ConsumeIntegralInRange<std::size_t>(0, data.size() - 1)] =
          fuzz::wildDouble(in);
    }
  } else {
    for (double& v : data) {
      v = fuzz::wildDouble(in);
    }
  }
  std::vector<std::vector<double>> points(
      in.ConsumeIntegralInRange<std::size_t>(0, 16), std::vector<double>(dim));
  for (std::vector<double>& x : points) {
    for (double& v : x) {
      v = probeCoordinate(in, data);
    }
  }
  const KDTreeSpace::RegionArray<double> regions(data.data(), count, dim);
  const std::string wrong = query_reference::mismatch(regions, points);
  fuzz::require(wrong.empty(), wrong.c_str());
  return 0;
}
