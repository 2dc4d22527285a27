# SPDX-License-Identifier: BSD-3-Clause
"""balance: the box divided among parts by the load of a point set."""

from dataclasses import dataclass
from typing import Optional, Sequence, Tuple, Union

import numpy as np
from numpy.typing import ArrayLike

from . import _core, _inputs, _warnings


@dataclass(frozen=True)
class BalanceInfo:
    """The report of a balance.

    With one load a point (`load` left out, or of shape (N,)) every field
    is as it always was: the parts' loads and targets are (m,) arrays and
    the loads of the points outside and moved are floats. With `load` of
    shape (N, k), k criteria (k = 1 included), each of those has one entry
    per criterion, computed from that criterion's column alone: `load` and
    `target` are (m, k), `outside_load` and `moved_load` (k,); `imbalance`
    is then the largest of `imbalances`, which the tolerance judges.

    Attributes
    ----------
    load : ndarray of float64, shape (m,) or (m, k)
        The load that each part's region holds: the exact sum of its
        points' loads, rounded once.
    target : ndarray of float64, shape (m,) or (m, k)
        ``(weights[i] / sum(weights)) * total``, the quotient rounded first,
        the weights summed from 0 in index order, ``total`` the exact load
        of every point that a region holds.
    imbalance : float
        The largest ``load / target`` over the parts whose target is
        positive, minus 1; 0 when there is no load; infinite when a part of
        weight 0 holds load. With k criteria, the largest over them.
    imbalances : ndarray of float64, shape (k,)
        The imbalance of each criterion alone (one entry for one load a
        point).
    outside : int
        The number of points that no region holds: outside the box in a
        dimension that does not wrap, or with a NaN coordinate (their owner
        is -1). When there are any, the call warns (`OutsideWarning`).
    outside_load : float, or ndarray of float64, shape (k,)
        Their load, the exact sum rounded once; it is in no part's target.
    moved : int or None
        With `previous` only: the number of points whose owner differs from
        the one the previous regions give them (``locate(previous, X)``).
    moved_load : float, ndarray of float64, shape (k,), or None
        With `previous` only: their load.
    rebalanced : bool or None
        With `previous` only: False when the tolerance kept the previous
        regions.
    """

    load: np.ndarray
    target: np.ndarray
    imbalance: float
    imbalances: np.ndarray
    outside: int
    outside_load: Union[float, np.ndarray]
    moved: Optional[int] = None
    moved_load: Union[None, float, np.ndarray] = None
    rebalanced: Optional[bool] = None


def _by_load_shape(fields, by_criterion):
    """The core's report (loads by part m x k, loads by criterion k) in the
    shapes of the caller's load: with a criterion axis only where it had
    one."""
    if by_criterion:
        return fields
    return {**fields, "load": fields["load"][:, 0], "target": fields["target"][:, 0],
            "outside_load": float(fields["outside_load"][0]),
            "moved_load": float(fields["moved_load"][0])}


def _report(R, owner, fields, arguments):
    """(R, owner, info) of the core's answer to the call of arguments (as
    _arguments makes them), the rebalancing's fields of info only with a
    previous partition; warns where points lie outside."""
    loads, previous = arguments[4], arguments[6]
    fields = _by_load_shape(fields, loads is not None and loads.ndim == 2)
    if previous is None:
        fields = {**fields, "moved": None, "moved_load": None, "rebalanced": None}
    info = BalanceInfo(**fields)
    if info.outside:
        _warnings.warn_of_outside(info.outside)
    return R, owner, info


def _arguments(m, bounds, weights, X, load, cut, previous, tolerance, periodic,
               min_width):
    """The arguments of the core's balance, serial or distributed alike, in
    the order that parcelon._core reads them (balance_call.h); bounds None
    for the points' own box, whose dimensions are X's columns."""
    parts = _inputs.count(m, "m")
    box = None if bounds is None else _inputs.bounds(bounds)
    shares = _inputs.values(weights, "weights", parts, "part")
    if box is None:
        points = _inputs.points(X)
    else:
        points = _inputs.points(X, box.shape[0], where="row of bounds")
    dim = points.shape[1]
    loads = None if load is None else _inputs.loads(load, points.shape[0])
    rule = _inputs.cut_rule(cut)
    regions = _inputs.previous(previous, parts, dim)
    limit = _inputs.tolerance(tolerance)
    wraps = _inputs.periodic(periodic, dim)
    widths = _inputs.min_width(min_width, dim)
    return parts, box, shares, points, loads, rule, regions, limit, wraps, widths


