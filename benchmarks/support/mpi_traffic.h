// SPDX-License-Identifier: BSD-3-Clause
//
// What this process hands to MPI's collectives, counted through MPI's
// profiling interface (benchmarks/support/mpi_traffic.cpp wraps them): the
// calls, the bytes of this rank's buffer in each (a reduction's or a
// broadcast's count times its type's size, a gather's part, what an
// all-to-all sends), and the time spent in them.
#ifndef PARCELON_BENCHMARKS_MPI_TRAFFIC_H
#define PARCELON_BENCHMARKS_MPI_TRAFFIC_H

#include <cstdint>

namespace bench {

struct Traffic {
  std::int64_t calls = 0;
  std::int64_t bytes = 0;
  double seconds = 0;  // inside the collectives
};

// Returns the collectives counted since the last reset.
Traffic traffic();

// Starts counting from zero.
void resetTraffic();

// Returns what work() hands to the collectives, counting nothing else.
template <typename Work>
Traffic trafficOf(const Work& work) {
  resetTraffic();
  work();
  return traffic();
}

}  // namespace bench

#endif  // PARCELON_BENCHMARKS_MPI_TRAFFIC_H
