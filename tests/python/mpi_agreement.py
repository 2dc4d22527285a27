# SPDX-License-Identifier: BSD-3-Clause
"""Inputs that the Python layer refuses on some processes only, run under
mpiexec by test_mpi.py:

    mpiexec -n 3 python mpi_agreement.py

Each case passes a bad input on the last process (or on the last two, each
its own), sound ones elsewhere: every process must raise the same
exception, that of the lowest-numbered faulty process, instead of leaving
the others waiting in a collective. Then a sound call must still work.
Every process prints "ok" when every case held on it, else what failed.
"""

import sys

import numpy as np
from mpi4py import MPI

import parcelon

comm = MPI.COMM_WORLD
rank, size = comm.rank, comm.size
last = size - 1
rng = np.random.default_rng(rank)
X = rng.random((10, 2))
owner = rng.integers(0, 3, 10)
BOX = [[0, 1], [0, 1]]


def balance(**bad):
    """balance_distributed of 3 parts, with bad's arguments on the last
    process."""
    arguments = dict(comm=comm, m=3, bounds=BOX, weights=np.ones(3), X=X, load=None)
    if rank == last:
        arguments.update(bad)
    return lambda: parcelon.balance_distributed(**arguments)


def migrate(faulty=(last,), **bad):
    """migrate of 3 parts, with bad's arguments on the faulty processes."""
    arguments = dict(comm=comm, X=X, owner=owner, m=3)
    if rank in faulty:
        arguments.update(bad)
    return lambda: parcelon.migrate(**arguments)


def plan(**bad):
    arguments = dict(comm=comm, owner=owner, m=3)
    if rank == last:
        arguments.update(bad)
    return lambda: parcelon.plan_migration(**arguments)


# (label, call, exception class, the start of its message)
CASES = [
    ("balance: X of another dimension", balance(X=X[:, :1]), ValueError,
     "X must be an (N, 2) array"),
    ("balance: complex weights", balance(weights=np.ones(3) * 1j), TypeError,
     "weights must hold real numbers"),
    ("balance: m a float", balance(m=3.0), TypeError, "m must be an integer"),
    ("balance: load of a column too few", balance(load=np.ones((9, 2))), ValueError,
     "load must be (10,)"),
    ("balance: a cut rule of another name", balance(cut="shortest"), ValueError,
     'cut must be "longest" or "cycle"'),
    ("balance: a negative least width", balance(min_width=-0.1), ValueError,
     "min_width must be finite and >= 0"),
    ("balance: least widths of another dimension", balance(min_width=[0.1] * 3),
     ValueError, "min_width must be one width for every dimension or 2"),
    ("migrate: owner of floats", migrate(owner=owner + 0.5), TypeError,
     "owner must hold integers"),
    ("migrate: a payload of Python objects",
     migrate(payload=np.array([None] * 10)), TypeError,
     "payload must hold fixed-size records"),
    ("migrate: a payload row short", migrate(payload=np.ones(9)), ValueError,
     "payload must have one row per point"),
    ("migrate: two faulty processes, the lower one's fault",
     migrate(faulty=(last - 1, last), X=X[:5] if rank == last - 1 else X,
             ids=np.ones(10) if rank == last else None),
     ValueError if size > 1 else TypeError,
     "owner must hold 5 integers" if size > 1 else "ids must hold integers"),
    ("plan: part_to_rank too short", plan(part_to_rank=[0]), ValueError,
     "part_to_rank must hold 3 integers"),
]
if size > 1:
    CASES += [
        ("migrate: payload of another dtype", migrate(payload=np.ones(10, np.float32)),
         ValueError, "load (one value a point, or its number of columns), ids and payload"),
        ("migrate: ids on one process only", migrate(ids=np.arange(10)), ValueError,
         "load (one value a point, or its number of columns), ids and payload"),
        ("balance: loads of another number of columns",
         balance(load=np.ones((10, 2))), ValueError,
         "parts, bounds, dim, weights, criteria"),
        ("balance: another least width", balance(min_width=0.01), ValueError,
         "parts, bounds, dim, weights, criteria"),
    ]

failures = []
for label, call, kind, start in CASES:
    try:
        call()
        got = None
    except Exception as error:  # noqa: BLE001: the class is what is checked
        got = (type(error).__name__, str(error))
    if got is None or got[0] != kind.__name__ or not got[1].startswith(start):
        failures.append(f"{label}: {got}")
    if comm.allgather(got) != [got] * size:
        failures.append(f"{label}: the processes raised apart")
# And the communicator is still sound.
moved = parcelon.migrate(comm, X, owner, 3, payload=np.arange(10))
if comm.allreduce(len(moved.X)) != 10 * size:
    failures.append("a sound migrate after the faults")
if failures:
    print(f"process {rank} of {size}: " + "; ".join(failures), flush=True)
    sys.exit(1)
print("ok", flush=True)
