// SPDX-License-Identifier: BSD-3-Clause
//
// Partitioning k-d tree: divides an axis-aligned root box into regions,
// either in proportion to a list of weights or at the medians of a point set,
// and answers which regions touch a given region.
//
// The weight division comes in two layouts with the same bits: the tree
// object PartitioningKDTree (region records and pooled nodes), and
// divideByWeights, which writes the regions straight into a flat region
// array; RegionTree walks the tree that such an array holds, and
// searchContacts is the one contact rule for both, descendToRegion the one
// descent.
//
// Queries on any region array, however it was made: RegionQueries tells
// which region holds a point, contactColumns gives the contact graph with
// the shared face measures (sharedFace), by the walk where the array holds
// such a tree and by an index over the boxes otherwise.
//
// Header-only and free of any host dependency. The cut coordinates are
// specified to the last bit, whatever the includer's contraction setting
// (-ffp-contract): no product is fused with the sum it feeds (see product()).
// Never build with -ffast-math: reassociation would move cuts by an ulp.
#ifndef KDTREE_SPACE_H
#define KDTREE_SPACE_H

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <list>
#include <memory>
#include <new>
#include <stdexcept>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

// Contraction off for this header's code, back to the includer's setting at
// its end. Clang marks each expression, so this holds wherever the code is
// inlined, except under -ffp-contract=fast, which disregards the pragma.
// GCC's only means, #pragma GCC optimize, stops every header function from
// being inlined into code built with other options (measured: the
// point-median build 15 % slower), so GCC relies on product() alone.
#if defined(__clang__)
#pragma float_control(push)
#pragma clang fp contract(off)
#endif

// An inline-asm constraint that keeps a float or a double in a
// floating-point register, where there is one.
#if defined(__GNUC__) && defined(__x86_64__)
#define KDTREESPACE_FP_REGISTER "+x"
#elif defined(__GNUC__) && defined(__aarch64__)
#define KDTREESPACE_FP_REGISTER "+w"
#endif

namespace KDTreeSpace {

// The product a * b rounded on its own: never fused with an addition or a
// subtraction that uses it. Every product that feeds a sum goes through it,
// so that the cuts do not depend on the compiler's contraction setting.
// Pragmas cannot promise that (see above), so the rounded product passes
// through an empty asm that the compiler must take as changing it: nothing
// fuses across it, in any function it is inlined into, and it emits no
// instruction. Without such a register (long double, other targets or
// compilers) a volatile round trip through memory does the same.
template <typename T>
inline T product(const T a, const T b) {
  T p = a * b;
  if constexpr (!std::is_floating_point<T>::value) {
    return p;
#if defined(KDTREESPACE_FP_REGISTER)
  } else if constexpr (std::is_same<T, float>::value ||
                       std::is_same<T, double>::value) {
    __asm__("" : KDTREESPACE_FP_REGISTER(p));
    return p;
#endif
  } else {
    volatile T rounded = p;
    return rounded;
  }
}

// ---------------------------------------------------------------------------
// The weight-proportional cut, shared by the tree and the flat division.
//
// A node over count >= 2 weights gives its first floor(count/2) weights to
// the lower child and the rest to the upper child, and cuts its cell so that
// the lower child gets the fraction lower / total of the cell's extent.

// The sums of one node: lower, of the lower child's weights, and total, of
// all count weights. Both start from 0.0 and add in index order, and the
// node sums its own slice afresh: differences of running totals over the
// whole list would round differently.
template <typename T>
struct WeightSums {
  T lower;
  T total;
};

// weightAt(i) is the node's i-th weight, i = 0 ... count - 1.
template <typename T, typename WeightAt>
WeightSums<T> weightSums(const std::size_t count, const WeightAt& weightAt) {
  const std::size_t half = count / 2;
  T total = 0.0;
  for (std::size_t i = 0; i < half; ++i) {
    total += weightAt(i);
  }
  const T lower = total;
  for (std::size_t i = half; i < count; ++i) {
    total += weightAt(i);
  }
  return {lower, total};
}

// The lower child's fraction of the node's weight, lower / total (0/0 gives
// NaN).
template <typename T>
T lowerFraction(const WeightSums<T>& sums) {
  return sums.lower / sums.total;
}

// The cut coordinate of a cell spanning [low, high] in the cut dimension.
// The quotient is formed first and every step is rounded on its own:
// (high - low) * lower / total would round differently. Zero, negative or
// NaN weights go through the same formula (0/0 gives a NaN cut).
template <typename T>
T weightCut(const T low, const T high, const WeightSums<T>& sums) {
  const T q = lowerFraction(sums);
  const T w = high - low;
  const T p = product(w, q);
  return p + low;
}

// The children's cells, one pair {low, high} of the cut dimension at a
// time: the lower child's is the node's with the upper bound replaced by
// the cut, the upper child's the node's with the lower bound replaced.
template <typename Pair, typename T>
void toLowerChild(Pair& pair, const T cut) {
  pair[1] = cut;
}

template <typename Pair, typename T>
void lowerToUpperChild(Pair& pair, const T nodeHigh, const T cut) {
  pair[1] = nodeHigh;
  pair[0] = cut;
}

// Region number of the first region of a node's upper child: node [left,
// right) halves at left + floor((right - left) / 2).
inline std::size_t halvingSplit(const std::size_t left, const std::size_t right) {
  return left + (right - left) / 2;
}

// ---------------------------------------------------------------------------
// A region array: count regions of dim dimensions, flat, in the layout of
// Octave's (count*dim) x 2 matrix: the lower limit of region i in dimension
// d at i*dim + d, its upper limit at count*dim + i*dim + d.
template <typename T>
class RegionArray {
 public:
  // Views data, which holds 2 * count * dim values.
  RegionArray(const T* data, const std::size_t count, const std::size_t dim)
      : m_data(data), m_count(count), m_dim(dim), m_upper(count * dim) {}

  std::size_t size() const { return m_count; }
  std::size_t dim() const { return m_dim; }
  T low(const std::size_t i, const std::size_t d) const {
    return m_data[i * m_dim + d];
  }
  T high(const std::size_t i, const std::size_t d) const {
    return m_data[m_upper + i * m_dim + d];
  }

 private:
  const T* m_data;
  std::size_t m_count;
  std::size_t m_dim;
  std::size_t m_upper;  // offset of the upper limits
};

namespace detail {

// The flat division's recursion: the current cell, one {low, high} pair per
// dimension, is changed in the cut dimension on the way down, restored on
// the way up, and written out at every leaf.
template <typename T>
class FlatWeightDivision {
 public:
  FlatWeightDivision(const T* weights, const std::size_t count,
                     const T* bounds, const std::size_t dim, T* out)
      : m_weights(weights), m_dim(dim), m_out(out), m_upper(count * dim),
        m_cell(dim) {
    for (std::size_t d = 0; d < dim; ++d) {
      m_cell[d] = {bounds[d], bounds[dim + d]};
    }
  }

  void divide(const std::size_t left, const std::size_t right,
              const std::size_t depth) {
    if (right - left <= 1) {
      writeRegion(left);
      return;
    }
    const T* slice = m_weights + left;
    const WeightSums<T> sums = weightSums<T>(
        right - left, [slice](const std::size_t i) { return slice[i]; });
    std::array<T, 2>& pair = m_cell[depth % m_dim];
    const std::array<T, 2> node = pair;
    const T cut = weightCut(node[0], node[1], sums);
    const std::size_t split = halvingSplit(left, right);

    toLowerChild(pair, cut);
    divide(left, split, depth + 1);
    lowerToUpperChild(pair, node[1], cut);
    divide(split, right, depth + 1);
    pair = node;
  }

 private:
  void writeRegion(const std::size_t i) {
    T* lower = m_out + i * m_dim;
    for (std::size_t d = 0; d < m_dim; ++d) {
      lower[d] = m_cell[d][0];
      lower[m_upper + d] = m_cell[d][1];
    }
  }

