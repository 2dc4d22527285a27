# SPDX-License-Identifier: BSD-3-Clause
"""The queries on a region array R, made in any way: which region holds a
point, which regions meet, which lie within a point's reach, which meet a
box. Where R holds the tree of a partition or a balance, the tree answers;
any other R goes through an index over its boxes, by the same rules.
"""

from typing import TYPE_CHECKING, Optional, Sequence, Tuple

import numpy as np
from numpy.typing import ArrayLike

from . import _core, _inputs

if TYPE_CHECKING:  # SciPy is imported when an answer is made, not before
    from scipy.sparse import csc_matrix


def _csc(arrays, shape):
    """The CSC matrix of (data, indices, indptr), which it holds as they are."""
    from scipy import sparse  # only the sparse answers need SciPy

    return sparse.csc_matrix(arrays, shape=shape, copy=False)


def _regions(R, name="R"):
    """The regions of a query: at least one, of at least one dimension."""
    regions, m, dim = _inputs.regions(R, name)
    if m == 0 or dim == 0:
        raise ValueError(f"{name} must hold at least one region of at least one "
                         f"dimension: got shape {np.shape(R)}")
    return regions, m, dim


def locate(R: ArrayLike, X: ArrayLike, *,
           periodic: Optional[Sequence[bool]] = None) -> np.ndarray:
    """The region that holds each point.

    Region ``j`` holds ``x`` when, in every dimension ``d``,
    ``R[j, d, 0] <= x[d]`` and either ``x[d] < R[j, d, 1]`` or ``x[d]`` is
    the largest upper limit of any region in ``d`` (the box's upper face).
    Where several regions hold ``x``, the highest-numbered one owns it; a
    point on a cut therefore belongs to the region above the cut.

    Parameters
    ----------
    R : array_like, shape (m, dim, 2)
        The regions, ``R[j, d] == [low, high]``, as `partition` and
        `balance` return them or made in any other way; ``m, dim >= 1``.
    X : array_like, shape (N, dim)
        The points, one per row. Read in place when Fortran-ordered float64;
        otherwise copied once into that order. Never changed.
    periodic : sequence of dim bools, optional
        True where the domain wraps, with the regions' hull [lo, hi] in that
        dimension as its period (finite, with a positive width): there a
        coordinate is first taken into [lo, hi) by `balance`'s rule
        (unchanged there, lo for hi, else ``lo + fmod(v - lo, hi - lo)``,
        plus the period where negative, a result of hi taken as lo), so that
        twins on the two faces share an owner and a point outside the hull
        in that dimension is wrapped, never left without one. With the `R`
        of a periodic `balance`, the owners are that balance's.

    Returns
    -------
    owner : ndarray of int64, shape (N,)
        The owner of each point, 0-based; -1 for a point that no region
        holds (outside every box in a dimension that does not wrap, or with
        a NaN coordinate; an infinite coordinate where the dimension wraps).

    Examples
    --------
    >>> R, _ = partition(2, [[0, 2]], [1, 1])
    >>> locate(R, [[0.5], [1.0], [2.0], [3.0]])
    array([ 0,  1,  1, -1])
    """
    regions, m, dim = _regions(R)
    points = _inputs.points(X, dim, where="dimension of R")
    wraps = _inputs.periodic(periodic, dim)
    return _core.locate(regions, m, dim, points, wraps)


