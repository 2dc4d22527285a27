// SPDX-License-Identifier: BSD-3-Clause
//
// Partitioning k-d tree: divides an axis-aligned root box into regions,
// either in proportion to a list of weights or at the medians of a point set,
// and answers which regions touch a region, which region holds a point, and
// the queries on any region array. This header gives all of that; the load
// balance of a point set is parcelon/balance/balance.h.
//
// The core lives in parcelon/, a folder per area, each with an internal/
// folder for what is not its API:
//
//   parcelon/geometry/  boxes, the meet rule, the face measure, periodic
//                       domains; internal/: the exact arithmetic
//   parcelon/threads/   work shared among threads, and what stops it
//   parcelon/tree/      PartitioningKDTree, the weight division, the tree a
//                       region array holds, its descent and contact search
//   parcelon/queries/   locate, near, ghosts, boxes, contacts on any region
//                       array
//   parcelon/balance/   the load balance, serial and over MPI
//
// Header-only and free of any host dependency. The cut coordinates are
// specified to the last bit, whatever the includer's contraction setting
// (-ffp-contract): see parcelon/geometry/internal/exact.h. Never build with
// -ffast-math.
#ifndef KDTREE_SPACE_H
#define KDTREE_SPACE_H

#include "parcelon/geometry/box.h"
#include "parcelon/geometry/periodic.h"
#include "parcelon/queries/boxes.h"
#include "parcelon/queries/contact_columns.h"
#include "parcelon/queries/contact_graph.h"
#include "parcelon/queries/ghosts.h"
#include "parcelon/queries/locate.h"
#include "parcelon/queries/near.h"
#include "parcelon/queries/region_queries.h"
#include "parcelon/threads/environment.h"
#include "parcelon/threads/stop.h"
#include "parcelon/threads/threads.h"
#include "parcelon/tree/contact_matrix.h"
#include "parcelon/tree/contact_search.h"
#include "parcelon/tree/descent.h"
#include "parcelon/tree/flat_division.h"
#include "parcelon/tree/partitioning_tree.h"
#include "parcelon/tree/region_tree.h"
// What this header gave before the core had folders: the internal headers
// that the ones above build on.
#include "parcelon/geometry/internal/exact.h"
#include "parcelon/geometry/internal/exact_sum.h"
#include "parcelon/queries/internal/box_index.h"
#include "parcelon/queries/internal/ghost_rows.h"
#include "parcelon/queries/internal/query_rows.h"
#include "parcelon/queries/internal/row_gather.h"
#include "parcelon/threads/thread_team.h"
#include "parcelon/tree/internal/level_tree.h"
#include "parcelon/tree/internal/median_split.h"
#include "parcelon/tree/internal/pool.h"
#include "parcelon/tree/internal/weight_cut.h"

#endif  // KDTREE_SPACE_H
