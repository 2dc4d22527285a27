# SPDX-License-Identifier: BSD-3-Clause
"""balance: the owners, the report, periodic domains, the points' own box,
the warning of points outside, rebalancing with previous and tolerance,
several loads a point and least widths, in Python's types."""

import math
import warnings

import numpy as np
import pytest
from hypothesis import given, settings, strategies as st

import parcelon

BOX = [[0, 6], [0, 4]]
X8 = np.array([[1, 1], [2, 1.5], [2.5, 3], [3, 0.5], [4, 2], [5, 3.5], [5.5, 1], [1.5, 3.5]])


def test_eight_particles_among_three_workers():
    R, owner, info = parcelon.balance(3, BOX, [1, 2, 1], X8)
    assert R.reshape(6, 2).tolist() == [[0, 1.75], [0, 4], [1.75, 4.5], [0, 4], [4.5, 6], [0, 4]]
    assert owner.dtype == np.int64 and owner.tolist() == [0, 1, 1, 1, 1, 2, 2, 0]
    assert info.load.tolist() == [2, 4, 2] and info.target.tolist() == [2, 4, 2]
    assert info.imbalance == 0 and (info.outside, info.outside_load) == (0, 0)
    # Without previous, the rebalancing's fields are not there.
    assert (info.moved, info.moved_load, info.rebalanced) == (None, None, None)


def test_owners_follow_the_locate_rule_and_none_is_minus_one():
    X = np.vstack([X8, [[7, 1], [math.nan, 1], [6, 4]]])
    with pytest.warns(parcelon.OutsideWarning):
        R, owner, _ = parcelon.balance(3, BOX, [1, 2, 1], X)
    assert np.array_equal(owner, parcelon.locate(R, X))
    assert owner[-3:].tolist() == [-1, -1, 2]


def test_points_outside_are_counted_and_warned_of_once_a_call():
    X = np.vstack([X8, [[7, 1], [math.nan, 1], [-1, 5]]])
    load = np.arange(1.0, 12.0)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        _, owner, info = parcelon.balance(3, BOX, [1, 2, 1], X, load)
    assert (info.outside, info.outside_load) == (3, 9 + 10 + 11)
    assert np.count_nonzero(owner == -1) == 3
    assert info.target.sum() == load[:8].sum()  # the targets share what is inside
    assert len(caught) == 1 and caught[0].category is parcelon.OutsideWarning
    assert str(caught[0].message).startswith("3 points lie outside the box")
    # It names the caller's line, not the package's.
    assert caught[0].filename == __file__
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        warnings.simplefilter("ignore", parcelon.OutsideWarning)
        parcelon.balance(3, BOX, [1, 2, 1], X)


def test_a_wrapping_dimension_wraps_and_the_others_count_outside():
    rng = np.random.default_rng(3)
    X = np.vstack([rng.random((200, 2)) * [6, 4],
                   [[1, 0], [1, 4],       # twins on the faces y = 0 and y = 4
                    [2, 4.5], [2, -3.5],  # outside in y, which wraps: y = 0.5
                    [6.5, 1]]])           # outside in x, which does not
    before = X.copy()
    with pytest.warns(parcelon.OutsideWarning, match="^1 point lies outside"):
        R, owner, info = parcelon.balance(5, BOX, np.ones(5), X, periodic=[False, True])
    assert owner[200] == owner[201] and owner[-1] == -1 and info.outside == 1
    inside = parcelon.locate(R, [[2, 0.5]])[0]
    assert owner[202] == owner[203] == inside
    # The balance's owners are locate's on the wrapped coordinates.
    assert np.array_equal(owner, parcelon.locate(R, X, periodic=[False, True]))
    assert np.array_equal(X, before)
    plain = parcelon.balance(5, BOX, np.ones(5), X[:200], periodic=[False, False])
    assert plain[0].tobytes() == parcelon.balance(5, BOX, np.ones(5), X[:200])[0].tobytes()


def test_bounds_none_takes_the_box_of_the_finite_points():
    rng = np.random.default_rng(4)
    X = rng.standard_normal((300, 3))
    X[7, 1] = math.nan
    X[8, 2] = -math.inf
    finite = X[np.isfinite(X).all(axis=1)]
    hull = np.stack([finite.min(axis=0), finite.max(axis=0)], axis=1)
    with pytest.warns(parcelon.OutsideWarning, match="^2 points"):
        R, owner, info = parcelon.balance(6, None, np.ones(6), X)
    with pytest.warns(parcelon.OutsideWarning):
        expected = parcelon.balance(6, hull, np.ones(6), X)
    assert R.tobytes() == expected[0].tobytes()
    assert np.array_equal(owner, expected[1]) and info.outside == 2
    with pytest.raises(ValueError, match="bounds from the points need a point whose "
                                         "coordinates are all finite"):
        parcelon.balance(2, None, [1, 1], [[math.nan, 0], [0, math.inf]])


