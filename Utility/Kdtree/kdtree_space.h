// SPDX-License-Identifier: BSD-3-Clause
//
// Partitioning k-d tree: divides an axis-aligned root box into regions,
// either in proportion to a list of weights or at the medians of a point set,
// and answers which regions touch a region and which region holds a point.
// This header gives everything; each concern has a header of its own:
//
//   kdtree_exact.h            the rounding that keeps every cut exact
//   kdtree_exact_sum.h        sums rounded once, whatever their order
//   kdtree_box.h              box views, the meet rule, the face measure
//   kdtree_weight_cut.h       the weight cut and the halving recursion
//   kdtree_flat_division.h    the weight division into a flat region array
//   kdtree_pool.h             the node pool
//   kdtree_median_split.h     the point-median division's split steps
//   kdtree_partitioning_tree.h  PartitioningKDTree, the tree object
//   kdtree_region_tree.h      the tree a region array holds, walked in place
//   kdtree_contact_search.h   the contact search over any tree
//   kdtree_descent.h          the descent of a point over any tree
//   kdtree_box_index.h        an index over boxes that hold no tree
//   kdtree_region_queries.h   owners and contacts on any region array
//   kdtree_contact_columns.h  the contact graph with its face measures
//   kdtree_threads.h          work shared among threads, and its stop
//   kdtree_level_tree.h       the tree of a region array, level by level
//   kdtree_locate.h           the owners of many points, among threads
//   kdtree_periodic.h         domains that wrap, and the images of a box
//   kdtree_row_gather.h       answers of unknown length, among threads
//   kdtree_query_rows.h       query rows searched against a region array
//   kdtree_near.h             the regions within a point's reach
//   kdtree_box_queries.h      the regions a query box meets
//   kdtree_contact_graph.h    the contact graph among threads, and across
//                             the wrap
//
// The load balance of a point set is kdtree_balance.h.
//
// Header-only and free of any host dependency. The cut coordinates are
// specified to the last bit, whatever the includer's contraction setting
// (-ffp-contract): see kdtree_exact.h. Never build with -ffast-math.
#ifndef KDTREE_SPACE_H
#define KDTREE_SPACE_H

#include "kdtree_box.h"
#include "kdtree_box_index.h"
#include "kdtree_box_queries.h"
#include "kdtree_contact_columns.h"
#include "kdtree_contact_graph.h"
#include "kdtree_contact_search.h"
#include "kdtree_descent.h"
#include "kdtree_exact.h"
#include "kdtree_exact_sum.h"
#include "kdtree_flat_division.h"
#include "kdtree_level_tree.h"
#include "kdtree_locate.h"
#include "kdtree_median_split.h"
#include "kdtree_near.h"
#include "kdtree_partitioning_tree.h"
#include "kdtree_periodic.h"
#include "kdtree_pool.h"
#include "kdtree_query_rows.h"
#include "kdtree_region_queries.h"
#include "kdtree_region_tree.h"
#include "kdtree_row_gather.h"
#include "kdtree_threads.h"
#include "kdtree_weight_cut.h"

#endif  // KDTREE_SPACE_H
