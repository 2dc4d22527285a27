// SPDX-License-Identifier: BSD-3-Clause
//
// Work of the Octave modules shared among threads: the items (points,
// regions) are independent and each is computed whole by one thread into
// its own place, so the results are the same bits for any thread count.
// Standard library only; the workers never call the host's API.
#ifndef PARCELON_THREADS_H
#define PARCELON_THREADS_H

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "kdtree_space.h"

namespace parcelon {

// The package's one thread-count rule (PARCELON_THREADS, else the
// hardware's, capped).
inline std::size_t threadCount() { return KDTreeSpace::defaultThreadCount(); }

// Calls work(begin, end) for consecutive blocks of [0, count), at most
// block items each, on up to threads threads, the calling one among them.
// Blocks are handed out one at a time, so uneven blocks balance. The first
// exception thrown by any call stops the handing out, and is rethrown here
// once every thread has stopped. A thread that cannot be started leaves its
// share to the others.
template <typename Work>
void forEachBlock(const std::size_t count, const std::size_t block,
                  const std::size_t threads, const Work& work) {
  const std::size_t size = std::max<std::size_t>(block, 1);
  const std::size_t blocks = count / size + (count % size != 0 ? 1 : 0);
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stop{false};
  std::mutex failureLock;
  std::exception_ptr failure;
  const auto run = [&]() {
    try {
      for (;;) {
        const std::size_t b = next.fetch_add(1);
        if (b >= blocks || stop.load()) {
          return;
        }
        const std::size_t begin = b * size;
        work(begin, std::min(count, begin + size));
      }
    } catch (...) {
      stop.store(true);
      const std::lock_guard<std::mutex> guard(failureLock);
      if (!failure) {
        failure = std::current_exception();
      }
    }
  };
  std::vector<std::thread> workers;
  const std::size_t helpers = std::min(threads, blocks) > 1
                                  ? std::min(threads, blocks) - 1
                                  : 0;
  try {
    workers.reserve(helpers);
    for (std::size_t t = 0; t < helpers; ++t) {
      workers.emplace_back(run);
    }
  } catch (const std::system_error&) {
    // Too few threads or too little address space: fewer helpers.
  } catch (const std::bad_alloc&) {
  }
  run();
  for (std::thread& worker : workers) {
    worker.join();
  }
  if (failure) {
    std::rethrow_exception(failure);
  }
}

}  // namespace parcelon

#endif  // PARCELON_THREADS_H
