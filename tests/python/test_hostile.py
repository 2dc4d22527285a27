# SPDX-License-Identifier: BSD-3-Clause
"""The hostile sweep of the Octave entries, in Python's types, and of the
calls over MPI on one process: every kind of value a caller can pass (every
dtype in every shape holding each awkward number, lists, views, complex,
object and string arrays, None, ...) at every argument of every function,
the others sound. Each call must return
or raise TypeError or ValueError whose message blames the argument at
fault; nothing crashes, and no input changes."""

import copy
import math
import re
import warnings

import numpy as np
import pytest
import scipy.sparse

import parcelon

NUMBERS = [0, -1, 0.5, 2, math.nan, math.inf, -math.inf, 2**31, 3e9]
SHAPES = [(), (0,), (1,), (2,), (3,), (0, 0), (0, 2), (1, 1), (1, 2), (2, 1), (2, 2),
          (3, 2), (2, 1, 2), (2, 2, 2), (3, 2, 2), (2, 3, 2)]
DTYPES = [np.float64, np.float32, np.float16, np.longdouble, np.int8, np.uint8,
          np.int16, np.int32, np.uint32, np.int64, np.uint64, np.bool_,
          np.complex128, np.complex64, np.object_, np.str_, np.bytes_]


def _filled(shape, number, dtype):
    """An array of shape, every element number in dtype; None where the
    number has no such value (NaN as an integer)."""
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        try:
            value = np.array(number).astype(dtype)
            if np.dtype(dtype).kind in "iub" and value != number:
                return None
        except (ValueError, OverflowError, RuntimeWarning):
            return None
    return np.full(shape, value, dtype=dtype)


def _values():
    """(description, value) of every hostile value."""
    for dtype in DTYPES:
        for shape in SHAPES:
            for number in NUMBERS[:1] if 0 in shape else NUMBERS:
                array = _filled(shape, number, dtype)
                if array is not None:
                    yield f"{np.dtype(dtype).name} {shape} of {number}", array
    grid = np.arange(24.0).reshape(4, 3, 2)
    others = {
        "None": None, "True": True, "False": False, "0": 0, "1": 1, "2": 2,
        "-1": -1, "2.5": 2.5, "nan": math.nan, "inf": math.inf, "1+2j": 1 + 2j,
        "2**70": 2**70, "-2**70": -2**70, "int64 max": np.iinfo(np.int64).max,
        "uint64 max": np.uint64(np.iinfo(np.uint64).max), "realmax": 1.7976931348623157e308,
        "tiny": 5e-324, "-0.0": -0.0, "2**53 + 2 as int64": np.int64(2**53 + 2),
        "''": "", "'ab'": "ab", "'cycle'": "cycle", "'longest'": "longest",
        "b'ab'": b"ab", "[]": [], "[[]]": [[]], "[0, 1]": [0, 1], "(0, 1)": (0, 1),
        "[[0, 1]]": [[0, 1]], "[[0, 1], [0, 1]]": [[0, 1], [0, 1]],
        "[[0, 1], [0]]": [[0, 1], [0]], "[1, [2]]": [1, [2]], "[None, 1]": [None, 1],
        "['a', 'b']": ["a", "b"], "{}": {}, "{'m': 2}": {"m": 2}, "set()": set(),
        "range(2)": range(2), "lambda": lambda x: x, "object()": object(),
        "np.matrix [[0, 1]]": np.matrix([[0, 1]]),
        "masked [0, 1]": np.ma.masked_array([0.0, 1.0], mask=[False, True]),
        "sparse 2x2": scipy.sparse.csc_matrix(np.eye(2)),
        "memoryview": memoryview(b"ab"),
        "view [::2] of a grid": grid[::2],
        "view [:, ::-1] of a grid": grid[:, ::-1],
        "transposed grid": grid.transpose(2, 1, 0),
        "int64 grid": grid.astype(np.int64),
        "Fortran grid": np.asfortranarray(grid),
        "datetime": np.array(["2024-01-01"], dtype="datetime64[D]"),
    }
    yield from others.items()


VALUES = list(_values())

# The regions and points that the sound calls take.
R3, _ = parcelon.partition(3, [[0, 1], [0, 1]], [1, 1, 1])
R0 = np.array([[[0.0, 0.5], [0, 1]], [[0.5, 1], [0, 1]]])  # halves x at 0.5

