// SPDX-License-Identifier: BSD-3-Clause
//
// Prints one line per C++ entry point of the tree and case: the case, how
// many values the entry produced and a hash of their exact bytes. Built with
// any flags, it must print the same lines as the default build
// (same_bits.sh compares them).
//
// The inputs are made with integer arithmetic and exact conversions only, so
// that they cannot depend on the flags under test themselves.
#include <cinttypes>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <list>
#include <random>
#include <vector>

#include "kdtree_space.h"

namespace {

using Tree = KDTreeSpace::PartitioningKDTree<double>;
using Pairs = std::vector<std::vector<double>>;

// FNV-1a over the bytes of every value added, and their count.
class Digest {
 public:
  void add(const double value) {
    unsigned char bytes[sizeof value];
    std::memcpy(bytes, &value, sizeof value);
    for (const unsigned char byte : bytes) {
      hash_ = (hash_ ^ byte) * 0x100000001b3u;
    }
    ++count_;
  }
  std::uint64_t hash() const { return hash_; }
  std::uint64_t count() const { return count_; }

 private:
  std::uint64_t hash_ = 0xcbf29ce484222325u;
  std::uint64_t count_ = 0;
};

struct Case {
  int dim;
  std::size_t m;
  Pairs box;                     // {low, high} per dimension
  std::vector<double> weights;   // m of them
  Pairs points;                  // m points in the box
};

// Every value below is an integer below 2^53 scaled by a power of two:
// exact, whatever the build.
Case drawCase(const int dim, const std::size_t m, const std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  const bool spread = seed % 2 == 1;  // weights over 2^-30 .. 2^30
  const bool grid = seed % 4 >= 2;    // coarse points: coordinates repeat
  Case c{dim, m, {}, {}, {}};
  // Lows are mostly away from zero: w * q + 0 is the same fused or not.
  std::vector<std::int64_t> lows;
  std::vector<std::int64_t> widths;
  for (int d = 0; d < dim; ++d) {
    lows.push_back(static_cast<std::int64_t>(rng() % 4001) - 2000);
    widths.push_back(static_cast<std::int64_t>(rng() % 12800) + 128);
    c.box.push_back({std::ldexp(static_cast<double>(lows.back()), -7),
                     std::ldexp(static_cast<double>(lows.back() + widths.back()),
                                -7)});
  }
  for (std::size_t i = 0; i < m; ++i) {
    const double w = static_cast<double>((rng() >> 11) + 1);  // 1 .. 2^53
    const int scale = spread ? static_cast<int>(rng() % 61) - 30 : 0;
    c.weights.push_back(std::ldexp(w, scale - 53));
  }
  for (std::size_t i = 0; i < m; ++i) {
    std::vector<double> point;
    for (int d = 0; d < dim; ++d) {
      // In units of 2^-37: the low, plus up to the width.
      const auto span = static_cast<std::uint64_t>(widths[d]) << 30;
      std::uint64_t offset = rng() % span;
      if (grid) {
        offset &= ~((std::uint64_t{1} << 34) - 1);
      }
      const std::int64_t units =
          lows[d] * (std::int64_t{1} << 30) + static_cast<std::int64_t>(offset);
      point.push_back(std::ldexp(static_cast<double>(units), -37));
    }
    c.points.push_back(point);
  }
  return c;
}

// Everything a region record holds that arithmetic made or carried.
void addRegions(Tree& tree, Digest& out) {
  for (const auto& record : tree.get_regions()) {
    for (const std::vector<double>& pair : record.box) {
      out.add(pair[0]);
      out.add(pair[1]);
    }
    out.add(record.rat);
    out.add(record.volume);
  }
}

void ratioDivision(const Case& c, Digest& out) {
  Tree tree(2);
  tree.set_dim(c.dim);
  tree.inputData(c.weights);
  tree.setInitBox(c.box);
  tree.buildIndex();
  addRegions(tree, out);
  // The contacts follow from the cuts' bits where regions only touch.
  for (std::size_t i = 0; i < tree.get_regions().size(); ++i) {
    std::list<int> neighbors;
    tree.find_neighbor(static_cast<int>(i), neighbors);
    out.add(static_cast<double>(neighbors.size()));
    for (const int j : neighbors) {
      out.add(static_cast<double>(j));
    }
  }
}

void pointMedian(const Case& c, Digest& out) {
  Tree tree(1);
  tree.set_dim(c.dim);
  tree.inputPoints(c.points);
  tree.setInitBox(c.box);
  tree.buildIndex();
  addRegions(tree, out);
}

// The flat division straight into a region array, and the contacts of all
// regions in one pass over the tree that the array holds.
void flatDivision(const Case& c, Digest& out) {
  const auto dims = static_cast<std::size_t>(c.dim);
  std::vector<double> bounds(2 * dims);
  for (std::size_t d = 0; d < dims; ++d) {
    bounds[d] = c.box[d][0];
    bounds[dims + d] = c.box[d][1];
  }
  std::vector<double> regions(2 * c.m * dims);
  KDTreeSpace::divideByWeights(c.weights.data(), c.m, bounds.data(), dims,
                               regions.data());
  for (const double limit : regions) {
    out.add(limit);
  }
  const KDTreeSpace::RegionTree<double> tree({regions.data(), c.m, dims});
  KDTreeSpace::forEachContactPair(
      tree, [&out](const std::size_t i, const std::size_t j) {
        out.add(static_cast<double>(i));
        out.add(static_cast<double>(j));
      });
}

struct Entry {
  const char* name;
  void (*run)(const Case&, Digest&);
};

// The entry points held to the same bits; a new one is a function above
// and a row here.
const Entry kEntries[] = {
    {"ratio_division", ratioDivision},
    {"point_median", pointMedian},
    {"flat_division", flatDivision},
};

const std::size_t kSizes[] = {1, 2, 3, 5, 8, 100, 257, 1000, 3000};
const int kMaxDim = 4;
const std::uint64_t kSeedsPerSize = 4;  // every weight and point kind

}  // namespace

int main() {
  for (const Entry& entry : kEntries) {
    for (int dim = 1; dim <= kMaxDim; ++dim) {
      for (const std::size_t m : kSizes) {
        for (std::uint64_t s = 0; s < kSeedsPerSize; ++s) {
          const std::uint64_t seed = (m * 10 + dim) * kSeedsPerSize + s;
          Digest out;
          entry.run(drawCase(dim, m, seed), out);
          std::printf("%s dim %d m %zu seed %" PRIu64 ": %" PRIu64
                      " values, %016" PRIx64 "\n",
                      entry.name, dim, m, seed, out.count(), out.hash());
        }
      }
    }
  }
  return 0;
}