  const T* m_weights;
  std::size_t m_dim;
  T* m_out;
  std::size_t m_upper;  // offset of the upper limits in m_out
  std::vector<std::array<T, 2>> m_cell;
};

}  // namespace detail

// Divides the box bounds (dim x 2, column-major: bounds[d] the lower and
// bounds[dim + d] the upper limit of dimension d) in proportion to count
// weights, and writes region i straight into out in the layout of
// RegionArray (2 * count * dim values). The regions are bit for bit those of
// PartitioningKDTree's weight division of the same input: same sums, same
// cut formula, same cut dimensions (depth mod dim), same children. Writes
// nothing for count = 0; throws std::invalid_argument for count >= 2 and
// dim = 0, where there is no dimension to cut.
template <typename T>
void divideByWeights(const T* weights, const std::size_t count,
                     const T* bounds, const std::size_t dim, T* out) {
  if (count == 0) {
    return;
  }
  if (count >= 2 && dim == 0) {
    throw std::invalid_argument(
        "PartitioningKDTree: cannot cut a box of fewer than one dimension");
  }
  detail::FlatWeightDivision<T> division(weights, count, bounds, dim, out);
  division.divide(0, count, 0);
}

// ---------------------------------------------------------------------------
// How the walk below picks the dimension a node cuts.
enum class CutRule {
  // depth mod dim: the weight division's rule, and the default.
  depthCycle,
  // The first dimension in which the lower limits of the node's split region
  // and of its first region differ bitwise; depth mod dim where none does.
  // In a region array of nested cells the two regions' lower corners differ
  // only where the node cuts, so this reads the cut dimension of a tree that
  // picks it any other way (the longest side, say) from the array itself.
  inferred
};

// True when a and b have the same bits (a NaN equals only its own bits).
template <typename T>
bool sameBits(const T a, const T b) {
  const auto* pa = reinterpret_cast<const unsigned char*>(&a);
  const auto* pb = reinterpret_cast<const unsigned char*>(&b);
  return std::equal(pa, pa + sizeof(T), pb);
}

// ---------------------------------------------------------------------------
// The tree that a region array of the weight division holds, walked without
// being built. The node over regions [left, right) at depth k, right - left
// >= 2, cuts dimension k mod dim at the lower limit there of its split
// region halvingSplit(left, right); its cell spans, in that dimension, the
// lower limit of region left to the upper limit of region right - 1. These
// are bit copies of what the division wrote, NaN and reversed cells
// included. A node over one region is the leaf of that region.
template <typename T>
class RegionTree {
 public:
  struct Node {
    std::size_t left;
    std::size_t right;
    std::size_t depth;
    std::size_t cut;  // depth mod dim, carried down instead of divided
  };

  // Walks regions, which must hold at least one region, and at least one
  // dimension when it holds two or more, with the cut dimensions of rule.
  explicit RegionTree(const RegionArray<T>& regions,
                      const CutRule rule = CutRule::depthCycle)
      : m_regions(regions), m_rule(rule) {}

  Node root() const { return {0, m_regions.size(), 0, 0}; }
  bool isLeaf(const Node& node) const { return node.right - node.left <= 1; }
  std::size_t region(const Node& leaf) const { return leaf.left; }
  std::size_t cutDim(const Node& node) const {
    if (m_rule == CutRule::inferred) {
      const std::size_t split = halvingSplit(node.left, node.right);
      for (std::size_t d = 0; d < m_regions.dim(); ++d) {
        if (!sameBits(m_regions.low(split, d), m_regions.low(node.left, d))) {
          return d;
        }
      }
    }
    return node.cut;
  }
  T low(const Node& node) const {
    return m_regions.low(node.left, cutDim(node));
  }
  T pivot(const Node& node) const {
    return m_regions.low(halvingSplit(node.left, node.right), cutDim(node));
  }
  T high(const Node& node) const {
    return m_regions.high(node.right - 1, cutDim(node));
  }
  bool hasLowerChild(const Node& /*node*/) const { return true; }
  bool hasUpperChild(const Node& /*node*/) const { return true; }
  Node lowerChild(const Node& node) const {
    return {node.left, halvingSplit(node.left, node.right), node.depth + 1,
            nextCut(node.cut)};
  }
  Node upperChild(const Node& node) const {
    return {halvingSplit(node.left, node.right), node.right, node.depth + 1,
            nextCut(node.cut)};
  }
  const RegionArray<T>& regions() const { return m_regions; }

 private:
  std::size_t nextCut(const std::size_t cut) const {
    return cut + 1 == m_regions.dim() ? 0 : cut + 1;
  }

  RegionArray<T> m_regions;
  CutRule m_rule;
};

// ---------------------------------------------------------------------------
// The contact search, one rule for every tree: from node down, visit(j) is
// called, in increasing region order, for every region j other than self
// that the closed box query reaches. A child is skipped only when a strict
// greater-than separates the query from the child's cell in the node's cut
// dimension (the lower child spans [low, pivot], the upper [pivot, high]);
// so touching closed intervals pass and a NaN never prunes. The lower
// subtree is searched before the upper one.
//
// Tree provides isLeaf, region, cutDim, low, pivot, high, hasLowerChild,
// hasUpperChild, lowerChild and upperChild for its node references; Query
// provides low(d) and high(d) of the query box.
// Whether the search goes on into a child: only a strict greater-than
// separates the query [qlow, qhigh] from the child's cell in the cut
// dimension, [low, pivot] for the lower child and [pivot, high] for the
// upper one.
template <typename T>
bool reachesLowerChild(const T low, const T pivot, const T qlow, const T qhigh) {
  return !(low > qhigh || qlow > pivot);
}

template <typename T>
bool reachesUpperChild(const T pivot, const T high, const T qlow, const T qhigh) {
  return !(pivot > qhigh || qlow > high);
}

template <typename Tree, typename NodeRef, typename Query, typename Visit>
void searchContacts(const Tree& tree, const NodeRef& node,
                    const std::size_t self, const Query& query, Visit&& visit) {
  if (tree.isLeaf(node)) {
    if (tree.region(node) != self) {
      visit(tree.region(node));
    }
    return;
  }
  const auto d = tree.cutDim(node);
  const auto qlow = query.low(d);
  const auto qhigh = query.high(d);
  const auto pivot = tree.pivot(node);
  if (tree.hasLowerChild(node) &&
      reachesLowerChild(tree.low(node), pivot, qlow, qhigh)) {
    searchContacts(tree, tree.lowerChild(node), self, query, visit);
  }
  if (tree.hasUpperChild(node) &&
      reachesUpperChild(pivot, tree.high(node), qlow, qhigh)) {
    searchContacts(tree, tree.upperChild(node), self, query, visit);
  }
}

// The query box of region i of a region array.
template <typename T>
struct RegionQuery {
  const RegionArray<T>& regions;
  std::size_t i;
  T low(const std::size_t d) const { return regions.low(i, d); }
  T high(const std::size_t d) const { return regions.high(i, d); }
};

// Calls visit(j), in increasing order, for every region j other than i
// whose cell the search over the tree that regions holds reaches: for a
// region array written by divideByWeights, exactly what
// PartitioningKDTree::find_neighbor finds for region i of the same input.
template <typename T, typename Visit>
void forEachContact(const RegionTree<T>& tree, const std::size_t i,
                    Visit&& visit) {
  const RegionQuery<T> query{tree.regions(), i};
  searchContacts(tree, tree.root(), i, query, visit);
}

namespace detail {

// The search of every region at once: each node holds the regions whose
// search reaches it, and hands each child those that pass the child's test.
// Every region is tested at exactly the nodes its own search visits, with
// the same test, so the pairs are the same; the batch only saves the
// recursion per region.
template <typename T, typename Visit>
class ContactBatch {
 public:
  ContactBatch(const RegionTree<T>& tree, Visit& visit)
      : m_tree(tree), m_regions(tree.regions()), m_visit(visit) {}

  void run() {
    const std::size_t count = m_regions.size();
    std::size_t depth = 1;  // levels of the halving tree over count regions
    for (std::size_t n = count; n > 1; n = n - n / 2) {
      ++depth;
    }
    // Left uninitialised: a slot is read only up to the size written.
    m_lists.reset(new std::uint32_t[2 * depth * count]);
    m_sizes.assign(2 * depth, 0);
    std::uint32_t* all = slot(0, 0);
    for (std::size_t i = 0; i < count; ++i) {
      all[i] = static_cast<std::uint32_t>(i);
    }
    m_sizes[0] = count;
    visitNode(m_tree.root(), 0, 0);
  }

 private:
  using Node = typename RegionTree<T>::Node;

  // The list of the child on side (0 lower, 1 upper) at depth: both of a
  // node's children are filled before the lower one is visited.
  std::uint32_t* slot(const std::size_t depth, const std::size_t side) {
    return m_lists.get() + (2 * depth + side) * m_regions.size();
  }

  void visitNode(const Node& node, const std::size_t depth,
                 const std::size_t side) {
    const std::uint32_t* here = slot(depth, side);
    const std::size_t size = m_sizes[2 * depth + side];
    if (m_tree.isLeaf(node)) {
      const std::size_t j = m_tree.region(node);
      for (std::size_t k = 0; k < size; ++k) {
        if (here[k] != j) {
          m_visit(static_cast<std::size_t>(here[k]), j);
        }
      }
      return;
    }
    splitList(node, here, size, depth + 1);
    visitNode(m_tree.lowerChild(node), depth + 1, 0);
    visitNode(m_tree.upperChild(node), depth + 1, 1);
  }

