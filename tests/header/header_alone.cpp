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
  const bool ok = byWeights.get_regions().size() == 3 &&
                  byPoints.get_regions().size() == 4 && neighbors.size() == 4;
  byPoints.freeIndex();
  return ok ? 0 : 1;
}
