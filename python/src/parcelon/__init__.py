# SPDX-License-Identifier: BSD-3-Clause
"""Parcelon: a weighted k-d tree partition of a box, its queries, and the
load balance of point sets, serial and over MPI.

- `partition`: the box cut into regions by weights, and their contacts;
- `balance`: the box divided among parts by the load of a point set, or an
  earlier division rebalanced;
- `locate`, `contacts`, `near`, `boxes`: the queries on any regions;
- `ghosts`: each worker's copies of the points near its region, with their
  images across a periodic wrap;
- `balance_distributed`, `migrate`, `plan_migration`: the balance, the
  move of the points (with any payload) and its plan, over an mpi4py
  communicator;
- `plot`: the regions drawn with matplotlib;
- `OutsideWarning`, `ThreadsWarning`: the warnings of points that no region
  holds, and of a PARCELON_THREADS that asks for no count.

Layout: regions are ``(m, dim, 2)`` float64 arrays, ``R[j, d] == [low,
high]``; points are ``(N, dim)`` arrays, one per row, read in place when
Fortran-ordered float64; owners are 0-based int64, -1 for none; sparse
answers are ``scipy.sparse.csc_matrix``. Every result is Octave's, and the
C++ core's, bit for bit, for any number of threads (``PARCELON_THREADS``, a
whole number from 1 to 256; 1 for none). Long calls release the GIL and stop
on Ctrl-C with KeyboardInterrupt. SciPy, mpi4py and matplotlib are imported
only by the functions that need them.
"""

from ._balance import BalanceInfo, balance
from ._distributed import (Migrated, MigrationPlan, balance_distributed, migrate,
                           plan_migration)
from ._ghosts import ghosts
from ._partition import partition
from ._plot import plot
from ._queries import boxes, contacts, locate, near
from ._warnings import OutsideWarning, ThreadsWarning

__version__ = "0.1.0"

__all__ = [
    "BalanceInfo",
    "Migrated",
    "MigrationPlan",
    "OutsideWarning",
    "ThreadsWarning",
    "balance",
    "balance_distributed",
    "boxes",
    "contacts",
    "ghosts",
    "locate",
    "migrate",
    "near",
    "partition",
    "plan_migration",
    "plot",
]
