// SPDX-License-Identifier: BSD-3-Clause
//
// How an Octave entry's call runs: on how many threads, and what stops it.
// The count is PARCELON_THREADS's (parcelon/threads/environment.h: a whole
// number from 1 to 256, 1 for no threads), else the core's default (the
// hardware's, capped); any other non-empty value is warned of, once in the
// process, with the identifier parcelon:threads. Ctrl-C stops the call,
// polled on the interpreter's thread between blocks of work. The work
// itself is the core's (parcelon/threads/threads.h): the workers never call
// the host.
#ifndef PARCELON_CALL_PARALLEL_H
#define PARCELON_CALL_PARALLEL_H

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "mex.h"
#include "octave_interrupt.h"
#include "parcelon/threads/environment.h"
#include "parcelon/threads/threads.h"

namespace parcelon {

// Warns that PARCELON_THREADS holds text, which asks for no count, and
// that fallback threads serve instead; once in the process. Each entry is
// a module of its own, loaded apart and unloaded by clear, so no variable
// of theirs lasts the process: the environment does. PARCELON_THREADS_WARNED
// holds the id of the process that warned, so that a child, which inherits
// the environment, warns for itself. Marked before the warning, which a
// user may have turned into an error.
inline void warnOfThreadSetting(const char* text, const unsigned fallback) {
  char process[24];
  std::snprintf(process, sizeof process, "%ld", static_cast<long>(getpid()));
  const char* warned = std::getenv("PARCELON_THREADS_WARNED");
  if (warned != nullptr && std::strcmp(warned, process) == 0) {
    return;
  }
  setenv("PARCELON_THREADS_WARNED", process, 1);
  mexWarnMsgIdAndTxt("parcelon:threads",
                     "PARCELON_THREADS is \"%.40s\", not a whole number from "
                     "1 to %u: the default of %u threads is used instead.",
                     text, KDTreeSpace::kMostRequestedThreads, fallback);
}

// Returns the thread count of a call. Call it on the interpreter's thread:
// it may warn.
inline unsigned threadCount() {
  return KDTreeSpace::hostThreadCount(warnOfThreadSetting);
}

// The threads and the Ctrl-C stop of one call. Make it on the interpreter's
// thread, in mexFunction: only that thread polls Octave, and starts and
// joins the call's threads (its team's), which then serve the whole call,
// nested work included.
class CallParallel {
 public:
  CallParallel() : m_stop(&poll, nullptr), m_team(threadCount()) {}

  KDTreeSpace::Parallel parallel() const {
    return {m_team.threads(), &m_stop, &m_team};
  }
  const KDTreeSpace::StopRequest& stop() const { return m_stop; }

 private:
  static bool poll(void* /*context*/) { return interruptRequested(); }

  KDTreeSpace::StopRequest m_stop;
  // Handed out by a const call: the team changes as work runs on it.
  mutable KDTreeSpace::ThreadTeam m_team;
};

}  // namespace parcelon

#endif  // PARCELON_CALL_PARALLEL_H
