// SPDX-License-Identifier: BSD-3-Clause
//
// The contact graph of a region array, found among threads, in a domain
// that may wrap (parcelon/geometry/periodic.h): S, which regions meet, and F, the
// measures of the faces they share.
//
// Without a wrapping dimension the rules are those of parcelon/geometry/box.h:
// regions i and j meet when their closed boxes do (closedBoxesMeet), every
// region meets itself, and F(j, i) is sharedFace's measure, stored where
// i != j share a face. Where dimensions wrap, for a pair i < j region i
// stays as it is and region j is seen through its images: the pair meets
// when i meets j's images (PeriodicDomain::meetsImage), and its face is
// the sum over the images (imageFace); both entries of the pair hold that
// answer, so S and F stay symmetric bit for bit. F(i, i) is then the face
// that region i shares with its own images other than the identity.
//
// A region whose search boxes reach no image (RowImages::moved) can meet
// no region through an image, from either side: its column follows the
// rules without images, which give the same answers there.
//
// Header-only, host-free, and exact: see parcelon/geometry/internal/exact.h.
#ifndef PARCELON_QUERIES_CONTACT_GRAPH_H
#define PARCELON_QUERIES_CONTACT_GRAPH_H

#include <algorithm>
#include <cstddef>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "parcelon/geometry/box.h"
#include "parcelon/geometry/internal/exact.h"
#include "parcelon/geometry/periodic.h"
#include "parcelon/queries/contact_columns.h"
#include "parcelon/queries/internal/box_index.h"
#include "parcelon/queries/internal/row_gather.h"
#include "parcelon/threads/threads.h"
#include "parcelon/tree/contact_search.h"
#include "parcelon/tree/region_tree.h"

KDTREESPACE_EXACT_BEGIN

namespace KDTreeSpace {

// The contact graph of a region array, found on the threads of a Parallel
// and held until it is written out: column i lists the regions that meet
// region i (i itself included) and, when faces are wanted, those of them
// that share a face with it.
template <typename T>
class ContactGraph {
 public:
  // Finds the graph of regions (at least one region of at least one
  // dimension), the dimensions d with wraps[d] wrapping (wraps empty: none
  // does); the faces only when withFaces. Work and memory follow m log m
  // plus the number of contacts. Throws std::invalid_argument for no
  // region, a bad wraps or a period that cannot wrap, and Interrupted on a
  // stop.
  ContactGraph(const RegionArray<T>& regions, const std::vector<bool>& wraps,
               const bool withFaces, const Parallel& parallel)
      : m_regions(requireRegions(regions, "ContactGraph")),
        m_domain(regions, wraps),
        m_withFaces(withFaces),
        m_faceCounts(regions.size(), 0),
        m_moved(regions.size(), 0) {
    if (regionsFormTree(regions, CutRule::inferred)) {
      m_tree.emplace(RegionTree<T>(regions, CutRule::inferred));
    } else {
      m_index.emplace(regions);
    }
    const std::size_t m = regions.size();
    m_gather = std::make_unique<RowGather<std::size_t>>(
        m, rowsPerBlock(m, parallel), 1, 16 * m);
    const std::size_t workers = resolveThreadCount(parallel.threads);
    if (m_domain.wraps()) {
      m_images.assign(workers, RowImages<T>(regions.dim()));
      m_scratch.assign(workers, ImageFaceScratch<T>(regions.dim()));
    }
    m_gather->run(parallel, [this](const std::size_t worker,
                                   const std::size_t i, std::size_t,
                                   RowGather<std::size_t>::Sink& sink) {
      return column(worker, i, sink);
    });
    m_contacts = m_gather->items();
    for (const std::size_t count : m_faceCounts) {
      m_faces += count;
    }
  }

  // The entries of S, and of F (0 without faces).
  std::size_t contacts() const { return m_contacts; }
  std::size_t faces() const { return m_faces; }