  // Each region of the node's list goes, in order, into the list of every
  // child it reaches; written without a branch on the tests.
  void splitList(const Node& node, const std::uint32_t* here,
                 const std::size_t size, const std::size_t childDepth) {
    const std::size_t d = m_tree.cutDim(node);
    const T low = m_tree.low(node);
    const T pivot = m_tree.pivot(node);
    const T high = m_tree.high(node);
    std::uint32_t* lower = slot(childDepth, 0);
    std::uint32_t* upper = slot(childDepth, 1);
    std::size_t lowerSize = 0;
    std::size_t upperSize = 0;
    for (std::size_t k = 0; k < size; ++k) {
      const std::uint32_t i = here[k];
      const T qlow = m_regions.low(i, d);
      const T qhigh = m_regions.high(i, d);
      lower[lowerSize] = i;
      upper[upperSize] = i;
      lowerSize += reachesLowerChild(low, pivot, qlow, qhigh) ? 1 : 0;
      upperSize += reachesUpperChild(pivot, high, qlow, qhigh) ? 1 : 0;
    }
    m_sizes[2 * childDepth] = lowerSize;
    m_sizes[2 * childDepth + 1] = upperSize;
  }

  const RegionTree<T>& m_tree;
  const RegionArray<T>& m_regions;
  Visit& m_visit;
  // The lists of the current path: two of m_regions.size() slots per depth.
  std::unique_ptr<std::uint32_t[]> m_lists;
  std::vector<std::size_t> m_sizes;
};

}  // namespace detail

// Calls visit(i, j) for every pair that forEachContact(tree, i, ...) would
// give, in increasing j and, for each j, in increasing i: all regions'
// contacts in one pass. The regions must number fewer than 2^32.
template <typename T, typename Visit>
void forEachContactPair(const RegionTree<T>& tree, Visit&& visit) {
  if (tree.regions().size() > std::numeric_limits<std::uint32_t>::max()) {
    throw std::length_error("forEachContactPair: too many regions");
  }
  detail::ContactBatch<T, Visit> batch(tree, visit);
  batch.run();
}

// ---------------------------------------------------------------------------
// The descent rule, one for every tree: at a node that cuts dimension d at
// c, a point with x(d) < c goes to the lower child and any other (x(d) >= c,
// or NaN) to the upper one; so a point on a cut belongs to the upper side.

// What the queries return for a point that no region holds.
constexpr std::size_t noRegion = std::numeric_limits<std::size_t>::max();

// The region of the leaf that point reaches from node by the descent rule,
// or noRegion where a child it must go to is missing (never in a built
// tree: every inner node has both). point(d) is coordinate d. No box is
// checked: a point outside the node's cell reaches a leaf all the same.
template <typename Tree, typename NodeRef, typename Point>
std::size_t descendToRegion(const Tree& tree, NodeRef node,
                            const Point& point) {
  while (!tree.isLeaf(node)) {
    const auto d = tree.cutDim(node);
    if (point(d) < tree.pivot(node)) {
      if (!tree.hasLowerChild(node)) {
        return noRegion;
      }
      node = tree.lowerChild(node);
    } else {
      if (!tree.hasUpperChild(node)) {
        return noRegion;
      }
      node = tree.upperChild(node);
    }
  }
  return static_cast<std::size_t>(tree.region(node));
}

// Returns the number of threads for work that may use several (the
// queries' and the balance's, in C++ and from Octave):
// PARCELON_THREADS when it holds a whole number from 1 to 256 (1: no
// threads), else the hardware's count, capped at 16.
inline unsigned defaultThreadCount() {
  const char* text = std::getenv("PARCELON_THREADS");
  if (text != nullptr && *text != '\0') {
    char* end = nullptr;
    const unsigned long n = std::strtoul(text, &end, 10);
    if (*end == '\0' && n >= 1 && n <= 256) {
      return static_cast<unsigned>(n);
    }
  }
  const unsigned hardware = std::thread::hardware_concurrency();
  return std::min(16u, std::max(1u, hardware));
}

// Every pool request is rounded up to a multiple of this many bytes.
const size_t WORDSIZE = 16;
// Bytes taken from the heap for one pool block.
const size_t BLOCKSIZE = 8192;

// Bump allocator for tree nodes. Blocks form a chain through their first
// word (the link word, pointing at the block obtained before); storage is
// handed out right after it in request order, is never cleared, and is freed
// only all at once. A block that cannot be had is reported on stderr and
// yields null: the pool itself never throws.
class PooledAllocator {
  size_t remaining;  // bytes still free in the current block; 0 if none open
  void* base;        // newest block, head of the chain; null if none
  void* loc;         // first free byte of the current block, while one is open

 public:
  size_t usedMemory;    // sum of the rounded request sizes since the reset
  size_t wastedMemory;  // bytes left unused at the ends of given-up blocks

  // Creates an empty pool that holds no block.
  PooledAllocator() : loc(nullptr) { internal_init(); }

  // Frees every block.
  ~PooledAllocator() { free_all(); }

  PooledAllocator(const PooledAllocator&) = delete;
  PooledAllocator& operator=(const PooledAllocator&) = delete;

  // Frees the whole chain, newest block first, and resets the counters.
  void free_all() {
    while (base != nullptr) {
      void* prev = *static_cast<void**>(base);
      ::free(base);
      base = prev;
    }
    internal_init();
  }

  // Returns req_size bytes (rounded up to WORDSIZE) from the current block,
  // opening a new block when they do not fit; null when no block can be had.
  void* malloc(const size_t req_size) {
    const size_t linkSize = sizeof(void*);
    if (req_size > std::numeric_limits<size_t>::max() - WORDSIZE - linkSize) {
      return reportFailure();
    }
    const size_t size = (req_size + (WORDSIZE - 1)) & ~(WORDSIZE - 1);

    if (size > remaining) {
      wastedMemory += remaining;
      // A request larger than a block's payload gets a block of its own size.
      const size_t blocksize = std::max(BLOCKSIZE, size + linkSize);
      void* block = ::malloc(blocksize);
      if (block == nullptr) {
        return reportFailure();
      }
      *static_cast<void**>(block) = base;
      base = block;
      remaining = blocksize - linkSize;
      loc = static_cast<char*>(block) + linkSize;
    }

    void* rloc = loc;
    loc = static_cast<char*>(loc) + size;
    remaining -= size;
    usedMemory += size;
    return rloc;
  }

  // Returns storage for count objects of type T, not constructed; null when
  // the pool cannot get a block.
  template <typename T>
  T* allocate(const size_t count = 1) {
    if (count > std::numeric_limits<size_t>::max() / sizeof(T)) {
      return static_cast<T*>(reportFailure());
    }
    return static_cast<T*>(this->malloc(sizeof(T) * count));
  }

 private:
  // Leaves loc alone: it means nothing until a block is opened.
  void internal_init() {
    remaining = 0;
    base = nullptr;
    usedMemory = 0;
    wastedMemory = 0;
  }

  static void* reportFailure() {
    std::fputs("Failed to allocate memory.\n", stderr);
    return nullptr;
  }
};

// Hook for white-box tests; the library itself never defines it.
template <typename Tree>
struct TreeInspector;

// Divides the root box into regions with a k-d tree.
//
// Mode 1 cuts at the medians of the points given to inputPoints: N points
// give N + 1 regions. Every other mode cuts in proportion to the weights given
// to inputData: region i receives the share w_i / (w_0 + ... + w_(m-1)) of the
// root box's volume. Zero, negative or NaN weights are divided by the same
// formula: a slice summing to zero yields NaN or infinite cuts, a negative
// weight can put a cut outside its cell. Nothing is rejected for that.
//
// Region numbers follow the leaf order (depth first, first child first); in
// weight mode region i is the region of weight i. Nodes live in the tree's
// pool until the next build, freeIndex or the destruction; so do the records
// seen through get_regions.
//
// The contact search compares closed intervals: regions that share a face,
// an edge or only a corner touch; only a gap of positive width separates.
template <typename ElementType, typename IndexType = std::uint64_t>
class PartitioningKDTree {
  template <typename Tree>
  friend struct TreeInspector;

 protected:
  struct Node {
    union {
      struct {
        IndexType idx_region;  // index of the leaf's record in m_regions
      } lr;
      struct {
        int divfeat;             // dimension the cell is cut in
        ElementType pivot;       // cut coordinate
        IndexType idx_sample;    // entry of m_vind recorded at the cut
        ElementType low, high;   // the cell's bounds in divfeat, before the cut
      } sub;
    };
    size_t depth;  // the root has depth 0
    Node* child1;  // lower side: [low, pivot] in divfeat; null for a leaf
    Node* child2;  // upper side: [pivot, high] in divfeat; null for a leaf
    Node* parent;  // never set for the root
  };
  using NodePtr = Node*;

