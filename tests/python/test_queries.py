# SPDX-License-Identifier: BSD-3-Clause
"""The queries in Python's types: owners 0-based with -1 for none, sparse
answers as SciPy's CSC matrices that hold the core's arrays, ghosts as
int64 rows and int8 images."""

import math

import numpy as np
import pytest
import scipy.sparse
from hypothesis import given, settings, strategies as st

import parcelon
from parcelon import _core, _queries

R3, A3 = parcelon.partition(3, [[0, 6], [0, 1]], [1, 1, 1])
# Boxes that hold no tree: the queries go through their index.
OVERLAPPING = np.array([[[0, 2], [0, 2]], [[1, 3], [1, 3]], [[1.5, 1.5], [0, 4]]], float)


@pytest.mark.parametrize("R, X, owner", [
    # On a cut, the region above it; the box's upper face is inside.
    (R3, [[1, 0.2], [2, 0.2], [6, 1], [2, 0.5], [6.5, 0], [math.nan, 0]],
     [0, 1, 2, 2, -1, -1]),
    # Overlapping boxes: the highest-numbered box that holds the point; a
    # box of no width holds none, and an upper limit below the largest
    # one in its dimension is outside.
    (OVERLAPPING, [[0.5, 0.5], [1.5, 1.5], [2.5, 2.5], [3, 3], [5, 5]], [0, 1, 1, -1, -1]),
], ids=["a partition", "overlapping boxes"])
def test_locate_gives_0_based_owners_and_minus_one_for_none(R, X, owner):
    found = parcelon.locate(R, X)
    assert found.dtype == np.int64 and found.tolist() == owner


def test_locate_wraps_where_periodic_says():
    X = [[0, 0.5], [6, 0.5], [-1, 0.5], [13, 0.5], [2, 1.5], [math.inf, 0.5]]
    found = parcelon.locate(R3, X, periodic=[True, False])
    # Twins on the faces x = 0 and x = 6 share region 0; -1 and 13 wrap to
    # 5 and 1; y does not wrap, and inf reads as NaN where x wraps.
    assert found.tolist() == [0, 0, 2, 0, -1, -1]
    assert parcelon.locate(R3, X).tolist() == [0, 2, -1, -1, -1, -1]
    assert parcelon.locate(R3, X, periodic=[False, False]).tolist() == [0, 2, -1, -1, -1, -1]


def _pairs(H):
    H = H.tocoo()
    return set(zip(H.row.tolist(), H.col.tolist()))


@settings(max_examples=40)
@given(seed=st.integers(0, 2**32 - 1), dim=st.integers(1, 3), m=st.integers(1, 30),
       wraps=st.integers(0, 7), each=st.booleans())
def test_ghosts_are_the_pairs_of_near_but_the_own_copies(seed, dim, m, wraps, each):
    rng = np.random.default_rng(seed)
    R, _ = parcelon.partition(m, [[0, 1]] * dim, rng.random(m) + 0.1, adjacency=False)
    X = rng.random((150, dim)) * 1.2 - 0.1
    X[::17] = np.round(X[::17] * 4) / 4  # on faces and cuts
    X[5, 0] = math.nan
    r = rng.random(150) * 0.3 if each else 0.15
    periodic = [bool(wraps >> d & 1) for d in range(dim)]
    owner = parcelon.locate(R, X)
    I, J, S = parcelon.ghosts(R, X, r, owner, periodic=periodic)
    assert I.dtype == J.dtype == np.int64 and S.dtype == np.int8
    assert S.shape == (len(I), dim) and S.flags.f_contiguous
    near = _pairs(parcelon.near(R, X, r, periodic=periodic))
    own = {(i, j) for i, j in enumerate(owner.tolist())}
    ghost_pairs = set(zip(I.tolist(), J.tolist()))
    # Every pair of near is a ghost, but a point's own copy: that one only
    # through another image.
    assert near - own <= ghost_pairs <= near
    rows = list(zip(J.tolist(), I.tolist(), *(S[:, d].tolist() for d in range(dim))))
    assert rows == sorted(set(rows)), "ordered by J, I, image, with no row twice"
    assert not any((i, j) in own and not s.any() for i, j, s in zip(I, J, S))
    assert np.all(S[:, ~np.array(periodic)] == 0)


def test_the_ghosts_of_points_without_owner_and_of_empty_sets():
    # Without an owner, every region that a point is near takes a copy; the
    # second point lies on the cut between regions 1 and 2, 0.1 from region 0.
    X = [[1.0, 0.5], [2.1, 0.5]]
    I, J, S = parcelon.ghosts(R3, X, 0.2, [-1, -1])
    assert list(zip(I.tolist(), J.tolist())) == [(0, 0), (1, 0), (1, 1), (1, 2)]
    I, J, S = parcelon.ghosts(R3, X, 0.2, [0, 1])
    assert list(zip(I.tolist(), J.tolist())) == [(1, 0), (1, 2)]
    I, J, S = parcelon.ghosts(R3, np.zeros((0, 2)), 0.2, [], periodic=[True, True])
    assert I.shape == J.shape == (0,) and S.shape == (0, 2) and S.dtype == np.int8


