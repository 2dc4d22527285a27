// SPDX-License-Identifier: BSD-3-Clause
//
// Includes nothing but the tree header and uses every public operation, so
// that the header is seen to stand alone and compile warning-free.
#include "kdtree_space.h"

int main() {
  KDTreeSpace::PartitioningKDTree<double> byWeights(2);
  byWeights.set_dim(2);
  byWeights.inputData(std::vector<double>{1, 2, 3});
  byWeights.setInitBox(std::vector<std::vector<double>>{{0, 1}, {0, 1}});
  byWeights.buildIndex();
  std::list<int> neighbors;
  byWeights.find_neighbor(0, neighbors);

  KDTreeSpace::PartitioningKDTree<double> byPoints(1);
  byPoints.set_dim(1);
  byPoints.inputPoints({{3}, {1}, {2}});
  byPoints.setInitBox({{0, 10}});
  byPoints.buildIndex();
  byPoints.find_neighbor(1, neighbors);
  const double point[] = {0.5, 0.5};
  const std::size_t region = byWeights.find_region(point);

  // The queries on a region array: owners, contacts and shared faces.
  std::vector<double> regions(12);
  const std::vector<double> weights{1, 1, 1};
  const std::vector<double> bounds{0, 0, 6, 1};
  KDTreeSpace::divideByWeights(weights.data(), 3, bounds.data(), 2,
                               regions.data());
  const KDTreeSpace::RegionArray<double> view(regions.data(), 3, 2);
  const KDTreeSpace::RegionQueries<double> queries(view);
  const std::size_t owner = queries.owner(
      [&point](const std::size_t d) { return point[d]; });
  const auto graph = KDTreeSpace::contactColumns(view);
  const bool tree = KDTreeSpace::regionsFormTree(view, KDTreeSpace::CutRule::inferred);
  std::vector<double> contacts(9);
  KDTreeSpace::writeContactMatrix(contacts.data(), 3,
                                  KDTreeSpace::RegionTree<double>(view),
                                  KDTreeSpace::neverStop());

  // The same among threads, and the halo queries, periodic or not: the
  // owners of two points, the points within 0.5 of each region and their
  // ghosts, the regions a box meets, and the contacts across the wrap.
  const KDTreeSpace::Parallel parallel{2};
  const std::vector<double> points{1, 5, 0.5, 0.5};  // (1, 0.5) and (5, 0.5)
  std::vector<std::size_t> owners(2);
  KDTreeSpace::locatePoints(view, points.data(), 2, owners.data(), parallel);
  const double reach = 0.5;
  const auto near = KDTreeSpace::pointsNear(view, points.data(), 2, &reach, 1,
                                            {true, false}, parallel);
  const auto met = KDTreeSpace::boxesMeeting(view, view, {}, parallel);
  const auto wrapped = KDTreeSpace::contactColumns(view, {true, false}, parallel);
  const auto halo = near.columns(parallel);
  // The ghosts: the halo's pairs but the points' own copies.
  const auto ghosts =
      KDTreeSpace::ghostsOf(view, points.data(), 2, &reach, 1, owners.data(),
                            {true, false}, parallel)
          .lists(parallel);

  const bool ok = byWeights.get_regions().size() == 3 &&
                  byPoints.get_regions().size() == 4 && neighbors.size() == 4 &&
                  region != KDTreeSpace::noRegion && owner == 0 && tree &&
                  graph.rows.size() == 9 && graph.faceRows.size() == 6 &&
                  owners[0] == 0 && owners[1] == 2 && halo.rows.size() == 3 &&
                  ghosts.points.size() == 1 &&
                  met.entries() == 9 && wrapped.rows.size() == 9 &&
                  contacts == std::vector<double>(9, 1.0) &&
                  KDTreeSpace::environmentThreadCount() <= 256;
  byPoints.freeIndex();
  return ok ? 0 : 1;
}
