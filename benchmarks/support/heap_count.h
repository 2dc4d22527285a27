// SPDX-License-Identifier: BSD-3-Clause
//
// The C++ heap requests of a program, counted by the replacement of
// operator new in benchmarks/support/heap_count.cpp (linked into the
// program): calls and bytes, so that a copy that creeps into a call shows
// up. C's malloc (MPI's, Zoltan's, the tree's node pool) is not counted.
#ifndef PARCELON_BENCHMARKS_HEAP_COUNT_H
#define PARCELON_BENCHMARKS_HEAP_COUNT_H

#include <cstddef>

namespace bench {

struct HeapCount {
  std::size_t calls = 0;
  std::size_t bytes = 0;
};

// Returns the requests since the program started.
HeapCount heapCount();

// Returns the requests that work() makes, on any thread.
template <typename Work>
HeapCount heapCountOf(const Work& work) {
  const HeapCount before = heapCount();
  work();
  const HeapCount after = heapCount();
  return {after.calls - before.calls, after.bytes - before.bytes};
}

}  // namespace bench

#endif  // PARCELON_BENCHMARKS_HEAP_COUNT_H