def balance(m: int, bounds: Optional[ArrayLike], weights: ArrayLike, X: ArrayLike,
            load: Optional[ArrayLike] = None, *, cut: str = "longest",
            previous: Optional[ArrayLike] = None,
            tolerance: Optional[float] = None,
            periodic: Optional[Sequence[bool]] = None,
            min_width: Union[None, float, ArrayLike] = None,
            ) -> Tuple[np.ndarray, np.ndarray, BalanceInfo]:
    """Divide the box among `m` parts by the load of the points `X`.

    Region ``i``, for part ``i``, gets about its share
    ``weights[i] / sum(weights)`` of the points' load: split a particle set
    among ``m`` workers by their speeds, and each worker gets a box. Or,
    given the regions of an earlier call, rebalance them as the points move.
    The result is Octave's ``parcelon_balance``, bit for bit, and the same
    for any number of threads and any order of the points.

    A node over ``p`` parts gives the first ``p // 2`` to its lower child
    and cuts between two points, where the lower child's load comes closest
    to its weight share; a node with no load, or whose points spread in no
    dimension, cuts its cell by volume as `partition` does. Every load sum
    is exact, rounded once.

    Several criteria (`load` of k columns): the division balances one load
    a point, the blend ``sum over c of (b[c] / T[c]) * load[:, c]``, ``T[c]``
    criterion c's total (each product rounded, summed from 0 in column
    order), by every rule above. The shares ``b`` are those that a first
    division (of equal shares), or with `previous` the previous regions on
    these points, predict to make the largest imbalance over the criteria
    smallest; so two divisions without `previous`, one with it. `info`
    reports each criterion on its own, and the tolerance judges the largest
    of their imbalances. The rule is Octave's, in ``help
    parcelon_balance``, section "Several criteria".

    Parameters
    ----------
    m : int
        The number of parts, at least 1.
    bounds : array_like, shape (dim, 2), or None
        The box, ``bounds[d] == [low, high]``: finite, low <= high, with a
        finite width. None takes the points' own box, from the least to the
        greatest finite coordinate of the points in each dimension (a point
        with a NaN or infinite coordinate does not count), so that no point
        lies outside; ``dim`` is then X's number of columns, and at least
        one point must be finite in every coordinate. For a domain that
        moves or grows from step to step.
    weights : array_like, shape (m,)
        The parts' target shares: finite, non-negative, not all zero, with a
        finite sum.
    X : array_like, shape (N, dim)
        The points, one per row; N may be 0. A point outside the closed box
        (in a dimension that does not wrap), or with a NaN coordinate,
        belongs to no region and carries no load: `info` counts them, and
        the call warns (`OutsideWarning`). Read in place when
        Fortran-ordered float64; otherwise copied once. Never changed.
    load : array_like, shape (N,) or (N, k), optional
        One load per point, finite and non-negative with a finite sum; all 1
        when left out. Or k loads a point, one column per criterion (cells
        and particles, fluid and solid work, memory and time), each column
        finite and non-negative with a finite sum, every criterion balanced
        at once (see below). One column, (N, 1), is one criterion, bit for
        bit the (N,) vector's; only `info` keeps its criterion axis. Read in
        place when Fortran-ordered float64; otherwise copied once. (Octave
        reads any N values as one criterion, a 1 x N row included; here
        rows are points, so (1, N) is one point of N criteria.)
    cut : {"longest", "cycle"}, optional
        The dimension a node cuts: its cell's longest side (the default,
        ties to the lowest dimension), or the depth mod dim, as `partition`
        does. Any case. No effect with `previous`.
    previous : array_like, shape (m, dim, 2), optional
        The regions of an earlier balance of the same `m` parts (or of
        `partition` with positive weights), finite with low <= high: the
        call keeps their tree and moves only the cuts, so that a point
        changes owner only where a cut moved past it. Their box (region 0's
        lower limits, region m - 1's upper ones) need not be `bounds`: when
        the points have spread past it, or `bounds` (or the points' own box)
        has grown or shrunk, the tree is stretched to the new box, every
        node cutting the dimension that its node in `previous` cuts, and the
        cuts are placed afresh inside it.
    tolerance : float, optional
        With `previous` only, >= 0 (inf allowed): when `previous` spans the
        box (its box is the new one, bit for bit) and its imbalance on these
        points is at most `tolerance`, it is the result, bit for bit, and
        `owner` is ``locate(previous, X)`` (with `periodic`, on the wrapped
        coordinates). A `previous` of another box is always stretched and
        rebalanced.
    periodic : sequence of dim bools, optional
        True where dimension ``d`` wraps; the box must have a positive width
        there. In such a dimension, with the box [lo, hi] and ``L = hi -
        lo``, a coordinate is first taken into [lo, hi): unchanged there, lo
        for hi, else ``lo + fmod(v - lo, L)`` (plus L where negative), a
        result of hi (rounding) taken as lo. The division, the owners, the
        tolerance and the report use those coordinates, so that twins on the
        two faces always share an owner and a point outside the box in a
        wrapping dimension is wrapped, never dropped. All False is None.
    min_width : float or array_like of shape (dim,), optional
        The least width of every region: one for every dimension, or
        ``min_width[d]`` in dimension ``d``; finite and >= 0. Say the
        cut-off of a linked-cell code plus its skin, so that a worker's halo
        never reaches past its neighbours. A node cuts a dimension only
        where both sides keep room for the parts that they must still hold
        at these widths (the rule is Octave's, in ``help parcelon_balance``,
        option "minwidth"): a cut that the load asks for closer to an end
        moves to the nearest place that keeps it; a dimension without room
        is not chosen (with `previous` neither, where its node cuts there).
        With `previous` and `tolerance`, the previous regions are kept only
        where each is that wide. A width of 0 changes no bit. Where no
        dimension of a cell has room, the call raises ValueError (below).

    Returns
    -------
    R : ndarray of float64, shape (m, dim, 2)
        The regions, ``R[i, d] == [low, high]``, laid out as `partition`'s.
    owner : ndarray of int64, shape (N,)
        The part of each point, 0-based, -1 for a point outside the box (in
        a dimension that does not wrap) or with a NaN coordinate: the rule
        of `locate`, a point on a cut in the upper region.
    info : BalanceInfo
        The report: the parts' loads and targets, the imbalance, the points
        outside and, with `previous`, what moved; by criterion where `load`
        has columns.

    Warns
    -----
    OutsideWarning
        Once for the call, when points lie outside the box or have a NaN
        coordinate, naming their count (``info.outside``): they belong to
        no part. ``warnings.simplefilter("ignore", parcelon.OutsideWarning)``
        silences it.

    Raises
    ------
    TypeError, ValueError
        For inputs of another type or shape, and for values that the rules
        above refuse; the message names the input.
    ValueError
        Where `min_width` leaves a cell no dimension that can hold its
        parts: "no dimension of the cell [0, 3] x [0, 3] can hold its 9
        parts, each at least 1 x 1 wide", the core's message, naming the
        cell (the first such in breadth-first order, the same for any
        thread or process count), its parts and the widths. Nothing is
        returned.
    KeyboardInterrupt
        On Ctrl-C, which stops the call within a fraction of a second.

    Examples
    --------
    Eight particles shared among three workers, the middle one twice as
    fast:

    >>> X = [[1, 1], [2, 1.5], [2.5, 3], [3, 0.5], [4, 2], [5, 3.5],
    ...      [5.5, 1], [1.5, 3.5]]
    >>> R, owner, info = balance(3, [[0, 6], [0, 4]], [1, 2, 1], X)
    >>> owner
    array([0, 1, 1, 1, 1, 2, 2, 0])
    >>> R[1]
    array([[1.75, 4.5 ],
           [0.  , 4.  ]])

    Twins on the faces x = 0 and x = 6, and a particle that has left
    through the right face: in a domain that wraps in x the twins share an
    owner and the third comes back in at x = 1; without the wrap it belongs
    to no part, and the call warns:

    >>> X = [[0, 1], [6, 1], [7, 3], [3, 2]]
    >>> balance(2, [[0, 6], [0, 4]], [1, 1], X, periodic=[True, False])[1]
    array([0, 0, 1, 1])
    >>> R, owner, info = balance(2, [[0, 6], [0, 4]], [1, 1], X)
    >>> owner, info.outside
    (array([ 0,  1, -1,  1]), 1)

    Two criteria, cells (1 a point) and particles crowded at the left: the
    cells alone would cut at x = 4, leaving 14 particles of 18 to part 0
    (imbalance 0.56); the particles alone at x = 1, leaving 7 cells of 8 to
    part 1 (0.75). Both at once:

    >>> X = np.column_stack([np.arange(8) + 0.5, np.full(8, 0.5)])
    >>> cells_particles = np.column_stack([np.ones(8), [6, 6, 1, 1, 1, 1, 1, 1]])
    >>> R, owner, info = balance(2, [[0, 8], [0, 1]], [1, 1], X, cells_particles)
    >>> owner
    array([0, 0, 1, 1, 1, 1, 1, 1])
    >>> info.load
    array([[ 2., 12.],
           [ 6.,  6.]])
    >>> info.imbalances, info.imbalance
    (array([0.5       , 0.33333333]), 0.5)

    A cluster of particles among 8 workers of a linked-cell code of cut-off
    0.2: alone, the balance gives the central regions 0.064, narrower than
    the cut-off; with it as the least width every region is at least that
    wide, at the price of balance; 8 regions 0.3 wide do not fit:

    >>> rng = np.random.default_rng(1)
    >>> X = np.clip(0.5 + 0.1 * rng.standard_normal((2000, 2)), 0, 1)
    >>> R, owner, info = balance(8, [[0, 1], [0, 1]], np.ones(8), X)
    >>> round(float((R[:, :, 1] - R[:, :, 0]).min()), 3), info.imbalance
    (0.064, 0.0)
    >>> R, owner, info = balance(8, [[0, 1], [0, 1]], np.ones(8), X, min_width=0.2)
    >>> round(float((R[:, :, 1] - R[:, :, 0]).min()), 6), round(info.imbalance, 2)
    (0.2, 0.92)
    >>> balance(8, [[0, 1], [0, 1]], np.ones(8), X, min_width=0.3)
    Traceback (most recent call last):
    ...
    ValueError: no dimension of the cell [0, 1] x [0, 1] can hold its 8 parts,
    each at least 0.3 x 0.3 wide
    """
    arguments = _arguments(m, bounds, weights, X, load, cut, previous, tolerance,
                           periodic, min_width)
    return _report(*_core.balance(arguments), arguments)
