# SPDX-License-Identifier: BSD-3-Clause
"""The balance over the processes of an mpi4py communicator, and the move of
every point to its part's process. MPI is loaded only here, when first
called: importing parcelon starts no MPI.
"""

from typing import NamedTuple, Optional, Sequence, Tuple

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
                        ) -> Tuple[np.ndarray, np.ndarray, BalanceInfo]:
    """`balance` of the union of the points of every process of `comm`.

    Every process passes its own points (and loads); `m`, `bounds`,
    `weights`, `cut`, `previous`, `tolerance` and `periodic` must be the
    same on every one, and so must the number of criteria (the columns of
    `load`: a process without points passes an (0, k) array). Every
    process gets the same `R` and `info`, bit for bit those of `balance`
    on the union of all the points, for any number of processes and any
    distribution of the points (processes without points included);
    `owner` is its own points'. No process gathers the
    points: each holds its own and O(m) values, and the rounds of
    communication follow the tree's depth. `bounds` None takes the box of
    every process's points (bit for bit the same on every process), and
    `info.outside` counts the points outside the box over every process:
    every process warns alike (`OutsideWarning`).

    Collective: every process of `comm` must call it. Errors are agreed on
    before any other communication, so that every process raises the same
    exception, of the same class and message: that of the lowest-numbered
    process at fault, for the types and shapes of its own arguments as for
    the values that the core refuses and for arguments that differ between
    processes. Threads: `PARCELON_THREADS` a process, else one.

    Parameters
    ----------
    comm : mpi4py.MPI.Comm
        The communicator.
    m, bounds, weights, X, load, cut, previous, tolerance, periodic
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
        m, bounds, weights, X, load, cut, previous, tolerance, periodic))
    return _report(*mpi.balance_distributed(handle, arguments), arguments)


class Migrated(NamedTuple):
    """The points that a process holds after `migrate`, in the order of the
    sending process, then of its points."""

    X: np.ndarray
    """The points, (count, dim), Fortran-ordered float64."""
    load: np.ndarray
    """Their loads (1 where the sender passed none)."""
    ids: Optional[np.ndarray]
    """Their ids (int64), or None when none were sent."""
    owner: np.ndarray
    """Their parts (int64), -1 for a point of no part, which stays."""


def migrate(comm, X: ArrayLike, owner: ArrayLike, m: int, *,
            load: Optional[ArrayLike] = None, ids: Optional[ArrayLike] = None,
            part_to_rank: Optional[Sequence[int]] = None) -> Migrated:
    """Send each point to the process of its part.

    Part ``i`` of `m` lives on process ``part_to_rank[i]``, or by default on
    ``floor(i * P / m)`` of the ``P`` processes of `comm`. A point whose
    owner is -1 stays where it is. Collective; `m` and `part_to_rank` must
    be the same on every process. Errors are agreed on before any other
    communication: every process raises the same exception, of the same
    class and message, that of the lowest-numbered process at fault.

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
    load : array_like, shape (N,), optional
        Their loads, which travel with them (1 when left out).
    ids : array_like of int64, shape (N,), optional
        Their ids, which travel with them.
    part_to_rank : sequence of m ints, optional
        The process of each part.

    Returns
    -------
    Migrated
        ``(X, load, ids, owner)`` of the points this process now holds.
    """
    mpi = _mpi_module()
    handle = _handle(comm)

    def arguments():
        parts = _inputs.count(m, "m")
        points = _inputs.points(X)
        count = points.shape[0]
        owners = _inputs.integers(owner, "owner", count)
        loads = None if load is None else _inputs.values(load, "load", count,
                                                        "point (row of X)")
        labels = None if ids is None else _inputs.integers(ids, "ids", count)
        ranks = ([] if part_to_rank is None else
                 _inputs.integers(part_to_rank, "part_to_rank", parts).tolist())
        return points, loads, labels, owners, parts, ranks

    return Migrated(*mpi.migrate(handle, *_agreement.agreed(comm, arguments)))