# Per function: its sound arguments, in order, and for each the pattern a
# message may match when that argument is hostile. A hostile value may
# pass its own check and upset a later one (a count that the weights do
# not fit, a box whose rows the points do not match).
REGIONS = r"\bR\b|at least one region"
PERIODIC = r"periodic|dimension that wraps"
WIDTH = r"min_width|no dimension of the cell"
SWEEPS = {
    "partition": (parcelon.partition, {
        "m": (2, r"\bm\b|weights"),
        "bounds": ([[0, 1], [0, 1]], r"bounds|fewer than one dimension|regions"),
        "weights": ([1, 1], r"weights"),
    }),
    "locate": (parcelon.locate, {
        "R": (R3, REGIONS + r"|\bX\b|" + PERIODIC),
        "X": ([[0.5, 0.5], [0, 1], [math.nan, 0]], r"\bX\b"),
        "periodic": ([True, False], PERIODIC),
    }),
    "near": (parcelon.near, {
        "R": (R3, REGIONS + r"|\bX\b|" + PERIODIC),
        "X": ([[0.5, 0.5], [0, 1], [math.nan, 0]], r"\bX\b|\br\b"),
        "r": (0.1, r"\br\b"),
        "periodic": ([True, False], PERIODIC),
    }),
    "ghosts": (parcelon.ghosts, {
        "R": (R3, REGIONS + r"|\bX\b|\bowner\b|" + PERIODIC),
        "X": ([[0.5, 0.5], [0, 1], [math.nan, 0]], r"\bX\b|\br\b|\bowner\b"),
        "r": (0.1, r"\br\b"),
        "owner": ([0, 1, -1], r"\bowner\b"),
        "periodic": ([True, False], PERIODIC),
    }),
    "boxes": (parcelon.boxes, {
        "R": (R3, REGIONS + r"|\bB\b|" + PERIODIC),
        "B": (R3[:2], r"\bB\b"),
        "periodic": ([True, False], PERIODIC),
    }),
    "contacts": (parcelon.contacts, {
        "R": (R3, REGIONS + r"|" + PERIODIC),
        "periodic": ([True, False], PERIODIC),
    }),
    "balance": (parcelon.balance, {
        "m": (2, r"\bm\b|weights|previous|part"),
        "bounds": ([[0, 1], [0, 1]], r"bounds|\bX\b|previous|dimension"),
        "weights": ([1, 1], r"weights"),
        "X": ([[0.25, 0.5], [0.75, 0.5]], r"\bX\b|\bload"),
        "load": ([1, 1], r"\bload"),
        "cut": ("cycle", r"\bcut\b"),
        "previous": (R0, r"previous"),
        "tolerance": (0.05, r"tolerance"),
        "periodic": ([True, False], PERIODIC),
        "min_width": (0.1, WIDTH),
    }),
}
# The balance again in the points' own box, where X sets the box and the
# dimensions, which the other arguments must then fit.
SWEEPS["balance in the points' box"] = (parcelon.balance, {
    **SWEEPS["balance"][1],
    "bounds": (None, r"bounds|\bX\b|previous|dimension"),
    # A box of some width in every dimension, which the least width needs.
    "X": ([[0.25, 0.4], [0.75, 0.6]], r"\bX\b|\bload|bounds|previous|" + PERIODIC),
})

# The calls over MPI, on one process: mpi4py starts MPI where it is first
# imported, so only here.
def _over_one_process():
    try:
        from mpi4py import MPI
        from parcelon import _mpi  # noqa: F401: built with MPI?
    except ImportError:
        return {}
    COMM = (MPI.COMM_SELF, r"\bcomm\b")
    owner = ([0, 1], r"\bowner\b")
    return {
        "balance_distributed": (parcelon.balance_distributed, {
            "comm": COMM, **SWEEPS["balance"][1]}),
        "migrate": (parcelon.migrate, {
            "comm": COMM,
            "X": ([[0.25, 0.5], [0.75, 0.5]], r"\bX\b|\bowner\b|\bload|\bids\b|payload"),
            "owner": owner, "m": (2, r"\bm\b|\bowner\b|part_to_rank"),
            "load": ([1, 2], r"\bload"), "ids": ([7, 8], r"\bids\b"),
            "payload": (np.ones((2, 3), np.int16), r"payload"),
            "part_to_rank": ([0, 0], r"part_to_rank|rank"),
        }),
        "plan_migration": (parcelon.plan_migration, {
            "comm": COMM, "owner": owner, "m": (2, r"\bm\b|\bowner\b|part_to_rank"),
            "part_to_rank": ([0, 0], r"part_to_rank|rank"),
        }),
    }


SWEEPS.update(_over_one_process())
# The arguments that are keywords.
KEYWORDS = {"periodic", "cut", "previous", "tolerance", "min_width", "load", "ids",
            "payload", "part_to_rank"}


def _fingerprint(value):
    """What must not change in an input: an array's bytes, dtype, shape and
    strides; anything else's copy, where its repr shows its value (not an
    address, as object()'s, or a communicator's, which copies as another)."""
    if isinstance(value, np.ndarray) and value.dtype != object:
        return ("array", value.dtype, value.shape, value.strides, value.tobytes())
    try:
        shown = repr(copy.deepcopy(value))
    except TypeError:
        shown = None
    return ("copy", shown) if shown == repr(value) else ("same", id(value))


def _call(fn, arguments):
    positional = [v for k, v in arguments.items() if k not in KEYWORDS]
    keywords = {k: v for k, v in arguments.items() if k in KEYWORDS}
    return fn(*positional, **keywords)


@pytest.mark.parametrize("name, position",
                         [(n, p) for n, (_, a) in SWEEPS.items() for p in a])
def test_hostile_values_return_or_blame_their_argument(name, position):
    fn, sound = SWEEPS[name]
    blame = re.compile(sound[position][1])
    failures = []
    for text, value in VALUES:
        arguments = {k: v[0] for k, v in sound.items()}
        arguments[position] = value
        before = [_fingerprint(v) for v in arguments.values()]
        try:
            with warnings.catch_warnings():
                # Points that hostile values put outside the box: not a fault.
                warnings.simplefilter("ignore", parcelon.OutsideWarning)
                _call(fn, arguments)
        except (TypeError, ValueError) as error:
            if not blame.search(str(error)):
                failures.append(f"{text}: {type(error).__name__}: {error}")
        except Exception as error:  # noqa: BLE001: every other one is a fault
            failures.append(f"{text}: {type(error).__name__}: {error}")
        if [_fingerprint(v) for v in arguments.values()] != before:
            failures.append(f"{text}: an input changed")
    assert failures == [], "\n".join(failures[:20])


def test_every_argument_is_swept():
    # A new argument needs its sweep: compare with the signatures.
    import inspect

    for name, (fn, sound) in SWEEPS.items():
        parameters = [p for p in inspect.signature(fn).parameters
                      if p not in ("adjacency", "faces")]
        assert parameters == list(sound), name
