// SPDX-License-Identifier: BSD-3-Clause
//
// Fuzzes the point-median division (mode 1) and the contact search on its
// regions. Half the inputs are wild (any dimension count from -1 to 6,
// points of any value with one coordinate too few or too many, damaged
// boxes): the build must refuse exactly what it documents (NaN coordinates
// among them) and must never crash. The other half put the points inside a
// sound box: the N + 1 regions must then tile it.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_properties.h"

namespace {

using fuzz::Pairs;

// A coordinate inside [low, high], the ends included; few distinct values,
// so that ties are common.
double coordinateInside(FuzzedDataProvider& in,
                        const std::vector<double>& side) {
  const double t = in.ConsumeIntegral<std::uint8_t>() / 255.0;
  const double x = side[0] + (side[1] - side[0]) * t;
  return x < side[1] ? x : side[1];
}

// What validateInput refuses: a point short of coordinates, or a NaN among
// the coordinates the division reads.
bool hasUnreadablePoint(const Pairs& points, const std::size_t dims) {
  for (const std::vector<double>& point : points) {
    if (point.size() < dims) {
      return true;
    }
    for (std::size_t d = 0; d < dims; ++d) {
      if (std::isnan(point[d])) {
        return true;
      }
    }
  }
  return false;
}

// Every point lies in the closed box.
bool allInside(const Pairs& points, const Pairs& box) {
  for (const std::vector<double>& point : points) {
    for (std::size_t d = 0; d < box.size(); ++d) {
      if (!(point[d] >= box[d][0] && point[d] <= box[d][1])) {
        return false;
      }
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  FuzzedDataProvider in(data, size);
  const fuzz::Shape shape = fuzz::consumeShape(in, 3000);
  const bool tame = shape.tame;
  const int dim = shape.dim;
  const std::size_t dims = shape.dims;
  const std::size_t count = shape.count;
  const int extra = tame ? 0 : in.ConsumeIntegralInRange<int>(-1, 1);
  const std::size_t coordinates =
      static_cast<std::size_t>(std::max(0, static_cast<int>(dims) + extra));

  Pairs box = fuzz::consumeBox(in, dims, tame);
  Pairs points(count);
  for (std::vector<double>& point : points) {
    for (std::size_t d = 0; d < coordinates; ++d) {
      point.push_back(tame ? coordinateInside(in, box[d])
                           : fuzz::wildDouble(in));
    }
  }
  const bool damaged = !tame && fuzz::damageBox(in, box);

  fuzz::Tree tree(1);
  tree.set_dim(dim);
  tree.inputPoints(points);
  tree.setInitBox(box);
  const bool mustRefuse =
      (count >= 1 && dim < 1) || damaged || hasUnreadablePoint(points, dims);
  if (fuzz::buildRefused(tree, mustRefuse)) {
    return 0;
  }

  fuzz::checkShape(tree, count + 1, dims);
  const bool tiles = fuzz::isSoundBox(box) && allInside(points, box);
  if (tame) {
    fuzz::require(tiles, "tame points lie inside a sound box");
  }
  const bool ordered = fuzz::allOrdered(tree, dims);
  if (tiles) {
    // Cuts at points inside their cells keep every region in the box.
    fuzz::require(ordered, "points inside the box give ordered regions");
    fuzz::checkInsideRoot(tree, box, dims);
    fuzz::checkInteriorsDisjoint(tree, dims);
    fuzz::checkSharesSumToOne(fuzz::volumeShares(tree, box, dims));
  }
  fuzz::checkContacts(tree, dims, ordered);
  fuzz::checkRebuildIsIdentical(tree, dims);
  return 0;
}
