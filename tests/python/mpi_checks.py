# SPDX-License-Identifier: BSD-3-Clause
"""The checks of the distributed balance and the move of the points, run on
every process under mpiexec by test_mpi.py:

    mpiexec -n P python mpi_checks.py

Every process prints "ok" and exits 0 when every check held on it, else
prints what failed and exits 1. Only this check gathers the points (to
compare with the serial balance of their union); the package never does.
"""

import sys
import warnings

import numpy as np
from mpi4py import MPI

import parcelon

comm = MPI.COMM_WORLD
rank, size = comm.rank, comm.size
failures = []
# The points include some outside the box (and NaN ones): the warning is
# checked where it is meant, not printed by every call.
warnings.simplefilter("ignore", parcelon.OutsideWarning)


def check(holds, what):
    if not holds:
        failures.append(what)


def shares(n, seed):
    """This process's share of n seeded points and loads, uneven: process 0
    holds none when there are several, the last one the most."""
    rng = np.random.default_rng(seed)
    X = rng.random((n, 3)) ** 2
    X[::7] = np.round(X[::7] * 16) / 16  # coordinates repeat
    X[5] = np.nan
    load = rng.random(n)
    if size == 1:
        return X, load, slice(0, n)
    # Process r holds a share r * r of the points.
    cuts = np.concatenate([[0], np.cumsum(np.arange(size) ** 2)])
    cuts = np.round(cuts / cuts[-1] * n).astype(int)
    return X, load, slice(cuts[rank], cuts[rank + 1])


def same(a, b):
    return np.asarray(a).tobytes() == np.asarray(b).tobytes()


def check_the_balance_of_the_union():
    X, load, mine = shares(20_000, 7)
    box = [[0, 1]] * 3
    weights = np.linspace(1, 2, 37)
    for label, kwargs in [("loads of 1", {}), ("loads, cycle", {"cut": "cycle"})]:
        loads = None if label == "loads of 1" else load[mine]
        R, owner, info = parcelon.balance_distributed(comm, 37, box, weights, X[mine], loads,
                                                      **kwargs)
        Rs, owners, infos = parcelon.balance(37, box, weights, X, None if loads is None
                                             else load, **kwargs)
        check(same(R, Rs), f"{label}: R is the serial balance's")
        check(np.array_equal(owner, owners[mine]), f"{label}: owners are the serial's")
        check(same(info.load, infos.load) and same(info.target, infos.target)
              and info.imbalance == infos.imbalance, f"{label}: the report is the serial's")
    # Rebalancing: the points move, the tree stays.
    X2 = X.copy()
    X2[:, 0] **= 1.3
    for tolerance in (None, 0.0, np.inf):
        R2, owner2, info2 = parcelon.balance_distributed(comm, 37, box, weights, X2[mine],
                                                         previous=R, tolerance=tolerance)
        Rs2, owners2, infos2 = parcelon.balance(37, box, weights, X2, previous=R,
                                                tolerance=tolerance)
        check(same(R2, Rs2) and np.array_equal(owner2, owners2[mine]),
              f"rebalance, tolerance {tolerance}: the serial's")
        check((info2.moved, info2.moved_load, info2.rebalanced)
              == (infos2.moved, infos2.moved_load, infos2.rebalanced),
              f"rebalance, tolerance {tolerance}: the serial's report")


def check_several_criteria():
    """Two loads a point, fresh and kept within a tolerance: the serial
    balance's regions, owners and report, every field by criterion; a
    process without points passes a (0, 2) load."""
    X, load, mine = shares(20_000, 17)
    near = np.sum((np.nan_to_num(X) - 0.3) ** 2, axis=1)
    L = np.column_stack([load, 1 + np.floor(20 * np.exp(-near / 0.02))])
    box = [[0, 1]] * 3
    weights = np.linspace(1, 3, 29)
    R0, _, _ = parcelon.balance(29, box, weights, X, L)
    for label, kwargs in [("fresh", {}), ("kept", dict(previous=R0, tolerance=np.inf)),
                          ("rebalanced", dict(previous=R0, tolerance=0.0))]:
        R, owner, info = parcelon.balance_distributed(comm, 29, box, weights, X[mine],
                                                      L[mine], **kwargs)
        Rs, owners, infos = parcelon.balance(29, box, weights, X, L, **kwargs)
        check(same(R, Rs) and np.array_equal(owner, owners[mine]),
              f"two criteria, {label}: the serial's regions and owners")
        check(info.load.shape == (29, 2) and all(
            same(getattr(info, name), getattr(infos, name))
            for name in ("load", "target", "imbalance", "imbalances", "outside_load",
                         "moved", "moved_load", "rebalanced")),
              f"two criteria, {label}: the serial's report")