  // A box with its measures; box[d] is {low, high} of dimension d.
  struct NamedType {
    std::vector<std::vector<ElementType>> box;
    // Share of the root box's volume, as a product of side-length ratios.
    ElementType rat = 1.0;
    // Length of the box's diagonal (not its volume, despite the name).
    ElementType volume = 0.0;
    size_t depth = 1;
    // Carried unchanged from box to box; nothing computes it.
    ElementType m_attribution = 0.0;
  };
  using BoundingBox = NamedType;

  std::vector<IndexType> m_vind;  // permutation of item numbers being divided
  std::vector<std::vector<ElementType>> m_pointdata;  // mode 1 input
  std::vector<ElementType> m_ratiodata;               // weights, other modes
  size_t m_size = 0;  // number of items: weights, or points in mode 1
  int m_dim = 0;
  NodePtr m_root = nullptr;
  BoundingBox m_rootBbox;
  std::vector<NamedType> m_regions;  // one record per leaf, in leaf order
  PooledAllocator m_pool;            // owns every node
  // Largest and smallest rat seen since construction, and their regions.
  ElementType m_lrat = 0.0;
  ElementType m_srat = 1.0;
  int m_lbox = 0;
  int m_sbox = 0;
  int m_mode;
  // One scratch box per tree level for the children's boxes, so that a build
  // copies boxes into storage it already holds instead of allocating per node.
  std::vector<BoundingBox> m_levelBoxes;
  // Scratch of the point-median build, held only while it runs. Coordinate
  // d of the point at position k of m_vind is m_columns[d * m_size + k]:
  // every swap of two entries of m_vind swaps their coordinates too, so that
  // the scans read contiguous memory instead of each point's own vector.
  std::vector<ElementType> m_columns;
  // A slice's coordinates in the cut dimension, for the median selection;
  // reserved for the root's slice, one buffer per build.
  std::vector<ElementType> m_selection;

 public:
  // Creates an empty tree; mode 1 selects the point-median division.
  explicit PartitioningKDTree(const int mode) : m_mode(mode) {}

  // Sets the number of dimensions.
  void set_dim(const int v) { m_dim = v; }

  // Copies the weights for the weight-proportional division.
  void inputData(const std::vector<ElementType>& inputData) {
    m_ratiodata = inputData;
    init_vindRatio();
  }

  // Takes over the weights without copying them.
  void inputData(std::vector<ElementType>&& inputData) {
    m_ratiodata = std::move(inputData);
    init_vindRatio();
  }

  // Copies the points for the point-median division: one entry per point,
  // at least m_dim coordinates each.
  void inputPoints(const std::vector<std::vector<ElementType>>& points) {
    m_pointdata = points;
  }

  // Takes over the points without copying them.
  void inputPoints(std::vector<std::vector<ElementType>>&& points) {
    m_pointdata = std::move(points);
  }

  // Sets the root box: one {low, high} pair per dimension.
  void setInitBox(const std::vector<std::vector<ElementType>>& initBBox) {
    m_rootBbox.box = initBBox;
  }

  // Takes over the root box without copying it.
  void setInitBox(std::vector<std::vector<ElementType>>&& initBBox) {
    m_rootBbox.box = std::move(initBBox);
  }

  // Builds the tree from scratch. Throws std::invalid_argument for input the
  // division cannot cut (see validateInput), before the current tree is
  // touched, and std::bad_alloc when memory runs out, which leaves the tree
  // unbuilt.
  void buildIndex() {
    validateInput();
    freeIndex();
    const bool byPoints = m_mode == 1;
    if (byPoints) {
      init_vindPoint();
    } else {
      init_vindRatio();
    }
    m_regions.reserve(byPoints ? m_size + 1 : std::max<size_t>(m_size, 1));
    m_levelBoxes.resize(levelCount(m_size));
    if (!byPoints) {
      m_root = ratioDivideTree(0, m_size, m_rootBbox, 0);
      return;
    }
    try {
      copyColumns();
      m_selection.reserve(m_size);
      m_root = divideTree(0, m_size, m_rootBbox, 0);
    } catch (...) {
      releasePointScratch();
      throw;
    }
    releasePointScratch();
  }

  // Returns the region records, without copying them.
  std::vector<NamedType>& get_regions() { return m_regions; }

  // Releases the nodes and the region records; the inputs stay.
  void freeIndex() {
    m_pool.free_all();
    m_root = nullptr;
    m_regions.clear();
  }

  // Appends to neighbors, in increasing order, every region other than idx
  // whose closed box meets that of region idx. Appends nothing on a tree that
  // is not built or for an idx outside the region list.
  void find_neighbor(const int idx, std::list<int>& neighbors) const {
    if (m_root == nullptr || idx < 0 ||
        static_cast<size_t>(idx) >= m_regions.size()) {
      return;
    }
    neighbor_check(idx, m_root, neighbors);
  }

  // Returns the region (0-based) whose leaf point reaches by the descent
  // rule, for weight-built and point-median trees alike; point holds m_dim
  // coordinates. Returns noRegion on a tree that is not built, and for a
  // point outside the closed root box or with a NaN coordinate: inside the
  // root box every point has exactly one region, a point on the box's upper
  // face the region at that face.
  std::size_t find_region(const ElementType* point) const {
    // setInitBox may have replaced the root box since the build.
    if (m_root == nullptr ||
        m_rootBbox.box.size() < static_cast<std::size_t>(std::max(m_dim, 0))) {
      return noRegion;
    }
    for (int d = 0; d < m_dim; ++d) {
      const std::vector<ElementType>& pair = m_rootBbox.box[d];
      if (pair.size() < 2 || !(pair[0] <= point[d] && point[d] <= pair[1])) {
        return noRegion;
      }
    }
    return descendToRegion(PoolNodes{}, static_cast<const Node*>(m_root),
                           [point](const int d) { return point[d]; });
  }

 private:
  // Refuses what would make the division read outside its arrays or take an
  // integer remainder by zero.
  void validateInput() const {
    const size_t items = m_mode == 1 ? m_pointdata.size() : m_ratiodata.size();
    const bool cuts = m_mode == 1 ? items >= 1 : items >= 2;
    if (cuts && m_dim < 1) {
      throw std::invalid_argument(
          "PartitioningKDTree: cannot cut a box of fewer than one dimension");
    }
    const size_t dims = m_dim > 0 ? static_cast<size_t>(m_dim) : 0;
    if (m_rootBbox.box.size() < dims) {
      throw std::invalid_argument(
          "PartitioningKDTree: the root box has fewer pairs than dimensions");
    }
    for (size_t d = 0; d < dims; ++d) {
      if (m_rootBbox.box[d].size() < 2) {
        throw std::invalid_argument(
            "PartitioningKDTree: a root box entry is not a [low, high] pair");
      }
    }
    if (m_mode == 1) {
      validatePoints(dims);
    }
  }

  // NaN coordinates would break the strict weak order that the median
  // selection needs, which is undefined behaviour.
  void validatePoints(const size_t dims) const {
    for (const std::vector<ElementType>& point : m_pointdata) {
      if (point.size() < dims) {
        throw std::invalid_argument(
            "PartitioningKDTree: a point has fewer coordinates than dimensions");
      }
      for (size_t d = 0; d < dims; ++d) {
        if (std::isnan(point[d])) {
          throw std::invalid_argument(
              "PartitioningKDTree: a point has a NaN coordinate");
        }
      }
    }
  }

  // Scratch levels a build of n items can reach: the recursion is at most
  // floor(log2 n) + 2 calls deep in either division.
  static size_t levelCount(size_t n) {
    size_t levels = 2;
    for (; n != 0; n >>= 1) {
      ++levels;
    }
    return levels;
  }

  void init_vindRatio() {
    m_size = m_ratiodata.size();
    resetIndexArray();
  }

  void init_vindPoint() {
    m_size = m_pointdata.size();
    resetIndexArray();
  }

  void resetIndexArray() {
    m_vind.resize(m_size);
    for (size_t i = 0; i < m_size; ++i) {
      m_vind[i] = static_cast<IndexType>(i);
    }
  }

  ElementType dataset_get(const size_t idx, const int component) const {
    return m_pointdata[idx][component];
  }

  // Fills m_columns while m_vind is still the identity.
  void copyColumns() {
    const size_t dims = static_cast<size_t>(m_dim);
    m_columns.resize(dims * m_size);
    for (size_t i = 0; i < m_size; ++i) {
      const std::vector<ElementType>& point = m_pointdata[i];
      for (size_t d = 0; d < dims; ++d) {
        m_columns[d * m_size + i] = point[d];
      }
    }
  }

  void releasePointScratch() {
    std::vector<ElementType>().swap(m_columns);
    std::vector<ElementType>().swap(m_selection);
  }

