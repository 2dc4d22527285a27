// SPDX-License-Identifier: BSD-3-Clause
//
// The contact graph of a region array in compressed columns: which regions
// meet (closedBoxesMeet) and which share a face, with the face's measure
// (sharedFace), by the region queries of parcelon/queries/region_queries.h.
//
// Header-only, host-free, and exact: see parcelon/geometry/internal/exact.h.
#ifndef PARCELON_QUERIES_CONTACT_COLUMNS_H
#define PARCELON_QUERIES_CONTACT_COLUMNS_H

#include <cstddef>
#include <vector>

#include "parcelon/geometry/box.h"
#include "parcelon/geometry/internal/exact.h"
#include "parcelon/queries/region_queries.h"

KDTREESPACE_EXACT_BEGIN

namespace KDTreeSpace {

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

KDTREESPACE_EXACT_END

#endif  // PARCELON_QUERIES_CONTACT_COLUMNS_H
