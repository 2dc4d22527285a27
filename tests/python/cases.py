# SPDX-License-Identifier: BSD-3-Clause
"""The shared table of the same-bits tests: seeded random inputs and odd
ones, and the calls made of each, every call as the package makes it, as
Octave's entry makes it and as the C++ API makes it, its outputs brought to
one form (`Outputs`: name -> array) so that the three compare byte for byte.

A case is a box, weights, points and loads: 1 to 4 dimensions, 1 to 1000
regions, weights uniform in (0, 1) or spread over 2**-30 to 2**30, points
uniform or on a grid of 1/8 (coordinates repeat), with the odd points among
them (NaN coordinates, outside the box, on its upper faces, duplicates),
one load a point or two (a clustered count beside it), least widths that
move cuts, and the odd cases: no points, one region, zero weights, regions
that hold no tree (overlapping boxes, a NaN limit).
"""

from dataclasses import dataclass, field
from typing import Callable, Dict, List

import numpy as np

import parcelon

SEED = 20240613
Outputs = Dict[str, np.ndarray]


@dataclass
class Case:
    label: str
    m: int
    bounds: np.ndarray  # (dim, 2)
    weights: np.ndarray  # (m,)
    points: np.ndarray  # (N, dim), Fortran order
    loads: np.ndarray  # (N,)
    regions: np.ndarray = field(default=None)  # (m, dim, 2): partition's, or odd

    @property
    def dim(self):
        return self.bounds.shape[0]


def _odd_points(rng, bounds, points):
    """Points with NaN coordinates, outside the box, on its upper faces, and
    duplicates, in place of some of the points."""
    n, dim = points.shape
    if n < 8:
        return points
    points[0, rng.integers(dim)] = np.nan
    points[1] = bounds[:, 1] + 1
    points[2] = bounds[:, 1]
    points[3, 0] = bounds[0, 1]
    points[4] = points[5]
    return points


def _case(rng, dim, m, spread, n=256):
    lows = rng.integers(-2000, 2001, dim) / 128
    widths = 1 + rng.integers(1, 12801, dim) / 128
    bounds = np.stack([lows, lows + widths], axis=1)
    weights = rng.random(m)
    if spread:
        weights *= 2.0 ** rng.integers(-30, 31, m)
    unit = rng.random((n, dim))
    points = lows + (np.round(8 * unit * widths) / 8 if spread else unit * widths)
    points = _odd_points(rng, bounds, np.asfortranarray(points))
    loads = 0.5 + np.abs(np.nan_to_num(points[:, -1]))
    kind = "spread weights, grid points" if spread else "uniform"
    return Case(f"dim {dim} m {m} {kind}", m, bounds, weights, points, loads)


def _odd_cases(rng):
    """The cases at the edges: no points, one region, zero weights, and
    regions that hold no tree."""
    box = np.array([[0.0, 1.0], [0.0, 2.0]])
    few = np.asfortranarray(rng.random((40, 2)) * [1.0, 2.0])
    yield Case("no points", 5, box, np.ones(5), np.zeros((0, 2), order="F"),
               np.zeros(0))
    yield Case("one region", 1, box, np.ones(1), few, np.ones(40))
    zeros = Case("zero weights", 6, box, np.array([1.0, 0, 2, 0, 0, 1]), few,
                 np.ones(40))
    yield zeros
    # Overlapping boxes and a NaN limit: the queries' index, not the tree.
    overlapping = np.zeros((7, 2, 2))
    overlapping[:, :, 0] = rng.random((7, 2)) * 0.5
    overlapping[:, :, 1] = overlapping[:, :, 0] + 0.25 + rng.random((7, 2)) * 0.5
    overlapping[3, 1, 0] = np.nan
    yield Case("overlapping boxes", 7, np.array([[0.0, 1.25], [0.0, 1.25]]),
               np.ones(7), few, np.ones(40), regions=overlapping)


def cases() -> List[Case]:
    rng = np.random.default_rng(SEED)
    table = [_case(rng, dim, m, spread)
             for dim in (1, 2, 3, 4)
             for m in (1, 2, 3, 5, 8, 100, 257, 1000)
             for spread in (False, True)]
    table += list(_odd_cases(rng))
    for case in table:
        if case.regions is None:
            case.regions, _ = parcelon.partition(case.m, case.bounds, case.weights,
                                                 adjacency=False)
    return table