def test_sparse_answers_hold_the_arrays_the_core_wrote():
    X = np.asfortranarray([[1.0, 0.5], [4, 0.9]])
    answers = [parcelon.near(R3, X, 0.5), parcelon.boxes(R3, R3[:1]),
               *parcelon.contacts(R3)]
    for H in answers:
        assert isinstance(H, scipy.sparse.csc_matrix) and H.dtype == np.float64
        assert H.indices.dtype == np.int32 and H.has_sorted_indices
    assert answers[0].shape == (2, 3) and answers[1].shape == (1, 3)
    # SciPy keeps the arrays as the core wrote them: no copy.
    arrays = _core.near(R3.reshape(6, 2), 3, 2, X, np.array([0.5]), [])
    H = _queries._csc(arrays, (2, 3))
    assert all(np.shares_memory(a, b) for a, b in zip((H.data, H.indices, H.indptr), arrays))


def test_contacts_of_a_partition_are_its_adjacency():
    S, F = parcelon.contacts(R3)
    assert np.array_equal(S.toarray(), A3)
    assert np.array_equal(F.toarray(), F.toarray().T)  # symmetric, bit for bit
    S2, none = parcelon.contacts(R3, faces=False)
    assert none is None and (S2 != S).nnz == 0


def test_near_and_boxes_follow_their_rules():
    X = [[1.0, 0.5], [2.5, 0.75], [math.nan, 0.5]]
    H = parcelon.near(R3, X, [0, 0.25, 10]).toarray()
    # r = 0: the boxes that hold the point; a gap of r is near; a NaN point
    # is near none.
    assert H.tolist() == [[1, 0, 0], [0, 1, 1], [0, 0, 0]]
    B = np.array([[[2, 2], [0, 0]], [[7, 8], [0, 1]]], float)
    assert parcelon.boxes(R3, B).toarray().tolist() == [[1, 1, 0], [0, 0, 0]]


def test_periodic_all_false_is_no_option():
    X = np.random.default_rng(5).random((50, 2)) * [6, 1]
    plain = parcelon.near(R3, X, 0.3)
    assert (parcelon.near(R3, X, 0.3, periodic=[False, False]) != plain).nnz == 0
    # Wrapping x: the regions at both ends of the box now touch.
    S = parcelon.contacts(R3, periodic=[True, False])[0].toarray()
    assert S[0, 2] == 1 and parcelon.contacts(R3)[0].toarray()[0, 2] == 1


@pytest.mark.parametrize("call, error, message", [
    (lambda: parcelon.locate(R3, [[0.5], [1]]), ValueError, r"X must be an \(N, 2\)"),
    (lambda: parcelon.locate(R3[:0], [[0.5, 0.5]]), ValueError, "at least one region"),
    (lambda: parcelon.locate(R3.reshape(6, 2), [[0.5, 0.5]]), ValueError,
     r"R must be an \(m, dim, 2\) array"),
    (lambda: parcelon.near(R3, [[0.5, 0.5]], -1), ValueError, "r, the reach, must be >= 0"),
    (lambda: parcelon.near(R3, [[0.5, 0.5]], [1, 2]), ValueError, "r must hold one reach"),
    (lambda: parcelon.near(R3, [[0.5, 0.5]], 1, periodic=[True]), ValueError,
     "periodic must be 2 booleans"),
    (lambda: parcelon.contacts(np.array([[[0, 1.0]], [[0, math.inf]]]), periodic=[True]),
     ValueError, "periodic dimension needs regions whose hull"),
    (lambda: parcelon.boxes(R3, np.zeros((2, 3, 2))), ValueError, r"B must be a \(K, 2, 2\)"),
    (lambda: parcelon.locate(R3, [[0.5, 0.5]], periodic=[1, 2]), ValueError,
     "periodic must be 2 booleans"),
    (lambda: parcelon.ghosts(R3, [[0.5, 0.5]], 1, [3]), ValueError,
     r"owner must hold -1 \(no owner\) or region numbers from 0 to 2"),
    (lambda: parcelon.ghosts(R3, [[0.5, 0.5]], 1, [-2]), ValueError, "owner must hold -1"),
    (lambda: parcelon.ghosts(R3, [[0.5, 0.5]], 1, [0, 1]), ValueError,
     "owner must hold 1 integers"),
    (lambda: parcelon.ghosts(R3, [[0.5, 0.5]], 1, [0.0]), TypeError,
     "owner must hold integers"),
    (lambda: parcelon.ghosts(R3, [[0.5, 0.5]], math.nan, [0]), ValueError,
     "r, the reach, must be >= 0 and not NaN"),
    (lambda: parcelon.ghosts(R3, [[0.5, 0.5, 0]], 1, [0]), ValueError,
     r"X must be an \(N, 2\)"),
])
def test_bad_input_raises(call, error, message):
    with pytest.raises(error, match=message):
        call()
