# SPDX-License-Identifier: BSD-3-Clause
"""Particles that drift through the unit square, held by the processes of
MPI, each process serving two parts:

- balance them over the parts (the first step from scratch; later steps
  rebalance the previous step's regions, kept while their imbalance stays
  within 5 %), and move each particle to its part's process;
- build the halo: each process sends every process the particles within
  reach of that process's regions (from near), so that each part sees its
  neighbours' particles across its faces;
- move the particles on.

Each process starts with a block of particle numbers, not of space; from
the first move on, a process holds the particles of its parts. Run it with
the Python that has parcelon (scripts/python.sh):

    mpiexec -n 3 build/python-venv/bin/python examples/python/particle_loop.py
"""

import numpy as np
from mpi4py import MPI

import parcelon

PARTICLES = 20_000
STEPS = 5
REACH = 0.01  # the halo's width
PARTS_A_PROCESS = 2

comm = MPI.COMM_WORLD
rank, size = comm.rank, comm.size
parts = PARTS_A_PROCESS * size
box = [[0.0, 1.0], [0.0, 1.0]]
weights = np.ones(parts)

# This process's block of particle numbers, and where they start.
ids = np.arange(rank * PARTICLES // size, (rank + 1) * PARTICLES // size)
X = np.random.default_rng(rank).random((len(ids), 2))
X = np.asfortranarray(X)  # the layout parcelon reads without a copy


def halo(R, X, ids):
    """Sends each other process the particles within REACH of its regions
    (here only their ids; a simulation sends their state) and returns the
    ids received."""
    H = parcelon.near(R, X, REACH)  # column j: the points near region j
    to = [np.empty(0, dtype=np.int64) for _ in range(size)]
    for process in range(size):
        if process != rank:
            mine = range(process * PARTS_A_PROCESS, (process + 1) * PARTS_A_PROCESS)
            near = np.unique(np.concatenate([H.indices[H.indptr[j]:H.indptr[j + 1]]
                                             for j in mine]))
            to[process] = ids[near]
    return np.concatenate(comm.alltoall(to))


R = None
for step in range(STEPS):
    R, owner, info = parcelon.balance_distributed(comm, parts, box, weights, X,
                                                  previous=R,
                                                  tolerance=None if R is None else 0.05)
    moved = parcelon.migrate(comm, X, owner, parts, ids=ids)
    X, ids = moved.X, moved.ids
    ghosts = halo(R, X, ids)
    held = comm.allreduce(len(ids))
    if rank == 0:
        rebalanced = "fresh" if info.rebalanced is None else (
            "rebalanced" if info.rebalanced else "kept")
        print(f"step {step}: imbalance {info.imbalance:.3f}, {rebalanced}, "
              f"moved {info.moved or 0}, {held} particles held, "
              f"{len(ghosts)} ghosts on process 0", flush=True)
    # Drift toward x = 0, a little faster every step.
    X = np.asfortranarray(np.column_stack([X[:, 0] ** 1.05, X[:, 1]]))

# Every particle held exactly once.
every = np.sort(np.concatenate(comm.allgather(ids)))
if rank == 0:
    whole = np.array_equal(every, np.arange(PARTICLES))
    print("every particle held once" if whole else "particles lost or doubled")