  // Writes S as compressed columns (starts: m + 1, rows and values: one
  // per contact, values 1, or null for the pattern alone) and, with faces,
  // F (faceStarts: m + 1, faceRows and faceValues: one per face); rows
  // ascend in each column. The face pointers are ignored without faces.
  // Throws Interrupted on a stop.
  template <typename Index>
  void write(Index* starts, Index* rows, T* values, Index* faceStarts,
             Index* faceRows, T* faceValues, const Parallel& parallel) const {
    const std::size_t m = m_regions.size();
    std::size_t at = 0;
    std::size_t faceAt = 0;
    for (std::size_t i = 0; i < m; ++i) {
      starts[i] = static_cast<Index>(at);
      at += m_gather->counts()[i];
      if (m_withFaces) {
        faceStarts[i] = static_cast<Index>(faceAt);
        faceAt += m_faceCounts[i];
      }
    }
    starts[m] = static_cast<Index>(at);
    if (m_withFaces) {
      faceStarts[m] = static_cast<Index>(faceAt);
    }
    const StopRequest& stop = parallel.stopRequest();
    forEachWorkerBlock(
        m_gather->blocks(), 1, parallel,
        [&](const std::size_t worker, const std::size_t b, std::size_t) {
          std::size_t next = static_cast<std::size_t>(
              starts[m_gather->blockBegin(b)]);
          if (!m_gather->forEachItem(
                  b, stop, [rows, &next](std::size_t, const std::size_t item) {
                    rows[next++] = static_cast<Index>(item);
                  })) {
            return;
          }
          for (std::size_t i = m_gather->blockBegin(b);
               i < m_gather->blockEnd(b) && !stop.requested(); ++i) {
            writeColumn(worker, i, starts, rows, values, faceStarts, faceRows,
                        faceValues);
          }
        });
  }

  // The graph in compressed columns, with the faces when they were found.
  ContactColumns<T> columns(const Parallel& parallel) const {
    const std::size_t m = m_regions.size();
    ContactColumns<T> graph;
    graph.starts.resize(m + 1);
    graph.rows.resize(m_contacts);
    graph.faceStarts.resize(m_withFaces ? m + 1 : 0);
    graph.faceRows.resize(m_faces);
    graph.faceMeasures.resize(m_faces);
    write(graph.starts.data(), graph.rows.data(), nullptr,
          graph.faceStarts.data(), graph.faceRows.data(),
          graph.faceMeasures.data(), parallel);
    return graph;
  }

 private:
  // An item is a region number with a flag in its lowest bit: it shares a
  // face with the column's region.
  static std::size_t item(const std::size_t j, const bool face) {
    return 2 * j + (face ? 1 : 0);
  }

  // Finds column i. Its items go out in increasing order where the walk
  // serves a column without images, in any order otherwise (sorted when
  // written).
  bool column(const std::size_t worker, const std::size_t i,
              RowGather<std::size_t>::Sink& sink) {
    const RegionBox<T> box = m_regions.box(i);
    const std::size_t dim = m_regions.dim();
    std::size_t faces = 0;
    bool pushed = true;
    const auto take = [&](const std::size_t j, const bool face) {
      if (pushed) {
        pushed = sink.push(i, item(j, face));
        faces += face ? 1 : 0;
      }
    };
    RowImages<T>* images = nullptr;
    if (m_domain.wraps()) {
      images = &m_images[worker];
      images->prepare(m_domain, box);
      m_moved[i] = images->moved() ? 1 : 0;
    }
    if (images == nullptr || !images->moved()) {
      const auto plain = [&](const std::size_t j) {
        T measure = 0;
        take(j, m_withFaces && sharedFace(box, m_regions.box(j), dim, measure));
      };
      if (m_tree) {
        bool self = false;
        searchContacts(*m_tree, m_tree->root(), i, box,
                       [&](const std::size_t j) {
                         if (!self && j > i) {
                           take(i, false);
                           self = true;
                         }
                         plain(j);
                       });
        if (!self) {
          take(i, false);
        }
      } else {
        m_index->forEachCandidate(box, [&](const std::size_t j) {
          if (j != i && closedBoxesMeet(box, m_regions.box(j), dim)) {
            plain(j);
          }
        });
        take(i, false);
      }
    } else {
      ImageFaceScratch<T>& scratch = m_scratch[worker];
      T measure = 0;
      take(i, m_withFaces &&
                  imageFace(m_domain, box, box, true, scratch, measure));
      for (std::size_t c = 0; c < images->count(); ++c) {
        const typename RowImages<T>::SearchBox search{*images, c};
        const auto found = [&](const std::size_t j) {
          const RegionBox<T> other = m_regions.box(j);
          if (j == i || !closedBoxesMeet(search, other, dim) ||
              images->foundBefore(c, other)) {
            return;
          }
          const RegionBox<T> fixed = m_regions.box(std::min(i, j));
          const RegionBox<T> moved = m_regions.box(std::max(i, j));
          if (m_domain.meetsImage(fixed, moved)) {
            T face = 0;
            take(j, m_withFaces && imageFace(m_domain, fixed, moved, false,
                                             scratch, face));
          }
        };
        if (m_tree) {
          searchContacts(*m_tree, m_tree->root(), i, search, found);
        } else {
          m_index->forEachCandidate(search, found);
        }
      }
    }
    m_faceCounts[i] = faces;
    return pushed;
  }

