# SPDX-License-Identifier: BSD-3-Clause
"""Argument conversion: any accepted dtype, order or view gives the bits of
the same values as Fortran-ordered float64, converted once and never
changing the input; Fortran-ordered float64 points and the package's own
regions are read in place."""

import numpy as np
import pytest
from hypothesis import given, settings, strategies as st
from hypothesis.extra import numpy as hnp

import parcelon
from parcelon import _inputs

# Dtypes that hold the drawn values (multiples of 1/8 up to 64) exactly.
FLOATS = [np.float64, np.float32, np.float16, ">f8"]
INTEGERS = [np.int8, np.int16, np.int32, np.int64, np.uint8, np.uint16, np.uint64]


def _layouts(draw, array):
    """array in a drawn order or as a view: C, Fortran, strided, reversed,
    or as nested lists (where it holds a point: [] has no columns)."""
    kinds = ["C", "F", "strided", "reversed"] + (["list"] if array.size else [])
    kind = draw(st.sampled_from(kinds))
    if kind == "F":
        return np.asfortranarray(array)
    if kind == "strided":
        doubled = np.repeat(array, 2, axis=0)
        return doubled[::2]
    if kind == "reversed":
        return np.ascontiguousarray(array[::-1])[::-1]
    if kind == "list":
        return array.tolist()
    return np.ascontiguousarray(array)


@st.composite
def points(draw, dim):
    """(N, dim) points in [0, 8) in a drawn dtype and layout, and their
    float64 values."""
    n = draw(st.integers(0, 60))
    dtype = draw(st.sampled_from(FLOATS + INTEGERS))
    scale = 8 if np.dtype(dtype).kind == "f" else 1
    values = draw(hnp.arrays(np.int64, (n, dim), elements=st.integers(0, 63))) / scale
    return _layouts(draw, values.astype(dtype)), values


def _fingerprint(value):
    array = np.asarray(value)
    return array.dtype, array.shape, array.tobytes(), repr(value)[:200]


# Integer points run past the box's upper face: outside, as they should be.
@pytest.mark.filterwarnings("ignore::parcelon.OutsideWarning")
@settings(max_examples=60)
@given(data=st.data(), dim=st.integers(1, 3))
def test_any_dtype_and_layout_gives_the_bits_of_float64(data, dim):
    X, values = data.draw(points(dim))
    m = data.draw(st.integers(1, 9))
    box = np.array([[0.0, 8.0]] * dim)
    weights = data.draw(hnp.arrays(np.int8, m, elements=st.integers(1, 9)))
    before = _fingerprint(X), _fingerprint(weights)

    R, owner, info = parcelon.balance(m, box.astype(np.int32), weights, X)
    R64, owner64, info64 = parcelon.balance(m, box, weights.astype(float),
                                            np.asfortranarray(values))
    assert R.tobytes() == R64.tobytes() and np.array_equal(owner, owner64)
    assert info.load.tobytes() == info64.load.tobytes()
    # The regions in any layout too: as nested lists, say.
    assert np.array_equal(parcelon.locate(R.tolist(), X), parcelon.locate(R, values))
    assert (_fingerprint(X), _fingerprint(weights)) == before


def test_fortran_float64_points_are_read_in_place():
    X = np.asfortranarray(np.random.default_rng(0).random((100, 3)))
    assert _inputs.points(X, 3) is X
    # A C-ordered array is copied once into the core's column-major order.
    C = np.ascontiguousarray(X)
    copied = _inputs.points(C, 3)
    assert copied.flags.f_contiguous and not np.shares_memory(copied, C)


def test_fortran_float64_loads_by_criterion_are_read_in_place():
    L = np.asfortranarray(np.random.default_rng(0).random((100, 2)))
    assert _inputs.loads(L, 100) is L
    copied = _inputs.loads(np.ascontiguousarray(L), 100)
    assert copied.flags.f_contiguous and np.array_equal(copied, L)


def test_the_packages_regions_are_read_in_place():
    R, _ = parcelon.partition(5, [[0, 1], [0, 1]], np.ones(5))
    regions, m, dim = _inputs.regions(R)
    assert (m, dim) == (5, 2) and regions.flags.f_contiguous
    assert np.shares_memory(regions, R)


def test_integers_beyond_2_to_the_53_are_refused():
    X = np.array([[2**53 + 1, 0]], dtype=np.int64)
    try:
        parcelon.locate(np.array([[[0, 1.0], [0, 1]]]), X)
    except ValueError as error:
        assert "2**53" in str(error)
    else:
        raise AssertionError("accepted an integer that float64 does not hold")
