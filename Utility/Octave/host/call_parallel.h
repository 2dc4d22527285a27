// SPDX-License-Identifier: BSD-3-Clause
//
// How an Octave entry's call runs: on how many threads, and what stops it.
// The count is PARCELON_THREADS's (parcelon/threads/environment.h), else
// the core's default (the hardware's, capped); Ctrl-C stops the call,
// polled on the interpreter's thread between blocks of work. The work itself is the core's (parcelon/threads/threads.h): the workers never
// call the host.
#ifndef PARCELON_CALL_PARALLEL_H
#define PARCELON_CALL_PARALLEL_H

#include "octave_interrupt.h"
#include "parcelon/threads/environment.h"
#include "parcelon/threads/threads.h"

namespace parcelon {

// The threads and the Ctrl-C stop of one call. Make it on the interpreter's
// thread, in mexFunction: only that thread polls Octave, and starts and
// joins the call's threads (its team's), which then serve the whole call,
// nested work included.
class CallParallel {
 public:
  CallParallel() : m_stop(&poll, nullptr), m_team(KDTreeSpace::environmentThreadCount()) {}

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
