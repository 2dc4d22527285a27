// SPDX-License-Identifier: BSD-3-Clause
//
// The thread count that the environment asks of every host's calls:
// PARCELON_THREADS, when it holds a whole number from 1 to 256 (1: no
// threads), overrides the core's default. Any other value set is ignored;
// a host warns of it (hostThreadCount).
//
// Header-only and host-free.
#ifndef PARCELON_THREADS_ENVIRONMENT_H
#define PARCELON_THREADS_ENVIRONMENT_H

#include <cstdlib>

#include "parcelon/threads/thread_team.h"

namespace KDTreeSpace {

// The most threads that PARCELON_THREADS may ask for.
constexpr unsigned kMostRequestedThreads = 256;

// Returns the count that text names, a whole number from 1 to
// kMostRequestedThreads in decimal digits alone (no sign, space or
// exponent); 0, the callee's default (0 in Parallel or ThreadTeam), for
// null, empty or any other text.
inline unsigned threadCountFrom(const char* text) {
  if (text == nullptr) {
    return 0;
  }
  unsigned n = 0;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9' || n > kMostRequestedThreads) {
      return 0;
    }
    n = 10 * n + static_cast<unsigned>(*c - '0');
  }
  return n <= kMostRequestedThreads ? n : 0;
}

// Tells whether text, a value of PARCELON_THREADS, is set but asks for no
// count: what a host warns of.
inline bool threadSettingIgnored(const char* text) {
  return text != nullptr && *text != '\0' && threadCountFrom(text) == 0;
}

// Returns the count that PARCELON_THREADS names (threadCountFrom).
inline unsigned environmentThreadCount() {
  return threadCountFrom(std::getenv("PARCELON_THREADS"));
}

// Returns the thread count of a host's call: the count that
// PARCELON_THREADS names, else defaultThreadCount(). Where the value is set
// but asks for no count, first calls warnIgnored(text, that default), the
// host's warning; so call it on the host's own thread.
template <typename WarnIgnored>
unsigned hostThreadCount(const WarnIgnored& warnIgnored) {
  const char* text = std::getenv("PARCELON_THREADS");
  const unsigned requested = threadCountFrom(text);
  if (requested != 0) {
    return requested;
  }
  const unsigned fallback = defaultThreadCount();
  if (threadSettingIgnored(text)) {
    warnIgnored(text, fallback);
  }
  return fallback;
}

}  // namespace KDTreeSpace

#endif  // PARCELON_THREADS_ENVIRONMENT_H