def test_a_previous_partition_of_another_box_is_stretched_to_the_new_one():
    rng = np.random.default_rng(5)
    X = rng.random((500, 2)) * [2, 1]
    R0, _, _ = parcelon.balance(2, None, [1, 1], X)
    assert R0[0, 0, 1] == R0[1, 0, 0]  # the longest side, x, is cut
    X = X * [0.5, 3] - 0.1  # the particles spread past the old box, in y
    R, owner, info = parcelon.balance(2, None, [1, 1], X, previous=R0,
                                      tolerance=math.inf)
    # Never kept over another box, whatever the tolerance.
    assert info.rebalanced is True and info.outside == 0
    assert R[0, :, 0].tolist() == X.min(axis=0).tolist()
    assert R[-1, :, 1].tolist() == X.max(axis=0).tolist()
    # The tree stays: x is cut, though y is now the longest side.
    assert R[0, 0, 1] == R[1, 0, 0] and R[0, 1].tolist() == R[1, 1].tolist()
    assert info.load.tolist() == [250, 250]


def test_rebalancing_keeps_the_tree_and_reports_what_moved():
    rng = np.random.default_rng(1)
    X = rng.random((1000, 2))
    R0, owner0, _ = parcelon.balance(4, [[0, 1], [0, 1]], [1, 1, 1, 1], X)
    X[:, 0] **= 1.2  # the particles drift toward x = 0
    R, owner, info = parcelon.balance(4, [[0, 1], [0, 1]], [1, 1, 1, 1], X, previous=R0)
    before = parcelon.locate(R0, X)
    assert info.rebalanced is True
    assert info.moved == np.count_nonzero(owner != before) > 0
    assert info.moved_load == info.moved  # loads of 1
    # The tolerance keeps R0 itself while its imbalance is within it.
    kept, owner_kept, info_kept = parcelon.balance(4, [[0, 1], [0, 1]], [1] * 4, X,
                                                   previous=R0, tolerance=math.inf)
    assert kept.tobytes() == R0.tobytes() and np.array_equal(owner_kept, before)
    assert (info_kept.rebalanced, info_kept.moved) == (False, 0)


def test_loads_of_one_are_no_loads():
    rng = np.random.default_rng(2)
    X = rng.random((500, 3))
    plain = parcelon.balance(8, [[0, 1]] * 3, np.ones(8), X, cut="CYCLE")
    ones = parcelon.balance(8, [[0, 1]] * 3, np.ones(8), X, np.ones(500), cut="cycle")
    assert plain[0].tobytes() == ones[0].tobytes() and np.array_equal(plain[1], ones[1])


def _clustered(n, seed):
    """n points of the unit cube, and two loads a point: cells (1 a point)
    and particles clustered about two centres, as a particle code has."""
    rng = np.random.default_rng(seed)
    X = rng.random((n, 3))
    particles = 1 + sum(np.floor(20 * np.exp(-np.sum((X - c) ** 2, axis=1) / 0.02))
                        for c in ([0.3, 0.3, 0.3], [0.7, 0.6, 0.55]))
    return X, np.column_stack([np.ones(n), particles])


def test_two_criteria_are_reported_each_and_the_largest_is_judged():
    X, L = _clustered(20_000, 23)
    box = [[0, 1]] * 3
    R, owner, info = parcelon.balance(16, box, np.ones(16), X, L)
    by_part = np.stack([np.bincount(owner, L[:, c], 16) for c in (0, 1)], axis=1)
    assert info.load.shape == info.target.shape == (16, 2)
    assert np.array_equal(info.load, by_part)  # whole numbers: sums exact either way
    assert info.imbalances.shape == (2,) and info.imbalance == info.imbalances.max() < 0.45
    assert info.outside_load.tolist() == [0, 0]
    # Balancing the cells alone leaves the particles far off.
    _, alone, _ = parcelon.balance(16, box, np.ones(16), X)
    assert np.bincount(alone, L[:, 1], 16).max() > 2 * L[:, 1].sum() / 16
    kept = parcelon.balance(16, box, np.ones(16), X, L, previous=R,
                            tolerance=info.imbalance)
    assert kept[0].tobytes() == R.tobytes() and kept[2].rebalanced is False
    again = parcelon.balance(16, box, np.ones(16), X, L, previous=R,
                             tolerance=info.imbalances.min() / 2)
    assert again[2].rebalanced is True and again[2].moved_load.shape == (2,)