# ---- The outputs in one form -------------------------------------------

def regions_form(R):
    """Regions (m, dim, 2) as the core's flat layout."""
    R = np.asarray(R)
    return np.asfortranarray(R.reshape(-1, 2)).ravel(order="F")


def sparse_form(name, H) -> Outputs:
    H = H.tocsc()
    return {f"{name}_indptr": H.indptr.astype(np.int64),
            f"{name}_indices": H.indices.astype(np.int64),
            f"{name}_data": H.data}


def report_form(info) -> Outputs:
    """The report, its loads by criterion (column-major, as the core's)."""
    criteria = info.imbalances.size
    moved = 0 if info.moved is None else info.moved
    moved_load = np.zeros(criteria) if info.moved_load is None else info.moved_load
    rebalanced = True if info.rebalanced is None else info.rebalanced
    return {"load": np.ravel(info.load, order="F"),
            "target": np.ravel(info.target, order="F"),
            "imbalances": info.imbalances,
            "outside_loads": np.atleast_1d(np.asarray(info.outside_load, dtype=float)),
            "moved_loads": np.atleast_1d(np.asarray(moved_load, dtype=float)),
            "report": np.array([info.imbalance, info.outside, moved, float(rebalanced)])}


@dataclass
class Call:
    """One call of a case: in Python; as Octave's entry, nout and arguments,
    and its outputs; as the C++ API's call (python_api_calls CALL) and .npy
    inputs. Its outputs in the one form."""
    label: str
    python: Callable[[Case], Outputs]
    octave: Callable[[Case], tuple]  # (entry, nout, arguments)
    octave_outputs: Callable[[Case, list], Outputs]
    cpp: Callable[[Case], tuple]  # (call, inputs)
    applies: Callable[[Case], bool] = lambda case: True


def _octave_regions(R):
    """Regions (m, dim, 2) as Octave's (m*dim, 2) matrix."""
    return np.asfortranarray(np.asarray(R).reshape(-1, 2))


def _owner_from_octave(owner):
    return np.asarray(owner, dtype=float).reshape(-1).astype(np.int64) - 1


def _reach(case):
    return 0.1 * float(np.min(np.diff(case.bounds, axis=1)))


def _around(case):
    """A box about each point (NaN ones included), as (N, dim, 2)."""
    h = _reach(case)
    return np.stack([case.points - h, case.points + h], axis=2)


def _wrapping(case):
    return np.ones(case.dim, dtype=bool)


def _alternating(case):
    """Every other dimension wraps, the first one included: some points
    wrapped and some outside, from 2-D on."""
    return np.arange(case.dim) % 2 == 0


def _reaches(case):
    """One reach per point, cycling through 0, a reach and twice that, with
    a few infinite ones, which reach every region."""
    r = np.resize([0.0, _reach(case), 2 * _reach(case)], case.points.shape[0])
    r[3::251] = np.inf
    return r


def _owner(case):
    """Owners for the ghosts: locate's, so that some points have none."""
    return parcelon.locate(case.regions, case.points)


def _ghosts_form(I, J, S) -> Outputs:
    return {"I": I, "J": J, "S": np.asarray(S).astype(np.int64).ravel(order="F")}


def _octave_ghosts(case, out):
    I, J, S = (np.asarray(o, dtype=float) for o in out)
    return _ghosts_form(I.reshape(-1).astype(np.int64) - 1,
                        J.reshape(-1).astype(np.int64) - 1,
                        S.reshape(-1, case.dim, order="F"))


def _previous(case):
    R, _, _ = parcelon.balance(case.m, case.bounds, case.weights, case.points,
                               1 + np.abs(np.nan_to_num(case.points[:, 0])))
    return R


def _two_loads(case):
    """Two criteria a point, Fortran-ordered: the case's loads, and a count
    of particles clustered about the box's centre, as a particle code's."""
    centre = case.bounds.mean(axis=1)
    widths = np.diff(case.bounds, axis=1).ravel()
    near = np.sum(((np.nan_to_num(case.points) - centre) / widths) ** 2, axis=1)
    return np.asfortranarray(np.column_stack(
        [case.loads, 1 + np.floor(20 * np.exp(-near / 0.02))]))