  // The two views that the split steps run on: both give coordinate d of
  // the entry at slice position k as coordinates(d)[k], copy a slice's
  // coordinates in one dimension, and swap two entries.
  //
  // A slice of item numbers read through m_pointdata: what middleSplit_ and
  // planeSplit are given.
  class ItemSlice {
   public:
    struct Coordinates {
      const PartitioningKDTree* tree;
      const IndexType* ind;
      int d;
      ElementType operator[](const IndexType k) const {
        return tree->dataset_get(ind[k], d);
      }
    };

    ItemSlice(const PartitioningKDTree& tree, IndexType* ind)
        : m_tree(&tree), m_ind(ind) {}
    Coordinates coordinates(const int d) const { return {m_tree, m_ind, d}; }
    void copyCoordinates(const int d, const IndexType count,
                         std::vector<ElementType>& to) const {
      to.clear();
      for (IndexType k = 0; k < count; ++k) {
        to.push_back(m_tree->dataset_get(m_ind[k], d));
      }
    }
    void swap(const IndexType a, const IndexType b) {
      std::swap(m_ind[a], m_ind[b]);
    }

   private:
    const PartitioningKDTree* m_tree;
    IndexType* m_ind;
  };

  // The slice of m_vind from position left during a build, read from and
  // kept in step with m_columns: what the build itself runs on.
  class ColumnSlice {
   public:
    ColumnSlice(PartitioningKDTree& tree, const IndexType left)
        : m_ind(&tree.m_vind[left]),
          m_base(tree.m_columns.data() + left),
          m_stride(tree.m_size),
          m_dims(static_cast<size_t>(tree.m_dim)) {}
    const ElementType* coordinates(const int d) const {
      return m_base + static_cast<size_t>(d) * m_stride;
    }
    void copyCoordinates(const int d, const IndexType count,
                         std::vector<ElementType>& to) const {
      const ElementType* column = coordinates(d);
      to.assign(column, column + count);
    }
    void swap(const IndexType a, const IndexType b) {
      std::swap(m_ind[a], m_ind[b]);
      for (size_t d = 0; d < m_dims; ++d) {
        ElementType* column = m_base + d * m_stride;
        std::swap(column[a], column[b]);
      }
    }

   private:
    IndexType* m_ind;
    ElementType* m_base;
    size_t m_stride;
    size_t m_dims;
  };

  NodePtr takeNode() {
    Node* storage = m_pool.template allocate<Node>(1);
    if (storage == nullptr) {
      throw std::bad_alloc();
    }
    return new (storage) Node;  // trivial: the fields stay unset
  }

  // Makes node a leaf holding a copy of bbox as the next region.
  void registerLeaf(Node& node, const BoundingBox& bbox, const int depth) {
    node.child1 = nullptr;
    node.child2 = nullptr;
    node.lr.idx_region = static_cast<IndexType>(m_regions.size());
    node.depth = static_cast<size_t>(depth);
    m_regions.push_back(bbox);
    boxRatio(m_regions.back(), static_cast<std::uint32_t>(m_regions.size() - 1));
  }

  // Sets rat (running product of side ratios, dimension 0 first), updates
  // the extremes (ties keep the earlier region; NaN sets neither) and sets
  // volume to the diagonal's length.
  void boxRatio(BoundingBox& it, const std::uint32_t idx) {
    it.rat = 1.0;
    for (int i = 0; i < m_dim; ++i) {
      const ElementType side = it.box[i][1] - it.box[i][0];
      const ElementType rootSide = m_rootBbox.box[i][1] - m_rootBbox.box[i][0];
      const ElementType factor = side / rootSide;
      it.rat = it.rat * factor;
    }
    if (it.rat > m_lrat) {
      m_lrat = it.rat;
      m_lbox = static_cast<int>(idx);
    }
    if (it.rat < m_srat) {
      m_srat = it.rat;
      m_sbox = static_cast<int>(idx);
    }
    it.volume = 0;
    for (int i = 0; i < m_dim; ++i) {
      const ElementType side = it.box[i][1] - it.box[i][0];
      const ElementType square = product(side, side);
      it.volume += square;
    }
    it.volume = std::sqrt(it.volume);
  }

  // The lower child's box: bbox copied into the scratch box of this depth
  // with its upper bound in cutfeat replaced.
  BoundingBox& lowerChildBox(const int depth, const BoundingBox& bbox,
                             const int cutfeat, const ElementType cutval) {
    BoundingBox& child = m_levelBoxes[static_cast<size_t>(depth)];
    copyBox(child, bbox);
    toLowerChild(child.box[cutfeat], cutval);
    return child;
  }

  // Turns the lower child's box, which the lower subtree leaves as it found
  // it (it writes deeper scratch boxes only), into the upper child's: the
  // two boxes differ only in the bounds of cutfeat.
  static BoundingBox& upperChildBox(BoundingBox& lowerBox,
                                    const BoundingBox& bbox, const int cutfeat,
                                    const ElementType cutval) {
    lowerToUpperChild(lowerBox.box[cutfeat], bbox.box[cutfeat][1], cutval);
    return lowerBox;
  }

  // Same result as to = from; once a scratch box has the shape of the boxes
  // it receives, which is after its first use, only the values are copied.
  static void copyBox(BoundingBox& to, const BoundingBox& from) {
    const size_t dims = from.box.size();
    if (to.box.size() != dims) {
      to = from;
      return;
    }
    for (size_t d = 0; d < dims; ++d) {
      std::vector<ElementType>& pair = to.box[d];
      const std::vector<ElementType>& source = from.box[d];
      if (pair.size() == source.size()) {
        std::copy(source.begin(), source.end(), pair.begin());
      } else {
        pair = source;
      }
    }
    to.rat = from.rat;
    to.volume = from.volume;
    to.depth = from.depth;
    to.m_attribution = from.m_attribution;
  }

  void setCut(Node& node, const BoundingBox& bbox, const int cutfeat,
              const IndexType sample, const int depth) {
    node.sub.idx_sample = sample;
    node.sub.divfeat = cutfeat;
    node.sub.low = bbox.box[cutfeat][0];
    node.sub.high = bbox.box[cutfeat][1];
    node.depth = static_cast<size_t>(depth);
  }

  // Weight-proportional division of the items at positions [left, right).
  NodePtr ratioDivideTree(const IndexType left, const IndexType right,
                          const BoundingBox& bbox, const int depth) {
    NodePtr node = takeNode();
    const IndexType count = right - left;
    if (count <= 1) {
      registerLeaf(*node, bbox, depth);
      return node;
    }

    IndexType idx = 0;
    int cutfeat = 0;
    ElementType cutval = 0;
    midSplit(&m_vind[left], count, idx, cutfeat, cutval, bbox, depth);
    setCut(*node, bbox, cutfeat, m_vind[idx], depth);

    // The lower child's box is dead once its subtree is built, so the upper
    // child's box reuses the same scratch slot.
    BoundingBox& left_bbox = lowerChildBox(depth, bbox, cutfeat, cutval);
    left_bbox.depth = static_cast<size_t>(depth + 1);
    node->child1 = ratioDivideTree(left, idx, left_bbox, depth + 1);
    node->child1->parent = node;

    BoundingBox& right_bbox = upperChildBox(left_bbox, bbox, cutfeat, cutval);
    node->child2 = ratioDivideTree(idx, right, right_bbox, depth + 1);
    node->child2->parent = node;

    node->sub.pivot = cutval;
    return node;
  }

  // Picks the split entry (an absolute position of m_vind), the cut dimension
  // and the cut coordinate of an inner node over count >= 2 items.
  void midSplit(const IndexType* ind, const IndexType count, IndexType& index,
                int& cutfeat, ElementType& cutval, const BoundingBox& bbox,
                const int depth) {
    cutfeat = depth % m_dim;
    const IndexType half = count / 2;
    index = ind[half];

    const WeightSums<ElementType> sums = weightSums<ElementType>(
        count, [this, ind](const std::size_t i) { return m_ratiodata[ind[i]]; });
    cutval = weightCut(bbox.box[cutfeat][0], bbox.box[cutfeat][1], sums);
  }

  // Point-median division of the points at positions [left, right).
  NodePtr divideTree(const IndexType left, const IndexType right,
                     const BoundingBox& bbox, const int depth) {
    NodePtr node = takeNode();
    if (right == left) {
      registerLeaf(*node, bbox, depth);
      return node;
    }

    IndexType idx = 0;
    int cutfeat = 0;
    ElementType cutval = 0;
    ColumnSlice slice(*this, left);
    splitAtMedian(slice, right - left, idx, cutfeat, cutval, depth);
    setCut(*node, bbox, cutfeat, m_vind[left + idx], depth);

    // The records' depth field is carried from the root here, not advanced.
    BoundingBox& left_bbox = lowerChildBox(depth, bbox, cutfeat, cutval);
    node->child1 = divideTree(left, left + idx, left_bbox, depth + 1);
    node->child1->parent = node;

    BoundingBox& right_bbox = upperChildBox(left_bbox, bbox, cutfeat, cutval);
    node->child2 = divideTree(left + idx + 1, right, right_bbox, depth + 1);
    node->child2->parent = node;

    node->sub.pivot = cutval;
    return node;
  }