def test_one_column_is_one_criterion_with_its_axis_kept():
    X, L = _clustered(3000, 29)
    box = [[0, 1]] * 3
    vector = parcelon.balance(8, box, np.ones(8), X, L[:, 1])
    column = parcelon.balance(8, box, np.ones(8), X, L[:, 1:])
    assert vector[0].tobytes() == column[0].tobytes()
    assert np.array_equal(vector[1], column[1])
    assert column[2].load.shape == (8, 1) and vector[2].load.shape == (8,)
    assert vector[2].load.tobytes() == column[2].load.tobytes()
    assert isinstance(vector[2].outside_load, float)
    assert column[2].outside_load.shape == (1,)


def test_loads_by_criterion_in_any_dtype_and_order_give_the_same_bits():
    X, L = _clustered(3000, 31)
    box = [[0, 1]] * 3
    expected = parcelon.balance(8, box, np.ones(8), X, np.asfortranarray(L))
    for label, loads in [("C order", np.ascontiguousarray(L)),
                         ("int32", L.astype(np.int32)), ("float32", L.astype(np.float32)),
                         ("a strided view", np.repeat(L, 2, axis=1)[:, ::2]),
                         ("a list", L.tolist())]:
        R, owner, info = parcelon.balance(8, box, np.ones(8), X, loads)
        assert R.tobytes() == expected[0].tobytes(), label
        assert info.load.tobytes() == expected[2].load.tobytes(), label


@settings(max_examples=30)
@given(seed=st.integers(0, 2**32 - 1), m=st.integers(1, 40), grid=st.booleans(),
       criteria=st.sampled_from([None, 1, 2, 3]))
def test_the_result_depends_on_the_points_not_their_order(seed, m, grid, criteria):
    rng = np.random.default_rng(seed)
    X = rng.random((300, 2))
    if grid:
        X = np.round(X * 8) / 8  # coordinates repeat
    load = rng.random(300 if criteria is None else (300, criteria))
    order = rng.permutation(300)
    weights = rng.random(m)
    R, owner, info = parcelon.balance(m, [[0, 1], [0, 1]], weights + 0.1, X, load)
    Rp, ownerp, infop = parcelon.balance(m, [[0, 1], [0, 1]], weights + 0.1,
                                         X[order], load[order])
    assert Rp.tobytes() == R.tobytes()
    assert np.array_equal(ownerp, owner[order])
    assert infop.load.tobytes() == info.load.tobytes()


@pytest.mark.parametrize("kwargs, error, message", [
    (dict(weights=[1, -1, 1]), ValueError, "weights must be finite and non-negative"),
    (dict(weights=[0, 0, 0]), ValueError, "weights must not all be zero"),
    (dict(bounds=[[0, 6], [4, 0]]), ValueError, "bounds must be finite, with low <= high"),
    (dict(load=[1] * 7 + [-1]), ValueError, "loads must be finite and non-negative"),
    (dict(load=[1] * 7), ValueError, r"load must be \(8,\), one value per point"),
    (dict(load=np.ones((8, 0))), ValueError, r"or \(8, k\), .* \(k >= 1\): got shape \(8, 0\)"),
    (dict(load=np.ones((7, 2))), ValueError, r"load must be \(8,\)"),
    (dict(load=np.ones((1, 8))), ValueError, r"load must be \(8,\)"),
    (dict(load=np.ones((8, 2, 1))), ValueError, r"load must be \(8,\)"),
    (dict(load=np.column_stack([np.ones(8), [1] * 7 + [np.nan]])), ValueError,
     "loads must be finite and non-negative"),
    (dict(load=np.column_stack([np.ones(8), np.full(8, 1e308)])), ValueError,
     "loads must have a finite sum"),
    (dict(load=np.ones((8, 2)) * 1j), TypeError, "load must hold real numbers"),
    (dict(cut="shortest"), ValueError, 'cut must be "longest" or "cycle"'),
    (dict(tolerance=0.1), ValueError, "tolerance must be >= 0, and comes with previous"),
    (dict(previous=np.full((3, 2, 2), np.nan)), ValueError,
     "previous must be the regions of a balance"),
    (dict(previous=np.zeros((2, 2, 2))), ValueError, r"previous must be .* \(3, 2, 2\)"),
    (dict(periodic=[True]), ValueError, "periodic must be 2 booleans"),
    (dict(bounds=[[0, 6], [4, 4]], periodic=[False, True]), ValueError,
     "a dimension that wraps needs a box of positive width"),
    (dict(bounds=None, previous=np.zeros((3, 1, 2))), ValueError,
     r"previous must be .* \(3, 2, 2\)"),
    (dict(X=X8[:, :1]), ValueError, r"X must be an \(N, 2\) array"),
    (dict(min_width=-1), ValueError, r"min_width must be finite and >= 0: got -1"),
    (dict(min_width=[0.5, math.nan]), ValueError, "min_width must be finite and >= 0"),
    (dict(min_width=math.inf), ValueError, "min_width must be finite and >= 0"),
    (dict(min_width=[0.5] * 3), ValueError,
     r"min_width must be one width for every dimension or 2, one per dimension: "
     r"got shape \(3,\)"),
    (dict(min_width=[[0.5, 0.5]]), ValueError, r"min_width must be one .* \(1, 2\)"),
    (dict(min_width=[]), ValueError, r"min_width must be one .* \(0,\)"),
    (dict(min_width="wide"), TypeError, "min_width must hold real numbers"),
    (dict(min_width=0.5j), TypeError, "min_width must hold real numbers"),
    (dict(min_width=4), ValueError, "no dimension of the cell"),
])
def test_bad_input_raises(kwargs, error, message):
    arguments = dict(m=3, bounds=BOX, weights=[1, 2, 1], X=X8, load=None)
    arguments.update(kwargs)
    with pytest.raises(error, match=message):
        parcelon.balance(**arguments)


