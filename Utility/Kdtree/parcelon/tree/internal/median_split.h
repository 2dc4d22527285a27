// SPDX-License-Identifier: BSD-3-Clause
//
// The split steps of the point-median division (PartitioningKDTree in mode
// 1): the median selection and the plane split of one node's slice.
//
// Both run on a Slice view of the node's points: slice.coordinates(d)[k] is
// coordinate d of the entry at slice position k, copyCoordinates(d, count,
// to) copies a slice's coordinates in one dimension, swap(a, b) swaps two
// entries. Which of several equal points lands where depends on the exact
// scans and swaps below, and decides which point becomes a node's sample
// point: they are written to that order.
//
// Header-only and host-free.
#ifndef PARCELON_TREE_INTERNAL_MEDIAN_SPLIT_H
#define PARCELON_TREE_INTERNAL_MEDIAN_SPLIT_H

#include <algorithm>
#include <vector>

namespace KDTreeSpace {

namespace detail {

// Moves the entries that stay left ahead of those that stay right, scanning
// from left and from count - 1, and returns where the left group ends.
// Both scans run before a swap, and the right scan stops at 0 without
// testing it.
template <typename Slice, typename IndexType, typename StaysLeft,
          typename StaysRight>
IndexType partitionPass(Slice& slice, const IndexType count, IndexType left,
                        const int cutfeat, const StaysLeft staysLeft,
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

// Rearranges the slice into coordinates below cutval, [0, lim1); equal to
// it, [lim1, lim2); above it, [lim2, count). The second pass restarts from
// the right end but not from the left one.
template <typename Slice, typename IndexType, typename T>
void splitAtPlane(Slice& slice, const IndexType count, const int cutfeat,
                  const T cutval, IndexType& lim1, IndexType& lim2) {
  lim1 = partitionPass(
      slice, count, IndexType{0}, cutfeat,
      [cutval](const T v) { return v < cutval; },
      [cutval](const T v) { return v >= cutval; });
  lim2 = partitionPass(
      slice, count, lim1, cutfeat,
      [cutval](const T v) { return v <= cutval; },
      [cutval](const T v) { return v > cutval; });
}

// Cuts the slice in dimension cutfeat at its floor(count/2)-th smallest
// coordinate (the upper middle one for an even count), splits it at that
// plane, and sets index to the sample point's slice position. selection is
// scratch, reserved by the caller for the largest slice.
//
// The selection runs on a copy so that its internal order never reaches
// the slice, which only splitAtPlane rearranges. It selects among the
// coordinate values themselves: nth_element moves elements by the outcomes
// of its comparisons alone, so the value it leaves in the middle, sign of a
// zero included, is the one that a selection among the item numbers by
// their coordinates would leave there.
template <typename Slice, typename IndexType, typename T>
void splitAtMedian(Slice& slice, const IndexType count, const int cutfeat,
                   std::vector<T>& selection, IndexType& index, T& cutval) {
  const IndexType half = count / 2;
  slice.copyCoordinates(cutfeat, count, selection);
  std::nth_element(selection.begin(), selection.begin() + half,
                   selection.end());
  cutval = selection[half];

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

}  // namespace detail

}  // namespace KDTreeSpace

#endif  // PARCELON_TREE_INTERNAL_MEDIAN_SPLIT_H
