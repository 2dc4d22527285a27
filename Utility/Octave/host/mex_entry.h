// SPDX-License-Identifier: BSD-3-Clause
//
// What every Octave entry of the package shares, on the host side only: its
// two exports, and the one way a call ends. The host makes the outputs, the
// work runs guarded, and then either the outputs are delivered or they are
// destroyed and the failure raised: as a host error with the entry's own
// message, or as Octave's interrupt after Ctrl-C. Include it once per
// module: it defines the module's interface-version marker.
#ifndef PARCELON_MEX_ENTRY_H
#define PARCELON_MEX_ENTRY_H

#include <array>
#include <cstddef>
#include <cstdio>
#include <exception>
#include <new>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "mex.h"
#include "octave_interrupt.h"
#include "parcelon/threads/threads.h"

#if defined(__GNUC__)
#define PARCELON_EXPORT __attribute__((visibility("default")))
#else
#define PARCELON_EXPORT
#endif

// MEX interface version for the host.
extern "C" PARCELON_EXPORT const int __octave_mex_soversion__ = 1;

namespace parcelon {

// The out-of-memory message of the queries, whose answers grow with the
// pairs they find.
constexpr const char* kAnswerOutOfMemory =
    "Out of memory: the answer does not fit in the memory left.";

// One call of an entry: the outputs it made, and the guarded steps of its
// work. Outputs are made outside the steps, by the host, which reports its
// own failure to allocate one (naming the function; caught in a step as a
// C++ exception it would be raised with the name twice).
class EntryCall {
 public:
  // outOfMemory is the message for std::bad_alloc.
  explicit EntryCall(const char* outOfMemory) : m_outOfMemory(outOfMemory) {}

  EntryCall(const EntryCall&) = delete;
  EntryCall& operator=(const EntryCall&) = delete;

  // Destroys the outputs not delivered, when a host error unwinds the call.
  ~EntryCall() { destroyOutputs(); }

  // Keeps output, just made by the host, and returns it.
  mxArray* keep(mxArray* output) {
    m_outputs[m_count++] = output;
    return output;
  }

  // Runs step. When it throws, destroys every output kept and raises:
  // Octave's interrupt for KDTreeSpace::Interrupted, the out-of-memory
  // message for std::bad_alloc, what() for any other exception. A Ctrl-C
  // pending when step returns ends the call as an interrupt too: once
  // pressed, the call leaves no output. The exception and everything the
  // step made are gone by then. Never raise a host error inside step: it
  // would be caught here as a C++ exception.
  template <typename Step>
  void run(const Step& step) {
    Failure failure = Failure::none;
    Text text = {};
    try {
      step();
    } catch (const KDTreeSpace::Interrupted&) {
      failure = Failure::interrupted;
    } catch (const std::bad_alloc&) {
      failure = Failure::error;
      std::snprintf(text, sizeof text, "%s", m_outOfMemory);
    } catch (const std::exception& e) {
      failure = Failure::error;
      std::snprintf(text, sizeof text, "%s", e.what());
    } catch (...) {
      failure = Failure::error;
      std::snprintf(text, sizeof text, "%s", "Unexpected failure.");
    }
    if (failure == Failure::none && interruptRequested()) {
      failure = Failure::interrupted;
    }
    if (failure == Failure::none) {
      return;
    }
    destroyOutputs();
    releaseFreeHeap();
    if (failure == Failure::interrupted) {
      raiseInterrupt();
    }
    mexErrMsgTxt(text);
  }

  // Hands the outputs kept to the host, in the order kept: plhs[0], ...
  void deliver(mxArray* plhs[]) {
    for (std::size_t k = 0; k < m_count; ++k) {
      plhs[k] = m_outputs[k];
    }
    m_count = 0;
  }

 private:
  // A failure's message, copied into storage of its own: it must outlive
  // the exception object, and copying it must not allocate.
  using Text = char[256];
  enum class Failure { none, error, interrupted };

  // A call that ends early frees its buffers at whatever point it reached,
  // and the C library keeps what lies between live blocks for later: a
  // hundred interrupted calls left 14 to 28 MB more resident. Giving the
  // free pages back keeps the interpreter's memory where it was.
  static void releaseFreeHeap() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
  }

  void destroyOutputs() {
    for (std::size_t k = 0; k < m_count; ++k) {
      mxDestroyArray(m_outputs[k]);
    }
    m_count = 0;
  }

  const char* m_outOfMemory;
  std::array<mxArray*, 4> m_outputs{};
  std::size_t m_count = 0;
};

}  // namespace parcelon

#endif  // PARCELON_MEX_ENTRY_H
