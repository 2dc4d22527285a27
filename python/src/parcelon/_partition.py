# SPDX-License-Identifier: BSD-3-Clause
"""partition: the box cut into regions by weights."""

from typing import Optional, Tuple

import numpy as np
from numpy.typing import ArrayLike

from . import _core, _inputs


def partition(m: int, bounds: ArrayLike, weights: ArrayLike, *,
              adjacency: bool = True) -> Tuple[np.ndarray, Optional[np.ndarray]]:
    """Cut the box `bounds` into `m` regions whose volumes follow `weights`.

    A k-d tree divides the box: every cut halves a list of weights and
    splits its cell in the proportion of the two halves' sums, the cut
    dimension cycling with the depth of the cut. Region ``j`` gets the share
    ``weights[j] / sum(weights)`` of the box's volume. The regions are
    Octave's ``Parcelon(m, bounds, weights)``, bit for bit.

    Parameters
    ----------
    m : int
        The number of regions, at least 1 (an int or a NumPy integer).
    bounds : array_like, shape (dim, 2)
        The box: ``bounds[d] == [low, high]`` of dimension ``d``, taken as
        given (not sorted, not checked for NaN). ``dim`` may be 0 for
        ``m == 1``.
    weights : array_like, shape (m,)
        One weight per region. Zero weights make regions of zero width;
        negative weights can put a cut outside its cell; a group of weights
        summing to zero gives NaN or infinite limits.
    adjacency : bool, optional
        Whether to compute `A` (default True); it takes ``8 * m * m`` bytes.

    Returns
    -------
    R : ndarray of float64, shape (m, dim, 2)
        The regions: ``R[j, d] == [low, high]`` of region ``j`` in dimension
        ``d``. A view, with strides, of one buffer in Octave's layout:
        ``R.reshape(m * dim, 2)`` is Octave's ``R`` without a copy.
    A : ndarray of float64, shape (m, m), or None
        The contacts: ``A[i, j] == 1`` where the closed boxes of regions
        ``i`` and ``j`` meet (at a face, an edge or a corner) and on the
        diagonal, 0 elsewhere; None when `adjacency` is False.

    Raises
    ------
    TypeError
        For an `m` that is no integer, or arrays that float64 cannot hold
        exactly (see the package's documentation).
    ValueError
        For ``m < 1``, arrays of other shapes, or more than one region in a
        box without dimensions.
    KeyboardInterrupt
        On Ctrl-C, which stops the call within a fraction of a second.

    Examples
    --------
    >>> R, A = partition(3, [[0, 6], [0, 1]], [1, 1, 1])
    >>> R[1]
    array([[2. , 6. ],
           [0. , 0.5]])
    >>> A
    array([[1., 1., 1.],
           [1., 1., 1.],
           [1., 1., 1.]])
    """
    m = _inputs.count(m, "m")
    box = _inputs.bounds(bounds)
    shares = _inputs.values(weights, "weights", m, "region")
    return _core.partition(m, box, shares, bool(adjacency))
