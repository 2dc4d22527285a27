# SPDX-License-Identifier: BSD-3-Clause
"""ghosts: the copies of points that each region's worker needs from the
others, with the image across a periodic wrap at which it needs each."""

from typing import Optional, Sequence, Tuple

import numpy as np
from numpy.typing import ArrayLike

from . import _core, _inputs
from ._queries import _regions


def _owners(value, count, m):
    """The owners, int64, each -1 (none) or a region number below m."""
    owners = _inputs.integers(value, "owner", count)
    if count and (owners.min() < -1 or owners.max() >= m):
        raise ValueError(f"owner must hold -1 (no owner) or region numbers from 0 to "
                         f"{m - 1}, one per point")
    return owners


def ghosts(R: ArrayLike, X: ArrayLike, r: ArrayLike, owner: ArrayLike, *,
           periodic: Optional[Sequence[bool]] = None,
           ) -> Tuple[np.ndarray, np.ndarray, np.ndarray]:
    """The ghosts of a partition: each worker's copies of the points near
    its region that it does not own, at the image where it needs each.

    Row ``k`` says: worker ``J[k]`` (region ``J[k]`` of `R`) needs a copy of
    point ``I[k]``, placed at ``X[I[k]] + S[k] * L``, where ``L`` is the
    period (below; 0 in a dimension that does not wrap) and ``S[k]`` holds
    -1, 0 or +1 per dimension (0 where the dimension does not wrap). The
    rows are, exact to the bit:

    - every image of every point near every region: point ``i`` moved by
      ``s`` periods is near region ``j`` when point ``i`` is near region
      ``j``'s image moved by ``-s`` by `near`'s rule, each gap taken to the
      moved interval with the core's exact maps, never to rounded
      coordinates of a moved point. A point near a region through several
      images (a region that spans a whole period, or a reach large beside
      it) gives a row per image;
    - but for the point's own copy: the row ``(i, owner[i], 0)`` is left
      out, so a point is a ghost of its own worker only through another
      image;
    - and no row for a point with a NaN coordinate.

    So the pairs ``(I, J)`` are those of ``near(R, X, r, periodic=...)``
    but for the own copies. The rows come by ``J``, then ``I``, then image
    (the rows of ``S``, the first dimension slowest, each in the order -1,
    0, +1, as `contacts` sums the images of its faces): ``I[J == j]`` is
    worker ``j``'s receive list, one block of rows, whose bounds are
    ``np.searchsorted(J, [j, j + 1])``. The result is Octave's
    ``parcelon_ghosts`` (there 1-based), bit for bit.

    Parameters
    ----------
    R : array_like, shape (m, dim, 2)
        The regions, ``m, dim >= 1``: those of `balance`, or any others.
    X : array_like, shape (N, dim)
        The points, one per row (read in place when Fortran-ordered
        float64). Never changed.
    r : float or array_like, shape (N,)
        One reach for every point, or one per point, each >= 0 and not NaN
        (inf reaches every image of every region).
    owner : array_like of int, shape (N,)
        The region of each point's own worker, 0-based, -1 for a point that
        no worker owns (every pair of such a point is a ghost): `balance`'s
        or `locate`'s owner. Integers of any dtype that int64 holds.
    periodic : sequence of dim bools, optional
        True where the domain wraps, as for `near`: its period in ``d`` runs
        from the least lower to the greatest upper limit of the regions,
        which must be finite with a positive width, so that
        ``L = periodic * (R[..., 1].max(axis=0) - R[..., 0].min(axis=0))``.
        Without it, or with all False, every ``S`` is 0.

    Returns
    -------
    I : ndarray of int64, shape (K,)
        The points, 0-based rows of `X`.
    J : ndarray of int64, shape (K,)
        The workers (regions) that need them, 0-based, ascending.
    S : ndarray of int8, shape (K, dim)
        The images, -1, 0 or +1 per dimension, Fortran-ordered: small
        integers, so that ``S * L`` is float64 and ``S[k] @ ...`` works as
        for any integer array.

    Raises
    ------
    TypeError, ValueError
        For inputs that `near` refuses, for an `owner` that is not one
        integer per point, -1 or a region number, and where ``m * 4**p``
        reaches 2**64 for ``p`` periodic dimensions (the images' codes
        would not fit); the message names the input.
    KeyboardInterrupt
        On Ctrl-C, which stops the call within a fraction of a second.

    Examples
    --------
    The four quadrants of the unit square and five points with their owners
    (the last one's NaN gives no row), within 0.1, in a plain and a
    periodic domain:

    >>> R, _ = partition(4, [[0, 1], [0, 1]], [1, 1, 1, 1])
    >>> X = np.array([[0.25, 0.25], [0.45, 0.25], [0.45, 0.55], [0.95, 0.95],
    ...               [np.nan, 0.5]])
    >>> owner = locate(R, X)
    >>> owner
    array([ 0,  0,  1,  3, -1])
    >>> I, J, S = ghosts(R, X, 0.1, owner)
    >>> np.column_stack([I, J, S])
    array([[2, 0, 0, 0],
           [1, 2, 0, 0],
           [2, 2, 0, 0],
           [2, 3, 0, 0]])
    >>> I, J, S = ghosts(R, X, 0.1, owner, periodic=[True, True])
    >>> np.column_stack([I, J, S])
    array([[ 2,  0,  0,  0],
           [ 3,  0, -1, -1],
           [ 3,  1, -1,  0],
           [ 1,  2,  0,  0],
           [ 2,  2,  0,  0],
           [ 3,  2,  0, -1],
           [ 2,  3,  0,  0]])

    Point 3 reaches regions 0, 1 and 2 across the wrap. Worker 0's halo,
    each copy at its image (``L`` the period), and who sends it:

    >>> L = np.array([1.0, 1.0])
    >>> G = X[I] + S * L
    >>> G[J == 0]
    array([[ 0.45,  0.55],
           [-0.05, -0.05]])
    >>> owner[I[J == 0]]
    array([1, 3])

    Who sends how many copies to whom, where every point has an owner
    (``E[a, b]`` copies from worker a to worker b), with SciPy:
    ``scipy.sparse.coo_matrix((np.ones(len(I)), (owner[I], J)), (m, m))``.
    """
    regions, m, dim = _regions(R)
    points = _inputs.points(X, dim, where="dimension of R")
    count = points.shape[0]
    # One reach, or one per point: the core's rule, on the values in order.
    reach = np.ascontiguousarray(_inputs.real_array(r, "r").reshape(-1),
                                 dtype=np.float64)
    owners = _owners(owner, count, m)
    wraps = _inputs.periodic(periodic, dim)
    return _core.ghosts(regions, m, dim, points, reach, owners, wraps)
