// SPDX-License-Identifier: BSD-3-Clause
//
// Queries row by row against a region array: for each query (a point and
// its reach, a box), the regions that its rule accepts (or, for the
// ghosts, an item per image of a region), gathered among threads
// (parcelon/queries/internal/row_gather.h). A query gives a search box,
// which every region it accepts meets; a search over the tree that the
// array holds (LevelTree), or over an index of its boxes (BoxIndex), finds
// the regions that meet it, and the query's exact rule decides. In a
// periodic domain (parcelon/geometry/periodic.h) a query whose search boxes
// reach across the wrap is searched once per search box, each region taken
// once, and held to its rule through the images.
//
// Header-only, host-free, and exact: see parcelon/geometry/internal/exact.h.
#ifndef PARCELON_QUERIES_INTERNAL_QUERY_ROWS_H
#define PARCELON_QUERIES_INTERNAL_QUERY_ROWS_H

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "parcelon/geometry/box.h"
#include "parcelon/geometry/internal/exact.h"
#include "parcelon/geometry/periodic.h"
#include "parcelon/queries/internal/box_index.h"
#include "parcelon/queries/internal/row_gather.h"
#include "parcelon/threads/threads.h"
#include "parcelon/tree/internal/level_tree.h"
#include "parcelon/tree/region_tree.h"

KDTREESPACE_EXACT_BEGIN

namespace KDTreeSpace {

// The regions that search boxes meet: over the tree the array holds where
// regionsFormTree accepts it (the cut rule inferred), exactly; over a
// BoxIndex otherwise, as candidates that may not meet.
template <typename T>
class RegionSearch {
 public:
  explicit RegionSearch(const RegionArray<T>& regions)
      : m_regions(regions) {
    if (regionsFormTree(regions, CutRule::inferred)) {
      m_tree.emplace(regions, CutRule::inferred);
    } else {
      m_index.emplace(regions);
    }
  }

  const RegionArray<T>& regions() const { return m_regions; }
  // True when the regions found meet their search box exactly.
  bool exact() const { return m_tree.has_value(); }

  // Calls found(q, j) for the regions j that search box q meets (or may
  // meet, where !exact()), for q < count <= kQueryGroup: boxes.low(q, d),
  // boxes.high(q, d). Queries come in increasing order of q.
  template <typename Boxes, typename Found>
  void forEachFound(const Boxes& boxes, const std::size_t count,
                    Found&& found) const {
    if (m_tree) {
      m_tree->forEachReached(boxes, count, found);
      return;
    }
    for (std::size_t q = 0; q < count; ++q) {
      m_index->forEachCandidate(IndexedBox<Boxes>{boxes, q},
                                [&found, q](const std::size_t j) {
                                  found(q, j);
                                });
    }
  }

 private:
  RegionArray<T> m_regions;
  std::optional<LevelTree<T>> m_tree;
  std::optional<BoxIndex<T>> m_index;
};

// Rows of queries for gatherQueryRows. Source provides, for row r and
// region j with box view region (parcelon/geometry/box.h):
//   bool skips(r)                     the row accepts no region;
//   T low(r, d), T high(r, d)         its search box;
//   bool take(r, j, region, meets, add)
//                                     its rule, without images: calls
//                                     add(value) for each item that the
//                                     rule gives the pair, in order, and
//                                     returns false as soon as add does;
//                                     meets is true when region is known to
//                                     meet the search box;
//   bool takeImages(r, j, region, add)
//                                     the same through the images;
//   static constexpr bool kMeetingAccepted
//                                     true when take(r, j, region, true,
//                                     add) always adds j alone: meeting the
//                                     search box is the whole rule.
// An item value is a region number, or one that a source packs with more
// (parcelon/queries/internal/ghost_rows.h); it must fit in the gather's
// Item. A rule that only accepts or refuses a region derives from
// RegionRule.
namespace detail {

// take and takeImages of a rule that accepts or refuses region j, with j
// as the one item: Rule provides bool accepts(r, region, meets) and bool
// acceptsImages(r, region).
template <typename Rule>
class RegionRule {
 public:
  template <typename Box, typename Add>
  bool take(const std::size_t r, const std::size_t j, const Box& region,
            const bool meets, const Add& add) const {
    return !rule().accepts(r, region, meets) || add(j);
  }
  template <typename Box, typename Add>
  bool takeImages(const std::size_t r, const std::size_t j, const Box& region,
                  const Add& add) const {
    return !rule().acceptsImages(r, region) || add(j);
  }

