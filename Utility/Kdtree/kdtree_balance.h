// SPDX-License-Identifier: BSD-3-Clause
//
// The old name of parcelon/balance/balance.h, the load balance of a point
// set: code that includes it gets that header.
#ifndef KDTREE_BALANCE_H
#define KDTREE_BALANCE_H

#include "parcelon/balance/balance.h"

#endif  // KDTREE_BALANCE_H
