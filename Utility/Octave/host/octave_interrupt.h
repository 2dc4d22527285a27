// SPDX-License-Identifier: BSD-3-Clause
//
// Ctrl-C from Octave. The standard MEX interface has no interrupt query, so
// this is the one place that uses Octave's own: octave_quit(), from the
// headers that mkoctfile provides, handles the signals that arrived during
// the call and throws Octave's interrupt exception for Ctrl-C.
#ifndef PARCELON_OCTAVE_INTERRUPT_H
#define PARCELON_OCTAVE_INTERRUPT_H

#include <octave/quit.h>

namespace parcelon {

// Returns true once Ctrl-C was pressed during the call. Call it on the
// interpreter's thread only, where the call started, and never from a
// worker; it never throws. Octave's octave_quit() takes the interrupt off
// its pending state as it throws; it is put back, so that the interrupt
// is delivered however the call ends: by raiseInterrupt, or by Octave at
// its next check if the call returned.
inline bool interruptRequested() noexcept {
  try {
    octave_quit();
  } catch (...) {
    octave_interrupt_state = 1;
    octave_signal_caught = 1;
    return true;
  }
  return false;
}

// Raises Octave's interrupt, as Ctrl-C does in any Octave function: the
// prompt comes back and the call leaves no output.
[[noreturn]] inline void raiseInterrupt() {
  octave_quit();
  throw octave::interrupt_exception();
}

}  // namespace parcelon

#endif  // PARCELON_OCTAVE_INTERRUPT_H
