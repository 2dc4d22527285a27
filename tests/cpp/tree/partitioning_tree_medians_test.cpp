// SPDX-License-Identifier: BSD-3-Clause
//
// Point-median division: where it cuts, which equal point becomes the
// sample point, the order it leaves the index array in, and what it refuses.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "contact_reference.h"
#include "tree_inspector.h"

namespace {

using Index = std::vector<std::uint64_t>;

struct MedianCase {
  std::string name;
  int dim;
  Pairs root;
  Pairs points;
  std::vector<Pairs> regions;  // expected, in region order
  Index order;                 // the index array after the build
};

std::vector<MedianCase> medianCases() {
  return {
      {"no points", 1, {{0, 10}}, {}, {{{0, 10}}}, {}},
      {"one point", 1, {{2, 9}}, {{5}}, {{{2, 5}}, {{5, 9}}}, {0}},
      {"three points", 1, {{0, 10}}, {{3}, {1}, {2}},
       {{{0, 1}}, {{1, 2}}, {{2, 3}}, {{3, 10}}}, {1, 2, 0}},
      {"an even count cuts at the upper middle value", 1, {{0, 10}}, {{4}, {7}},
       {{{0, 4}}, {{4, 7}}, {{7, 10}}}, {0, 1}},
      {"two dimensions alternate", 2, {{0, 10}, {0, 10}},
       {{1, 8}, {6, 2}, {4, 5}},
       {{{0, 4}, {0, 8}},
        {{0, 4}, {8, 10}},
        {{4, 10}, {0, 2}},
        {{4, 10}, {2, 10}}},
       {0, 2, 1}},
      {"equal coordinates", 1, {{0, 10}}, {{5}, {5}, {1}, {5}},
       {{{0, 1}}, {{1, 5}}, {{5, 5}}, {{5, 5}}, {{5, 10}}}, {2, 1, 0, 3}},
      {"all equal: regions of zero width are made", 1, {{0, 10}},
       {{5}, {5}, {5}, {5}},
       {{{0, 5}}, {{5, 5}}, {{5, 5}}, {{5, 5}}, {{5, 10}}}, {0, 1, 2, 3}},
      {"a point outside the box", 1, {{0, 10}}, {{12}}, {{{0, 12}}, {{12, 10}}},
       {0}},
      {"infinite coordinates are ordinary values", 1, {{0, 10}},
       {{std::numeric_limits<double>::infinity()}, {3}},
       {{{0, 3}}, {{3, std::numeric_limits<double>::infinity()}},
        {{std::numeric_limits<double>::infinity(), 10}}},
       {1, 0}},
  };
}

TEST(PointMedian, CutsAtMediansAndOrdersTheIndexArray) {
  for (const MedianCase& c : medianCases()) {
    SCOPED_TRACE(c.name);
    auto tree = pointTree(c.dim, c.root, c.points);
    ASSERT_EQ(tree->get_regions().size(), c.regions.size());
    for (std::size_t i = 0; i < c.regions.size(); ++i) {
      SCOPED_TRACE("region " + std::to_string(i));
      EXPECT_EQ(regionBoxes(*tree, i), c.regions[i]);
    }
    EXPECT_EQ(Inspect::vind(*tree), c.order);
  }
}

TEST(PointMedian, InnerNodesRecordTheirSamplePoints) {
  auto tree = pointTree(1, {{0, 10}}, {{3}, {1}, {2}});
  const Node* root = Inspect::root(*tree);
  ASSERT_FALSE(isLeaf(root));
  EXPECT_EQ(root->sub.divfeat, 0);
  EXPECT_EQ(root->sub.pivot, 2.0);
  EXPECT_EQ(root->sub.idx_sample, 2u);
  EXPECT_EQ(root->sub.low, 0.0);
  EXPECT_EQ(root->sub.high, 10.0);
  EXPECT_EQ(root->depth, 0u);
  EXPECT_EQ(root->child1->sub.pivot, 1.0);
  EXPECT_EQ(root->child1->sub.idx_sample, 1u);
  EXPECT_EQ(root->child1->sub.high, 2.0);
  EXPECT_EQ(root->child2->sub.pivot, 3.0);
  EXPECT_EQ(root->child2->sub.idx_sample, 0u);
  EXPECT_EQ(root->child2->sub.low, 2.0);
  EXPECT_EQ(root->child2->parent, root);

  // Leaf nodes carry their own depth; the records keep the root record's.
  for (const Node* n : preorder(root)) {
    if (isLeaf(n)) {
      EXPECT_EQ(n->depth, 2u);
    }
  }
  for (const auto& region : tree->get_regions()) {
    EXPECT_EQ(region.depth, 1u);
  }
}

TEST(PointMedian, OnePointMakesOneCutWithTwoLeaves) {
  auto tree = pointTree(1, {{2, 9}}, {{5}});
  const Node* root = Inspect::root(*tree);
  EXPECT_EQ(root->sub.pivot, 5.0);
  EXPECT_EQ(root->sub.low, 2.0);
  EXPECT_EQ(root->sub.high, 9.0);
  ASSERT_TRUE(isLeaf(root->child1));
  ASSERT_TRUE(isLeaf(root->child2));
  EXPECT_EQ(root->child1->depth, 1u);
  EXPECT_EQ(root->child2->lr.idx_region, 1u);
}

TEST(PointMedian, RebuildGivesTheSameTree) {
  Seeded seeded;
  std::mt19937& random = seeded.rng;
  std::uniform_int_distribution<int> grid(0, 6);  // many equal coordinates
  Pairs points(200);
  for (auto& p : points) {
    p = {static_cast<double>(grid(random)), static_cast<double>(grid(random))};
  }
  auto tree = pointTree(2, {{0, 6}, {0, 6}}, points);
  const Index order = Inspect::vind(*tree);
  std::vector<Node> before;
  for (const Node* n : preorder(Inspect::root(*tree))) {
    before.push_back(*n);
  }
  tree->buildIndex();
  EXPECT_EQ(Inspect::vind(*tree), order);
  const std::vector<const Node*> after = preorder(Inspect::root(*tree));
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t k = 0; k < after.size(); ++k) {
    if (!isLeaf(after[k])) {
      EXPECT_EQ(after[k]->sub.pivot, before[k].sub.pivot);
      EXPECT_EQ(after[k]->sub.idx_sample, before[k].sub.idx_sample);
    }
  }
}

