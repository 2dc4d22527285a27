// SPDX-License-Identifier: BSD-3-Clause
//
// The node pool of PartitioningKDTree: bump allocation from blocks taken
// from the heap, freed only all at once. Nodes live until the pool is
// freed. The pool never throws: a block that cannot be had is reported on
// the standard error stream ("Failed to allocate memory."), the one place
// where this library writes, and yields null.
//
// Header-only and host-free.
#ifndef PARCELON_TREE_INTERNAL_POOL_H
#define PARCELON_TREE_INTERNAL_POOL_H

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace KDTreeSpace {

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

}  // namespace KDTreeSpace

#endif  // PARCELON_TREE_INTERNAL_POOL_H
