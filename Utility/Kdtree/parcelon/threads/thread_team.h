// SPDX-License-Identifier: BSD-3-Clause
//
// The threads that share a computation's work, started so that they leave
// no address space behind.
//
// glibc gives every thread that first calls malloc or free a heap arena of
// its own (64 MB of address space on 64-bit glibc) that outlives the
// thread, so a call on 16 threads would leave a gigabyte behind. Besides
// the work itself (whose buffers the calling thread allocates), two things
// would make a worker call them, and are avoided here:
// - std::thread frees its start state on the new thread. A Worker is a
//   bare POSIX thread whose start argument belongs to its starter.
// - pthread_create allocates the new thread's TLS vector (calloc) on the
//   thread that calls it, and a join may free a cached stack's. Only the
//   thread that made a ThreadTeam starts and joins its members; work that
//   a member hands to the team runs on idle members, never on a new thread.
//
// Header-only and host-free.
#ifndef PARCELON_THREADS_THREAD_TEAM_H
#define PARCELON_THREADS_THREAD_TEAM_H

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "parcelon/threads/stop.h"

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
// kDefaultThreadCap. Asked of the system once: the C library reads it from
// a file, about 10 us, which a small call would pay every time.
inline unsigned defaultThreadCount() {
  static const unsigned hardware = std::thread::hardware_concurrency();
  return std::min(kDefaultThreadCap, std::max(1u, hardware));
}

// Returns threads, or defaultThreadCount() for 0.
inline unsigned resolveThreadCount(const unsigned threads) {
  return threads > 0 ? threads : defaultThreadCount();
}

namespace detail {

// A thread that runs a callable of its starter's, which must outlive the
// thread and must not throw, and that its starter joins. With POSIX
// threads it is a bare pthread; elsewhere a std::thread.
class Worker {
 public:
  Worker() = default;
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;
  ~Worker() { join(); }

  // Starts run() on a new thread; false, with nothing started, when the
  // system gives no thread (too many threads, too little address space).
  template <typename Run>
  bool start(const Run& run) {
#if KDTREESPACE_POSIX_THREADS
    // pthread's argument is a void*; enter reads it back as a const Run*.
    void* argument = const_cast<Run*>(&run);
    m_started = pthread_create(&m_thread, nullptr, &enter<Run>, argument) == 0;
#else
    try {
      m_thread = std::thread([&run]() { run(); });
      m_started = true;
    } catch (const std::system_error&) {
      m_started = false;
    }
#endif
    return m_started;
  }

  // Returns once the thread has ended; at once when none was started.
  void join() {
    if (!m_started) {
      return;
    }
    m_started = false;
#if KDTREESPACE_POSIX_THREADS
    pthread_join(m_thread, nullptr);
#else
    m_thread.join();
#endif
  }

 private:
#if KDTREESPACE_POSIX_THREADS
  template <typename Run>
  static void* enter(void* run) {
    (*static_cast<const Run*>(run))();
    return nullptr;
  }

  pthread_t m_thread{};
#else
  std::thread m_thread;
#endif
  bool m_started = false;
};

}  // namespace detail

// The threads of one computation: the one that makes the team, and up to
// threads - 1 members that it starts when work is first handed out from
// it, and joins when the team ends. Work is handed out from any thread of
// the team to its idle members; a thread that finds none idle does the
// work itself. Make one per computation on its calling thread, and end it
// there.
class ThreadTeam {
 public:
  // Work handed out: a callable of the hander's, which must not throw, run
  // on several members at once. It lives on the hander's stack until every
  // member that took it is done.
  class Task {
   public:
    template <typename Run>
    explicit Task(const Run& run)
        : m_run([](const void* work) { (*static_cast<const Run*>(work))(); }),
          m_work(&run) {}

   private:
    friend class ThreadTeam;
    void (*m_run)(const void* work);
    const void* m_work;
    unsigned m_waiting = 0;   // members yet to take it
    unsigned m_taken = 0;     // members given it
    unsigned m_finished = 0;  // members done with it
    Task* m_next = nullptr;   // the team's queue
  };

