// SPDX-License-Identifier: BSD-3-Clause
//
// Answers of unknown length, row by row, gathered among threads without any
// allocation in a worker (parcelon/threads/threads.h), and written out as compressed
// columns.
//
// Rows are cut into blocks, and each block into groups of a few rows that a
// producer answers at once. A block appends its items, group after group
// and row after row, to a chain of pages taken from a pool that the calling
// thread allocates. A block that finds the pool exhausted (or sees a stop
// request) gives back the group it was on and stops; the calling thread
// then adds pages and the block goes on from that group. So the items of a
// block lie in row order in its chain, and each row's items are contiguous,
// whatever the thread count.
//
// Header-only and host-free.
#ifndef PARCELON_QUERIES_INTERNAL_ROW_GATHER_H
#define PARCELON_QUERIES_INTERNAL_ROW_GATHER_H

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <vector>

#include "parcelon/threads/stop.h"
#include "parcelon/threads/threads.h"

namespace KDTreeSpace {

// The items of rows [0, rows), gathered by blocks of rowsPerBlock rows in
// groups of rowsPerGroup (see the top of this header).
template <typename Item>
class RowGather {
  struct Chain;

 public:
  static constexpr std::size_t kPageItems = 1023;

  // Where a producer appends the items of its group's rows, rows in
  // increasing order.
  class Sink {
   public:
    // Appends item to row's items; false when the pool is exhausted or a
    // stop was requested: the producer must then return false at once.
    bool push(const std::size_t row, const Item& item) {
      Chain& chain = *m_chain;
      if (chain.tail == kNone || chain.fill == kPageItems) {
        if (!m_gather.claimPage(chain, m_stop)) {
          return false;
        }
      }
      m_gather.m_pages[chain.tail]->items[chain.fill++] = item;
      ++m_gather.m_counts[row];
      return true;
    }

    // Appends count items, in order, to the items of the rows that
    // addToRow names; false as push. Rows still come in increasing order:
    // the items appended for a row, then those of the next.
    bool append(const Item* items, std::size_t count) {
      Chain& chain = *m_chain;
      while (count > 0) {
        if (chain.tail == kNone || chain.fill == kPageItems) {
          if (!m_gather.claimPage(chain, m_stop)) {
            return false;
          }
        }
        const std::size_t room = std::min(count, kPageItems - chain.fill);
        std::copy(items, items + room,
                  m_gather.m_pages[chain.tail]->items + chain.fill);
        chain.fill += room;
        items += room;
        count -= room;
      }
      return true;
    }

    // Counts count appended items as row's.
    void addToRow(const std::size_t row, const std::size_t count) {
      m_gather.m_counts[row] += count;
    }

    // True once a stop was requested, for long loops that push little.
    bool stopRequested() const { return m_stop.requested(); }

   private:
    friend class RowGather;
    Sink(RowGather& gather, Chain& chain, const StopRequest& stop)
        : m_gather(gather), m_chain(&chain), m_stop(stop) {}
    RowGather& m_gather;
    Chain* m_chain;
    const StopRequest& m_stop;
  };

  // Gathers rows rows; expectedItems sizes the first pool.
  RowGather(const std::size_t rows, const std::size_t rowsPerBlock,
            const std::size_t rowsPerGroup, const std::size_t expectedItems)
      : m_rows(rows),
        m_rowsPerBlock(std::max<std::size_t>(rowsPerBlock, 1)),
        m_rowsPerGroup(std::max<std::size_t>(rowsPerGroup, 1)),
        m_counts(rows, 0),
        m_chains(rows / m_rowsPerBlock + (rows % m_rowsPerBlock != 0 ? 1 : 0)) {
    for (std::size_t b = 0; b < m_chains.size(); ++b) {
      m_chains[b].nextRow = b * m_rowsPerBlock;
    }
    addPages(expectedItems / kPageItems + m_chains.size() + 1);
  }

