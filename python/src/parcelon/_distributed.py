# SPDX-License-Identifier: BSD-3-Clause
"""The balance over the processes of an mpi4py communicator, the move of
every point (and of its payload) to its part's process, and the plan of
that move. MPI is loaded only here, when first called: importing parcelon
starts no MPI.
"""

from typing import Any, Dict, List, NamedTuple, Optional, Sequence, Tuple, Union

import numpy as np
from numpy.typing import ArrayLike

from . import _agreement, _inputs
from ._balance import BalanceInfo, _arguments, _report


def _mpi_module():
    try:
        from . import _mpi
    except ImportError as error:
        raise ImportError("parcelon was built without MPI (parcelon._mpi); "
                          "install libopenmpi-dev and reinstall it") from error
    return _mpi


def _handle(comm):
    """The Fortran handle of an mpi4py communicator: the same communicator
    in the MPI library that mpi4py and parcelon._mpi share."""
    try:
        return comm.py2f()
    except AttributeError:
        raise TypeError("comm must be an mpi4py communicator (mpi4py.MPI.Comm), "
                        f"not {type(comm).__name__}") from None


def balance_distributed(comm, m: int, bounds: Optional[ArrayLike], weights: ArrayLike,
                        X: ArrayLike, load: Optional[ArrayLike] = None, *,
                        cut: str = "longest",
                        previous: Optional[ArrayLike] = None,
                        tolerance: Optional[float] = None,
                        periodic: Optional[Sequence[bool]] = None,
                        min_width: Union[None, float, ArrayLike] = None,
                        ) -> Tuple[np.ndarray, np.ndarray, BalanceInfo]:
    """`balance` of the union of the points of every process of `comm`.

    Every process passes its own points (and loads); `m`, `bounds`,
    `weights`, `cut`, `previous`, `tolerance`, `periodic` and `min_width`
    must be the same on every one, and so must the number of criteria (the
    columns of `load`: a process without points passes an (0, k) array). Every
    process gets the same `R` and `info`, bit for bit those of `balance`
    on the union of all the points, for any number of processes and any
    distribution of the points (processes without points included);
    `owner` is its own points'. No process gathers the points: each holds
    its own and O(m) values, and the rounds of communication follow the
    tree's depth. `bounds` None takes the box of every process's points
    (bit for bit the same on every process), and `info.outside` counts the
    points outside the box over every process: every process warns alike
    (`OutsideWarning`).

    Collective: every process of `comm` must call it. Errors are agreed on
    before any other communication, so that every process raises the same
    exception, of the same class and message: that of the lowest-numbered
    process at fault, for the types and shapes of its own arguments as for
    the values that the core refuses and for arguments that differ between
    processes. A cell that `min_width` leaves without room fails on every
    process alike, with the same message (the cell, its parts, the widths).
    Threads: `PARCELON_THREADS` a process, else one.

    Parameters
    ----------
    comm : mpi4py.MPI.Comm
        The communicator.
    m, bounds, weights, X, load, cut, previous, tolerance, periodic, min_width
        As for `balance`; `X` and `load` are this process's, and `bounds`
        None takes the box of the points of every process.

    Returns
    -------
    R : ndarray of float64, shape (m, dim, 2)
    owner : ndarray of int64, shape (N,)
        The part of each of this process's points, -1 for none.
    info : BalanceInfo
        The report over all the processes' points.
    """
    mpi = _mpi_module()
    handle = _handle(comm)
    arguments = _agreement.agreed(comm, lambda: _arguments(
        m, bounds, weights, X, load, cut, previous, tolerance, periodic, min_width))
    return _report(*mpi.balance_distributed(handle, arguments), arguments)


Payload = Union[np.ndarray, Dict[Any, np.ndarray]]


class Migrated(NamedTuple):
    """The points that a process holds after `migrate`, in the order of the
    sending process, then of its points; every field has one row per
    point, in that order."""

    X: np.ndarray
    """The points, (count, dim), Fortran-ordered float64."""
    load: np.ndarray
    """Their loads: (count,), 1 where the sender passed none; or (count, k),
    C-ordered, where the loads had k columns."""
    ids: Optional[np.ndarray]
    """Their ids (int64), or None when none were sent."""
    owner: np.ndarray
    """Their parts (int64), -1 for a point of no part, which stays."""
    payload: Optional[Payload] = None
    """Their payload, as it was passed: an array of the same dtype and row
    shape, C-ordered, or a dict of such arrays under the same keys; None
    when none was sent."""