 private:
  const Rule& rule() const { return static_cast<const Rule&>(*this); }
};

template <typename T, typename Source, typename Item>
class QueryRowProducer {
 public:
  QueryRowProducer(const RegionSearch<T>& search, const PeriodicDomain<T>& domain,
                   const Source& source, std::vector<RowImages<T>>& images)
      : m_search(search), m_domain(domain), m_source(source), m_images(images) {}

  bool operator()(const std::size_t worker, const std::size_t begin,
                  const std::size_t end,
                  typename RowGather<Item>::Sink& sink) const {
    std::array<std::size_t, kQueryGroup> plain{};
    std::size_t waiting = 0;
    for (std::size_t row = begin; row < end; ++row) {
      if (m_source.skips(row)) {
        continue;
      }
      if (m_domain.wraps()) {
        RowImages<T>& images = m_images[worker];
        images.prepare(m_domain, IndexedBox<Source>{m_source, row});
        if (images.moved()) {
          if (!searchPlain(plain.data(), waiting, sink) ||
              !searchImages(row, images, sink)) {
            return false;
          }
          waiting = 0;
          continue;
        }
      }
      plain[waiting++] = row;
      if (waiting == kQueryGroup) {
        if (!searchPlain(plain.data(), waiting, sink)) {
          return false;
        }
        waiting = 0;
      }
    }
    return searchPlain(plain.data(), waiting, sink);
  }

 private:
  struct PlainBoxes {
    const Source& source;
    const std::size_t* rows;
    T low(const std::size_t q, const std::size_t d) const {
      return source.low(rows[q], d);
    }
    T high(const std::size_t q, const std::size_t d) const {
      return source.high(rows[q], d);
    }
  };
  // The items of a group of queries, found query after query, appended to
  // the sink when the buffer fills and at the end: a copy for many items
  // rather than one a query. Once an append fails, nothing more is taken.
  class GroupBuffer {
   public:
    GroupBuffer(typename RowGather<Item>::Sink& sink,
                const std::size_t* rows)
        : m_sink(sink), m_rows(rows) {}

    // Holds query q's item value; false once an append has failed.
    template <typename Value>
    bool add(const std::size_t q, const Value value) {
      if (m_size == m_items.size() && !appendHeld()) {
        return false;
      }
      m_items[m_size++] = static_cast<Item>(value);
      ++m_counts[q];
      return true;
    }

    // Appends what is held and counts the items of the count queries;
    // false once an append has failed.
    bool finish(const std::size_t count) {
      if (!appendHeld()) {
        return false;
      }
      for (std::size_t q = 0; q < count; ++q) {
        m_sink.addToRow(m_rows[q], m_counts[q]);
      }
      return true;
    }

   private:
    bool appendHeld() {
      if (m_ok && m_size > 0) {
        m_ok = m_sink.append(m_items.data(), m_size);
      }
      m_size = 0;
      return m_ok;
    }

    typename RowGather<Item>::Sink& m_sink;
    const std::size_t* m_rows;
    std::array<Item, 512> m_items;  // read only up to m_size
    std::array<std::size_t, kQueryGroup> m_counts{};
    std::size_t m_size = 0;
    bool m_ok = true;
  };

  // Boxes of up to kCopiedDims dimensions are searched from a copy.
  static constexpr std::size_t kCopiedDims = 8;
  struct CopiedBoxes {
    const T* limits;  // by box, then dimension: low, high
    std::size_t dim;
    T low(const std::size_t q, const std::size_t d) const {
      return limits[2 * (q * dim + d)];
    }
    T high(const std::size_t q, const std::size_t d) const {
      return limits[2 * (q * dim + d) + 1];
    }
  };
  struct ImageBoxes {
    const RowImages<T>& images;
    std::size_t first;
    T low(const std::size_t q, const std::size_t d) const {
      return images.low(first + q, d);
    }
    T high(const std::size_t q, const std::size_t d) const {
      return images.high(first + q, d);
    }
  };

