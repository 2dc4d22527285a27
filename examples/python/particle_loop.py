# SPDX-License-Identifier: BSD-3-Clause
"""Particles that drift through a periodic unit square, held by the
processes of MPI, each process serving two parts (workers). Every step:

- balance the parts over the particles' load (the first step from scratch;
  later steps rebalance the previous step's regions, kept while their
  imbalance stays within 5 %), and move each particle to its part's
  process, its state (velocity and species) travelling with it;
- exchange the ghosts: each part gets a copy of every particle of the other
  parts within reach of its region, placed at the image where it needs it,
  across the wrap where the region touches the box's faces;
- move the particles on, and wrap them back into the box.

Each process starts with a block of particle numbers, not of space; from
the first move on, a process holds the particles of its parts. Run it with
the Python that has parcelon (scripts/python.sh):

    mpiexec -n 3 build/python-venv/bin/python examples/python/particle_loop.py
"""

import numpy as np
from mpi4py import MPI

import parcelon

PARTICLES = 20_000
STEPS = 6
REACH = 0.02  # the ghosts' reach: the forces' cut-off
PARTS_A_PROCESS = 2
PERIODIC = [True, True]
LOW, HIGH = 0.0, 1.0  # the box, in both dimensions
PERIOD = np.array([HIGH - LOW, HIGH - LOW])

comm = MPI.COMM_WORLD
rank, size = comm.rank, comm.size
parts = PARTS_A_PROCESS * size
box = [[LOW, HIGH], [LOW, HIGH]]
weights = np.ones(parts)
# Where migrate sends each part by default: floor(part * size / parts).
process_of_part = np.arange(parts) * size // parts

# What a particle carries besides its place: one record a particle.
STATE = np.dtype([("velocity", np.float64, (2,)), ("species", np.int32)])
CLOUD, SHEAR = 0, 1

# This process's block of particle numbers: half of them, of species CLOUD,
# in a cloud that drifts right through the box's right face, step by step;
# the others, of species SHEAR, move in y by their starting x.
ids = np.arange(rank * PARTICLES // size, (rank + 1) * PARTICLES // size)
rng = np.random.default_rng(rank)
X = rng.random((len(ids), 2))
state = np.zeros(len(ids), STATE)
state["species"] = np.where(ids % 2 == 0, CLOUD, SHEAR)
cloud = state["species"] == CLOUD
X[cloud] = [0.8, 0.5] + 0.08 * rng.standard_normal((np.count_nonzero(cloud), 2))
X = np.asfortranarray(X % 1.0)  # the layout parcelon reads without a copy
state["velocity"][cloud] = [0.01, 0]
state["velocity"][~cloud, 1] = 0.01 * np.sin(2 * np.pi * X[~cloud, 0])


def exchange_ghosts(R, X, ids, owner):
    """Sends each part the ghosts it needs of this process's particles (here
    their ids and the places of the copies; a simulation sends their state)
    and returns, for each of this process's parts, the ids and places of the
    ghosts it received, and how many of those sent went across the wrap."""
    I, J, S = parcelon.ghosts(R, X, REACH, owner, periodic=PERIODIC)
    at = X[I] + S * PERIOD  # every copy at its image
    # The rows come by part, and the parts by process: a block a process.
    starts = np.searchsorted(process_of_part[J], np.arange(size + 1))
    blocks = [slice(a, b) for a, b in zip(starts[:-1], starts[1:])]
    received = comm.alltoall([(J[b], ids[I[b]], at[b]) for b in blocks])
    part, got_ids, got_at = (np.concatenate(field) for field in zip(*received))
    mine = np.flatnonzero(process_of_part == rank)
    halos = {j: (got_ids[part == j], got_at[part == j]) for j in mine}
    return halos, np.count_nonzero(S.any(axis=1))


def within_reach(R, j, at):
    """Whether every place is within REACH of region j, as placed: the
    images make the wrap disappear (checked with rounding to spare)."""
    gap = np.maximum(np.maximum(R[j, :, 0] - at, at - R[j, :, 1]), 0)
    return bool(np.all(np.sum(gap * gap, axis=1) <= REACH * REACH * (1 + 1e-9)))


def wrapped(X):
    """X taken back into [LOW, HIGH): x mod the period, HIGH (a rounding of
    a tiny negative x) as LOW. The balance and the queries would wrap it
    themselves; the simulation keeps its coordinates in the box."""
    X = LOW + np.mod(X - LOW, PERIOD)
    X[X >= HIGH] = LOW
    return np.asfortranarray(X)


R = None
for step in range(STEPS):
    R, owner, info = parcelon.balance_distributed(
        comm, parts, box, weights, X, previous=R,
        tolerance=None if R is None else 0.05, periodic=PERIODIC)
    moved = parcelon.migrate(comm, X, owner, parts, ids=ids, payload=state)
    X, ids, owner, state = moved.X, moved.ids, moved.owner, moved.payload
    halos, wrapping = exchange_ghosts(R, X, ids, owner)
    held = comm.allreduce(len(ids))
    ghosts = comm.allreduce(sum(len(halo_ids) for halo_ids, _ in halos.values()))
    across = comm.allreduce(wrapping)
    placed = comm.allreduce(all(within_reach(R, j, at) for j, (_, at) in halos.items()),
                            op=MPI.LAND)
    if rank == 0:
        rebalanced = "fresh" if info.rebalanced is None else (
            "rebalanced" if info.rebalanced else "kept")
        print(f"step {step}: imbalance {info.imbalance:.3f}, {rebalanced}, "
              f"moved {info.moved or 0}, {held} particles held, {ghosts} ghosts "
              f"({across} across the wrap), "
              f"{'each within reach of its part' if placed else 'MISPLACED'}",
              flush=True)
    X = wrapped(X + state["velocity"])

# Every particle held exactly once, with its own state: its species that of
# its number, and the cloud's velocity where it is of the cloud.
every = np.sort(np.concatenate(comm.allgather(ids)))
cloud = state["species"] == CLOUD
species_of_ids = np.where(ids % 2 == 0, CLOUD, SHEAR)
own = comm.allreduce(bool(np.array_equal(state["species"], species_of_ids)
                          and np.all(state["velocity"][cloud] == [0.01, 0])), op=MPI.LAND)
if rank == 0:
    whole = np.array_equal(every, np.arange(PARTICLES))
    print("every particle held once" if whole else "particles lost or doubled",
          "with its own state" if own else "with STATES MIXED UP", sep=", ")
