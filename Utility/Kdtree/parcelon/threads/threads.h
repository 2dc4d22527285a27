// SPDX-License-Identifier: BSD-3-Clause
//
// Work shared among std::threads, and the request that stops it.
//
// What holds for every piece of work run here:
// - Items are independent and each is computed whole by one thread into a
//   place of its own, so results are the same bits for any thread count.
// - Nothing run in a worker allocates from the heap, nor frees: the C
//   library gives every thread that first calls malloc or free an arena of
//   its own (64 MB of address space on 64-bit glibc) that outlives the
//   thread, so a call on 16 threads would leave a gigabyte of address space
//   behind. Buffers are sized and allocated by the calling thread; the
//   threads are a ThreadTeam's (parcelon/threads/thread_team.h), which takes nothing
//   from the heap on a worker either.
// - Work started from a worker (nested) runs on the team's idle members:
//   pass the computation's team in Parallel, else each call starts threads
//   of its own, from whichever thread it runs on.
// - The calling thread takes a share of the work itself; a thread that
//   cannot be started leaves its share to the others.
// - Exceptions in a worker are caught there and rethrown on the calling
//   thread once every worker has ended.
// - A StopRequest (parcelon/threads/stop.h) is polled on the thread that made it,
//   between blocks of work and while it waits for the others, and seen by
//   the workers through its flag; once it is raised the work stops early
//   and the calling thread throws Interrupted.
//
// Header-only and host-free: the host answers the poll; the thread count is
// handed in (0: defaultThreadCount()).
#ifndef PARCELON_THREADS_THREADS_H
#define PARCELON_THREADS_THREADS_H

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <mutex>
#include <optional>

#include "parcelon/threads/stop.h"
#include "parcelon/threads/thread_team.h"

namespace KDTreeSpace {

// How a computation may run: on how many threads (0: defaultThreadCount()),
// what may stop it, and the team whose threads it runs on.
struct Parallel {
  unsigned threads = 0;
  const StopRequest* stop = nullptr;  // null: nothing stops it
  ThreadTeam* team = nullptr;         // null: threads of its own per call

  const StopRequest& stopRequest() const {
    return stop != nullptr ? *stop : neverStop();
  }
};

// A step that does nothing: what runs beside work that has nothing beside it.
struct NothingBeside {
  void operator()() const {}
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
  void rethrowIfAny() const {
    if (m_failure) {
      std::rethrow_exception(m_failure);
    }
  }

 private:
  std::mutex m_lock;
  std::exception_ptr m_failure;
};

// forEachWorkerBlock, with beside() run on the calling thread before it
// takes a block; an exception of beside() halts the others, and is
// rethrown first.
template <typename Work, typename Beside>
void runBlocksBeside(const std::size_t count, const std::size_t block,
                     const Parallel& parallel, const Work& work,
                     const Beside& beside) {
  const StopRequest& stop = parallel.stopRequest();
  const std::size_t size = std::max<std::size_t>(block, 1);
  const std::size_t blocks = count / size + (count % size != 0 ? 1 : 0);
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> nextWorker{1};  // 0 is the calling thread
  std::atomic<bool> halt{false};
  FirstFailure failure;
  const auto runAs = [&](const std::size_t worker) {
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
  std::exception_ptr besideFailure;
  const auto callingThread = [&]() {
    try {
      beside();
    } catch (...) {
      besideFailure = std::current_exception();
      halt.store(true);
      return;
    }
    runAs(0);
  };
  const auto threads = static_cast<unsigned>(std::min<std::size_t>(
      resolveThreadCount(parallel.threads), blocks));
  if (threads > 1) {
    const auto member = [&]() { runAs(nextWorker.fetch_add(1)); };
    std::optional<ThreadTeam> own;
    ThreadTeam& team =
        parallel.team != nullptr ? *parallel.team : own.emplace(threads);
    ThreadTeam::Task task(member);
    team.handOut(task, threads - 1);
    callingThread();
    team.wait(task, stop);
  } else {
    callingThread();
  }
  if (besideFailure) {
    std::rethrow_exception(besideFailure);
  }
  failure.rethrowIfAny();
  stop.throwIfRequested();
}

}  // namespace detail

// Calls work(worker, begin, end) for consecutive blocks of [0, count), at
// most block items each, on up to parallel.threads threads, the calling one
// among them; worker numbers the thread that runs the block, from 0 (the
// calling thread) to below resolveThreadCount(parallel.threads), so that
// the caller can give each thread scratch space of its own. Blocks are
// handed out one at a time, so uneven blocks balance. The calling thread
// polls the stop request between its blocks and while it waits for the
// others; the first exception or a stop ends the handing out. Throws, once
// every thread has stopped, the first exception, or Interrupted. A block
// that may run long (a millisecond or more) should ask
// parallel.stopRequest().requested() as it goes and end early when it is
// true: on the calling thread that polls the host, on a worker it reads
// the flag; the host is polled nowhere else while the calling thread works
// on a block.
template <typename Work>
void forEachWorkerBlock(const std::size_t count, const std::size_t block,
                        const Parallel& parallel, const Work& work) {
  detail::runBlocksBeside(count, block, parallel, work, NothingBeside{});
}

// Calls work(begin, end) for consecutive blocks of [0, count), as
// forEachWorkerBlock does.
template <typename Work>
void forEachBlock(const std::size_t count, const std::size_t block,
                  const Parallel& parallel, const Work& work) {
  forEachBlockBeside(count, block, parallel, work, NothingBeside{});
}

// Calls work(begin, end) for consecutive blocks of [0, count) as
// forEachBlock does, while beside() runs on the calling thread: the other
// threads take blocks at once, and the calling thread joins them when
// beside() returns. So beside() may call the host, as no worker may, for
// work that would leave the others idle; the stop request is not polled
// while it runs. An exception of beside() halts the blocks, and is
// rethrown, first, once every thread has stopped.
template <typename Work, typename Beside>
void forEachBlockBeside(const std::size_t count, const std::size_t block,
                        const Parallel& parallel, const Work& work,
                        const Beside& beside) {
  detail::runBlocksBeside(
      count, block, parallel,
      [&work](const std::size_t /*worker*/, const std::size_t begin,
              const std::size_t end) { work(begin, end); },
      beside);
}

// Runs upper() on another thread of the team (a new one without a team)
// and lower() on this one, and returns true once both have ended; returns
// false, with nothing run, when no thread can be had (none idle in the
// team). While it waits for upper(), the calling thread goes on polling
// the stop request, so that a raised request reaches upper() through its
// flag. The exception of lower(), else of upper(), is rethrown here.
template <typename Lower, typename Upper>
bool runSideBySide(const Parallel& parallel, const Lower& lower,
                   const Upper& upper) {
  std::exception_ptr upperFailure;
  const auto runUpper = [&]() {
    try {
      upper();
    } catch (...) {
      upperFailure = std::current_exception();
    }
  };
  std::optional<ThreadTeam> own;
  ThreadTeam& team = parallel.team != nullptr ? *parallel.team : own.emplace(2);
  ThreadTeam::Task task(runUpper);
  if (team.handOut(task, 1) == 0) {
    return false;
  }
  std::exception_ptr lowerFailure;
  try {
    lower();
  } catch (...) {
    lowerFailure = std::current_exception();
  }
  team.wait(task, parallel.stopRequest());
  if (lowerFailure) {
    std::rethrow_exception(lowerFailure);
  }
  if (upperFailure) {
    std::rethrow_exception(upperFailure);
  }
  return true;
}

}  // namespace KDTreeSpace

#endif  // PARCELON_THREADS_THREADS_H
