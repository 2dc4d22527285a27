// SPDX-License-Identifier: BSD-3-Clause
//
// The old name of parcelon/balance/distributed.h, the load balance over MPI:
// code that includes it gets that header.
#ifndef KDTREE_BALANCE_MPI_H
#define KDTREE_BALANCE_MPI_H

#include "parcelon/balance/distributed.h"

#endif  // KDTREE_BALANCE_MPI_H
