// SPDX-License-Identifier: BSD-3-Clause
//
// Counts every operator new of the program (benchmarks/support/
// heap_count.h). Neither half is inlined: g++ would otherwise see malloc's
// pointer meet operator delete at the call sites and warn of a mismatch
// that the replacement pair rules out.
#include "heap_count.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<std::size_t> g_calls{0};
std::atomic<std::size_t> g_bytes{0};
}  // namespace

[[gnu::noinline]] void* operator new(std::size_t size) {
  g_calls.fetch_add(1, std::memory_order_relaxed);
  g_bytes.fetch_add(size, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) {
    return p;
  }
  throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}

namespace bench {

HeapCount heapCount() { return {g_calls.load(), g_bytes.load()}; }

}  // namespace bench