TEST(PointMedian, RefusesPointsItCannotCut) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::string name;
    int dim;
    Pairs root;
    Pairs points;
  };
  const Case cases[] = {
      {"no dimension", 0, {}, {{1}}},
      {"a point with too few coordinates", 2, {{0, 1}, {0, 1}}, {{0.5, 0.5}, {0.5}}},
      {"a root box with too few pairs", 2, {{0, 1}}, {{0.5, 0.5}}},
      {"a NaN coordinate", 2, {{0, 1}, {0, 1}}, {{0.5, 0.5}, {0.2, nan}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tree tree(1);
    tree.set_dim(c.dim);
    tree.inputPoints(c.points);
    tree.setInitBox(c.root);
    EXPECT_THROW(tree.buildIndex(), std::invalid_argument);
    EXPECT_EQ(Inspect::root(tree), nullptr);
    EXPECT_EQ(Inspect::pool(tree).usedMemory, 0u);
  }
}

TEST(PointMedian, NaNBeyondTheUsedDimensionsIsIgnored) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  auto tree = pointTree(1, {{0, 10}}, {{4, nan}, {6, nan}});
  EXPECT_EQ(tree->get_regions().size(), 3u);
}

// Random points inside the box: N + 1 regions that tile it, each sample
// point on its cut, and contacts that agree with a brute-force test.
TEST(PointMedian, RandomTreesTileTheBoxAndAnswerContacts) {
  Seeded seeded;
  std::mt19937& random = seeded.rng;
  for (int dim = 1; dim <= 4; ++dim) {
    for (int round = 0; round < 6; ++round) {
      SCOPED_TRACE("dim " + std::to_string(dim) + ", round " +
                   std::to_string(round));
      std::uniform_real_distribution<double> coordinate(0.0, 1.0);
      std::uniform_int_distribution<int> grid(0, 4);
      Pairs points(static_cast<std::size_t>(1 + 17 * round));
      for (auto& p : points) {
        for (int d = 0; d < dim; ++d) {
          p.push_back(round % 2 == 0 ? coordinate(random) : grid(random) / 4.0);
        }
      }
      const Pairs root(static_cast<std::size_t>(dim), std::vector<double>{0, 1});
      auto tree = pointTree(dim, root, points);
      const auto& regions = tree->get_regions();
      ASSERT_EQ(regions.size(), points.size() + 1);
      double volume = 0;
      for (const auto& region : regions) {
        double v = 1;
        for (int d = 0; d < dim; ++d) {
          v *= region.box[d][1] - region.box[d][0];
          ASSERT_LE(region.box[d][0], region.box[d][1]);
        }
        volume += v;
      }
      EXPECT_NEAR(volume, 1.0, 1e-12);
      for (const Node* n : preorder(Inspect::root(*tree))) {
        if (!isLeaf(n)) {
          EXPECT_EQ(points[n->sub.idx_sample][n->sub.divfeat], n->sub.pivot);
        }
      }
      expectSearchMatchesBruteForce(*tree);
    }
  }
}