def check_periodic_and_the_points_box():
    """A periodic balance of points that have left the box, and one in the
    points' own box over a previous partition of another box: the serial
    balance's, with the points outside counted over every process."""
    X, load, mine = shares(20_000, 13)
    X = 1.4 * X - 0.2  # past the unit box on both sides
    box = [[0, 1]] * 3
    weights = np.linspace(2, 1, 23)
    R0, _, _ = parcelon.balance(23, box, weights, X)
    variants = [("periodic", dict(bounds=box, periodic=[True, False, True])),
                ("the points' box", dict(bounds=None, previous=R0, tolerance=np.inf))]
    for label, kwargs in variants:
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            R, owner, info = parcelon.balance_distributed(comm, 23, weights=weights,
                                                          X=X[mine], load=load[mine],
                                                          **kwargs)
        Rs, owners, infos = parcelon.balance(23, weights=weights, X=X, load=load,
                                             **kwargs)
        check(same(R, Rs) and np.array_equal(owner, owners[mine]),
              f"{label}: the serial's regions and owners")
        check((info.outside, info.outside_load, info.rebalanced)
              == (infos.outside, infos.outside_load, infos.rebalanced),
              f"{label}: the serial's outside counts")
        warned = [w for w in caught if w.category is parcelon.OutsideWarning]
        check(info.outside > 0 and len(warned) == 1,
              f"{label}: every process warns once of {info.outside} points outside")


def check_a_least_width():
    """Least widths, fresh, per dimension and over a previous partition too
    narrow to keep: the serial balance's regions, owners and report, every
    region that wide; a cell without room fails on every process alike."""
    X, load, mine = shares(20_000, 29)
    box = [[0, 1]] * 3
    weights = np.ones(40)
    R0, _, _ = parcelon.balance(40, box, weights, X, load)
    for label, kwargs in [("fresh", dict(min_width=0.125)),
                          ("per dimension", dict(min_width=[0.25, 0.125, 0.0625])),
                          ("previous", dict(previous=R0, tolerance=np.inf,
                                            min_width=0.125))]:
        R, owner, info = parcelon.balance_distributed(comm, 40, box, weights, X[mine],
                                                      load[mine], **kwargs)
        Rs, owners, infos = parcelon.balance(40, box, weights, X, load, **kwargs)
        check(same(R, Rs) and np.array_equal(owner, owners[mine]),
              f"least width, {label}: the serial's regions and owners")
        check(same(info.load, infos.load) and info.rebalanced == infos.rebalanced,
              f"least width, {label}: the serial's report")
        check((R[:, :, 1] - R[:, :, 0] >= np.asarray(kwargs["min_width"])).all(),
              f"least width, {label}: every region that wide")
    message = raised(lambda: parcelon.balance_distributed(comm, 40, box, weights, X[mine],
                                                          min_width=0.3))
    check(message is not None and message.startswith("no dimension of the cell "),
          f"a least width without room: {message}")
    check(comm.allgather(message) == [message] * size, "every process raises it")


def check_the_move_to_the_owners():
    X, load, mine = shares(5_000, 11)
    m = 2 * size + 1
    R, owner, _ = parcelon.balance_distributed(comm, m, [[0, 1]] * 3, np.ones(m), X[mine])
    ids = np.arange(5_000)[mine]
    for part_to_rank in (None, [(size - 1 - i) % size for i in range(m)]):
        moved = parcelon.migrate(comm, X[mine], owner, m, load=load[mine], ids=ids,
                                 part_to_rank=part_to_rank)
        ranks = (np.arange(m) * size // m if part_to_rank is None
                 else np.array(part_to_rank))
        held = moved.owner >= 0
        check(np.all(ranks[moved.owner[held]] == rank), "every point is at its part's rank")
        check(np.array_equal(parcelon.locate(R, moved.X[held]), moved.owner[held]),
              "the points arrive with their owners")
        check(same(moved.X, X[moved.ids]) and same(moved.load, load[moved.ids]),
              "the points arrive with their loads and ids")
        arrived = np.concatenate(comm.allgather(moved.ids))
        check(np.array_equal(np.sort(arrived), np.arange(5_000)), "each arrives once")
    without_ids = parcelon.migrate(comm, X[mine], owner, m)
    check(without_ids.ids is None and np.all(without_ids.load == 1), "no ids, loads of 1")