  // Sorts column i's items in place where they came unsorted, and writes
  // its rows, values and faces.
  template <typename Index>
  void writeColumn(const std::size_t worker, const std::size_t i,
                   const Index* starts, Index* rows, T* values,
                   const Index* faceStarts, Index* faceRows,
                   T* faceValues) const {
    Index* begin = rows + starts[i];
    Index* end = rows + starts[i + 1];
    if (!std::is_sorted(begin, end)) {
      std::sort(begin, end);
    }
    const RegionBox<T> box = m_regions.box(i);
    std::size_t f = m_withFaces ? static_cast<std::size_t>(faceStarts[i]) : 0;
    for (Index* at = begin; at != end; ++at) {
      const auto encoded = static_cast<std::size_t>(*at);
      const std::size_t j = encoded / 2;
      *at = static_cast<Index>(j);
      if (values != nullptr) {
        values[at - rows] = 1;
      }
      if (m_withFaces && encoded % 2 == 1) {
        faceRows[f] = static_cast<Index>(j);
        faceValues[f] = faceMeasure(worker, i, j, box);
        ++f;
      }
    }
  }

  // The face measure of column i's entry j, by the rule the column was
  // found with.
  T faceMeasure(const std::size_t worker, const std::size_t i,
                const std::size_t j, const RegionBox<T>& box) const {
    T measure = 0;
    if (m_moved[i] == 0) {
      sharedFace(box, m_regions.box(j), m_regions.dim(), measure);
    } else {
      imageFace(m_domain, m_regions.box(std::min(i, j)),
                m_regions.box(std::max(i, j)), i == j, m_scratch[worker],
                measure);
    }
    return measure;
  }

  RegionArray<T> m_regions;
  PeriodicDomain<T> m_domain;
  bool m_withFaces;
  std::optional<CutTable<T>> m_tree;
  std::optional<BoxIndex<T>> m_index;
  std::unique_ptr<RowGather<std::size_t>> m_gather;
  std::vector<std::size_t> m_faceCounts;  // by column
  std::vector<unsigned char> m_moved;     // by column: found with images
  std::vector<RowImages<T>> m_images;     // by worker
  mutable std::vector<ImageFaceScratch<T>> m_scratch;  // by worker
  std::size_t m_contacts = 0;
  std::size_t m_faces = 0;
};

// The contact graph of regions in compressed columns, found on the
// threads of parallel, the dimensions d with wraps[d] wrapping.
template <typename T>
ContactColumns<T> contactColumns(const RegionArray<T>& regions,
                                 const std::vector<bool>& wraps,
                                 const Parallel& parallel) {
  return ContactGraph<T>(regions, wraps, true, parallel).columns(parallel);
}

}  // namespace KDTreeSpace

KDTREESPACE_EXACT_END

#endif  // PARCELON_QUERIES_CONTACT_GRAPH_H