  // Cuts at the floor(count/2)-th smallest coordinate (the upper middle one
  // for an even count) and moves the sample point to position index.
  void middleSplit_(IndexType* ind, const IndexType count, IndexType& index,
                    int& cutfeat, ElementType& cutval, const BoundingBox& bbox,
                    const int depth) {
    (void)bbox;  // the cut comes from the points alone
    ItemSlice slice(*this, ind);
    splitAtMedian(slice, count, index, cutfeat, cutval, depth);
  }

  template <typename Slice>
  void splitAtMedian(Slice& slice, const IndexType count, IndexType& index,
                     int& cutfeat, ElementType& cutval, const int depth) {
    cutfeat = depth % m_dim;
    const IndexType half = count / 2;
    // The selection runs on a copy so that its internal order never reaches
    // the slice, which only splitAtPlane rearranges. It selects among the
    // coordinate values themselves: nth_element moves elements by the
    // outcomes of its comparisons alone, so the value it leaves in the
    // middle, sign of a zero included, is the one that a selection among the
    // item numbers by their coordinates would leave there.
    slice.copyCoordinates(cutfeat, count, m_selection);
    std::nth_element(m_selection.begin(), m_selection.begin() + half,
                     m_selection.end());
    cutval = m_selection[half];

    IndexType lim1 = 0;
    IndexType lim2 = 0;
    splitAtPlane(slice, count, cutfeat, cutval, lim1, lim2);
    if (lim1 > half) {
      index = lim1;
    } else if (lim2 < half) {
      index = lim2;
    } else {
      index = half;
    }
  }

  // Rearranges the slice into coordinates below cutval, [0, lim1); equal to
  // it, [lim1, lim2); above it, [lim2, count).
  void planeSplit(IndexType* ind, const IndexType count, const int cutfeat,
                  const ElementType cutval, IndexType& lim1, IndexType& lim2) {
    ItemSlice slice(*this, ind);
    splitAtPlane(slice, count, cutfeat, cutval, lim1, lim2);
  }

  template <typename Slice>
  static void splitAtPlane(Slice& slice, const IndexType count,
                           const int cutfeat, const ElementType cutval,
                           IndexType& lim1, IndexType& lim2) {
    lim1 = partitionPass(
        slice, count, 0, cutfeat,
        [cutval](const ElementType v) { return v < cutval; },
        [cutval](const ElementType v) { return v >= cutval; });
    lim2 = partitionPass(
        slice, count, lim1, cutfeat,
        [cutval](const ElementType v) { return v <= cutval; },
        [cutval](const ElementType v) { return v > cutval; });
  }

  // Moves the entries that stay left ahead of those that stay right, scanning
  // from left and from count - 1, and returns where the left group ends.
  // Which of several equal points lands where depends on these exact scans
  // and swaps: both scans run before a swap, and the right scan stops at 0
  // without testing it.
  template <typename Slice, typename StaysLeft, typename StaysRight>
  static IndexType partitionPass(Slice& slice, const IndexType count,
                                 IndexType left, const int cutfeat,
                                 const StaysLeft staysLeft,
                                 const StaysRight staysRight) {
    const auto value = slice.coordinates(cutfeat);
    IndexType right = count - 1;
    for (;;) {
      while (left <= right && staysLeft(value[left])) {
        ++left;
      }
      while (right != 0 && left <= right && staysRight(value[right])) {
        --right;
      }
      if (left > right || right == 0) {
        break;
      }
      slice.swap(left, right);
      ++left;
      --right;
    }
    return left;
  }

  // The pool's nodes as the contact search walks them.
  struct PoolNodes {
    static bool isLeaf(const Node* node) {
      return node->child1 == nullptr && node->child2 == nullptr;
    }
    static std::size_t region(const Node* node) {
      return static_cast<std::size_t>(node->lr.idx_region);
    }
    static int cutDim(const Node* node) { return node->sub.divfeat; }
    static ElementType low(const Node* node) { return node->sub.low; }
    static ElementType pivot(const Node* node) { return node->sub.pivot; }
    static ElementType high(const Node* node) { return node->sub.high; }
    static bool hasLowerChild(const Node* node) { return node->child1 != nullptr; }
    static bool hasUpperChild(const Node* node) { return node->child2 != nullptr; }
    static const Node* lowerChild(const Node* node) { return node->child1; }
    static const Node* upperChild(const Node* node) { return node->child2; }
  };

  // The query box: a region record, read afresh at every inner node.
  struct RecordQuery {
    const NamedType& record;
    ElementType low(const int d) const { return record.box[d][0]; }
    ElementType high(const int d) const { return record.box[d][1]; }
  };

  // The contact search over the subtree under node, with region idx's own
  // record as the query box.
  void neighbor_check(const int idx, const NodePtr node,
                      std::list<int>& neighbors) const {
    const RecordQuery query{m_regions[static_cast<std::size_t>(idx)]};
    searchContacts(PoolNodes{}, static_cast<const Node*>(node),
                   static_cast<std::size_t>(idx), query,
                   [&neighbors](const std::size_t j) {
                     neighbors.push_back(static_cast<int>(j));
                   });
  }
};

// ---------------------------------------------------------------------------
// Queries on a region array made in any way (by the division, edited by
// hand, by another program), answered from the boxes alone:
//
// - Region i holds point x when, in every dimension d, low_i(d) <= x(d) and
//   either x(d) < high_i(d) or x(d) == high_i(d) == H(d), where H(d) is the
//   largest upper limit of any region in d (NaN limits left out). The owner
//   of x is the highest-numbered region that holds it, none when no region
//   does: outside every box, or a NaN coordinate.
// - Regions i and j meet when their closed boxes are not separated: in no
//   dimension d is low_j(d) > high_i(d) or low_i(d) > high_j(d). A comparison
//   with NaN is false, so NaN never separates.
//
// Where the array holds exactly the tree that RegionTree walks over it
// (regionsFormTree, O(m dim)), with finite limits and low <= high, the walk
// answers both: the descent from a point in the root box reaches its owner,
// and the contact search finds exactly the regions that meet. For any other
// array an index over the boxes (BoxIndex) gives the candidates and the
// rules above decide.

namespace detail {

// Recomputes every cell from the root box down, as the division makes them
// (lower child: the upper limit in the cut dimension becomes the pivot;
// upper child: the lower limit does), and compares each leaf's cell with
// its region's row.
template <typename T>
class TreeCheck {
 public:
  explicit TreeCheck(const RegionTree<T>& tree)
      : m_tree(tree), m_cell(tree.regions().dim()) {
    const RegionArray<T>& regions = tree.regions();
    for (std::size_t d = 0; d < regions.dim(); ++d) {
      m_cell[d] = {regions.low(0, d), regions.high(regions.size() - 1, d)};
    }
  }

  bool matches(const typename RegionTree<T>::Node& node) {
    if (m_tree.isLeaf(node)) {
      const RegionArray<T>& regions = m_tree.regions();
      const std::size_t i = m_tree.region(node);
      for (std::size_t d = 0; d < regions.dim(); ++d) {
        if (!sameBits(m_cell[d][0], regions.low(i, d)) ||
            !sameBits(m_cell[d][1], regions.high(i, d))) {
          return false;
        }
      }
      return true;
    }
    std::array<T, 2>& pair = m_cell[m_tree.cutDim(node)];
    const std::array<T, 2> saved = pair;
    const T pivot = m_tree.pivot(node);
    toLowerChild(pair, pivot);
    bool same = matches(m_tree.lowerChild(node));
    if (same) {
      lowerToUpperChild(pair, saved[1], pivot);
      same = matches(m_tree.upperChild(node));
    }
    pair = saved;
    return same;
  }