def contacts(R: ArrayLike, *, periodic: Optional[Sequence[bool]] = None,
             faces: bool = True) -> "Tuple[csc_matrix, Optional[csc_matrix]]":
    """The contact graph of the regions, and the faces they share.

    Regions ``i`` and ``j`` meet when their closed boxes are not separated:
    in no dimension ``d`` is ``R[j, d, 0] > R[i, d, 1]`` or
    ``R[i, d, 0] > R[j, d, 1]`` (a NaN never separates). Every region meets
    itself. Regions ``i != j`` share a face when, of their overlaps
    ``min(highs) - max(lows)``, exactly one is 0 and every other positive;
    its measure is the product of the others, in dimension order.

    Parameters
    ----------
    R : array_like, shape (m, dim, 2)
        The regions, ``m, dim >= 1``.
    periodic : sequence of dim bools, optional
        True where the domain wraps: region ``j`` is then also seen through
        its images, shifted by the period, the regions' hull in that
        dimension (which must be finite with a positive width).
    faces : bool, optional
        Whether to compute `F` (default True).

    Returns
    -------
    S : scipy.sparse.csc_matrix of float64, shape (m, m)
        1 where two regions meet, and on the diagonal.
    F : scipy.sparse.csc_matrix of float64, shape (m, m), or None
        ``F[j, i]``, the measure of the face that regions ``i != j`` share
        (its area in 3-D, its length in 2-D, 1 in 1-D), stored for face
        contacts only; where dimensions wrap, summed over the images, and
        ``F[i, i]`` the face that region ``i`` shares with its own images.
        None when `faces` is False.
    """
    regions, m, dim = _regions(R)
    wraps = _inputs.periodic(periodic, dim)
    graph, shared = _core.contacts(regions, m, dim, wraps, bool(faces))
    return _csc(graph, (m, m)), None if shared is None else _csc(shared, (m, m))


def near(R: ArrayLike, X: ArrayLike, r: ArrayLike, *,
         periodic: Optional[Sequence[bool]] = None) -> "csc_matrix":
    """Which regions lie within each point's reach: the halo of every region.

    In dimension ``d`` the gap from ``x`` to region ``j`` is the largest of
    ``R[j, d, 0] - x[d]``, ``x[d] - R[j, d, 1]`` and 0 (a NaN limit never
    separates); ``x`` is near region ``j`` when the sum of the squared gaps,
    in dimension order, is at most ``r * r``, every product rounded on its
    own. A point with a NaN coordinate is near no region. So ``r = 0`` gives
    the regions whose closed box holds the point.

    Parameters
    ----------
    R : array_like, shape (m, dim, 2)
        The regions, ``m, dim >= 1``.
    X : array_like, shape (N, dim)
        The points, one per row (read in place when Fortran-ordered
        float64).
    r : float or array_like, shape (N,)
        One reach for every point, or one per point, each >= 0 and not NaN
        (inf reaches every region).
    periodic : sequence of dim bools, optional
        True where the domain wraps (see `contacts`); the gap is then the
        least of the gaps to the region and to its two images.

    Returns
    -------
    H : scipy.sparse.csc_matrix of float64, shape (N, m)
        1 where point ``i`` is near region ``j``: column ``j`` lists the
        points that region ``j``'s worker needs.
    """
    regions, m, dim = _regions(R)
    points = _inputs.points(X, dim, where="dimension of R")
    count = points.shape[0]
    # One reach, or one per point: the core's rule, on the values in order.
    reach = np.ascontiguousarray(_inputs.real_array(r, "r").reshape(-1),
                                 dtype=np.float64)
    wraps = _inputs.periodic(periodic, dim)
    return _csc(_core.near(regions, m, dim, points, reach, wraps), (count, m))


def boxes(R: ArrayLike, B: ArrayLike, *,
          periodic: Optional[Sequence[bool]] = None) -> "csc_matrix":
    """Which regions each query box meets, by the regions' contact rule.

    Query box ``k`` and region ``j`` meet unless, in some dimension ``d``,
    ``B[k, d, 0] > R[j, d, 1]`` or ``R[j, d, 0] > B[k, d, 1]``: touching
    boxes meet, and a NaN never separates.

    Parameters
    ----------
    R : array_like, shape (m, dim, 2)
        The regions, ``m, dim >= 1``.
    B : array_like, shape (K, dim, 2)
        The query boxes, laid out as the regions are; K may be 0.
    periodic : sequence of dim bools, optional
        True where the domain wraps (see `contacts`): the query stays as it
        is and the regions are seen through their images.

    Returns
    -------
    H : scipy.sparse.csc_matrix of float64, shape (K, m)
        1 where query box ``k`` meets region ``j``.
    """
    regions, m, dim = _regions(R)
    queries, k, box_dim = _inputs.regions(B, "B")
    if box_dim != dim:
        raise ValueError(f"B must be a (K, {dim}, 2) array, boxes of R's dimension: "
                         f"got shape {np.shape(B)}")
    wraps = _inputs.periodic(periodic, dim)
    return _csc(_core.boxes(regions, m, dim, queries, k, wraps), (k, m))