  // A team of threads threads in all (0: defaultThreadCount()).
  explicit ThreadTeam(const unsigned threads)
      : m_threads(resolveThreadCount(threads)),
        m_owner(std::this_thread::get_id()) {}

  ThreadTeam(const ThreadTeam&) = delete;
  ThreadTeam& operator=(const ThreadTeam&) = delete;

  // Ends the members, once the work handed to them is done, and joins them.
  ~ThreadTeam() {
    {
      const std::lock_guard<std::mutex> guard(m_lock);
      m_ending = true;
    }
    m_wake.notify_all();
    for (std::size_t k = 0; k < m_started; ++k) {
      m_members[k].join();
    }
  }

  unsigned threads() const { return m_threads; }

  // Gives task to up to wanted idle members, and returns how many took it
  // (0: the caller does it alone). On the team's own thread the first
  // hand-out starts the members; elsewhere only members already started
  // take work. Call wait(task) before task ends, whatever the count.
  unsigned handOut(Task& task, const unsigned wanted) {
    if (wanted == 0) {
      return 0;
    }
    if (std::this_thread::get_id() == m_owner && !m_startTried) {
      startMembers();
    }
    unsigned given = 0;
    {
      const std::lock_guard<std::mutex> guard(m_lock);
      given = std::min(wanted, m_idle);
      if (given == 0) {
        return 0;
      }
      m_idle -= given;
      task.m_waiting = given;
      task.m_taken = given;
      task.m_next = m_queue;
      m_queue = &task;
    }
    m_wake.notify_all();
    return given;
  }

  // Returns once every member that took task is done with it. Meanwhile the
  // waiting thread polls stop every few milliseconds (on the thread that
  // made the stop request, this asks the host), so that a raised request
  // reaches the members through its flag.
  void wait(const Task& task, const StopRequest& stop) {
    std::unique_lock<std::mutex> guard(m_lock);
    while (task.m_finished < task.m_taken) {
      m_done.wait_for(guard, std::chrono::milliseconds(5));
      guard.unlock();
      stop.requested();
      guard.lock();
    }
  }

 private:
  // What each member runs: take work, do it, until the team ends.
  struct Serve {
    ThreadTeam* team;
    void operator()() const { team->serve(); }
  };

  void startMembers() {
    m_startTried = true;
    const std::size_t count = m_threads - 1;
    if (count == 0) {
      return;
    }
    m_members.reset(new (std::nothrow) detail::Worker[count]);
    std::size_t started = 0;
    while (m_members && started < count && m_members[started].start(m_serve)) {
      ++started;
    }
    const std::lock_guard<std::mutex> guard(m_lock);
    m_started = started;
    m_idle += static_cast<unsigned>(started);
  }

  void serve() {
    for (;;) {
      Task* task = nullptr;
      {
        std::unique_lock<std::mutex> guard(m_lock);
        m_wake.wait(guard, [this]() { return m_ending || m_queue != nullptr; });
        if (m_queue == nullptr) {
          return;
        }
        task = m_queue;
        if (--task->m_waiting == 0) {
          m_queue = task->m_next;
        }
      }
      task->m_run(task->m_work);
      {
        const std::lock_guard<std::mutex> guard(m_lock);
        ++task->m_finished;
        ++m_idle;
      }
      // The task may be gone by now; the team is not.
      m_done.notify_all();
    }
  }

  const unsigned m_threads;
  const std::thread::id m_owner;
  const Serve m_serve{this};
  bool m_startTried = false;  // on the owner's thread only
  std::unique_ptr<detail::Worker[]> m_members;
  std::size_t m_started = 0;

  std::mutex m_lock;
  std::condition_variable m_wake;  // work queued, or the team ends
  std::condition_variable m_done;  // a member finished a task
  Task* m_queue = nullptr;
  unsigned m_idle = 0;
  bool m_ending = false;
};

}  // namespace KDTreeSpace

#endif  // PARCELON_THREADS_THREAD_TEAM_H