class MigrationPlan(NamedTuple):
    """Who goes where when each point goes to its part's process, by local
    index (`plan_migration`), for a code that moves its own arrays. Every
    list is read-only int64."""

    send_offsets: np.ndarray
    """(P + 1,): the points for process r are ``send_index[send_offsets[r]:
    send_offsets[r + 1]]`` (r this process: those that stay)."""
    send_index: np.ndarray
    """This process's points by process of destination, each block in
    ascending order; those of owner -1 stay, in this process's block."""
    recv_offsets: np.ndarray
    """(P + 1,): those from process s arrive as the new points
    ``recv_offsets[s]`` up to ``recv_offsets[s + 1]``, in the order of s's
    block; ``recv_offsets[-1]`` points in all."""

    @property
    def send_counts(self) -> np.ndarray:
        """The number of points for each process."""
        return np.diff(self.send_offsets)

    @property
    def recv_counts(self) -> np.ndarray:
        """The number of points from each process."""
        return np.diff(self.recv_offsets)


class _Move(NamedTuple):
    """A migration's inputs as the core takes them. The payload's arrays
    and the loads by criterion travel as rows of records (records), the
    loads first where they have columns (load_columns)."""

    parts: int
    points: np.ndarray
    owners: np.ndarray
    loads: Optional[np.ndarray]
    ids: Optional[np.ndarray]
    keys: Optional[List[Any]]  # the payload's dict keys; None for one array
    records: List[np.ndarray]
    load_columns: bool
    ranks: List[int]


def _part_to_rank(part_to_rank, parts):
    return ([] if part_to_rank is None else
            _inputs.integers(part_to_rank, "part_to_rank", parts).tolist())


def _payload_rows(payload, count):
    """(keys, arrays of rows) of a payload: keys None for one array."""
    if isinstance(payload, dict):
        return list(payload), [_inputs.rows(value, f"payload[{key!r}]", count)
                               for key, value in payload.items()]
    return None, [_inputs.rows(payload, "payload", count)]


def _move(X, owner, m, load, ids, payload, part_to_rank):
    """Checks and converts the inputs of migrate, in its order."""
    parts = _inputs.count(m, "m")
    points = _inputs.points(X)
    count = points.shape[0]
    owners = _inputs.integers(owner, "owner", count)
    loads = None if load is None else _inputs.loads(load, count)
    labels = None if ids is None else _inputs.integers(ids, "ids", count)
    keys, records = (None, []) if payload is None else _payload_rows(payload, count)
    load_columns = loads is not None and loads.ndim == 2
    if load_columns:
        records.insert(0, np.ascontiguousarray(loads))
        loads = None
    return _Move(parts, points, owners, loads, labels, keys, records, load_columns,
                 _part_to_rank(part_to_rank, parts))


_UNALIKE = ("load (one value a point, or its number of columns), ids and payload "
            "(one array or a dict of them, their keys, dtypes and the shapes of a "
            "row) must be given alike on every process")


def _alike(move):
    """What must be alike on every process beyond what the core compares."""
    rows = [(rows.dtype.descr, rows.shape[1:]) for rows in move.records]
    return repr((move.load_columns, move.ids is not None, move.keys, rows))


def _buffers(plan, records):
    """(send, receive) for each array of rows: its rows in the plan's send
    order, and room for the rows that arrive."""
    arriving = int(plan.recv_offsets[-1])
    # take, not rows[index]: NumPy's fancy indexing of rows of several
    # elements, or of records, is 3 to 6 times slower.
    return [(np.take(rows, plan.send_index, axis=0),
             np.empty((arriving,) + rows.shape[1:], rows.dtype)) for rows in records]


def _carried(comm, mpi, handle, move):
    """The rows of each of move's records that this process holds once each
    point is at its part's process, in the order of migrate's points."""
    plan = mpi.plan_migration(handle, move.owners, move.parts, move.ranks)
    buffers = _agreement.agreed(comm, lambda: _buffers(plan, move.records))
    for send, receive in buffers:
        mpi.exchange_records(handle, plan, send, receive)
    return [receive for _, receive in buffers]


