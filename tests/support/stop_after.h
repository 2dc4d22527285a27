// SPDX-License-Identifier: BSD-3-Clause
//
// A host for the stop tests.
#ifndef PARCELON_TESTS_STOP_AFTER_H
#define PARCELON_TESTS_STOP_AFTER_H

namespace stop_test {

// A host that asks to stop at its polls-th poll.
struct StopAfter {
  int polls;
  static bool poll(void* self) {
    return --static_cast<StopAfter*>(self)->polls <= 0;
  }
};

}  // namespace stop_test

#endif  // PARCELON_TESTS_STOP_AFTER_H