  // The rows of a group that no image can reach, up to kQueryGroup at once.
  bool searchPlain(const std::size_t* rows, const std::size_t count,
                   typename RowGather<Item>::Sink& sink) const {
    if (count == 0) {
      return true;
    }
    const RegionArray<T>& regions = m_search.regions();
    // The regions found come query after query, as the sink takes them.
    GroupBuffer runs{sink, rows};
    const bool exact = m_search.exact();
    if (Source::kMeetingAccepted && exact) {
      // Every region found is taken: no test in the search's innermost
      // step, which the compiler then keeps inline.
      searchGroup(rows, count, [&runs](const std::size_t q,
                                       const std::size_t j) {
        runs.add(q, j);
      });
      return runs.finish(count);
    }
    searchGroup(rows, count, [&](const std::size_t q, const std::size_t j) {
      m_source.take(rows[q], j, regions.box(j), exact,
                    [&runs, q](const auto value) { return runs.add(q, value); });
    });
    return runs.finish(count);
  }

  // Calls found(q, j) for the regions j found for the group's search boxes.
  template <typename Found>
  void searchGroup(const std::size_t* rows, const std::size_t count,
                   const Found& found) const {
    const std::size_t dim = m_search.regions().dim();
    if (dim > kCopiedDims) {
      m_search.forEachFound(PlainBoxes{m_source, rows}, count, found);
      return;
    }
    // The search reads a box's limits at every node it tests: from a copy
    // at hand, low and high side by side, it runs about twice as fast as
    // through the source. Left uninitialised: only the copied part is read.
    std::array<T, 2 * kQueryGroup * kCopiedDims> limits;
    for (std::size_t q = 0; q < count; ++q) {
      for (std::size_t d = 0; d < dim; ++d) {
        limits[2 * (q * dim + d)] = m_source.low(rows[q], d);
        limits[2 * (q * dim + d) + 1] = m_source.high(rows[q], d);
      }
    }
    m_search.forEachFound(CopiedBoxes{limits.data(), dim}, count, found);
  }

  // One row whose search reaches across the wrap, once per search box; a
  // region found by an earlier search box is not taken again.
  bool searchImages(const std::size_t row, const RowImages<T>& images,
                    typename RowGather<Item>::Sink& sink) const {
    bool pushed = true;
    const RegionArray<T>& regions = m_search.regions();
    const std::size_t dim = regions.dim();
    for (std::size_t first = 0; first < images.count() && pushed;
         first += kQueryGroup) {
      const std::size_t count =
          std::min(kQueryGroup, images.count() - first);
      m_search.forEachFound(
          ImageBoxes{images, first}, count,
          [&](const std::size_t q, const std::size_t j) {
            const std::size_t c = first + q;
            const RegionBox<T> box = regions.box(j);
            if (!pushed ||
                (!m_search.exact() &&
                 !closedBoxesMeet(typename RowImages<T>::SearchBox{images, c},
                                  box, dim)) ||
                images.foundBefore(c, box)) {
              return;
            }
            pushed = m_source.takeImages(
                row, j, box, [&sink, row](const auto value) {
                  return sink.push(row, static_cast<Item>(value));
                });
          });
    }
    return pushed;
  }

