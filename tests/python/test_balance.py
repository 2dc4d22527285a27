# SPDX-License-Identifier: BSD-3-Clause
"""balance: the owners, the report, and rebalancing with previous and
tolerance, in Python's types."""

import math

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
    assert info.imbalance == 0
    # Without previous, the rebalancing's fields are not there.
    assert (info.moved, info.moved_load, info.rebalanced) == (None, None, None)


def test_owners_follow_the_locate_rule_and_none_is_minus_one():
    X = np.vstack([X8, [[7, 1], [math.nan, 1], [6, 4]]])
    R, owner, _ = parcelon.balance(3, BOX, [1, 2, 1], X)
    assert np.array_equal(owner, parcelon.locate(R, X))
    assert owner[-3:].tolist() == [-1, -1, 2]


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


@settings(max_examples=30)
@given(seed=st.integers(0, 2**32 - 1), m=st.integers(1, 40), grid=st.booleans())
def test_the_result_depends_on_the_points_not_their_order(seed, m, grid):
    rng = np.random.default_rng(seed)
    X = rng.random((300, 2))
    if grid:
        X = np.round(X * 8) / 8  # coordinates repeat
    load = rng.random(300)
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
    (dict(load=[1] * 7), ValueError, "load must hold 8 values"),
    (dict(cut="shortest"), ValueError, 'cut must be "longest" or "cycle"'),
    (dict(tolerance=0.1), ValueError, "tolerance must be >= 0, and comes with previous"),
    (dict(previous=np.full((3, 2, 2), np.nan)), ValueError,
     "previous must be the regions of a balance"),
    (dict(previous=np.zeros((2, 2, 2))), ValueError, r"previous must be .* \(3, 2, 2\)"),
    (dict(periodic=[True, False]), NotImplementedError, "periodic balance"),
    (dict(X=X8[:, :1]), ValueError, r"X must be an \(N, 2\) array"),
])
def test_bad_input_raises(kwargs, error, message):
    arguments = dict(m=3, bounds=BOX, weights=[1, 2, 1], X=X8, load=None)
    arguments.update(kwargs)
    with pytest.raises(error, match=message):
        parcelon.balance(**arguments)
