// SPDX-License-Identifier: BSD-3-Clause
//
// Work shared among std::threads, and the request that stops it.
//
// What holds for every piece of work run here:
// - Items are independent and each is computed whole by one thread into a
//   place of its own, so results are the same bits for any thread count.
// - Work run in a worker does not allocate from the heap, nor free: the C
//   library gives every thread that first allocates or frees an arena of
//   its own (64 MB of address space on 64-bit glibc) that outlives the
//   thread, so a call on 16 threads would leave a gigabyte of address space
//   behind. Buffers are sized and allocated by the calling thread, and the
//   threads are started without a heap object for them to free (Worker).
// - The calling thread takes a share of the work itself; a thread that
//   cannot be started leaves its share to the others.
// - Exceptions in a worker are caught there and rethrown on the calling
//   thread once every worker has ended.
// - A StopRequest (kdtree_stop.h) is polled on the thread that made it,
//   between blocks of work, and seen by the workers through its flag; once
//   it is raised the work stops early and the calling thread throws
//   Interrupted.
//
// Header-only and host-free: the host answers the poll; the thread count is
// handed in (0: defaultThreadCount()).
#ifndef KDTREE_THREADS_H
#define KDTREE_THREADS_H

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "kdtree_stop.h"

#if defined(__unix__) || defined(__APPLE__)
#include <pthread.h>
#define KDTREESPACE_POSIX_THREADS 1
#else
#define KDTREESPACE_POSIX_THREADS 0
#endif

namespace KDTreeSpace {

// The most threads that the default count takes: beyond it the memory
// bandwidth, not the cores, bounds these loops.
constexpr unsigned kDefaultThreadCap = 16;

// Returns the hardware's thread count, at least 1 and at most
// kDefaultThreadCap.
inline unsigned defaultThreadCount() {
  const unsigned hardware = std::thread::hardware_concurrency();
  return std::min(kDefaultThreadCap, std::max(1u, hardware));
}

// Returns threads, or defaultThreadCount() for 0.
inline unsigned resolveThreadCount(const unsigned threads) {
  return threads > 0 ? threads : defaultThreadCount();
}

// How a computation may run: on how many threads (0: defaultThreadCount()),
// and what may stop it.
struct Parallel {
  unsigned threads = 0;
  const StopRequest* stop = nullptr;  // null: nothing stops it

  const StopRequest& stopRequest() const {
    return stop != nullptr ? *stop : neverStop();
  }
};

namespace detail {

// Collects the first exception of several threads.
class FirstFailure {
 public:
  void capture() {
    const std::lock_guard<std::mutex> guard(m_lock);
    if (!m_failure) {
      m_failure = std::current_exception();
    }
  }
  bool failed() const {
    const std::lock_guard<std::mutex> guard(m_lock);
    return static_cast<bool>(m_failure);
  }
  void rethrowIfAny() const {
    if (m_failure) {
      std::rethrow_exception(m_failure);
    }
  }

 private:
  mutable std::mutex m_lock;
  std::exception_ptr m_failure;
};

// A thread that runs a callable the caller keeps, started and joined by
// the caller. Unlike std::thread it hands the new thread no heap object to
// free: the first free() of a thread sets up the C library's per-thread
// cache in an arena of the thread's own, 64 MB of address space that
// outlives it, which is what kdtree_threads.h's rule keeps workers from.
// POSIX threads where there are; elsewhere std::thread.
class Worker {
 public:
  Worker() = default;
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;
  ~Worker() { join(); }

  // Starts run() (which must not throw, and must outlive the thread);
  // false when the system gives no thread.
  template <typename Run>
  bool start(const Run& run) {
    m_run = &run;
    m_invoke = [](const void* callable) {
      (*static_cast<const Run*>(callable))();
    };
#if KDTREESPACE_POSIX_THREADS
    m_started = pthread_create(&m_thread, nullptr, &Worker::entry, this) == 0;
#else
    try {
      m_thread = std::thread([this]() { m_invoke(m_run); });
      m_started = true;
    } catch (const std::system_error&) {
      m_started = false;
    }
#endif
    return m_started;
  }

  // Waits for the thread to end, if it was started.
  void join() {
    if (!m_started) {
      return;
    }
#if KDTREESPACE_POSIX_THREADS
    pthread_join(m_thread, nullptr);
#else
    m_thread.join();
#endif
    m_started = false;
  }

 private:
#if KDTREESPACE_POSIX_THREADS
  static void* entry(void* self) {
    const Worker& worker = *static_cast<const Worker*>(self);
    worker.m_invoke(worker.m_run);
    return nullptr;
  }
  pthread_t m_thread{};
#else
  std::thread m_thread;
#endif
  const void* m_run = nullptr;
  void (*m_invoke)(const void*) = nullptr;
  bool m_started = false;
};

// Up to count workers, allocated by the calling thread.
class Workers {
 public:
  explicit Workers(const std::size_t count)
      : m_workers(count > 0 ? new Worker[count] : nullptr) {}