  // Runs produce(worker, begin, end, sink) for every group [begin, end) of
  // rows, on the threads of parallel; worker numbers the thread
  // (forEachWorkerBlock). produce appends the group's items with sink.push
  // and returns true, or false as soon as a push fails. Throws Interrupted
  // on a stop, and rethrows what produce throws.
  template <typename Produce>
  void run(const Parallel& parallel, const Produce& produce) {
    std::vector<std::size_t> pending(m_chains.size());
    for (std::size_t b = 0; b < pending.size(); ++b) {
      pending[b] = b;
    }
    while (!pending.empty()) {
      forEachWorkerBlock(
          pending.size(), 1, parallel,
          [&](const std::size_t worker, const std::size_t begin,
              const std::size_t end) {
            for (std::size_t k = begin; k < end; ++k) {
              runBlock(worker, pending[k], parallel.stopRequest(), produce);
            }
          });
      std::size_t left = 0;
      for (const std::size_t b : pending) {
        if (m_chains[b].nextRow < blockEnd(b)) {
          pending[left++] = b;
        }
      }
      pending.resize(left);
      if (left > 0) {
        // Every page was taken: at least double the pool.
        m_next.store(m_pages.size());
        addPages(std::max(m_pages.size(), 2 * left));
      }
    }
  }

  std::size_t rows() const { return m_rows; }
  std::size_t blocks() const { return m_chains.size(); }
  std::size_t blockBegin(const std::size_t b) const {
    return b * m_rowsPerBlock;
  }
  std::size_t blockEnd(const std::size_t b) const {
    return std::min(m_rows, (b + 1) * m_rowsPerBlock);
  }
  // The number of items of each row.
  const std::vector<std::size_t>& counts() const { return m_counts; }
  // The number of items of all rows, and of block b's rows.
  std::size_t items() const { return itemsOf(0, m_rows); }
  std::size_t blockItems(const std::size_t b) const {
    return itemsOf(blockBegin(b), blockEnd(b));
  }

  // Calls visit(row, item) for the items of block b, in order; stops early,
  // returning false, once stop is requested (it is asked once a page).
  template <typename Visit>
  bool forEachItem(const std::size_t b, const StopRequest& stop,
                   Visit&& visit) const {
    return forEachRun(b, stop,
                      [&visit](const std::size_t row, const Item* items,
                               const std::size_t count) {
                        for (std::size_t k = 0; k < count; ++k) {
                          visit(row, items[k]);
                        }
                      });
  }

  // Calls visit(items, count) for block b's items a page at a time, in
  // order, with no word of their rows; stops early as forEachItem does.
  template <typename Visit>
  bool forEachPage(const std::size_t b, const StopRequest& stop,
                   Visit&& visit) const {
    std::size_t left = blockItems(b);
    // Every page of a chain but its last is full.
    for (std::size_t page = m_chains[b].head; left > 0;
         page = m_pages[page]->next) {
      if (stop.requested()) {
        return false;
      }
      const std::size_t run = std::min(left, kPageItems);
      visit(m_pages[page]->items, run);
      left -= run;
    }
    return true;
  }

  // Calls visit(items, rowOf, count) for block b's items a page at a time,
  // in order, rowOf[k] the row of items[k]; stops early as forEachItem
  // does. Where rows hold few items this costs less than forEachRun: the
  // loop over a page's items knows no row.
  template <typename Visit>
  bool forEachPageByRow(const std::size_t b, const StopRequest& stop,
                        Visit&& visit) const {
    // A row's number is written kSpread times whatever its count, so rows
    // of up to kSpread items take no branch that their count decides.
    constexpr std::size_t kSpread = 16;
    std::array<std::size_t, kPageItems + kSpread> rowOf;
    const std::size_t end = blockEnd(b);
    std::size_t left = blockItems(b);
    std::size_t row = blockBegin(b);
    std::size_t rest = left > 0 ? m_counts[row] : 0;  // row's items to come
    for (std::size_t page = m_chains[b].head; left > 0;
         page = m_pages[page]->next) {
      if (stop.requested()) {
        return false;
      }
      const std::size_t count = std::min(left, kPageItems);
      std::size_t at = 0;
      while (at < count) {
        const std::size_t take = std::min(rest, count - at);
        for (std::size_t s = 0; s < kSpread; ++s) {
          rowOf[at + s] = row;
        }
        for (std::size_t s = kSpread; s < take; ++s) {
          rowOf[at + s] = row;
        }
        at += take;
        rest -= take;
        if (rest == 0 && ++row < end) {
          rest = m_counts[row];
        }
      }
      visit(m_pages[page]->items, rowOf.data(), count);
      left -= count;
    }
    return true;
  }

