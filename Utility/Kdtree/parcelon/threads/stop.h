// SPDX-License-Identifier: BSD-3-Clause
//
// A request to stop a long computation early, and what the computation
// throws then. The host answers a poll (Ctrl-C, a deadline); the
// computation asks it at safe points, on the thread that made the request
// only, and its workers see the answer through a flag.
//
// Header-only and host-free.
#ifndef PARCELON_THREADS_STOP_H
#define PARCELON_THREADS_STOP_H

#include <atomic>
#include <cstddef>
#include <exception>
#include <thread>

namespace KDTreeSpace {

// What a computation throws, on its calling thread, once its StopRequest
// was raised. Nothing of the computation's output is then meaningful.
class Interrupted : public std::exception {
 public:
  const char* what() const noexcept override { return "interrupted"; }
};

// A request to stop a long computation early. The host's poll is called
// only on the thread that made the request (an interpreter answers there
// only); every other thread sees the raised flag. A default request never
// stops.
class StopRequest {
 public:
  // Returns true when the host wants the computation to stop.
  using Poll = bool (*)(void* context);

  StopRequest() = default;
  StopRequest(const Poll poll, void* context)
      : m_poll(poll), m_context(context),
        m_owner(std::this_thread::get_id()) {}

  StopRequest(const StopRequest&) = delete;
  StopRequest& operator=(const StopRequest&) = delete;

  // True once the stop was requested: on the owning thread this polls the
  // host first; on any other it reads the flag.
  bool requested() const {
    if (!m_raised.load(std::memory_order_relaxed) && m_poll != nullptr &&
        std::this_thread::get_id() == m_owner && m_poll(m_context)) {
      m_raised.store(true, std::memory_order_relaxed);
    }
    return m_raised.load(std::memory_order_relaxed);
  }

  // Throws Interrupted when requested(); on the calling thread only: a
  // worker must not throw, as its exception would open a heap arena of its
  // own (parcelon/threads/threads.h).
  void throwIfRequested() const {
    if (requested()) {
      throw Interrupted();
    }
  }

 private:
  Poll m_poll = nullptr;
  void* m_context = nullptr;
  std::thread::id m_owner;
  mutable std::atomic<bool> m_raised{false};
};

// A StopRequest that never stops, for calls that pass none.
inline const StopRequest& neverStop() {
  static const StopRequest never;
  return never;
}

// Polls a stop request every period calls of tick(), so that a loop of
// short steps asks the host about once a millisecond, not at every step.
class StopPoller {
 public:
  StopPoller(const StopRequest& stop, const std::size_t period)
      : m_stop(stop), m_period(period), m_left(period) {}

  // Throws Interrupted when the request was raised (see
  // StopRequest::throwIfRequested).
  void tick() {
    if (--m_left == 0) {
      m_left = m_period;
      m_stop.throwIfRequested();
    }
  }

 private:
  const StopRequest& m_stop;
  std::size_t m_period;
  std::size_t m_left;
};

}  // namespace KDTreeSpace

#endif  // PARCELON_THREADS_STOP_H