// FNV-1a over 64-bit words. A NaN is hashed as one fixed word: which NaN an
// operation yields differs between CPUs, and the division never tells them
// apart.
class TreeHash {
 public:
  void add(const std::uint64_t word) {
    for (int byte = 0; byte < 8; ++byte) {
      value_ ^= (word >> (8 * byte)) & 0xffu;
      value_ *= 0x100000001b3u;
    }
  }
  void add(const double x) {
    std::uint64_t bits = 0x7ff8000000000000u;
    if (!std::isnan(x)) {
      std::memcpy(&bits, &x, sizeof bits);
    }
    add(bits);
  }
  std::uint64_t value() const { return value_; }

 private:
  std::uint64_t value_ = 0xcbf29ce484222325u;
};

// Everything a build leaves behind: the nodes in pre-order with every field
// but the pointers (which are checked to link the nodes as pre-order walks
// them), the records, the index array and the extremes.
std::uint64_t hashOfBuild(Tree& tree) {
  TreeHash hash;
  for (const Node* n : preorder(Inspect::root(tree))) {
    hash.add(std::uint64_t{isLeaf(n)});
    hash.add(std::uint64_t{n->depth});
    if (isLeaf(n)) {
      hash.add(std::uint64_t{n->lr.idx_region});
      continue;
    }
    EXPECT_EQ(n->child1->parent, n);
    EXPECT_EQ(n->child2->parent, n);
    hash.add(static_cast<std::uint64_t>(n->sub.divfeat));
    hash.add(n->sub.pivot);
    hash.add(std::uint64_t{n->sub.idx_sample});
    hash.add(n->sub.low);
    hash.add(n->sub.high);
  }
  for (const auto& region : tree.get_regions()) {
    hash.add(std::uint64_t{region.box.size()});
    for (const std::vector<double>& pair : region.box) {
      hash.add(std::uint64_t{pair.size()});
      for (const double x : pair) {
        hash.add(x);
      }
    }
    hash.add(region.rat);
    hash.add(region.volume);
    hash.add(std::uint64_t{region.depth});
    hash.add(region.m_attribution);
  }
  for (const std::uint64_t i : Inspect::vind(tree)) {
    hash.add(i);
  }
  const Inspect::Extremes e = Inspect::extremes(tree);
  hash.add(e.lrat);
  hash.add(e.srat);
  hash.add(static_cast<std::uint64_t>(e.lbox));
  hash.add(static_cast<std::uint64_t>(e.sbox));
  return hash.value();
}

enum class Spread {
  kContinuous,  // distinct values in [0, 1)
  kGrid,        // four values in [0, 1], zero drawn as +0 or -0
  kWide,        // grid values, values outside the box, and infinities
};
const char* const spreadNames[] = {"continuous", "grid", "wide"};

// A coordinate from the raw 64-bit output, which the standard fixes for
// mt19937_64 (its distributions are left to each library).
double drawCoordinate(std::mt19937_64& random, const Spread spread) {
  const std::uint64_t r = random();
  const double unit = static_cast<double>(r >> 11) * 0x1p-53;
  const double grid = static_cast<double>(r % 4) / 3.0;
  const double zero = (r >> 8) % 2 == 0 ? 0.0 : -0.0;
  switch (spread) {
    case Spread::kContinuous:
      return unit;
    case Spread::kGrid:
      return grid == 0.0 ? zero : grid;
    case Spread::kWide:
      switch ((r >> 4) % 8) {
        case 0:
          return std::numeric_limits<double>::infinity();
        case 1:
          return -std::numeric_limits<double>::infinity();
        case 2:
        case 3:
          return unit * 4.0 - 1.5;
        default:
          return grid == 0.0 ? zero : grid;
      }
  }
  return 0.0;
}