 private:
  const RegionTree<T>& m_tree;
  std::vector<std::array<T, 2>> m_cell;
};

}  // namespace detail

// True when regions is exactly the tree that RegionTree walks over it with
// the cut dimensions of rule, every cell recomputed from the root box (the
// lower limits of region 0, the upper limits of region m - 1) equal bit for
// bit to its region's row, and every limit finite with low <= high. Then
// the descent and the contact search over that walk answer the queries
// above exactly. O(m dim); false for no region or no dimension.
template <typename T>
bool regionsFormTree(const RegionArray<T>& regions,
                     const CutRule rule = CutRule::depthCycle) {
  if (regions.size() == 0 || regions.dim() == 0) {
    return false;
  }
  for (std::size_t i = 0; i < regions.size(); ++i) {
    for (std::size_t d = 0; d < regions.dim(); ++d) {
      const T low = regions.low(i, d);
      const T high = regions.high(i, d);
      if (!(std::isfinite(low) && std::isfinite(high) && low <= high)) {
        return false;
      }
    }
  }
  const RegionTree<T> tree(regions, rule);
  detail::TreeCheck<T> check(tree);
  return check.matches(tree.root());
}

// True when the closed boxes a and b are not separated (see above); a and b
// provide low(d) and high(d).
template <typename BoxA, typename BoxB>
bool closedBoxesMeet(const BoxA& a, const BoxB& b, const std::size_t dim) {
  for (std::size_t d = 0; d < dim; ++d) {
    if (b.low(d) > a.high(d) || a.low(d) > b.high(d)) {
      return false;
    }
  }
  return true;
}

namespace detail {

// The smaller and the larger of a and b, a NaN giving way to a number (as
// Octave's min and max do); both NaN gives NaN.
template <typename T>
T smallerOf(const T a, const T b) {
  if (std::isnan(a)) {
    return b;
  }
  return b < a ? b : a;
}

template <typename T>
T largerOf(const T a, const T b) {
  if (std::isnan(a)) {
    return b;
  }
  return b > a ? b : a;
}

}  // namespace detail

// The overlap of [lowA, highA] and [lowB, highB]:
// min(highA, highB) - max(lowA, lowB), with min and max leaving NaN out as
// Octave's do. 0 where the intervals only touch, negative across a gap.
template <typename T>
T overlap(const T lowA, const T highA, const T lowB, const T highB) {
  const T high = detail::smallerOf(highA, highB);
  const T low = detail::largerOf(lowA, lowB);
  return high - low;
}

// The face that boxes a and b (low(d), high(d) each) share: true, with
// measure set, when exactly one dimension has overlap 0 and every other a
// positive overlap; measure is then the product of the other overlaps, in
// dimension order from 1.0 (a length in 2-D, an area in 3-D, 1 in 1-D).
// False for edges and corners, overlapping or separated boxes, and where an
// overlap is NaN. Symmetric bit for bit: which of a and b comes first can
// change only the sign of a zero overlap, never a positive one.
template <typename BoxA, typename BoxB, typename T>
bool sharedFace(const BoxA& a, const BoxB& b, const std::size_t dim,
                T& measure) {
  std::size_t touching = 0;
  T area = 1.0;
  for (std::size_t d = 0; d < dim; ++d) {
    const T o = overlap<T>(a.low(d), a.high(d), b.low(d), b.high(d));
    if (o == 0) {
      ++touching;
    } else if (o > 0) {
      area = area * o;  // a product that feeds no sum
    } else {
      return false;
    }
  }
  if (touching != 1) {
    return false;
  }
  measure = area;
  return true;
}

// A bounding-volume hierarchy over the boxes of a region array, for arrays
// that are no tree: overlapping, reversed, NaN or infinite limits. A node's
// hull spans, in each dimension, the smallest lower and the largest upper
// limit of its boxes, a NaN lower limit counting as -inf and a NaN upper
// limit as +inf; so a box that meets a query, or holds a point, never lies
// in a pruned node. The candidates still need the exact rule.
template <typename T>
class BoxIndex {
 public:
  // Indexes the m boxes of regions: O(m log m dim) time, O(m dim) memory.
  explicit BoxIndex(const RegionArray<T>& regions)
      : m_regions(regions), m_order(regions.size()) {
    for (std::size_t i = 0; i < m_order.size(); ++i) {
      m_order[i] = i;
    }
    if (!m_order.empty()) {
      build(0, m_order.size());
    }
  }

  // Calls visit(j), in no set order, for every region j whose box may meet
  // the closed box query (low(d), high(d)); a point is the box [x, x].
  template <typename Query, typename Visit>
  void forEachCandidate(const Query& query, Visit&& visit) const {
    if (m_nodes.empty()) {
      return;
    }
    const std::size_t dim = m_regions.dim();
    // The halving build is at most 64 levels deep on a 64-bit size_t, and
    // the stack holds at most one pending sibling per level.
    std::array<std::size_t, 2 * 64 + 2> pending{};
    std::size_t top = 0;
    pending[top++] = 0;
    while (top > 0) {
      const Node& node = m_nodes[pending[--top]];
      const T* hull = &m_hulls[2 * dim * node.hull];
      bool apart = false;
      for (std::size_t d = 0; d < dim && !apart; ++d) {
        apart = query.low(d) > hull[dim + d] || hull[d] > query.high(d);
      }
      if (apart) {
        continue;
      }
      if (node.lower == 0) {
        for (std::size_t k = node.begin; k < node.end; ++k) {
          visit(m_order[k]);
        }
      } else {
        pending[top++] = node.upper;
        pending[top++] = node.lower;
      }
    }
  }

 private:
  // Boxes m_order[begin, end); children at lower and upper, lower == 0 for
  // a leaf (the root is node 0, never a child).
  struct Node {
    std::size_t begin;
    std::size_t end;
    std::size_t hull;
    std::size_t lower;
    std::size_t upper;
  };

  static constexpr std::size_t kLeafBoxes = 8;

  T lowOf(const std::size_t i, const std::size_t d) const {
    const T low = m_regions.low(i, d);
    return std::isnan(low) ? -std::numeric_limits<T>::infinity() : low;
  }
  T highOf(const std::size_t i, const std::size_t d) const {
    const T high = m_regions.high(i, d);
    return std::isnan(high) ? std::numeric_limits<T>::infinity() : high;
  }
  // Orders boxes for the split only, so any number does; never NaN, which
  // would break the strict weak order that nth_element needs.
  T keyOf(const std::size_t i, const std::size_t d) const {
    const T key = m_regions.low(i, d) + m_regions.high(i, d);
    return std::isnan(key) ? T(0) : key;
  }

  std::size_t build(const std::size_t begin, const std::size_t end) {
    const std::size_t dim = m_regions.dim();
    const std::size_t at = m_nodes.size();
    m_nodes.push_back({begin, end, at, 0, 0});
    m_hulls.resize(m_hulls.size() + 2 * dim);
    T* hull = &m_hulls[2 * dim * at];
    std::size_t splitDim = 0;
    T widest = -1;
    for (std::size_t d = 0; d < dim; ++d) {
      T low = lowOf(m_order[begin], d);
      T high = highOf(m_order[begin], d);
      T keyLow = keyOf(m_order[begin], d);
      T keyHigh = keyLow;
      for (std::size_t k = begin + 1; k < end; ++k) {
        const std::size_t i = m_order[k];
        low = std::min(low, lowOf(i, d));
        high = std::max(high, highOf(i, d));
        keyLow = std::min(keyLow, keyOf(i, d));
        keyHigh = std::max(keyHigh, keyOf(i, d));
      }
      hull[d] = low;
      hull[dim + d] = high;
      const T spread = keyHigh - keyLow;
      if (spread > widest) {
        widest = spread;
        splitDim = d;
      }
    }
    if (end - begin <= kLeafBoxes) {
      return at;
    }
    const std::size_t middle = begin + (end - begin) / 2;
    std::nth_element(m_order.begin() + static_cast<std::ptrdiff_t>(begin),
                     m_order.begin() + static_cast<std::ptrdiff_t>(middle),
                     m_order.begin() + static_cast<std::ptrdiff_t>(end),
                     [this, splitDim](const std::size_t a, const std::size_t b) {
                       return keyOf(a, splitDim) < keyOf(b, splitDim);
                     });
    const std::size_t lower = build(begin, middle);
    const std::size_t upper = build(middle, end);
    m_nodes[at].lower = lower;
    m_nodes[at].upper = upper;
    return at;
  }

  RegionArray<T> m_regions;
  std::vector<std::size_t> m_order;  // box numbers, grouped by node
  std::vector<Node> m_nodes;
  std::vector<T> m_hulls;  // per node: dim lower limits, then dim upper
};

// The walk of a RegionTree with every inner node's cut read once into a
// table: the same nodes, cut dimensions and limits, one cache line a node.
// Every region k >= 1 is the split region of exactly one inner node, so the
// table is indexed by the split region.
template <typename T>
class CutTable {
 public:
  struct Node {
    std::size_t left;
    std::size_t right;
    std::size_t depth;
  };

  explicit CutTable(const RegionTree<T>& tree) : m_cuts(tree.regions().size()) {
    if (!m_cuts.empty()) {
      record(tree, tree.root());
    }
  }