  // Starts up to count workers running run(); fewer when the system gives
  // no more. Returns how many started.
  template <typename Run>
  std::size_t start(const std::size_t count, const Run& run) {
    while (m_started < count && m_workers[m_started].start(run)) {
      ++m_started;
    }
    return m_started;
  }

  // Waits for every started worker.
  void join() {
    for (std::size_t t = 0; t < m_started; ++t) {
      m_workers[t].join();
    }
  }

 private:
  std::unique_ptr<Worker[]> m_workers;
  std::size_t m_started = 0;
};

}  // namespace detail

// Calls work(begin, end) for consecutive blocks of [0, count), at most
// block items each, on up to parallel.threads threads, the calling one
// among them. Blocks are handed out one at a time, so uneven blocks
// balance. The calling thread polls the stop request between its blocks,
// and while it waits for the others to end theirs, so that a raised
// request reaches work that watches its flag; the first exception or a
// stop ends the handing out. Throws, once every thread has stopped, the
// first exception, or Interrupted.
template <typename Work>
void forEachBlock(const std::size_t count, const std::size_t block,
                  const Parallel& parallel, const Work& work) {
  const StopRequest& stop = parallel.stopRequest();
  const std::size_t size = std::max<std::size_t>(block, 1);
  const std::size_t blocks = count / size + (count % size != 0 ? 1 : 0);
  std::atomic<std::size_t> next{0};
  std::atomic<bool> halt{false};
  detail::FirstFailure failure;
  const auto run = [&]() {
    try {
      for (;;) {
        if (halt.load(std::memory_order_relaxed) || stop.requested()) {
          halt.store(true, std::memory_order_relaxed);
          return;
        }
        const std::size_t b = next.fetch_add(1);
        if (b >= blocks) {
          return;
        }
        const std::size_t begin = b * size;
        work(begin, std::min(count, begin + size));
      }
    } catch (...) {
      halt.store(true);
      failure.capture();
    }
  };
  const std::size_t threads =
      std::min<std::size_t>(resolveThreadCount(parallel.threads), blocks);
  std::mutex lock;
  std::condition_variable ended;
  std::size_t running = 0;  // workers not yet ended
  const auto runAndSignal = [&]() {
    run();
    const std::lock_guard<std::mutex> guard(lock);
    --running;
    ended.notify_one();
  };
  detail::Workers workers(threads > 1 ? threads - 1 : 0);
  if (threads > 1) {
    // Counted before any starts, so that none can end before it counts.
    const std::lock_guard<std::mutex> guard(lock);
    running = threads - 1;
    running -= threads - 1 - workers.start(threads - 1, runAndSignal);
  }
  run();
  {
    std::unique_lock<std::mutex> guard(lock);
    while (running > 0) {
      ended.wait_for(guard, std::chrono::milliseconds(10));
      guard.unlock();
      if (stop.requested()) {
        halt.store(true, std::memory_order_relaxed);
      }
      guard.lock();
    }
  }
  workers.join();
  failure.rethrowIfAny();
  stop.throwIfRequested();
}

// Runs upper() in a new thread and lower() on this one, and returns true
// once both have ended; returns false, with nothing run, when no thread can
// be had. While it waits for upper(), the calling thread goes on polling
// the stop request, so that a raised request reaches upper() through its
// flag. The exception of lower(), else of upper(), is rethrown here.
template <typename Lower, typename Upper>
bool runSideBySide(const Parallel& parallel, const Lower& lower,
                   const Upper& upper) {
  const StopRequest& stop = parallel.stopRequest();
  std::mutex lock;
  std::condition_variable ended;
  bool upperEnded = false;
  std::exception_ptr upperFailure;
  const auto runUpper = [&]() {
    try {
      upper();
    } catch (...) {
      upperFailure = std::current_exception();
    }
    const std::lock_guard<std::mutex> guard(lock);
    upperEnded = true;
    ended.notify_one();
  };
  detail::Worker worker;
  if (!worker.start(runUpper)) {
    return false;
  }
  std::exception_ptr lowerFailure;
  try {
    lower();
  } catch (...) {
    lowerFailure = std::current_exception();
  }
  {
    std::unique_lock<std::mutex> guard(lock);
    while (!upperEnded) {
      ended.wait_for(guard, std::chrono::milliseconds(10));
      guard.unlock();
      stop.requested();
      guard.lock();
    }
  }
  worker.join();
  if (lowerFailure) {
    std::rethrow_exception(lowerFailure);
  }
  if (upperFailure) {
    std::rethrow_exception(upperFailure);
  }
  return true;
}

}  // namespace KDTreeSpace

#undef KDTREESPACE_POSIX_THREADS

#endif  // KDTREE_THREADS_H
