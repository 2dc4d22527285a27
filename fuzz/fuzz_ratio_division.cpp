// SPDX-License-Identifier: BSD-3-Clause
//
// Fuzzes the weight-proportional division (mode 2) and the contact search
// on its regions. Half the inputs are wild (any dimension count from -1 to
// 6, weights and bounds of any value, damaged boxes): the build must refuse
// exactly what it documents and must never crash. The other half are
// well-conditioned (weights in [1, 4], sound boxes): the regions must then
// be what users rely on, each with its weight's share of the volume. Either
// way the flat division must give the tree's regions and contacts bit for
// bit.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "flat_path_reference.h"
#include "fuzz_properties.h"

namespace {

using fuzz::Pairs;
using fuzz::require;

void checkWeightShares(const std::vector<long double>& shares,
                       const std::vector<double>& weights) {
  long double total = 0.0L;
  for (const double w : weights) {
    total += w;
  }
  for (std::size_t i = 0; i < weights.size(); ++i) {
    const long double expected = weights[i] / total;
    require(std::fabs(shares[i] - expected) <= fuzz::kShareTolerance * expected,
            "region volume share equals its weight share", i);
  }
}

// Finite positive weights whose sum is finite.
bool areSoundWeights(const std::vector<double>& weights) {
  double sum = 0.0;
  for (const double w : weights) {
    if (!(std::isfinite(w) && w > 0)) {
      return false;
    }
    sum += w;
  }
  return std::isfinite(sum);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  FuzzedDataProvider in(data, size);
  const fuzz::Shape shape = fuzz::consumeShape(in, 4096);
  const bool tame = shape.tame;
  const int dim = shape.dim;
  const std::size_t dims = shape.dims;
  const std::size_t count = shape.count;

  Pairs box = fuzz::consumeBox(in, dims, tame);
  std::vector<double> weights;
  for (std::size_t i = 0; i < count; ++i) {
    weights.push_back(tame ? fuzz::tameWeight(in) : fuzz::wildDouble(in));
  }
  const bool damaged = !tame && fuzz::damageBox(in, box);

  fuzz::Tree tree(2);
  tree.set_dim(dim);
  tree.inputData(weights);
  tree.setInitBox(box);
  const bool mustRefuse = (count >= 2 && dim < 1) || damaged;
  if (fuzz::buildRefused(tree, mustRefuse)) {
    return 0;
  }

  fuzz::checkShape(tree, count > 0 ? count : 1, dims);
  const bool sound = fuzz::isSoundBox(box) && areSoundWeights(weights);
  const bool ordered = fuzz::allOrdered(tree, dims);
  if (tame) {
    // Cuts well inside their cells cannot leave the box or cross.
    require(ordered, "well-conditioned input gives ordered regions");
    fuzz::checkInsideRoot(tree, box, dims);
  }
  fuzz::checkContacts(tree, dims, ordered);
  if (sound && ordered) {
    const std::vector<long double> shares = fuzz::volumeShares(tree, box, dims);
    fuzz::checkSharesSumToOne(shares);
    fuzz::checkInteriorsDisjoint(tree, dims);
    if (tame && count > 0) {
      checkWeightShares(shares, weights);
    }
  }
  // The module's layout: the same bits with no record or node made (the
  // flat division makes no region of no weights; the tree makes the root's).
  require(count == 0 ||
              flat_path::mismatch(tree, weights, box, dims,
                                  fuzz::queriedRegions(static_cast<int>(count)))
                  .empty(),
          "the flat division and its region tree match the tree");
  fuzz::checkRebuildIsIdentical(tree, dims);
  return 0;
}