RECORD = np.dtype([("velocity", np.float64, (3,)), ("species", np.int32)])


def payloads(n, seed):
    """n points' payloads: a structured record, float64 rows of any bits
    (NaNs of every payload included), and rows of 0 bytes."""
    rng = np.random.default_rng(seed)
    record = np.zeros(n, RECORD)
    record["velocity"] = rng.standard_normal((n, 3))
    record["species"] = rng.integers(-2**31, 2**31, n)
    bits = rng.integers(0, 2**63, (n, 2)).view(np.float64)
    return {"record": record, "bits": bits, "nothing": np.zeros((n, 0))}


def check_the_payloads_arrive_with_their_points():
    """Every payload row, and each point's loads by criterion, arrive with
    their point bit for bit, in the order of the points; a code that packs
    its own arrays by the plan gets the same rows."""
    X, load, mine = shares(5_000, 19)
    m = 2 * size + 1
    R, owner, _ = parcelon.balance_distributed(comm, m, [[0, 1]] * 3, np.ones(m), X[mine])
    ids = np.arange(5_000)[mine]
    every = payloads(5_000, 23)
    L = np.column_stack([load, 2 * load])
    for label, payload in [("one array", every["record"]),
                           ("a dict", {k: v[mine] for k, v in every.items()})]:
        if label == "one array":
            payload = payload[mine]
        moved = parcelon.migrate(comm, X[mine], owner, m, load=L[mine], ids=ids,
                                 payload=payload)
        got = moved.payload if label == "a dict" else {"record": moved.payload}
        check(same(moved.load, L[moved.ids]) and moved.load.shape == (len(moved.ids), 2),
              f"{label}: the loads by criterion arrive with their points")
        check(all(same(v, every[k][moved.ids]) and v.dtype == every[k].dtype
                  and v.shape == (len(moved.ids),) + every[k].shape[1:]
                  for k, v in got.items()),
              f"{label}: every payload row arrives with its point")
    plan = parcelon.plan_migration(comm, owner, m)
    bits = every["bits"][mine]
    send = bits[plan.send_index]
    received = np.empty((plan.recv_offsets[-1], 2))
    comm.Alltoallv([send, plan.send_counts * 2], [received, plan.recv_counts * 2])
    check(same(received, moved.payload["bits"]),
          "the plan packs and moves rows as migrate does")
    check(plan.send_offsets[-1] == len(ids) and not plan.send_index.flags.writeable,
          "the plan lists every point, read-only")


def raised(call):
    try:
        call()
    except ValueError as error:
        return str(error)
    return None


def check_errors_are_agreed():
    X = np.random.default_rng(rank).random((10, 2))
    weights = [1.0, -1.0] if rank == size - 1 else [1.0, 1.0]
    message = raised(lambda: parcelon.balance_distributed(comm, 2, [[0, 1]] * 2, weights, X))
    check(message is not None and "weights must be finite and non-negative" in message,
          f"a bad weight on one process: {message}")
    check(comm.allgather(message) == [message] * size, "every process raises it")
    if size > 1:
        message = raised(lambda: parcelon.balance_distributed(comm, 2, [[0, 1]] * 2,
                                                              [1.0, 1.0 + rank], X))
        check(message is not None and "must be the same on every rank" in message,
              f"weights that differ: {message}")
    owner = np.zeros(10, dtype=np.int64)
    owner[3] = 5 if rank == 0 else 0
    message = raised(lambda: parcelon.migrate(comm, X, owner, 2))
    check(message is not None and "an owner must be below parts" in message,
          f"a bad owner on one process: {message}")
    check(comm.allgather(message) == [message] * size, "every process raises it")


for step in (check_the_balance_of_the_union, check_several_criteria,
             check_periodic_and_the_points_box, check_a_least_width,
             check_the_move_to_the_owners,
             check_the_payloads_arrive_with_their_points, check_errors_are_agreed):
    step()
if failures:
    print(f"process {rank} of {size}: " + "; ".join(failures), flush=True)
    sys.exit(1)
print("ok", flush=True)
