// SPDX-License-Identifier: BSD-3-Clause
//
// This process's place in MPI_COMM_WORLD, for the benchmarks that run under
// mpiexec.
#ifndef PARCELON_BENCHMARKS_MPI_WORLD_H
#define PARCELON_BENCHMARKS_MPI_WORLD_H

#include <mpi.h>

namespace bench {

inline int rank() {
  int r = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &r);
  return r;
}

inline int ranks() {
  int p = 0;
  MPI_Comm_size(MPI_COMM_WORLD, &p);
  return p;
}

}  // namespace bench

#endif  // PARCELON_BENCHMARKS_MPI_WORLD_H
