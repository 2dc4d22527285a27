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
// searchContacts is the one contact rule for both.
//
// Header-only and free of any host dependency. The cut coordinates are
// specified to the last bit: build with floating-point contraction off
// (-ffp-contract=off) and never with -ffast-math, or fused multiply-adds and
// reassociation will move cuts by an ulp.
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
#include <new>
#include <stdexcept>
#include <utility>
#include <vector>

namespace KDTreeSpace {

// The product a * b rounded on its own: never fused with an addition or a
// subtraction that uses it. Every product that feeds a sum goes through it,
// so that the cuts do not depend on the compiler's contraction setting.
template <typename T>
inline T product(const T a, const T b) {
  return a * b;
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
  };

  // Walks regions, which must hold at least one region of at least one
  // dimension.
  explicit RegionTree(const RegionArray<T>& regions) : m_regions(regions) {}

  Node root() const { return {0, m_regions.size(), 0}; }
  bool isLeaf(const Node& node) const { return node.right - node.left <= 1; }
  std::size_t region(const Node& leaf) const { return leaf.left; }
  std::size_t cutDim(const Node& node) const {
    return node.depth % m_regions.dim();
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
    return {node.left, halvingSplit(node.left, node.right), node.depth + 1};
  }
  Node upperChild(const Node& node) const {
    return {halvingSplit(node.left, node.right), node.right, node.depth + 1};
  }
  const RegionArray<T>& regions() const { return m_regions; }

 private:
  RegionArray<T> m_regions;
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
  if (tree.hasLowerChild(node) && !(tree.low(node) > qhigh || qlow > pivot)) {
    searchContacts(tree, tree.lowerChild(node), self, query, visit);
  }
  if (tree.hasUpperChild(node) && !(pivot > qhigh || qlow > tree.high(node))) {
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
  // Scratch for the median selection of the point-median division, reserved
  // for the root's slice: one buffer per build instead of a copy per node.
  std::vector<IndexType> m_selection;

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
    if (byPoints) {
      m_selection.reserve(m_size);
    }
    m_root = byPoints ? divideTree(0, m_size, m_rootBbox, 0)
                      : ratioDivideTree(0, m_size, m_rootBbox, 0);
    std::vector<IndexType>().swap(m_selection);  // not kept past the build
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
    middleSplit_(&m_vind[left], right - left, idx, cutfeat, cutval, bbox,
                 depth);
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
    cutfeat = depth % m_dim;
    const IndexType half = count / 2;
    {
      // The selection runs on a copy so that its internal order never reaches
      // the slice, which only planeSplit rearranges.
      std::vector<IndexType>& cur_idx = m_selection;
      cur_idx.assign(ind, ind + count);
      const int dim = cutfeat;
      std::nth_element(cur_idx.begin(), cur_idx.begin() + half, cur_idx.end(),
                       [this, dim](const IndexType a, const IndexType b) {
                         return dataset_get(a, dim) < dataset_get(b, dim);
                       });
      const ElementType split_val = dataset_get(cur_idx[half], cutfeat);
      cutval = split_val;
    }

    IndexType lim1 = 0;
    IndexType lim2 = 0;
    planeSplit(ind, count, cutfeat, cutval, lim1, lim2);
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
    lim1 = partitionPass(
        ind, count, 0, cutfeat,
        [cutval](const ElementType v) { return v < cutval; },
        [cutval](const ElementType v) { return v >= cutval; });
    lim2 = partitionPass(
        ind, count, lim1, cutfeat,
        [cutval](const ElementType v) { return v <= cutval; },
        [cutval](const ElementType v) { return v > cutval; });
  }

  // Moves the entries that stay left ahead of those that stay right, scanning
  // from left and from count - 1, and returns where the left group ends.
  // Which of several equal points lands where depends on these exact scans
  // and swaps: both scans run before a swap, and the right scan stops at 0
  // without testing it.
  template <typename StaysLeft, typename StaysRight>
  IndexType partitionPass(IndexType* ind, const IndexType count,
                          IndexType left, const int cutfeat,
                          const StaysLeft staysLeft,
                          const StaysRight staysRight) const {
    IndexType right = count - 1;
    for (;;) {
      while (left <= right && staysLeft(dataset_get(ind[left], cutfeat))) {
        ++left;
      }
      while (right != 0 && left <= right &&
             staysRight(dataset_get(ind[right], cutfeat))) {
        --right;
      }
      if (left > right || right == 0) {
        break;
      }
      std::swap(ind[left], ind[right]);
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

}  // namespace KDTreeSpace

#endif  // KDTREE_SPACE_H
