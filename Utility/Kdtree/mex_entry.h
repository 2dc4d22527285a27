// SPDX-License-Identifier: BSD-3-Clause
//
// What every Octave entry of the package shares, on the host side only:
// its two exports, and the one place where a C++ failure becomes the
// message of a host error. Include it once per module: it defines the
// module's interface-version marker.
#ifndef PARCELON_MEX_ENTRY_H
#define PARCELON_MEX_ENTRY_H

#include <cstdio>
#include <exception>
#include <new>

#if defined(__GNUC__)
#define PARCELON_EXPORT __attribute__((visibility("default")))
#else
#define PARCELON_EXPORT
#endif

// MEX interface version for the host.
extern "C" PARCELON_EXPORT const int __octave_mex_soversion__ = 1;

namespace parcelon {

// A failure's message, copied into storage of its own: it must outlive the
// exception object, and copying it must not allocate.
using FailureText = char[256];

// Runs step and returns true; or, when step throws, returns false with the
// message in failure: outOfMemory for std::bad_alloc, what() for any other
// std::exception. The caller then frees what it made and raises the host
// error, after every C++ object of the call is gone. Host errors must not
// be raised inside step: they would be caught here as C++ exceptions.
template <typename Step>
bool runGuarded(const Step& step, const char* outOfMemory,
                FailureText& failure) {
  try {
    step();
    return true;
  } catch (const std::bad_alloc&) {
    std::snprintf(failure, sizeof failure, "%s", outOfMemory);
  } catch (const std::exception& e) {
    std::snprintf(failure, sizeof failure, "%s", e.what());
  } catch (...) {
    std::snprintf(failure, sizeof failure, "%s", "Unexpected failure.");
  }
  return false;
}

}  // namespace parcelon

#endif  // PARCELON_MEX_ENTRY_H
