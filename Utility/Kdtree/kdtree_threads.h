// SPDX-License-Identifier: BSD-3-Clause
//
// Work shared among threads, and the request that stops it.
//
// What holds for every piece of work run here:
// - Items are independent and each is computed whole by one thread into a
//   place of its own, so results are the same bits for any thread count.
// - Work run in a worker does not allocate from the heap: the C library
//   gives every thread that first allocates an arena of its own (64 MB of
//   address space on 64-bit glibc) that outlives the thread, so a call on
//   16 threads would leave a gigabyte of address space behind. Buffers are
//   sized and allocated by the calling thread.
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
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "kdtree_stop.h"

#if defined(__has_include)
#if __has_include(<pthread.h>)
#include <pthread.h>
#define KDTREESPACE_POSIX_THREADS 1
#endif
#endif
#ifndef KDTREESPACE_POSIX_THREADS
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

// Threads running run(worker) for worker = 1 ... size(), joined when the
// object goes. A thread that cannot be started leaves fewer of them. Where
// POSIX threads are at hand they are started directly with the starting
// thread's own records: a std::thread frees its start record on the new
// thread, and that first free gives the thread a heap arena of its own
// (see the top of this header), which a worker must never have.
template <typename Run>
class WorkerThreads {
 public:
  WorkerThreads(const std::size_t count, const Run& run) {
    try {
      m_starts.reserve(count);
      m_threads.reserve(count);
    } catch (const std::bad_alloc&) {
      return;
    }
    for (std::size_t t = 0; t < count; ++t) {
      m_starts.push_back({&run, t + 1});
      if (!start(m_starts.back())) {
        m_starts.pop_back();
        break;  // too few threads or too little address space
      }
    }
  }

  WorkerThreads(const WorkerThreads&) = delete;
  WorkerThreads& operator=(const WorkerThreads&) = delete;
  ~WorkerThreads() { join(); }

  std::size_t size() const { return m_threads.size(); }

  void join() {
    for (Thread& thread : m_threads) {
#if KDTREESPACE_POSIX_THREADS
      pthread_join(thread, nullptr);
#else
      thread.join();
#endif
    }
    m_threads.clear();
  }

 private:
  struct Start {
    const Run* run;
    std::size_t worker;
  };

#if KDTREESPACE_POSIX_THREADS
  using Thread = pthread_t;

  // run never throws: it catches what its work throws.
  static void* enter(void* start) {
    const Start& s = *static_cast<const Start*>(start);
    (*s.run)(s.worker);
    return nullptr;
  }

  bool start(Start& record) {
    pthread_t thread;
    if (pthread_create(&thread, nullptr, &enter, &record) != 0) {
      return false;
    }
    m_threads.push_back(thread);
    return true;
  }
#else
  using Thread = std::thread;

  bool start(const Start& record) {
    try {
      m_threads.emplace_back(
          [record]() { (*record.run)(record.worker); });
    } catch (const std::system_error&) {
      return false;
    }
    return true;
  }
#endif

  std::vector<Start> m_starts;  // reserved: records stay where they are
  std::vector<Thread> m_threads;
};

}  // namespace detail

// Calls work(worker, begin, end) for consecutive blocks of [0, count), at
// most block items each, on up to parallel.threads threads, the calling one
// among them; worker numbers the thread that runs the block, from 0 (the
// calling thread) to below resolveThreadCount(parallel.threads), so that
// the caller can give each thread scratch space of its own. Blocks are
// handed out one at a time, so uneven blocks balance. The calling thread
// polls the stop request between its blocks; the first exception or a stop
// ends the handing out. Throws, once every thread has stopped, the first
// exception, or Interrupted.
template <typename Work>
void forEachWorkerBlock(const std::size_t count, const std::size_t block,
                        const Parallel& parallel, const Work& work) {
  const StopRequest& stop = parallel.stopRequest();
  const std::size_t size = std::max<std::size_t>(block, 1);
  const std::size_t blocks = count / size + (count % size != 0 ? 1 : 0);
  std::atomic<std::size_t> next{0};
  std::atomic<bool> halt{false};
  detail::FirstFailure failure;
  const auto run = [&](const std::size_t worker) {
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
        work(worker, begin, std::min(count, begin + size));
      }
    } catch (...) {
      halt.store(true);
      failure.capture();
    }
  };
  const std::size_t threads =
      std::min<std::size_t>(resolveThreadCount(parallel.threads), blocks);
  detail::WorkerThreads<decltype(run)> workers(threads > 1 ? threads - 1 : 0,
                                               run);
  run(0);
  workers.join();
  failure.rethrowIfAny();
  stop.throwIfRequested();
}

// Calls work(begin, end) for consecutive blocks of [0, count), as
// forEachWorkerBlock does.
template <typename Work>
void forEachBlock(const std::size_t count, const std::size_t block,
                  const Parallel& parallel, const Work& work) {
  forEachWorkerBlock(count, block, parallel,
                     [&work](const std::size_t /*worker*/,
                             const std::size_t begin, const std::size_t end) {
                       work(begin, end);
                     });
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
  std::thread worker;
  try {
    worker = std::thread([&]() {
      try {
        upper();
      } catch (...) {
        upperFailure = std::current_exception();
      }
      const std::lock_guard<std::mutex> guard(lock);
      upperEnded = true;
      ended.notify_one();
    });
  } catch (const std::system_error&) {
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

#endif  // KDTREE_THREADS_H