  const RegionSearch<T>& m_search;
  const PeriodicDomain<T>& m_domain;
  const Source& m_source;
  std::vector<RowImages<T>>& m_images;
};

}  // namespace detail

// Gathers, for each of rows query rows of source (see above), the items
// its rule gives, on the threads of parallel; Item holds every item value.
// Throws Interrupted on a stop.
template <typename T, typename Source, typename Item>
void gatherQueryRows(const RegionSearch<T>& search,
                     const PeriodicDomain<T>& domain, const Source& source,
                     const Parallel& parallel, RowGather<Item>& gather) {
  std::vector<RowImages<T>> images;
  if (domain.wraps()) {
    images.assign(resolveThreadCount(parallel.threads),
                  RowImages<T>(domain.dim()));
  }
  gather.run(parallel, detail::QueryRowProducer<T, Source, Item>(
                           search, domain, source, images));
}

// Runs the queries of source over rows rows against search into a gather
// of Item, made for a guess of expected items. Throws Interrupted on a
// stop.
template <typename Item, typename T, typename Source>
std::unique_ptr<RowGather<Item>> gatheredRows(const RegionSearch<T>& search,
                                              const PeriodicDomain<T>& domain,
                                              const Source& source,
                                              const std::size_t rows,
                                              const std::size_t expected,
                                              const Parallel& parallel) {
  auto gather = std::make_unique<RowGather<Item>>(
      rows, rowsPerBlock(rows, parallel), kQueryGroup, expected);
  gatherQueryRows(search, domain, source, parallel, *gather);
  return gather;
}

// The answer of a query over rows: which regions each row's rule accepts,
// an rows x m pattern, gathered and ready to be written out. Region numbers
// are held in 32 bits where m allows (half the memory), else in size_t.
class RowsAnswer {
 public:
  using Small = RowGather<std::uint32_t>;
  using Large = RowGather<std::size_t>;

  RowsAnswer(std::unique_ptr<Small> small, std::unique_ptr<Large> large,
             const std::size_t columns)
      : m_small(std::move(small)), m_large(std::move(large)),
        m_columns(columns),
        m_entries(m_small ? m_small->items() : m_large->items()) {}

  std::size_t rows() const { return m_small ? m_small->rows() : m_large->rows(); }
  std::size_t columns() const { return m_columns; }
  // The number of (row, region) pairs.
  std::size_t entries() const { return m_entries; }

  // Writes the pattern as compressed columns, column j for region j:
  // starts (columns() + 1 entries), rowsOut and values (entries() each,
  // values 1), the rows of each column ascending. Throws Interrupted on a
  // stop.
  template <typename Index, typename Value>
  void write(Index* starts, Index* rowsOut, Value* values,
             const Parallel& parallel) const {
    writePattern(starts, rowsOut, parallel);
    forEachBlock(m_entries, std::size_t{1} << 16, parallel,
                 [values](const std::size_t begin, const std::size_t end) {
                   std::fill(values + begin, values + end, Value(1));
                 });
  }

  // The pattern as compressed columns.
  struct Columns {
    std::vector<std::size_t> starts;  // columns() + 1
    std::vector<std::size_t> rows;    // ascending in each column
  };
  Columns columns(const Parallel& parallel) const {
    Columns out{std::vector<std::size_t>(m_columns + 1),
                std::vector<std::size_t>(m_entries)};
    writePattern(out.starts.data(), out.rows.data(), parallel);
    return out;
  }

 private:
  template <typename Index>
  void writePattern(Index* starts, Index* rowsOut,
                    const Parallel& parallel) const {
    if (m_small) {
      writeTransposed(*m_small, m_columns, starts, rowsOut, parallel);
    } else {
      writeTransposed(*m_large, m_columns, starts, rowsOut, parallel);
    }
  }

  std::unique_ptr<Small> m_small;
  std::unique_ptr<Large> m_large;
  std::size_t m_columns;
  std::size_t m_entries = 0;
};

// Runs the queries of source over rows rows against search, and returns
// their answer; expected is a guess of the number of pairs. Throws
// Interrupted on a stop.
template <typename T, typename Source>
RowsAnswer answerQueryRows(const RegionSearch<T>& search,
                           const PeriodicDomain<T>& domain,
                           const Source& source, const std::size_t rows,
                           const std::size_t expected,
                           const Parallel& parallel) {
  const std::size_t m = search.regions().size();
  if (m <= std::numeric_limits<std::uint32_t>::max()) {
    return RowsAnswer(gatheredRows<std::uint32_t>(search, domain, source, rows,
                                                  expected, parallel),
                      nullptr, m);
  }
  return RowsAnswer(nullptr,
                    gatheredRows<std::size_t>(search, domain, source, rows,
                                              expected, parallel),
                    m);
}

}  // namespace KDTreeSpace

KDTREESPACE_EXACT_END

#endif  // PARCELON_QUERIES_INTERNAL_QUERY_ROWS_H