def _least_width(case, fraction=0.1):
    """A least width per dimension: a power of two below fraction of the
    side that a region would have in an even grid of the case's parts. With
    a tenth (a twentieth for the scalar width of the rebalance), it moves
    cuts in most cases of the table, and every case can meet it."""
    sides = np.diff(case.bounds, axis=1).ravel() / np.ceil(case.m ** (1 / case.dim))
    return 2.0 ** np.floor(np.log2(fraction * sides))


def _least_scalar_width(case):
    return _least_width(case, 0.05).min()


def _words(*values):
    return np.array(values, dtype=np.int64)


def _query_inputs(case, **extra):
    return {"R": _octave_regions(case.regions), "dim": _words(case.dim), **extra}


def _balance_inputs(case, **extra):
    return {"m": _words(case.m), "bounds": np.asfortranarray(case.bounds),
            "weights": case.weights, "X": case.points, **extra}


def _partitioned(case):
    """Cases whose regions are partition's."""
    return case.label != "overlapping boxes"


def _with_points(case):
    """Cases with a point finite in every coordinate: the points' own box."""
    return bool(np.isfinite(case.points).all(axis=1).any())


def _points_box_inputs(case, **extra):
    """The balance's inputs without bounds: the points' own box."""
    inputs = _balance_inputs(case, **extra)
    del inputs["bounds"]
    return inputs


# partition

def _partition(case):
    R, A = parcelon.partition(case.m, case.bounds, case.weights)
    return {"R": regions_form(R), "A": A.ravel(order="F")}


def _octave_partition(case, out):
    return {"R": regions_form(np.asarray(out[0]).reshape(case.m, case.dim, 2)),
            "A": np.asarray(out[1], float).ravel(order="F")}


# contacts

def _contacts(case, periodic=None):
    S, F = parcelon.contacts(case.regions, periodic=periodic)
    return {**sparse_form("S", S), **sparse_form("F", F)}


def _octave_contacts(case, out):
    return {**sparse_form("S", out[0]), **sparse_form("F", out[1])}


# balance

def _balance_outputs(R, owner, info) -> Outputs:
    return {"R": regions_form(R), "owner": owner, **report_form(info)}


def _octave_balance(case, out):
    """Octave's outputs in the one form: its imbalance is one per
    criterion, and its loads by criterion have a column each."""
    R = np.asarray(out[0]).reshape(case.m, case.dim, 2)
    info = out[2].flat[0]  # a scipy.io mat_struct: its fields 2-D arrays
    imbalances = np.asarray(info.imbalance, float).reshape(-1)

    def field(name, absent):
        if name not in info._fieldnames:
            return absent
        return np.asarray(getattr(info, name), float).ravel(order="F")

    report = [imbalances.max(), field("outside", [0.0])[0], field("moved", [0.0])[0],
              field("rebalanced", [1.0])[0]]
    return {"R": regions_form(R), "owner": _owner_from_octave(out[1]),
            "load": field("load", None), "target": field("target", None),
            "imbalances": imbalances, "outside_loads": field("outside_load", None),
            "moved_loads": field("moved_load", np.zeros(imbalances.size)),
            "report": np.array(report, dtype=float)}


def _octave_args(case, *rest):
    return ("parcelon_balance", 3, [float(case.m), case.bounds, case.weights,
                                    case.points, *rest])


