// SPDX-License-Identifier: BSD-3-Clause
//
// The thread count that the environment asks of every host's calls:
// PARCELON_THREADS, when it holds a whole number from 1 to 256 (1: no
// threads), overrides the core's default.
//
// Header-only and host-free.
#ifndef PARCELON_THREADS_ENVIRONMENT_H
#define PARCELON_THREADS_ENVIRONMENT_H

#include <cstdlib>

namespace KDTreeSpace {

// Returns the count that text names, a whole number from 1 to 256; 0, the
// callee's default (0 in Parallel or ThreadTeam), for null, empty or any
// other text.
inline unsigned threadCountFrom(const char* text) {
  if (text == nullptr || *text == '\0') {
    return 0;
  }
  char* end = nullptr;
  const unsigned long n = std::strtoul(text, &end, 10);
  return *end == '\0' && n >= 1 && n <= 256 ? static_cast<unsigned>(n) : 0;
}

// Returns the count that PARCELON_THREADS names (threadCountFrom).
inline unsigned environmentThreadCount() {
  return threadCountFrom(std::getenv("PARCELON_THREADS"));
}

}  // namespace KDTreeSpace

#endif  // PARCELON_THREADS_ENVIRONMENT_H
