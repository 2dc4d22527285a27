// SPDX-License-Identifier: BSD-3-Clause
//
// How a call from Python runs the core: with the GIL released, on the
// threads that PARCELON_THREADS asks for (parcelon/threads/environment.h;
// else the core's default, with a warning where it is set to anything
// else), stopped by Ctrl-C. The workers never touch Python: the core polls
// its stop request on the calling thread only, and this poll takes the GIL
// back for PyErr_CheckSignals, which runs Python's signal handlers and
// leaves their exception (KeyboardInterrupt for Ctrl-C) pending until the
// call ends. The core's failures become Python
// exceptions here, on the calling thread, with the GIL held, once every
// C++ object of the work is gone.
#ifndef PARCELON_PYTHON_RELEASED_CALL_H
#define PARCELON_PYTHON_RELEASED_CALL_H

#include <Python.h>

#include <chrono>
#include <exception>
#include <stdexcept>
#include <string>

#include "parcelon/threads/environment.h"
#include "parcelon/threads/stop.h"
#include "parcelon/threads/threads.h"
#include "pybind11/pybind11.h"

namespace parcelon_python {

// Raises on the calling thread, the GIL held, what a call's work threw:
// the exception that the signal handlers left pending for
// KDTreeSpace::Interrupted (KeyboardInterrupt where another process's
// Ctrl-C stopped a collective call), ValueError for std::invalid_argument,
// and pybind11's translation of anything else (MemoryError for
// std::bad_alloc).
[[noreturn]] void raiseFailure(const std::exception_ptr& failure);

// Returns the thread count of a call: PARCELON_THREADS's, else the core's
// default. A value that asks for no count is warned of, once in the
// process (parcelon/_warnings.py keeps that for both extension modules).
// Call it with the GIL held, on the calling thread: it may raise, where a
// filter makes the warning an error.
inline unsigned threadCount() {
  return KDTreeSpace::hostThreadCount(
      [](const char* text, const unsigned fallback) {
        // As bytes: the environment need not be UTF-8.
        pybind11::module_::import("parcelon._warnings")
            .attr("warn_of_thread_setting")(
                pybind11::bytes(text), fallback,
                KDTreeSpace::kMostRequestedThreads);
      });
}

// One call: make it with the GIL held, on the thread that calls the core,
// then hand the work to run(). The team's threads serve the whole call.
class ReleasedCall {
 public:
  ReleasedCall()
      : m_lastPoll(std::chrono::steady_clock::now()),
        m_stop(&poll, this),
        m_team(threadCount()) {}

  ReleasedCall(const ReleasedCall&) = delete;
  ReleasedCall& operator=(const ReleasedCall&) = delete;

  KDTreeSpace::Parallel parallel() {
    return {m_team.threads(), &m_stop, &m_team};
  }
  unsigned threads() const { return m_team.threads(); }
  const KDTreeSpace::StopRequest& stop() const { return m_stop; }

  // Runs work() with the GIL released, then raises what it threw (see
  // raiseFailure); a Ctrl-C seen as it ended raises too, so that a call
  // once interrupted returns nothing.
  template <typename Work>
  void run(const Work& work) {
    std::exception_ptr failure;
    m_released = PyEval_SaveThread();
    try {
      work();
    } catch (...) {
      failure = std::current_exception();
    }
    PyEval_RestoreThread(m_released);
    m_released = nullptr;
    if (failure) {
      raiseFailure(failure);
    }
    if (PyErr_Occurred() != nullptr) {
      throw pybind11::error_already_set();
    }
  }

 private:
  // Python is asked at most this often: taking the GIL back may wait for
  // another Python thread, up to its switch interval (5 ms by default).
  static constexpr std::chrono::milliseconds kPollPeriod{20};

  static bool poll(void* self) {
    return static_cast<ReleasedCall*>(self)->signalsRaised();
  }

  bool signalsRaised() {
    const auto now = std::chrono::steady_clock::now();
    if (now - m_lastPoll < kPollPeriod) {
      return false;
    }
    m_lastPoll = now;
    if (m_released == nullptr) {
      return PyErr_CheckSignals() != 0;
    }
    PyEval_RestoreThread(m_released);
    const bool raised = PyErr_CheckSignals() != 0;
    m_released = PyEval_SaveThread();
    return raised;
  }

  PyThreadState* m_released = nullptr;  // while the GIL is released
  std::chrono::steady_clock::time_point m_lastPoll;
  KDTreeSpace::StopRequest m_stop;
  KDTreeSpace::ThreadTeam m_team;
};

inline void raiseFailure(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const KDTreeSpace::Interrupted&) {
    if (PyErr_Occurred() == nullptr) {
      PyErr_SetNone(PyExc_KeyboardInterrupt);
    }
    throw pybind11::error_already_set();
  } catch (const std::invalid_argument& e) {
    // The core names its own function first ("balanceLoad: ..."), which
    // the Python caller never called.
    const std::string what = e.what();
    const std::size_t colon = what.find(": ");
    const bool named =
        colon != std::string::npos && what.find_first_of(" ,") > colon;
    throw pybind11::value_error(named ? what.substr(colon + 2) : what);
  }
}

}  // namespace parcelon_python

#endif  // PARCELON_PYTHON_RELEASED_CALL_H