CALLS = [
    Call("partition", _partition,
         lambda c: ("Parcelon", 2, [float(c.m), c.bounds, c.weights]),
         _octave_partition,
         lambda c: ("partition", _balance_inputs(c)),
         applies=_partitioned),
    Call("locate",
         lambda c: {"owner": parcelon.locate(c.regions, c.points)},
         lambda c: ("parcelon_locate", 1, [_octave_regions(c.regions), c.points]),
         lambda c, out: {"owner": _owner_from_octave(out[0])},
         lambda c: ("locate", _query_inputs(c, X=c.points))),
    Call("locate, periodic",
         lambda c: {"owner": parcelon.locate(c.regions, c.points, periodic=_wrapping(c))},
         lambda c: ("parcelon_locate", 1, [_octave_regions(c.regions), c.points,
                                           "periodic", _wrapping(c)]),
         lambda c, out: {"owner": _owner_from_octave(out[0])},
         lambda c: ("locate", _query_inputs(c, X=c.points,
                                            wraps=_wrapping(c).astype(np.int64)))),
    Call("ghosts, reach per point",
         lambda c: _ghosts_form(*parcelon.ghosts(c.regions, c.points, _reaches(c),
                                                 _owner(c))),
         lambda c: ("parcelon_ghosts", 3, [_octave_regions(c.regions), c.points,
                                           _reaches(c), _owner(c) + 1.0]),
         _octave_ghosts,
         lambda c: ("ghosts", _query_inputs(c, X=c.points, r=_reaches(c), owner=_owner(c)))),
    Call("ghosts, periodic",
         lambda c: _ghosts_form(*parcelon.ghosts(c.regions, c.points, _reach(c), _owner(c),
                                                 periodic=_wrapping(c))),
         lambda c: ("parcelon_ghosts", 3, [_octave_regions(c.regions), c.points, _reach(c),
                                           _owner(c) + 1.0, "periodic", _wrapping(c)]),
         _octave_ghosts,
         lambda c: ("ghosts", _query_inputs(c, X=c.points, r=np.array([_reach(c)]),
                                            owner=_owner(c),
                                            wraps=_wrapping(c).astype(np.int64)))),
    Call("contacts", _contacts,
         lambda c: ("parcelon_contacts", 2, [_octave_regions(c.regions), float(c.dim)]),
         _octave_contacts,
         lambda c: ("contacts", _query_inputs(c))),
    Call("contacts, periodic",
         lambda c: _contacts(c, periodic=_wrapping(c)),
         lambda c: ("parcelon_contacts", 2, [_octave_regions(c.regions), float(c.dim),
                                             "periodic", _wrapping(c)]),
         _octave_contacts,
         lambda c: ("contacts", _query_inputs(c, wraps=_wrapping(c).astype(np.int64)))),
    Call("near, periodic",
         lambda c: sparse_form("H", parcelon.near(c.regions, c.points, _reach(c),
                                                  periodic=_wrapping(c))),
         lambda c: ("parcelon_near", 1, [_octave_regions(c.regions), c.points, _reach(c),
                                         "periodic", _wrapping(c)]),
         lambda c, out: sparse_form("H", out[0]),
         lambda c: ("near", _query_inputs(c, X=c.points, r=np.array([_reach(c)]),
                                          wraps=_wrapping(c).astype(np.int64)))),
    Call("boxes",
         lambda c: sparse_form("H", parcelon.boxes(c.regions, _around(c))),
         lambda c: ("parcelon_boxes", 1, [_octave_regions(c.regions),
                                          _octave_regions(_around(c)), float(c.dim)]),
         lambda c, out: sparse_form("H", out[0]),
         lambda c: ("boxes", _query_inputs(c, B=_octave_regions(_around(c))))),
    Call("balance",
         lambda c: _balance_outputs(*parcelon.balance(c.m, c.bounds, c.weights, c.points)),
         lambda c: _octave_args(c),
         _octave_balance,
         lambda c: ("balance", _balance_inputs(c))),
    Call("balance with loads, cut cycle",
         lambda c: _balance_outputs(*parcelon.balance(c.m, c.bounds, c.weights, c.points,
                                                      c.loads, cut="cycle")),
         lambda c: _octave_args(c, c.loads, "cut", "cycle"),
         _octave_balance,
         lambda c: ("balance", _balance_inputs(c, load=c.loads, cycle=_words(1)))),
    Call("balance with loads, periodic",
         lambda c: _balance_outputs(*parcelon.balance(c.m, c.bounds, c.weights, c.points,
                                                      c.loads, periodic=_alternating(c))),
         lambda c: _octave_args(c, c.loads, "periodic", _alternating(c)),
         _octave_balance,
         lambda c: ("balance", _balance_inputs(c, load=c.loads,
                                               wraps=_alternating(c).astype(np.int64)))),
    Call("rebalance in the points' box",
         lambda c: _balance_outputs(*parcelon.balance(c.m, None, c.weights, c.points,
                                                      previous=_previous(c), tolerance=0.5)),
         lambda c: ("parcelon_balance", 3, [float(c.m), np.zeros((0, 0)), c.weights,
                                            c.points, "previous",
                                            _octave_regions(_previous(c)), "tolerance", 0.5]),
         _octave_balance,
         lambda c: ("balance", _points_box_inputs(c, previous=_octave_regions(_previous(c)),
                                                  tolerance=np.array([0.5]))),
         applies=_with_points),
    Call("rebalance",
         lambda c: _balance_outputs(*parcelon.balance(c.m, c.bounds, c.weights, c.points,
                                                      c.loads, previous=_previous(c))),
         lambda c: _octave_args(c, c.loads, "previous", _octave_regions(_previous(c))),
         _octave_balance,
         lambda c: ("balance", _balance_inputs(c, load=c.loads,
                                               previous=_octave_regions(_previous(c))))),
    Call("balance, two criteria",
         lambda c: _balance_outputs(*parcelon.balance(c.m, c.bounds, c.weights, c.points,
                                                      _two_loads(c))),
         lambda c: _octave_args(c, _two_loads(c)),
         _octave_balance,
         lambda c: ("balance", _balance_inputs(c, load=_two_loads(c)))),
    Call("rebalance within tolerance, two criteria",
         lambda c: _balance_outputs(*parcelon.balance(c.m, c.bounds, c.weights, c.points,
                                                      _two_loads(c), previous=_previous(c),
                                                      tolerance=0.5)),
         lambda c: _octave_args(c, _two_loads(c), "previous", _octave_regions(_previous(c)),
                                "tolerance", 0.5),
         _octave_balance,
         lambda c: ("balance", _balance_inputs(c, load=_two_loads(c),
                                               previous=_octave_regions(_previous(c)),
                                               tolerance=np.array([0.5])))),
    Call("balance with loads, least widths",
         lambda c: _balance_outputs(*parcelon.balance(c.m, c.bounds, c.weights, c.points,
                                                      c.loads, min_width=_least_width(c))),
         lambda c: _octave_args(c, c.loads, "minwidth", _least_width(c)),
         _octave_balance,
         lambda c: ("balance", _balance_inputs(c, load=c.loads,
                                               min_width=_least_width(c)))),
    # One width for every dimension; the previous regions kept only where
    # they are all that wide.
    Call("rebalance within tolerance, a least width",
         lambda c: _balance_outputs(*parcelon.balance(c.m, c.bounds, c.weights, c.points,
                                                      previous=_previous(c), tolerance=0.5,
                                                      min_width=_least_scalar_width(c))),
         lambda c: _octave_args(c, "previous", _octave_regions(_previous(c)),
                                "tolerance", 0.5, "minwidth", _least_scalar_width(c)),
         _octave_balance,
         lambda c: ("balance", _balance_inputs(c, previous=_octave_regions(_previous(c)),
                                               tolerance=np.array([0.5]),
                                               min_width=np.array(
                                                   [_least_scalar_width(c)])))),
    Call("rebalance within tolerance",
         lambda c: _balance_outputs(*parcelon.balance(c.m, c.bounds, c.weights, c.points,
                                                      previous=_previous(c), tolerance=0.5)),
         lambda c: _octave_args(c, "previous", _octave_regions(_previous(c)),
                                "tolerance", 0.5),
         _octave_balance,
         lambda c: ("balance", _balance_inputs(c, previous=_octave_regions(_previous(c)),
                                               tolerance=np.array([0.5])))),
]


def calls_of(table):
    """(case, call) for every call that applies to a case of table."""
    return [(case, call) for call in CALLS for case in table if call.applies(case)]


def same_bits(expected: Outputs, got: Outputs):
    """The names of the outputs that differ, in dtype, shape or any byte."""
    differ = [name for name in expected
              if name not in got
              or np.asarray(expected[name]).dtype != np.asarray(got[name]).dtype
              or np.asarray(expected[name]).shape != np.asarray(got[name]).shape
              or np.asarray(expected[name]).tobytes() != np.asarray(got[name]).tobytes()]
    return differ + [name for name in got if name not in expected]
