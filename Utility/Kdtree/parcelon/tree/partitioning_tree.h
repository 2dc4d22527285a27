// SPDX-License-Identifier: BSD-3-Clause
//
// PartitioningKDTree: divides an axis-aligned root box into regions with a
// k-d tree of pooled nodes and region records, either in proportion to a
// list of weights (the halving recursion of parcelon/tree/internal/weight_cut.h) or at the
// medians of a point set (parcelon/tree/internal/median_split.h), and answers which regions
// touch a region (parcelon/tree/contact_search.h) and which region holds a point
// (parcelon/tree/descent.h).
//
// Header-only, host-free, and exact: see parcelon/geometry/internal/exact.h.
#ifndef PARCELON_TREE_PARTITIONING_TREE_H
#define PARCELON_TREE_PARTITIONING_TREE_H

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <list>
#include <new>
#include <stdexcept>
#include <utility>
#include <vector>

#include "parcelon/geometry/box.h"
#include "parcelon/geometry/internal/exact.h"
#include "parcelon/tree/contact_search.h"
#include "parcelon/tree/descent.h"
#include "parcelon/tree/internal/median_split.h"
#include "parcelon/tree/internal/pool.h"
#include "parcelon/tree/internal/weight_cut.h"

KDTREESPACE_EXACT_BEGIN

namespace KDTreeSpace {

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
  // One scratch box per tree level for the children's boxes of the
  // point-median build, so that it copies boxes into storage it already
  // holds instead of allocating per node.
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
    if (!byPoints) {
      m_root = ratioDivideTree(0, m_size, m_rootBbox, 0);
      return;
    }
    m_levelBoxes.resize(levelCount(m_size));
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
      if (m_rootBbox.box[d].size() < 2) {
        return noRegion;
      }
    }
    const auto coordinate = [point](const std::size_t d) { return point[d]; };
    if (!closedBoxHolds(pairBox(m_rootBbox.box), coordinate,
                        static_cast<std::size_t>(std::max(m_dim, 0)))) {
      return noRegion;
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

  // The weight division's part of divideHalving: a node from the pool at
  // every call (pre-order), a record per leaf, cuts by the weights of the
  // node's slice of m_vind at depth mod m_dim. Its cell is one working copy
  // of the root record, so each leaf's record is a copy of the root record
  // with the leaf's box and depth: the root's own depth field for a root
  // leaf, the leaf's depth below it.
  class RatioDivision {
   public:
    using NodeRef = NodePtr;

    RatioDivision(PartitioningKDTree& tree, BoundingBox& work)
        : m_tree(tree), m_work(work) {}

    NodeRef node(std::size_t /*left*/, std::size_t /*right*/,
                 std::size_t /*depth*/) {
      return m_tree.takeNode();
    }
    void leaf(const NodeRef node, std::size_t /*region*/,
              const std::size_t depth) {
      m_work.depth = depth == 0 ? m_tree.m_rootBbox.depth : depth;
      m_tree.registerLeaf(*node, m_work, static_cast<int>(depth));
    }
    std::size_t cutDimension(const std::vector<std::vector<ElementType>>&,
                             const std::size_t depth) const {
      return depth % static_cast<std::size_t>(m_tree.m_dim);
    }
    ElementType cut(const ElementType low, const ElementType high,
                    const std::size_t left, const std::size_t right) const {
      const IndexType* ind = &m_tree.m_vind[left];
      const std::vector<ElementType>& weights = m_tree.m_ratiodata;
      const WeightSums<ElementType> sums = weightSums<ElementType>(
          right - left, [ind, &weights](const std::size_t i) {
            return weights[ind[i]];
          });
      return weightCut(low, high, sums);
    }
    void inner(const NodeRef node, const InnerCut<ElementType>& cut,
               const NodeRef lower, const NodeRef upper) const {
      node->sub.idx_sample = m_tree.m_vind[cut.split];
      node->sub.divfeat = static_cast<int>(cut.dim);
      node->sub.low = cut.low;
      node->sub.high = cut.high;
      node->sub.pivot = cut.cut;
      node->depth = cut.depth;
      node->child1 = lower;
      lower->parent = node;
      node->child2 = upper;
      upper->parent = node;
    }

   private:
    PartitioningKDTree& m_tree;
    BoundingBox& m_work;
  };

  // Weight-proportional division of the items at positions [left, right)
  // of the box bbox, read only.
  NodePtr ratioDivideTree(const IndexType left, const IndexType right,
                          const BoundingBox& bbox, const int depth) {
    BoundingBox work = bbox;
    RatioDivision division(*this, work);
    return divideHalving(division, work.box, static_cast<std::size_t>(left),
                         static_cast<std::size_t>(right),
                         static_cast<std::size_t>(depth));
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
    detail::splitAtMedian(slice, count, cutfeat, m_selection, index, cutval);
  }

  // Rearranges the slice into coordinates below cutval, [0, lim1); equal to
  // it, [lim1, lim2); above it, [lim2, count).
  void planeSplit(IndexType* ind, const IndexType count, const int cutfeat,
                  const ElementType cutval, IndexType& lim1, IndexType& lim2) {
    ItemSlice slice(*this, ind);
    detail::splitAtPlane(slice, count, cutfeat, cutval, lim1, lim2);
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

  // The contact search over the subtree under node, with region idx's own
  // record as the query box.
  void neighbor_check(const int idx, const NodePtr node,
                      std::list<int>& neighbors) const {
    // The query box is the record's own box, read afresh at every node.
    searchContacts(PoolNodes{}, static_cast<const Node*>(node),
                   static_cast<std::size_t>(idx),
                   pairBox(m_regions[static_cast<std::size_t>(idx)].box),
                   [&neighbors](const std::size_t j) {
                     neighbors.push_back(static_cast<int>(j));
                   });
  }
};

}  // namespace KDTreeSpace

KDTREESPACE_EXACT_END

#endif  // PARCELON_TREE_PARTITIONING_TREE_H