def _clustered_square(seed):
    """Points crowded about the unit square's centre, a few spread over it:
    without a least width the central regions are narrow."""
    rng = np.random.default_rng(seed)
    X = np.vstack([0.5 + 0.05 * rng.standard_normal((3000, 2)), rng.random((1000, 2))])
    return np.clip(X, 0, 1)


def _sides(R):
    return R[:, :, 1] - R[:, :, 0]


def test_a_least_width_holds_on_every_region_and_costs_balance():
    X = _clustered_square(29)
    square = [[0, 1], [0, 1]]
    fresh, _, free = parcelon.balance(16, square, np.ones(16), X)
    assert _sides(fresh).min() < 0.1
    R, owner, info = parcelon.balance(16, square, np.ones(16), X, min_width=0.2)
    assert _sides(R).min() >= 0.2 and info.imbalance > free.imbalance
    assert np.array_equal(owner, parcelon.locate(R, X))
    # Per dimension, each side at least its own width: a cut that the load
    # asks for closer moves to the nearest place that keeps it (and a few
    # units in the last place beyond, room for the cuts below).
    Rd, _, _ = parcelon.balance(16, square, np.ones(16), X, min_width=[0.25, 0.125])
    narrowest = _sides(Rd).min(axis=0)
    assert (narrowest >= [0.25, 0.125]).all()
    assert np.allclose(narrowest, [0.25, 0.125], rtol=0, atol=1e-14)
    # The previous regions are too narrow to keep, whatever the tolerance;
    # the rebalanced ones keep the width.
    P, _, kept = parcelon.balance(16, square, np.ones(16), X, previous=fresh,
                                  tolerance=math.inf, min_width=0.2)
    assert kept.rebalanced is True and _sides(P).min() >= 0.2
    again = parcelon.balance(16, square, np.ones(16), X, previous=R, tolerance=math.inf,
                             min_width=0.2)
    assert again[0].tobytes() == R.tobytes() and again[2].rebalanced is False


@pytest.mark.parametrize("label, width", [
    ("none", None), ("0", 0), ("0.0 per dimension", [0.0, 0.0]), ("-0.0", -0.0),
])
def test_a_least_width_of_zero_changes_no_bit(label, width):
    X = _clustered_square(31)
    expected = parcelon.balance(16, [[0, 1], [0, 1]], np.ones(16), X)
    R, owner, _ = parcelon.balance(16, [[0, 1], [0, 1]], np.ones(16), X, min_width=width)
    assert R.tobytes() == expected[0].tobytes() and np.array_equal(owner, expected[1])


@pytest.mark.parametrize("label, width", [
    ("a float", 0.2), ("a float32 array", np.array([0.2, 0.2], np.float32)),
    ("a list", [0.2, 0.2]),
    ("a float32 0-d array", np.float32(0.25)), ("one value in a (1,) array", [0.2]),
    ("a tuple", (0.2, 0.2)), ("a view", np.array([0.2, 9, 0.2])[::2]),
])
def test_a_least_width_in_any_form_gives_the_same_bits(label, width):
    X = _clustered_square(37)
    value = float(np.asarray(width, dtype=np.float64).reshape(-1)[0])
    expected = parcelon.balance(9, [[0, 1], [0, 1]], np.ones(9), X, min_width=[value] * 2)
    R, _, _ = parcelon.balance(9, [[0, 1], [0, 1]], np.ones(9), X, min_width=width)
    assert R.tobytes() == expected[0].tobytes(), label


def test_a_cell_without_room_is_named_with_its_parts_and_the_widths():
    X = np.random.default_rng(41).random((50, 2)) * 3
    message = ("no dimension of the cell [0, 3] x [0, 3] can hold its 9 parts, each at "
               "least 1 x 1 wide")
    with pytest.raises(ValueError) as raised:
        parcelon.balance(9, [[0, 3], [0, 3]], np.ones(9), X, min_width=1)
    assert str(raised.value) == message
