// SPDX-License-Identifier: BSD-3-Clause
//
// Shares a 6 x 4 field among five agents in proportion to their capacities
// and prints each agent's rectangle and the agents it borders.
#include <cstddef>
#include <cstdio>
#include <list>
#include <vector>

#include "kdtree_space.h"

int main() {
  const std::vector<double> capacities{1, 2, 3, 1, 1};

  // Mode 2 divides by weights; mode 1 would cut at the medians of points.
  KDTreeSpace::PartitioningKDTree<double> tree(2);
  tree.set_dim(2);
  tree.inputData(capacities);
  tree.setInitBox({{0, 6}, {0, 4}});
  tree.buildIndex();  // throws std::invalid_argument on input it cannot cut

  // Region i belongs to weight i.
  const auto& regions = tree.get_regions();
  for (int i = 0; i < static_cast<int>(regions.size()); ++i) {
    const auto& box = regions[static_cast<std::size_t>(i)].box;
    std::printf("agent %d: x [%g, %g], y [%g, %g], borders", i, box[0][0],
                box[0][1], box[1][0], box[1][1]);
    std::list<int> neighbors;
    tree.find_neighbor(i, neighbors);
    for (const int j : neighbors) {
      std::printf(" %d", j);
    }
    std::printf("\n");
  }
  return 0;
}
