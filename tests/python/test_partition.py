# SPDX-License-Identifier: BSD-3-Clause
"""partition: Octave's regions in Python's layout, and the contact matrix."""

import numpy as np
import pytest

import parcelon


@pytest.mark.parametrize("m, bounds, weights, octave_R", [
    # The unit square with four equal weights: quadrants.
    (4, [[0, 1], [0, 1]], [1, 1, 1, 1],
     [[0, 0.5], [0, 0.5], [0, 0.5], [0.5, 1], [0.5, 1], [0, 0.5], [0.5, 1], [0.5, 1]]),
    # One dimension: slabs in weight order; a zero weight, a point region.
    (3, [[0, 2]], [1, 0, 1], [[0, 1], [1, 1], [1, 2]]),
    # Cuts exact to the last bit: 10 * (1/3), not 10/3.
    (5, [[0, 10], [0, 10]], [1] * 5,
     [[0, 4], [0, 5], [0, 4], [5, 10], [4, 10], [0, 3.333333333333333], [4, 7],
      [3.333333333333333, 10], [7, 10], [3.333333333333333, 10]]),
    # One region is the box; a box of no dimensions holds one.
    (1, [[0, 3], [-1, 5]], [7], [[0, 3], [-1, 5]]),
    (1, np.zeros((0, 2)), [1], np.zeros((0, 2))),
], ids=["quadrants", "slabs with a zero weight", "exact cuts", "the box", "no dimensions"])
def test_the_regions_are_octaves_in_python_layout(m, bounds, weights, octave_R):
    R, A = parcelon.partition(m, bounds, weights)
    dim = np.shape(bounds)[0]
    assert R.shape == (m, dim, 2) and R.dtype == np.float64
    # Octave's (m*dim, 2) matrix is the same buffer, without a copy.
    flat = R.reshape(m * dim, 2)
    assert np.shares_memory(flat, R) or flat.size == 0
    assert flat.tobytes(order="F") == np.asarray(octave_R, float).tobytes(order="F")
    assert A.shape == (m, m)


def test_regions_are_one_buffer_in_the_cores_layout():
    R, _ = parcelon.partition(6, [[0, 3], [0, 2], [0, 1]], np.arange(1.0, 7))
    # Every low, then every high; a region's dimensions side by side.
    assert R.strides == (3 * 8, 8, 6 * 3 * 8)
    assert R.base is not None and R.base.size == 2 * 6 * 3
    assert np.array_equal(R[..., 0].ravel(), R.base[:18])


def test_the_contact_matrix_is_the_closed_box_rule():
    rng = np.random.default_rng(3)
    R, A = parcelon.partition(40, [[0, 1], [0, 2], [0, 3]], 1 + rng.random(40))
    low, high = R[:, None, :, 0], R[:, None, :, 1]
    meet = np.all((low <= high.transpose(1, 0, 2)) & (low.transpose(1, 0, 2) <= high), axis=2)
    assert A.dtype == np.float64 and A.flags.f_contiguous
    assert np.array_equal(A, meet.astype(float))


def test_the_contact_matrix_only_when_asked():
    R, A = parcelon.partition(3, [[0, 1]], [1, 1, 1], adjacency=False)
    assert A is None and R.shape == (3, 1, 2)


@pytest.mark.parametrize("m, bounds, weights, error, message", [
    (0, [[0, 1]], [], ValueError, "m must be at least 1"),
    (2.0, [[0, 1]], [1, 1], TypeError, "m must be an integer"),
    (True, [[0, 1]], [1], TypeError, "not a bool"),
    (2, [0, 1], [1, 1], ValueError, r"bounds must be a \(dim, 2\) array"),
    (2, [[0, 1]], [1, 1, 1], ValueError, "weights must hold 2 values"),
    (2, [[0, 1]], [1 + 1j, 1], TypeError, "weights must hold real numbers"),
    (2, np.zeros((0, 2)), [1, 1], ValueError, "fewer than one dimension"),
])
def test_bad_input_raises(m, bounds, weights, error, message):
    with pytest.raises(error, match=message):
        parcelon.partition(m, bounds, weights)
