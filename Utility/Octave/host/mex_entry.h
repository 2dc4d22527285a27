// SPDX-License-Identifier: BSD-3-Clause
//
// What every Octave entry of the package shares, on the host side only: its
// two exports, how its outputs are made, and the one way a call ends. The
// interpreter makes the outputs, the work runs guarded, and then either the
// outputs are delivered or they are destroyed and the failure raised: as a
// host error with the entry's own message, or as Octave's interrupt after
// Ctrl-C. Include it once per module: it defines the module's
// interface-version marker.
//
// Outputs are made by the interpreter, not by mxCreate*: Octave copies an
// array of the MEX layer's own into one of its own when the call returns
// (this Octave's arrays cannot adopt memory that mxMalloc gave), so the
// call's peak held every output twice, and a failure to allocate that copy
// came after the call, as Octave's generic message with no function name.
// An array that an interpreter function returns through mexCallMATLAB is
// Octave's already: its data, written in place through mxGetPr, mxGetIr
// and mxGetJc, goes back as it is, with no copy. The interpreter zeroes
// what it makes, in one pass on the calling thread that Ctrl-C cannot stop;
// the copy saved was an allocation that zeroes and a pass of its own.
// Small outputs are still the MEX layer's: their copy costs less than the
// call into the interpreter (about 3 us).
#ifndef PARCELON_MEX_ENTRY_H
#define PARCELON_MEX_ENTRY_H

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdio>
#include <exception>
#include <initializer_list>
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

// Returns what the interpreter's built-in function name returns for the
// arguments sizes (called through builtin, past any function of that name
// on the user's path), or null where it fails, for the caller to raise its
// own message: an error of the function is trapped, and the interpreter's
// failure to allocate comes through as std::bad_alloc.
inline mxArray* madeByInterpreter(const char* name,
                                  const std::initializer_list<double> sizes) {
  std::array<mxArray*, 4> args{};
  std::size_t count = 0;
  args[count++] = mxCreateString(name);
  for (const double size : sizes) {
    args[count++] = mxCreateDoubleScalar(size);
  }
  mxArray* made = nullptr;
  mxArray* failure = nullptr;
  bool allocated = true;
  try {
    failure = mexCallMATLABWithTrap(1, &made, static_cast<int>(count),
                                    args.data(), "builtin");
  } catch (const std::bad_alloc&) {
    allocated = false;
  }
  for (std::size_t k = 0; k < count; ++k) {
    mxDestroyArray(args[k]);
  }
  if (failure != nullptr) {
    mxDestroyArray(failure);
  }
  return allocated && failure == nullptr ? made : nullptr;
}

// Outputs of fewer bytes are made by the MEX layer, and copied on return.
constexpr double kCopiedBelow = 64 * 1024;

// A rows x columns real double matrix of zeros, made by the interpreter
// from kCopiedBelow bytes on; null where it cannot be made.
inline mxArray* createMatrix(const mwSize rows, const mwSize columns) {
  const double elements =
      static_cast<double>(rows) * static_cast<double>(columns);
  if (8 * elements < kCopiedBelow) {
    return mxCreateDoubleMatrix(rows, columns, mxREAL);
  }
  return madeByInterpreter(
      "zeros", {static_cast<double>(rows), static_cast<double>(columns)});
}

// A rows x columns sparse double matrix with room for exactly entries
// entries, its column starts zero, made by the interpreter from
// kCopiedBelow bytes on; null where it cannot be made. The caller writes
// its column starts, row indices and values.
inline mxArray* createSparse(const mwSize rows, const mwSize columns,
                             const mwSize entries) {
  const double bytes = 16 * static_cast<double>(entries) +
                       8 * (static_cast<double>(columns) + 1);
  if (bytes < kCopiedBelow) {
    return mxCreateSparse(rows, columns, entries, mxREAL);
  }
  return madeByInterpreter(
      "spalloc", {static_cast<double>(rows), static_cast<double>(columns),
                  static_cast<double>(entries)});
}

// One call of an entry: the outputs it made, and the guarded steps of its
// work. Outputs are made outside the steps, by the interpreter; a failure
// to make one is raised with the entry's out-of-memory message.
class EntryCall {
 public:
  // outOfMemory is the message for std::bad_alloc.
  explicit EntryCall(const char* outOfMemory) : m_outOfMemory(outOfMemory) {}

  EntryCall(const EntryCall&) = delete;
  EntryCall& operator=(const EntryCall&) = delete;

  // Destroys the outputs not delivered, when a host error unwinds the call.
  ~EntryCall() { destroyOutputs(); }

  // Keeps output, just made by createMatrix, createSparse or the host, as
  // the first output not yet kept or held, and returns it. Null (the
  // interpreter could not make it) ends the call: as Octave's interrupt
  // after Ctrl-C, else with the out-of-memory message.
  mxArray* keep(mxArray* output) {
    std::size_t slot = 0;
    while (m_outputs[slot] != nullptr) {
      ++slot;
    }
    m_outputs[slot] = output;
    m_count = std::max(m_count, slot + 1);
    return kept(slot);
  }

  // Holds what make() returns (createMatrix or createSparse) as output
  // number slot (plhs[slot]), and never raises: a step may call it, on the
  // calling thread. Null (not made), or an exception that the host threw,
  // is raised by kept(slot), which must follow the step: the exception as
  // it came, past the steps' conversion of C++ failures.
  template <typename Make>
  void holdMade(const std::size_t slot, const Make& make) {
    try {
      m_outputs[slot] = make();
    } catch (...) {
      m_outputs[slot] = nullptr;
      m_hostFailure = std::current_exception();
    }
    m_count = std::max(m_count, slot + 1);
  }

  // Returns output number slot, held or kept; where it was not made, ends
  // the call as keep does, or rethrows the host's exception.
  mxArray* kept(const std::size_t slot) {
    if (m_hostFailure) {
      destroyOutputs();
      std::exception_ptr failure = m_hostFailure;
      m_hostFailure = nullptr;
      std::rethrow_exception(failure);
    }
    if (m_outputs[slot] == nullptr) {
      fail(interruptRequested() ? Failure::interrupted : Failure::error,
           m_outOfMemory);
    }
    return m_outputs[slot];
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
    if (failure != Failure::none) {
      fail(failure, text);
    }
  }

  // Hands the outputs kept to the host, each in its slot: plhs[0], ...
  void deliver(mxArray* plhs[]) {
    for (std::size_t k = 0; k < m_count; ++k) {
      plhs[k] = m_outputs[k];
      m_outputs[k] = nullptr;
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

  // Ends the call, and does not return: every output kept destroyed, then
  // Octave's interrupt or the host error with text.
  void fail(const Failure failure, const char* text) {
    destroyOutputs();
    releaseFreeHeap();
    if (failure == Failure::interrupted) {
      raiseInterrupt();
    }
    mexErrMsgTxt(text);
  }

  void destroyOutputs() {
    for (std::size_t k = 0; k < m_count; ++k) {
      if (m_outputs[k] != nullptr) {
        mxDestroyArray(m_outputs[k]);
        m_outputs[k] = nullptr;
      }
    }
    m_count = 0;
  }

  const char* m_outOfMemory;
  std::exception_ptr m_hostFailure;  // of holdMade, for kept
  std::array<mxArray*, 4> m_outputs{};
  std::size_t m_count = 0;
};

}  // namespace parcelon

#endif  // PARCELON_MEX_ENTRY_H