// Pins the whole outcome of seeded random builds, 1-D to 4-D, so that a
// faster build cannot change a bit of it. The hashes were computed with the
// point-median selection as it was before it selected on a copy of the
// coordinate values (nth_element over an index copy with an indirect
// comparator), and they stay fixed: PARCELON_TEST_SEED does not move these
// seeds. Only where -0 and +0 meet at a median does a hash depend on the
// standard library (on which equal element nth_element leaves in the
// middle); these were computed with libstdc++.
TEST(PointMedian, RandomBuildsMatchTheirPinnedHashes) {
  struct Case {
    int dim;
    std::size_t count;
    Spread spread;
    std::uint64_t hash;
  };
  const Case cases[] = {
      {1, 5, Spread::kContinuous, 1375616856074734257u},
      {1, 100, Spread::kContinuous, 5967900356497433075u},
      {1, 3000, Spread::kContinuous, 18171123891288201918u},
      {1, 5, Spread::kGrid, 7865480640179163933u},
      {1, 100, Spread::kGrid, 1560468623061658646u},
      {1, 3000, Spread::kGrid, 5773299312660570619u},
      {1, 5, Spread::kWide, 17603556990566373530u},
      {1, 100, Spread::kWide, 6472388812140455469u},
      {1, 3000, Spread::kWide, 8188169852600809890u},
      {2, 5, Spread::kContinuous, 7762823992072920961u},
      {2, 100, Spread::kContinuous, 8113246402817175117u},
      {2, 3000, Spread::kContinuous, 3408707137436443344u},
      {2, 5, Spread::kGrid, 12423736682955357119u},
      {2, 100, Spread::kGrid, 6334223655682183472u},
      {2, 3000, Spread::kGrid, 17822270186248380875u},
      {2, 5, Spread::kWide, 6974068447298917690u},
      {2, 100, Spread::kWide, 2065108427207642922u},
      {2, 3000, Spread::kWide, 8588174037274251939u},
      {3, 5, Spread::kContinuous, 8611172345020391123u},
      {3, 100, Spread::kContinuous, 9085067532613525792u},
      {3, 3000, Spread::kContinuous, 11879424340406079609u},
      {3, 5, Spread::kGrid, 6959719106448992473u},
      {3, 100, Spread::kGrid, 10401860519852693237u},
      {3, 3000, Spread::kGrid, 9115938529160522081u},
      {3, 5, Spread::kWide, 8623071309972776439u},
      {3, 100, Spread::kWide, 7817381111989045290u},
      {3, 3000, Spread::kWide, 17633067514873077258u},
      {4, 5, Spread::kContinuous, 2467691422096779652u},
      {4, 100, Spread::kContinuous, 1490062924285153814u},
      {4, 3000, Spread::kContinuous, 8731121322314348683u},
      {4, 5, Spread::kGrid, 13194911283649102482u},
      {4, 100, Spread::kGrid, 10866503491892081898u},
      {4, 3000, Spread::kGrid, 13666752312150268940u},
      {4, 5, Spread::kWide, 5292990520966305941u},
      {4, 100, Spread::kWide, 16711544262114119574u},
      {4, 3000, Spread::kWide, 7006805389961845469u},
  };
  std::uint64_t seed = 0;
  for (const Case& c : cases) {
    const std::string name = std::to_string(c.dim) + "-D, " +
                             std::to_string(c.count) + " points, " +
                             spreadNames[static_cast<int>(c.spread)];
    SCOPED_TRACE(name);
    std::mt19937_64 random(++seed);
    Pairs points(c.count);
    for (auto& p : points) {
      for (int d = 0; d < c.dim; ++d) {
        p.push_back(drawCoordinate(random, c.spread));
      }
    }
    const Pairs root(static_cast<std::size_t>(c.dim),
                     std::vector<double>{-0.25, 1.0});
    auto tree = pointTree(c.dim, root, points);
    EXPECT_EQ(hashOfBuild(*tree), c.hash) << name;
  }
}

}  // namespace