  // Calls visit(row, items, count) for the runs of block b's items that
  // lie in one page and belong to one row, in order; stops early as
  // forEachItem does.
  template <typename Visit>
  bool forEachRun(const std::size_t b, const StopRequest& stop,
                  Visit&& visit) const {
    std::size_t page = m_chains[b].head;
    std::size_t at = 0;
    for (std::size_t row = blockBegin(b); row < blockEnd(b); ++row) {
      std::size_t left = m_counts[row];
      while (left > 0) {
        if (at == kPageItems) {
          if (stop.requested()) {
            return false;
          }
          page = m_pages[page]->next;
          at = 0;
        }
        const std::size_t run = std::min(left, kPageItems - at);
        visit(row, m_pages[page]->items + at, run);
        at += run;
        left -= run;
      }
    }
    return true;
  }

 private:
  std::size_t itemsOf(const std::size_t begin, const std::size_t end) const {
    std::size_t total = 0;
    for (std::size_t row = begin; row < end; ++row) {
      total += m_counts[row];
    }
    return total;
  }

  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  struct Page {
    std::size_t next;
    Item items[kPageItems];
  };

  // A block's chain of pages, and the first row it has not answered.
  struct Chain {
    std::size_t head = kNone;
    std::size_t tail = kNone;
    std::size_t fill = 0;  // items in the tail page
    std::size_t nextRow = 0;
  };

  void addPages(const std::size_t count) {
    // Left uninitialised: a page is written before it is read.
    m_segments.emplace_back(new Page[count]);
    for (std::size_t k = 0; k < count; ++k) {
      m_pages.push_back(&m_segments.back()[k]);
    }
  }

  bool claimPage(Chain& chain, const StopRequest& stop) {
    if (stop.requested()) {
      return false;
    }
    const std::size_t page = m_next.fetch_add(1, std::memory_order_relaxed);
    if (page >= m_pages.size()) {
      return false;
    }
    m_pages[page]->next = kNone;
    if (chain.tail == kNone) {
      chain.head = page;
    } else {
      m_pages[chain.tail]->next = page;
    }
    chain.tail = page;
    chain.fill = 0;
    return true;
  }

  template <typename Produce>
  void runBlock(const std::size_t worker, const std::size_t b,
                const StopRequest& stop, const Produce& produce) {
    Chain& chain = m_chains[b];
    Sink sink(*this, chain, stop);
    const std::size_t end = blockEnd(b);
    while (chain.nextRow < end) {
      if (stop.requested()) {
        return;
      }
      const std::size_t begin = chain.nextRow;
      const std::size_t groupEnd = std::min(end, begin + m_rowsPerGroup);
      const Chain mark = chain;
      if (!produce(worker, begin, groupEnd, sink)) {
        // Give the group back: its pages stay taken, and are overwritten
        // from the mark on when the block goes on.
        chain = mark;
        std::fill(m_counts.begin() + static_cast<std::ptrdiff_t>(begin),
                  m_counts.begin() + static_cast<std::ptrdiff_t>(groupEnd),
                  std::size_t{0});
        return;
      }
      chain.nextRow = groupEnd;
    }
  }