  Node root() const { return {0, m_cuts.size(), 0}; }
  bool isLeaf(const Node& node) const { return node.right - node.left <= 1; }
  std::size_t region(const Node& leaf) const { return leaf.left; }
  std::size_t cutDim(const Node& node) const { return cut(node).dim; }
  T low(const Node& node) const { return cut(node).low; }
  T pivot(const Node& node) const { return cut(node).pivot; }
  T high(const Node& node) const { return cut(node).high; }
  bool hasLowerChild(const Node& /*node*/) const { return true; }
  bool hasUpperChild(const Node& /*node*/) const { return true; }
  Node lowerChild(const Node& node) const {
    return {node.left, halvingSplit(node.left, node.right), node.depth + 1};
  }
  Node upperChild(const Node& node) const {
    return {halvingSplit(node.left, node.right), node.right, node.depth + 1};
  }

 private:
  struct Cut {
    T pivot;
    std::size_t dim;
    T low;
    T high;
  };

  const Cut& cut(const Node& node) const {
    return m_cuts[halvingSplit(node.left, node.right)];
  }

  void record(const RegionTree<T>& tree,
              const typename RegionTree<T>::Node& node) {
    if (tree.isLeaf(node)) {
      return;
    }
    const RegionArray<T>& regions = tree.regions();
    const std::size_t split = halvingSplit(node.left, node.right);
    const std::size_t d = tree.cutDim(node);
    m_cuts[split] = {regions.low(split, d), d, regions.low(node.left, d),
                     regions.high(node.right - 1, d)};
    record(tree, tree.lowerChild(node));
    record(tree, tree.upperChild(node));
  }

  std::vector<Cut> m_cuts;  // entry 0 unused
};

// Which region holds a point, and which regions meet one, for a region array
// made in any way, by the rules above: by the walk over the tree where
// regionsFormTree holds (with rule), by a BoxIndex otherwise. The array is
// viewed, not copied, and must outlive the queries.
template <typename T>
class RegionQueries {
 public:
  // Decides the path in O(m dim), and builds the index where it is needed.
  // Throws std::invalid_argument for no region or no dimension.
  explicit RegionQueries(const RegionArray<T>& regions,
                         const CutRule rule = CutRule::inferred)
      : m_regions(checked(regions)),
        m_walks(regionsFormTree(regions, rule)),
        m_tree(RegionTree<T>(m_walks ? regions
                                     : RegionArray<T>(nullptr, 0, regions.dim()),
                             rule)),
        m_outerHigh(regions.dim(), std::numeric_limits<T>::quiet_NaN()),
        m_index(m_walks ? RegionArray<T>(nullptr, 0, regions.dim()) : regions) {
    for (std::size_t i = 0; i < regions.size(); ++i) {
      for (std::size_t d = 0; d < regions.dim(); ++d) {
        m_outerHigh[d] = detail::largerOf(m_outerHigh[d], regions.high(i, d));
      }
    }
  }

  // True when the queries walk the tree, false when they use the index.
  bool walksTree() const { return m_walks; }

  // H(d): the largest upper limit of any region in d, NaN limits left out.
  T outerHigh(const std::size_t d) const { return m_outerHigh[d]; }

  // True when region i holds the point (point(d) is coordinate d).
  template <typename Point>
  bool holds(const std::size_t i, const Point& point) const {
    for (std::size_t d = 0; d < m_regions.dim(); ++d) {
      const T x = point(d);
      const T high = m_regions.high(i, d);
      if (!(m_regions.low(i, d) <= x &&
            (x < high || (x == high && x == m_outerHigh[d])))) {
        return false;
      }
    }
    return true;
  }

  // Returns the owner of the point (0-based), or noRegion.
  template <typename Point>
  std::size_t owner(const Point& point) const {
    const std::size_t dim = m_regions.dim();
    if (m_walks) {
      // The root box is closed: its upper face is where x(d) == H(d).
      const std::size_t last = m_regions.size() - 1;
      for (std::size_t d = 0; d < dim; ++d) {
        const T x = point(d);
        if (!(m_regions.low(0, d) <= x && x <= m_regions.high(last, d))) {
          return noRegion;
        }
      }
      return descendToRegion(m_tree, m_tree.root(), point);
    }
    for (std::size_t d = 0; d < dim; ++d) {
      if (std::isnan(point(d))) {
        return noRegion;
      }
    }
    const PointBox<Point> box{point};
    std::size_t best = noRegion;
    m_index.forEachCandidate(box, [this, &point, &best](const std::size_t j) {
      if ((best == noRegion || j > best) && holds(j, point)) {
        best = j;
      }
    });
    return best;
  }

  // Replaces column with every region that meets region i, i itself
  // included (whatever its box), in increasing order.
  void contacts(const std::size_t i, std::vector<std::size_t>& column) const {
    column.clear();
    if (m_walks) {
      const RegionQuery<T> box{m_regions, i};
      searchContacts(m_tree, m_tree.root(), i, box,
                     [&column](const std::size_t j) { column.push_back(j); });
      column.insert(std::lower_bound(column.begin(), column.end(), i), i);
      return;
    }
    const RegionQuery<T> box{m_regions, i};
    const std::size_t dim = m_regions.dim();
    m_index.forEachCandidate(box, [&](const std::size_t j) {
      if (j != i && closedBoxesMeet(box, RegionQuery<T>{m_regions, j}, dim)) {
        column.push_back(j);
      }
    });
    column.push_back(i);
    std::sort(column.begin(), column.end());
  }

  // True, with measure set, when regions i and j share a face (sharedFace).
  bool face(const std::size_t i, const std::size_t j, T& measure) const {
    return sharedFace(RegionQuery<T>{m_regions, i},
                      RegionQuery<T>{m_regions, j}, m_regions.dim(), measure);
  }

  const RegionArray<T>& regions() const { return m_regions; }

 private:
  template <typename Point>
  struct PointBox {
    const Point& point;
    T low(const std::size_t d) const { return point(d); }
    T high(const std::size_t d) const { return point(d); }
  };

  static const RegionArray<T>& checked(const RegionArray<T>& regions) {
    if (regions.size() == 0 || regions.dim() == 0) {
      throw std::invalid_argument(
          "RegionQueries: needs at least one region of at least one "
          "dimension");
    }
    return regions;
  }

  RegionArray<T> m_regions;
  bool m_walks;
  CutTable<T> m_tree;  // empty where the index serves
  std::vector<T> m_outerHigh;
  BoxIndex<T> m_index;  // empty where the walk serves
};

// The contact graph of a region array in compressed columns, column i for
// region i, row numbers ascending: S, every region that meets i (i itself
// included), and F, every region j != i that shares a face with i, with the
// face's measure.
template <typename T>
struct ContactColumns {
  std::vector<std::size_t> starts;  // m + 1: column i is [starts[i], starts[i+1])
  std::vector<std::size_t> rows;
  std::vector<std::size_t> faceStarts;  // m + 1, into faceRows and faceMeasures
  std::vector<std::size_t> faceRows;
  std::vector<T> faceMeasures;
};

// Calls contact(j) for every region j that meets region i, in increasing
// order, and face(j, measure) for every one of them that shares a face with
// i; column is scratch space, reused from call to call.
template <typename T, typename Contact, typename Face>
void forEachInColumn(const RegionQueries<T>& queries, const std::size_t i,
                     std::vector<std::size_t>& column, Contact&& contact,
                     Face&& face) {
  queries.contacts(i, column);
  for (const std::size_t j : column) {
    contact(j);
    T measure = 0;
    if (j != i && queries.face(i, j, measure)) {
      face(j, measure);
    }
  }
}

// The contact graph of regions (at least one region of at least one
// dimension), in one thread. Work and memory follow m log m plus the number
// of contacts.
template <typename T>
ContactColumns<T> contactColumns(const RegionArray<T>& regions) {
  const RegionQueries<T> queries(regions);
  ContactColumns<T> graph;
  graph.starts.reserve(regions.size() + 1);
  graph.faceStarts.reserve(regions.size() + 1);
  std::vector<std::size_t> column;
  for (std::size_t i = 0; i < regions.size(); ++i) {
    graph.starts.push_back(graph.rows.size());
    graph.faceStarts.push_back(graph.faceRows.size());
    forEachInColumn(
        queries, i, column,
        [&graph](const std::size_t j) { graph.rows.push_back(j); },
        [&graph](const std::size_t j, const T measure) {
          graph.faceRows.push_back(j);
          graph.faceMeasures.push_back(measure);
        });
  }
  graph.starts.push_back(graph.rows.size());
  graph.faceStarts.push_back(graph.faceRows.size());
  return graph;
}

}  // namespace KDTreeSpace

#undef KDTREESPACE_FP_REGISTER
#if defined(__clang__)
#pragma float_control(pop)
#endif

#endif  // KDTREE_SPACE_H
