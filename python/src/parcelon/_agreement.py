# SPDX-License-Identifier: BSD-3-Clause
"""Agreement on the inputs of a collective call: every process checks its
own, then one reduction tells every process whether any check failed,
before any collective of the call starts. A failure then raises on every
process alike, the exception of the lowest-numbered process that failed,
so that no process waits for ever in a collective that a failed one never
enters. The core agrees on its own checks of values the same way
(parcelon/balance/distributed.h); these are the Python layer's, of types
and shapes, and of what must be alike on every process beyond what the
core compares.
"""

import zlib

import numpy as np


def _exception_of(failure):
    """(class, message) of a failure, as every process raises it: the first
    of Python's own classes among its class's bases (MemoryError for
    NumPy's), which every process can unpickle."""
    kind = next(k for k in type(failure).__mro__ if k.__module__ == "builtins")
    return kind, str(failure)


def _raise_lowest(comm, failure, root):
    """Raises, on every process, the failure of process root."""
    kind, message = comm.bcast(_exception_of(failure) if comm.Get_rank() == root
                               else None, root=root)
    if failure is not None and comm.Get_rank() == root:
        if kind is type(failure):
            raise failure
        raise kind(message) from failure
    raise kind(message)


def agreed(comm, check, alike=None, differ=""):
    """check() on this process, returned once every process of comm has
    run its own and none raised.

    Where one raised (an Exception, not KeyboardInterrupt), every process
    raises the same exception, of the same class and message: that of the
    lowest-numbered process that raised (on that one, its own exception).
    With alike, alike(result) is a string that must be the same on every
    process, else every process raises ValueError(differ). Collective: one
    reduction of three integers, and a broadcast only after a failure.
    """
    from mpi4py import MPI

    rank, size = comm.Get_rank(), comm.Get_size()
    failure = result = None
    digest = 0
    try:
        result = check()
        if alike is not None:
            digest = zlib.crc32(alike(result).encode())
    except Exception as error:  # noqa: BLE001: every one must be agreed on
        failure = error
    # The largest fault word names the lowest failing process; a digest and
    # its negation have the same largest value only where all are alike.
    words = np.array([size - rank if failure is not None else 0, digest, -digest],
                     dtype=np.int64)
    comm.Allreduce(MPI.IN_PLACE, words, op=MPI.MAX)
    if words[0] > 0:
        _raise_lowest(comm, failure, int(size - words[0]))
    if words[1] != -words[2]:
        raise ValueError(differ)
    return result
