// SPDX-License-Identifier: BSD-3-Clause
//
// Fuzzes the halo queries on a region array: the points near regions, the
// ghosts of the points, the regions each query box meets, and the contact
// graph, under any periodic mask, must follow their rules as
// periodic_reference.h and ghost_reference.h state them pair by pair,
// images included; a mask whose hull cannot wrap must be refused. Arrays
// come from the weight division (edited or not) or are any doubles;
// points, reaches and query boxes are wild, or copied from region limits
// so that they fall on faces, edges and corners; owners are any region or
// none.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "fuzz_properties.h"
#include "ghost_reference.h"
#include "periodic_reference.h"

namespace {

using KDTreeSpace::Parallel;
using periodic_reference::boxOf;

// Draws one coordinate: half the time an exact copy of a value in data, otherwise a wild double.
// Copying is what puts points and boxes exactly on region limits, which independent draws would
// rarely hit. The empty check comes first because data.size() - 1 would wrap round on an empty
// array.
double probe(FuzzedDataProvider& in, const std::vector<double>& data) {
  if (!data.empty() && in.ConsumeBool()) {
    return data[in.ConsumeIntegralInRange<std::size_t>(0, data.size() - 1)];
  }
  return fuzz::wildDouble(in);
}

// Builds the 2 * count * dim limits of a region array, either as unrelated doubles, which need not
// form ordered or disjoint boxes, or as a weight division with up to two limits overwritten. Needs
// count and dim of at least 1, or the index range of the edits would wrap round.
std::vector<double> regionData(FuzzedDataProvider& in, const std::size_t count,
                               const std::size_t dim) {
  std::vector<double> data(2 * count * dim);
  if (in.ConsumeBool()) {
    for (double& v : data) {
      v = fuzz::wildDouble(in);
    }
    return data;
  }
  std::vector<double> weights(count);
  for (double& w : weights) {
    // Small whole weights make zeros and equal shares frequent.
    w = in.ConsumeBool() ? fuzz::wildDouble(in)
                         : in.ConsumeIntegralInRange<int>(0, 3);
  }
  std::vector<double> bounds(2 * dim);
  // The lows come first, then the highs: for dim 2 the usual bounds are {0, 0, 1, 1}. About one
  // high in eight is wild instead.
  for (std::size_t d = 0; d < dim; ++d) {
    bounds[d] = 0;
    bounds[dim + d] = in.ConsumeIntegralInRange<int>(0, 7) == 0
                          ? fuzz::wildDouble(in)
                          : 1.0;
  }
  KDTreeSpace::divideByWeights(weights.data(), count, bounds.data(), dim,
                               data.data());
  // Zero edits keep the division as it was made; an edit may open a gap, an overlap or an inverted
  // box.
  const std::size_t edits = in.ConsumeIntegralInRange<std::size_t>(0, 2);
  for (std::size_t e = 0; e < edits; ++e) {
    data[in.ConsumeIntegralInRange<std::size_t>(0, data.size() - 1)] =
        fuzz::wildDouble(in);
  }
  return data;
}

}  // namespace