def migrate(comm, X: ArrayLike, owner: ArrayLike, m: int, *,
            load: Optional[ArrayLike] = None, ids: Optional[ArrayLike] = None,
            payload: Optional[Payload] = None,
            part_to_rank: Optional[Sequence[int]] = None) -> Migrated:
    """Send each point, with its load, id and payload, to the process of
    its part.

    Part ``i`` of `m` lives on process ``part_to_rank[i]``, or by default on
    ``floor(i * P / m)`` of the ``P`` processes of `comm`. A point whose
    owner is -1 stays where it is. Everything a point carries arrives with
    it, bit for bit, in the order of the points.

    Collective; `m` and `part_to_rank` must be the same on every process,
    and `load`, `ids` and `payload` given alike (each on every process or
    on none, the same columns, dtypes and row shapes). Errors are agreed on
    before any other communication: every process raises the same
    exception, of the same class and message, that of the lowest-numbered
    process at fault.

    Parameters
    ----------
    comm : mpi4py.MPI.Comm
        The communicator.
    X : array_like, shape (N, dim)
        This process's points.
    owner : array_like of int, shape (N,)
        Their parts, 0-based, -1 for none: the `owner` of
        `balance_distributed`.
    m : int
        The number of parts.
    load : array_like, shape (N,) or (N, k), optional
        Their loads, which travel with them (1 when left out, where they
        are one a point; with k columns, every process must pass them).
    ids : array_like of int64, shape (N,), optional
        Their ids, which travel with them.
    payload : ndarray with one row per point, or a dict of them, optional
        What else travels with them: any array of N rows of fixed size, as
        velocities (N, 3) float64 or a structured dtype of several fields
        (a record a point: ``payload[j]`` goes with point ``j``), or a dict
        of such arrays (``{"velocity": V, "species": s}``), each delivered
        apart. Its dtype must hold no Python objects (their pointers would
        travel); rows of 0 bytes are allowed. Read in place when
        C-contiguous; otherwise copied once.
    part_to_rank : sequence of m ints, optional
        The process of each part.

    Returns
    -------
    Migrated
        ``(X, load, ids, owner, payload)`` of the points this process now
        holds.

    Notes
    -----
    The points, their loads (one a point) and ids take the core's column
    exchange (``migrateToOwners``), straight into the arrays returned. The
    payload's records (and loads with columns), whose size only the call
    knows, take the core's exchange of records of a byte size
    (``planMigration`` then ``exchangeRecords``): each array's rows
    gathered once in the plan's order, then received straight into the
    array returned, in the points' order.
    """
    mpi = _mpi_module()
    handle = _handle(comm)
    move = _agreement.agreed(
        comm, lambda: _move(X, owner, m, load, ids, payload, part_to_rank),
        alike=_alike, differ=_UNALIKE)
    points, loads, labels, owners = mpi.migrate(handle, move.points, move.loads, move.ids,
                                                move.owners, move.parts, move.ranks)
    rows = _carried(comm, mpi, handle, move) if move.records else []
    if move.load_columns:
        loads = rows.pop(0)
    delivered = None
    if payload is not None:
        delivered = rows[0] if move.keys is None else dict(zip(move.keys, rows))
    return Migrated(points, loads, labels, owners, delivered)


def plan_migration(comm, owner: ArrayLike, m: int, *,
                   part_to_rank: Optional[Sequence[int]] = None) -> MigrationPlan:
    """Who goes where when each point goes to its part's process, as
    `migrate` sends them, without moving anything: for a code that packs
    and moves its own arrays.

    `owner`, `m` and `part_to_rank` as for `migrate`. Collective, with its
    agreement on errors. With mpi4py, an array ``A`` of one row per point
    moves so (``A`` C-ordered, ``row`` the elements of one of its rows)::

        plan = parcelon.plan_migration(comm, owner, m)
        send = A[plan.send_index]
        got = np.empty((plan.recv_offsets[-1],) + A.shape[1:], A.dtype)
        comm.Alltoallv([send, plan.send_counts * row], [got, plan.recv_counts * row])

    Returns
    -------
    MigrationPlan
        ``(send_offsets, send_index, recv_offsets)``.
    """
    mpi = _mpi_module()
    handle = _handle(comm)

    def routing():
        parts = _inputs.count(m, "m")
        owners = _inputs.integers(owner, "owner")
        return parts, owners, _part_to_rank(part_to_rank, parts)

    parts, owners, ranks = _agreement.agreed(comm, routing)
    plan = mpi.plan_migration(handle, owners, parts, ranks)
    return MigrationPlan(plan.send_offsets, plan.send_index, plan.recv_offsets)
