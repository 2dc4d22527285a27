// SPDX-License-Identifier: BSD-3-Clause
//
// Zoltan's recursive coordinate bisection as the benchmarks time it beside
// ours, a black box driven the same way by each: the 3-D points it reads
// through its callbacks, its parameters, and the part it gives each point.
#ifndef PARCELON_BENCHMARKS_ZOLTAN_RCB_H
#define PARCELON_BENCHMARKS_ZOLTAN_RCB_H

#include <mpi.h>
#include <zoltan.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace zoltan_rcb {

constexpr std::size_t kDim = 3;

// This process's points: count of them, with global ids from first, as
// rows (3 numbers a point) or, where rows is null, as count x 3 columns;
// and their object weights, weightDim a point in a row (none for null).
struct Points {
  std::size_t first = 0;
  std::size_t count = 0;
  const double* rows = nullptr;
  const double* columns = nullptr;
  const float* weights = nullptr;
  std::size_t weightDim = 0;
};

namespace detail {

// What the callbacks read: the points of the Zoltan_Struct being made.
inline const Points* g_points = nullptr;

inline int numObjects(void* /*data*/, int* ierr) {
  *ierr = ZOLTAN_OK;
  return static_cast<int>(g_points->count);
}

inline void objectList(void* /*data*/, int /*gidEntries*/, int /*lidEntries*/,
                       ZOLTAN_ID_PTR gids, ZOLTAN_ID_PTR lids, int wgtDim,
                       float* weights, int* ierr) {
  const auto dim = static_cast<std::size_t>(wgtDim);
  for (std::size_t k = 0; k < g_points->count; ++k) {
    gids[k] = static_cast<ZOLTAN_ID_TYPE>(g_points->first + k);
    lids[k] = static_cast<ZOLTAN_ID_TYPE>(k);
    for (std::size_t c = 0; c < dim; ++c) {
      weights[k * dim + c] = g_points->weights[k * dim + c];
    }
  }
  *ierr = ZOLTAN_OK;
}

inline int numGeometry(void* /*data*/, int* ierr) {
  *ierr = ZOLTAN_OK;
  return static_cast<int>(kDim);
}

inline void geometry(void* /*data*/, int /*gidEntries*/, int /*lidEntries*/,
                     int num, ZOLTAN_ID_PTR /*gids*/, ZOLTAN_ID_PTR lids,
                     int /*dim*/, double* out, int* ierr) {
  const Points& p = *g_points;
  const auto n = static_cast<std::size_t>(num);
  if (p.rows != nullptr) {
    for (std::size_t k = 0; k < n; ++k) {
      std::memcpy(out + k * kDim, p.rows + lids[k] * kDim,
                  kDim * sizeof(double));
    }
  } else {
    for (std::size_t k = 0; k < n; ++k) {
      for (std::size_t d = 0; d < kDim; ++d) {
        out[k * kDim + d] = p.columns[d * p.count + lids[k]];
      }
    }
  }
  *ierr = ZOLTAN_OK;
}

}  // namespace detail

// A Zoltan_Struct on MPI_COMM_WORLD set for RCB of points into parts parts,
// points.weightDim object weights a point (0: unit weights), one id entry
// each, the cuts kept where keepCuts. points must stay while Zoltan
// partitions; the caller may set more parameters (RCB_MULTICRITERIA_NORM
// for several weights), and destroys it.
inline Zoltan_Struct* create(const Points& points, const std::size_t parts,
                             const bool keepCuts) {
  detail::g_points = &points;
  Zoltan_Struct* zz = Zoltan_Create(MPI_COMM_WORLD);
  const std::string count = std::to_string(parts);
  Zoltan_Set_Param(zz, "DEBUG_LEVEL", "0");
  Zoltan_Set_Param(zz, "LB_METHOD", "RCB");
  if (keepCuts) {
    Zoltan_Set_Param(zz, "KEEP_CUTS", "1");
  }
  Zoltan_Set_Param(zz, "NUM_GID_ENTRIES", "1");
  Zoltan_Set_Param(zz, "NUM_LID_ENTRIES", "1");
  Zoltan_Set_Param(zz, "OBJ_WEIGHT_DIM",
                   std::to_string(points.weightDim).c_str());
  Zoltan_Set_Param(zz, "RETURN_LISTS", "PARTS");
  Zoltan_Set_Param(zz, "NUM_GLOBAL_PARTS", count.c_str());
  Zoltan_Set_Num_Obj_Fn(zz, detail::numObjects, nullptr);
  Zoltan_Set_Obj_List_Fn(zz, detail::objectList, nullptr);
  Zoltan_Set_Num_Geom_Fn(zz, detail::numGeometry, nullptr);
  Zoltan_Set_Geom_Multi_Fn(zz, detail::geometry, nullptr);
  return zz;
}

// Partitions zz's points (count of them here), the call alone timed by
// time(f), which runs f and returns its seconds, into seconds; returns the
// part of each local point. Aborts the run when Zoltan fails or leaves a
// point without its part.
template <typename Time>
std::vector<std::size_t> partition(Zoltan_Struct* zz, const std::size_t count,
                                   const Time& time, double& seconds) {
  int changes = 0, gidEntries = 0, lidEntries = 0, numImport = 0,
      numExport = 0;
  ZOLTAN_ID_PTR importGids = nullptr, importLids = nullptr,
                exportGids = nullptr, exportLids = nullptr;
  int *importProcs = nullptr, *importParts = nullptr, *exportProcs = nullptr,
      *exportParts = nullptr;
  int status = ZOLTAN_OK;
  seconds = time([&]() {
    status = Zoltan_LB_Partition(zz, &changes, &gidEntries, &lidEntries,
                                 &numImport, &importGids, &importLids,
                                 &importProcs, &importParts, &numExport,
                                 &exportGids, &exportLids, &exportProcs,
                                 &exportParts);
  });
  if (status != ZOLTAN_OK || static_cast<std::size_t>(numExport) != count) {
    std::fprintf(stderr, "Zoltan_LB_Partition failed, or returned %d of %zu "
                         "parts\n",
                 numExport, count);
    MPI_Abort(MPI_COMM_WORLD, 1);
  }
  std::vector<std::size_t> partOf(count, 0);
  for (int k = 0; k < numExport; ++k) {
    partOf[exportLids[k]] = static_cast<std::size_t>(exportParts[k]);
  }
  Zoltan_LB_Free_Part(&importGids, &importLids, &importProcs, &importParts);
  Zoltan_LB_Free_Part(&exportGids, &exportLids, &exportProcs, &exportParts);
  return partOf;
}

}  // namespace zoltan_rcb

#endif  // PARCELON_BENCHMARKS_ZOLTAN_RCB_H
