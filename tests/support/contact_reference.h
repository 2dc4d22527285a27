// SPDX-License-Identifier: BSD-3-Clause
//
// Brute-force reference for the contact search.
#ifndef PARCELON_TESTS_CONTACT_REFERENCE_H
#define PARCELON_TESTS_CONTACT_REFERENCE_H

#include <cstdint>
#include <cstdlib>
#include <list>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_support.h"
#include "tree_inspector.h"

inline bool closedBoxesMeet(const Pairs& a, const Pairs& b) {
  for (std::size_t d = 0; d < a.size(); ++d) {
    if (a[d][0] > b[d][1] || b[d][0] > a[d][1]) {
      return false;
    }
  }
  return true;
}

inline std::list<int> neighborsOf(const Tree& tree, int idx) {
  std::list<int> found;
  tree.find_neighbor(idx, found);
  return found;
}

// The search must list, in increasing order, exactly the other regions
// whose closed boxes meet region i's; the relation is then symmetric.
inline void expectSearchMatchesBruteForce(Tree& tree) {
  const auto& regions = tree.get_regions();
  const int count = static_cast<int>(regions.size());
  std::vector<std::vector<bool>> found(count, std::vector<bool>(count, false));
  for (int i = 0; i < count; ++i) {
    std::list<int> expected;
    for (int j = 0; j < count; ++j) {
      if (j != i && closedBoxesMeet(regions[i].box, regions[j].box)) {
        expected.push_back(j);
      }
    }
    const std::list<int> actual = neighborsOf(tree, i);
    ASSERT_EQ(actual, expected) << "region " << i;
    for (int j : actual) {
      found[i][j] = true;
    }
  }
  for (int i = 0; i < count; ++i) {
    for (int j = 0; j < count; ++j) {
      ASSERT_EQ(found[i][j], found[j][i]) << "regions " << i << ", " << j;
    }
  }
}

#endif  // PARCELON_TESTS_CONTACT_REFERENCE_H