  std::size_t m_rows;
  std::size_t m_rowsPerBlock;
  std::size_t m_rowsPerGroup;
  std::vector<std::size_t> m_counts;
  std::vector<Chain> m_chains;
  std::vector<std::unique_ptr<Page[]>> m_segments;
  std::vector<Page*> m_pages;
  std::atomic<std::size_t> m_next{0};
};

// Rows per block of a gather of rows rows: enough blocks for threads to
// share unevenly costly rows, few enough that the part-filled pages they
// leave stay small.
inline std::size_t rowsPerBlock(const std::size_t rows, const Parallel& parallel) {
  const std::size_t share =
      rows / (16 * static_cast<std::size_t>(resolveThreadCount(parallel.threads)));
  return std::min<std::size_t>(std::max<std::size_t>(share, 256), 65536);
}

// Writes the items of gather in the order of their columns, columnOf(item)
// below columns: starts (columns + 1 entries) gets the place where each
// column begins, and place(at, row, item) is called once for every item,
// at its place in the order by column, then row, then the row's own order
// of its items; on the threads of parallel, while beside() runs on the
// calling thread (forEachBlockBeside). Throws Interrupted on a stop.
template <typename Item, typename Index, typename ColumnOf, typename Place,
          typename Beside = NothingBeside>
void writeByColumn(const RowGather<Item>& gather, const std::size_t columns,
                   const ColumnOf& columnOf, Index* starts, const Place& place,
                   const Parallel& parallel,
                   const Beside& beside = NothingBeside{}) {
  const StopRequest& stop = parallel.stopRequest();
  const std::size_t total = gather.items();
  // Chunks of consecutive blocks, each with a count per column: no more
  // counts than items, so the counts never outweigh the answer.
  const std::size_t chunks = std::max<std::size_t>(
      1, std::min({static_cast<std::size_t>(
                       resolveThreadCount(parallel.threads)),
                   gather.blocks(), total / std::max<std::size_t>(columns, 1)}));
  const auto chunkBegin = [&](const std::size_t c) {
    return c * gather.blocks() / chunks;
  };
  std::vector<std::size_t> next(chunks * columns, 0);
  forEachBlock(chunks, 1, parallel, [&](const std::size_t c, std::size_t) {
    std::size_t* counts = &next[c * columns];
    for (std::size_t b = chunkBegin(c); b < chunkBegin(c + 1); ++b) {
      // Page by page: a loop over rows would cost more than the items.
      if (!gather.forEachPage(b, stop,
                              [counts, &columnOf](const Item* items,
                                                  const std::size_t count) {
                                for (std::size_t k = 0; k < count; ++k) {
                                  ++counts[columnOf(items[k])];
                                }
                              })) {
        return;
      }
    }
  });
  // Each chunk's first place in each column, chunks in order.
  std::size_t at = 0;
  for (std::size_t j = 0; j < columns; ++j) {
    starts[j] = static_cast<Index>(at);
    for (std::size_t c = 0; c < chunks; ++c) {
      const std::size_t count = next[c * columns + j];
      next[c * columns + j] = at;
      at += count;
    }
  }
  starts[columns] = static_cast<Index>(at);
  forEachBlockBeside(
      chunks, 1, parallel,
      [&](const std::size_t c, std::size_t) {
        std::size_t* chunkNext = &next[c * columns];
        for (std::size_t b = chunkBegin(c); b < chunkBegin(c + 1); ++b) {
          if (!gather.forEachPageByRow(
                  b, stop,
                  [chunkNext, &columnOf, &place](const Item* items,
                                                 const std::size_t* rowOf,
                                                 const std::size_t count) {
                    for (std::size_t k = 0; k < count; ++k) {
                      place(chunkNext[columnOf(items[k])]++, rowOf[k],
                            items[k]);
                    }
                  })) {
            return;
          }
        }
      },
      beside);
}

// Writes the items of gather, each a column number below columns, as the
// compressed columns of a rows x columns pattern: starts (columns + 1
// entries) and rowsOut (one per item), the rows of each column ascending,
// on the threads of parallel. Throws Interrupted on a stop.
template <typename Item, typename Index>
void writeTransposed(const RowGather<Item>& gather,
                     const std::size_t columns, Index* starts, Index* rowsOut,
                     const Parallel& parallel) {
  writeByColumn(
      gather, columns,
      [](const Item item) { return static_cast<std::size_t>(item); }, starts,
      [rowsOut](const std::size_t at, const std::size_t row, Item) {
        rowsOut[at] = static_cast<Index>(row);
      },
      parallel);
}

}  // namespace KDTreeSpace

#endif  // PARCELON_QUERIES_INTERNAL_ROW_GATHER_H
