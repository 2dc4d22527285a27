// SPDX-License-Identifier: BSD-3-Clause
//
// Properties of a built tree that the fuzz targets check. A failed check
// prints what failed and aborts, which libFuzzer reports as a crash, saving
// the input that caused it.
#ifndef PARCELON_FUZZ_PROPERTIES_H
#define PARCELON_FUZZ_PROPERTIES_H

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <stdexcept>
#include <vector>

#include "fuzz_input.h"

namespace fuzz {

// Share tolerance for well-conditioned input: cuts are rounded once each, so
// shares are exact to about depth * eps * (|coordinate| / region width).
constexpr long double kShareTolerance = 1e-9L;

[[noreturn]] inline void fail(const char* what, long a = -1, long b = -1) {
  std::fprintf(stderr, "property violated: %s (%ld, %ld)\n", what, a, b);
  std::abort();
}

inline void require(const bool ok, const char* what, const long a = -1,
                    const long b = -1) {
  if (!ok) {
    fail(what, a, b);
  }
}

// Every region has a [low, high] pair per dimension.
inline void checkShape(Tree& tree, const std::size_t regions,
                       const std::size_t dims) {
  const auto& records = tree.get_regions();
  require(records.size() == regions, "region count", records.size(), regions);
  for (std::size_t i = 0; i < records.size(); ++i) {
    require(records[i].box.size() >= dims, "pairs of a region", i);
    for (std::size_t d = 0; d < dims; ++d) {
      require(records[i].box[d].size() == 2, "a region side is a pair", i, d);
    }
  }
}

// low <= high in every dimension of every region, with no NaN.
inline bool allOrdered(Tree& tree, const std::size_t dims) {
  for (const auto& record : tree.get_regions()) {
    for (std::size_t d = 0; d < dims; ++d) {
      if (!(record.box[d][0] <= record.box[d][1])) {
        return false;
      }
    }
  }
  return true;
}

inline bool closedBoxesMeet(const Pairs& a, const Pairs& b,
                            const std::size_t dims) {
  for (std::size_t d = 0; d < dims; ++d) {
    if (a[d][0] > b[d][1] || b[d][0] > a[d][1]) {
      return false;
    }
  }
  return true;
}

// Regions queried for contacts: all of them when few, else an even spread
// (brute force is linear per query).
inline std::vector<int> queriedRegions(const int regions) {
  std::vector<int> queries;
  const int step = regions <= 256 ? 1 : regions / 64;
  for (int i = 0; i < regions; i += step) {
    queries.push_back(i);
  }
  if (regions > 0 && queries.back() != regions - 1) {
    queries.push_back(regions - 1);
  }
  return queries;
}

// The search lists other regions, each once, in increasing order, and
// nothing for an index outside the region list. Where every region is
// ordered it lists exactly the regions whose closed boxes meet the queried
// one, which makes the relation symmetric.
inline void checkContacts(Tree& tree, const std::size_t dims,
                          const bool exact) {
  const auto& records = tree.get_regions();
  const int regions = static_cast<int>(records.size());
  for (const int outside : {-1, regions}) {
    std::list<int> found;
    tree.find_neighbor(outside, found);
    require(found.empty(), "contacts of a region outside the list", outside);
  }
  for (const int i : queriedRegions(regions)) {
    std::list<int> found;
    tree.find_neighbor(i, found);
    int previous = -1;
    for (const int j : found) {
      require(j > previous && j < regions && j != i,
              "contacts: increasing, in range, not the region itself", i, j);
      previous = j;
    }
    if (!exact) {
      continue;
    }
    auto next = found.begin();
    for (int j = 0; j < regions; ++j) {
      if (j == i || !closedBoxesMeet(records[i].box, records[j].box, dims)) {
        continue;
      }
      require(next != found.end() && *next == j,
              "contacts equal the brute-force closed-box test", i, j);
      ++next;
    }
    require(next == found.end(), "a contact without closed-box contact", i,
            next == found.end() ? -1 : *next);
  }
}

// Every region lies within the root box.
inline void checkInsideRoot(Tree& tree, const Pairs& root,
                            const std::size_t dims) {
  const auto& records = tree.get_regions();
  for (std::size_t i = 0; i < records.size(); ++i) {
    for (std::size_t d = 0; d < dims; ++d) {
      require(records[i].box[d][0] >= root[d][0] &&
                  records[i].box[d][1] <= root[d][1],
              "region inside the root box", i, d);
    }
  }
}

// No two regions share interior points (zero-width regions have none).
inline void checkInteriorsDisjoint(Tree& tree, const std::size_t dims) {
  const auto& records = tree.get_regions();
  const int regions = static_cast<int>(records.size());
  for (const int i : queriedRegions(regions)) {
    for (int j = 0; j < regions; ++j) {
      if (j == i) {
        continue;
      }
      bool overlap = true;
      for (std::size_t d = 0; d < dims && overlap; ++d) {
        const double low = std::max(records[i].box[d][0], records[j].box[d][0]);
        const double high =
            std::min(records[i].box[d][1], records[j].box[d][1]);
        overlap = low < high;
      }
      require(!overlap, "two regions overlap", i, j);
    }
  }
}

// Each region's share of the root box's volume, as a product of side
// ratios in long double (a product of volumes could overflow).
inline std::vector<long double> volumeShares(Tree& tree, const Pairs& root,
                                             const std::size_t dims) {
  std::vector<long double> shares;
  for (const auto& record : tree.get_regions()) {
    long double share = 1.0L;
    for (std::size_t d = 0; d < dims; ++d) {
      const long double side =
          static_cast<long double>(record.box[d][1]) - record.box[d][0];
      const long double rootSide =
          static_cast<long double>(root[d][1]) - root[d][0];
      share *= side / rootSide;
    }
    shares.push_back(share);
  }
  return shares;
}

// The regions' volumes add up to the root box's.
inline void checkSharesSumToOne(const std::vector<long double>& shares) {
  long double total = 0.0L;
  for (const long double share : shares) {
    total += share;
  }
  require(std::fabs(total - 1.0L) <= kShareTolerance,
          "region volumes sum to the root box's", shares.size());
}

// A second build from the same input gives the same regions, bit for bit.
inline void checkRebuildIsIdentical(Tree& tree, const std::size_t dims) {
  std::vector<Pairs> before;
  for (const auto& record : tree.get_regions()) {
    before.push_back(record.box);
  }
  tree.buildIndex();
  const auto& after = tree.get_regions();
  require(after.size() == before.size(), "rebuild: region count");
  for (std::size_t i = 0; i < after.size(); ++i) {
    for (std::size_t d = 0; d < dims; ++d) {
      require(std::memcmp(after[i].box[d].data(), before[i][d].data(),
                          2 * sizeof(double)) == 0,
              "rebuild gives the same bits", i, d);
    }
  }
}

// Runs the build; true when it refused the input with the documented
// std::invalid_argument, which must happen exactly when refusal is due.
inline bool buildRefused(Tree& tree, const bool mustRefuse) {
  try {
    tree.buildIndex();
  } catch (const std::invalid_argument&) {
    require(mustRefuse, "invalid_argument for input that can be divided");
    return true;
  }
  require(!mustRefuse, "input that cannot be divided was accepted");
  return false;
}

}  // namespace fuzz

#endif  // PARCELON_FUZZ_PROPERTIES_H