// Decodes one input into regions, a mask, points, radii, query boxes and owners, then compares
// each query with its pair-by-pair rule. The order of the draws is the input format: moving one
// changes what every saved input means.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes,
                                      const std::size_t size) {
  FuzzedDataProvider in(bytes, size);
  const std::size_t dim = in.ConsumeIntegralInRange<std::size_t>(1, 4);
  // The bytes left cap the regions, so short inputs stay small: with 80 left, at most 11.
  const std::size_t count = in.ConsumeIntegralInRange<std::size_t>(
      1, std::min<std::size_t>(40, 1 + in.remaining_bytes() / 8));
  const std::vector<double> data = regionData(in, count, dim);
  const KDTreeSpace::RegionArray<double> regions(data.data(), count, dim);
  std::vector<bool> mask(dim);
  for (std::size_t d = 0; d < dim; ++d) {
    mask[d] = in.ConsumeBool();
  }
  const std::size_t points = in.ConsumeIntegralInRange<std::size_t>(0, 12);
  std::vector<std::vector<double>> x(points, std::vector<double>(dim));
  std::vector<double> columns(points * dim);
  for (std::size_t p = 0; p < points; ++p) {
    for (std::size_t d = 0; d < dim; ++d) {
      // The same value goes into both layouts, since the reference reads x by point and the
      // queries read columns by dimension. With 3 points, coordinate 1 of point 1 is columns[4].
      x[p][d] = columns[d * points + p] = probe(in, data);
    }
  }
  // Either one radius shared by all points or one for each; the latter is empty when there are no
  // points.
  std::vector<double> radii(in.ConsumeBool() ? 1 : points);
  for (double& r : radii) {
    r = std::fabs(in.ConsumeBool() ? fuzz::wildDouble(in)
                                   : in.ConsumeIntegralInRange<int>(0, 4) / 8.0);
    // fabs removes the sign but not a NaN, so a NaN becomes 0; an infinite radius stays.
    if (std::isnan(r)) {
      r = 0;
    }
  }
  std::vector<double> boxData(2 * points * dim);
  for (double& v : boxData) {
    // Each limit is drawn on its own, so a box's low may exceed its high.
    v = probe(in, data);
  }
  const KDTreeSpace::RegionArray<double> boxes(boxData.data(), points, dim);
  std::vector<std::size_t> owners(points);
  for (std::size_t& owner : owners) {
    // The range includes count as an extra value meaning no owner: with 3 regions, a draw of 3
    // becomes noRegion.
    owner = in.ConsumeIntegralInRange<std::size_t>(0, count);
    owner = owner == count ? KDTreeSpace::noRegion : owner;
  }

  const auto domain = periodic_reference::domainOf(regions, mask);
  // Must come before the comparisons, which are made only under a mask that can wrap. Here the
  // refusal is the whole test, and any other exception type escapes and ends the run.
  if (!periodic_reference::canWrap(domain)) {
    bool refused = false;
    try {
      KDTreeSpace::contactColumns(regions, mask, Parallel{1});
    } catch (const std::invalid_argument&) {
      refused = true;
    }
    fuzz::require(refused, "a mask whose hull cannot wrap was accepted");
    return 0;
  }
  // Skipped only when there are no points and the radii were drawn per point.
  if (!radii.empty()) {
    const auto near = KDTreeSpace::pointsNear(regions, columns.data(), points,
                                              radii.data(), radii.size(), mask,
                                              Parallel{2})
                          .columns(Parallel{2});
    // Column p lists the regions near point p; the lambda decides each pair afresh, and an empty
    // string means that both agree.
    const std::string wrong = periodic_reference::patternMismatch(
        near.starts, near.rows, points, count,
        [&](std::size_t p, std::size_t j) {
          // A single radius serves every point, hence index 0.
          return periodic_reference::near(domain, x[p], boxOf(regions, j),
                                          radii[radii.size() == 1 ? 0 : p]);
        });
    fuzz::require(wrong.empty(), ("near: " + wrong).c_str());
    const auto ghosts =
        KDTreeSpace::ghostsOf(regions, columns.data(), points, radii.data(),
                              radii.size(), owners.data(), mask, Parallel{2})
            .lists(Parallel{2});
    // Uses the same points and radii as above, now with the owners, which the rule also takes into
    // account.
    const std::string wrongGhosts = ghost_reference::ghostMismatch(
        ghosts, count, dim,
        ghost_reference::ghostsByRule(regions, x, radii, owners, mask));
    fuzz::require(wrongGhosts.empty(), ("ghosts: " + wrongGhosts).c_str());
  }
  // Runs even with no boxes, where the result must have no columns to compare.
  const auto met = KDTreeSpace::boxesMeeting(regions, boxes, mask, Parallel{2})
                       .columns(Parallel{2});
  const std::string wrongBoxes = periodic_reference::patternMismatch(
      met.starts, met.rows, points, count, [&](std::size_t k, std::size_t j) {
        return periodic_reference::meetThroughImages(domain, boxOf(boxes, k),
                                                     boxOf(regions, j));
      });
  fuzz::require(wrongBoxes.empty(), ("boxes: " + wrongBoxes).c_str());
  const std::string wrongContacts = periodic_reference::contactMismatch(
      regions, mask, KDTreeSpace::contactColumns(regions, mask, Parallel{2}));
  fuzz::require(wrongContacts.empty(), ("contacts: " + wrongContacts).c_str());
  return 0;
}
