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

namespace parcelon {

// More threads than this gain nothing on the memory-bound queries.
constexpr std::size_t kMaxThreads = 16;

// PARCELON_THREADS where it is a positive integer (1: no threads), else
// the hardware's thread count capped at kMaxThreads; at least 1.
inline std::size_t threadCount() {
  const char* text = std::getenv("PARCELON_THREADS");
  if (text != nullptr && *text != '\0') {
    char* end = nullptr;
    const unsigned long long n = std::strtoull(text, &end, 10);
    if (*end == '\0' && n >= 1) {
      return static_cast<std::size_t>(std::min<unsigned long long>(n, 1024));
    }
  }
  const unsigned hardware = std::thread::hardware_concurrency();
  return std::clamp<std::size_t>(hardware, 1, kMaxThreads);
}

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
