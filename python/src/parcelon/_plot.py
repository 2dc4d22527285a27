# SPDX-License-Identifier: BSD-3-Clause
"""plot: the regions drawn with matplotlib, which is imported only here,
when first called: the package imports without it."""

from typing import Optional

import numpy as np
from numpy.typing import ArrayLike

from . import _inputs

# Regions over this many go unlabelled: their numbers would cover them.
_MOST_LABELS = 64


def _pyplot():
    try:
        import matplotlib.pyplot as plt
    except ImportError as error:
        raise ImportError("parcelon.plot needs matplotlib "
                          "(Debian: python3-matplotlib)") from error
    return plt


def _colours(m):
    """A colour per region, from a qualitative map, cycling."""
    from matplotlib import colormaps

    palette = colormaps["tab20"]
    return palette(np.arange(m) % palette.N)


def _axes(ax, dim):
    if ax is not None:
        return ax
    figure = _pyplot().figure()
    return figure.add_subplot(projection="3d" if dim == 3 else None)


def _draw_intervals(ax, R, colours):
    from matplotlib.collections import PolyCollection

    low, high = R[:, 0, 0], R[:, 0, 1]
    bars = [[(a, 0), (b, 0), (b, 1), (a, 1)] for a, b in zip(low, high)]
    ax.add_collection(PolyCollection(bars, facecolors=colours, edgecolors="k",
                                     alpha=0.5))
    ax.set_yticks([])


def _draw_rectangles(ax, R, colours):
    from matplotlib.collections import PolyCollection

    x0, x1, y0, y1 = R[:, 0, 0], R[:, 0, 1], R[:, 1, 0], R[:, 1, 1]
    corners = np.stack([np.stack([x0, y0], 1), np.stack([x1, y0], 1),
                        np.stack([x1, y1], 1), np.stack([x0, y1], 1)], 1)
    ax.add_collection(PolyCollection(corners, facecolors=colours, edgecolors="k",
                                     linewidths=0.5, alpha=0.5))
    ax.set_aspect("equal", adjustable="datalim")


def _draw_boxes(ax, R, colours):
    from mpl_toolkits.mplot3d.art3d import Line3DCollection

    # The 12 edges of a box: pairs of its corners (bit d of a corner's
    # number picks its high end in dimension d) that differ in one bit.
    edges = [(a, a | 1 << d) for a in range(8) for d in range(3) if not a >> d & 1]
    corners = np.stack([R[:, np.arange(3), [c >> d & 1 for d in range(3)]]
                        for c in range(8)], 1)  # (m, 8, 3)
    segments = corners[:, [e for pair in edges for e in pair]].reshape(-1, 2, 3)
    ax.add_collection3d(Line3DCollection(segments, colors=np.repeat(colours, 12, 0),
                                         linewidths=0.5))
    for d, axis in enumerate("xyz"):
        getattr(ax, f"set_{axis}lim")(np.nanmin(R[:, d, 0]), np.nanmax(R[:, d, 1]))


def plot(R: ArrayLike, *, X: Optional[ArrayLike] = None,
         owner: Optional[ArrayLike] = None, labels: Optional[bool] = None,
         ax=None):
    """Draw the regions, and points in their owners' colours.

    One dimension draws each region as a bar over its interval, two as a
    rectangle, three as the edges of a box; each region in a colour of its
    own (cycling through 20).

    Parameters
    ----------
    R : array_like, shape (m, dim, 2)
        The regions, dim from 1 to 3.
    X : array_like, shape (N, dim), optional
        Points to draw (at height 0.5 in 1-D).
    owner : array_like of int, shape (N,), optional
        Their regions (as `balance` or `locate` return them): each point in
        its region's colour, grey for -1. Black points without it.
    labels : bool, optional
        Whether to write each region's number at its centre; by default for
        up to 64 regions.
    ax : matplotlib Axes, optional
        Where to draw (3-D axes for dim 3); a new figure by default.

    Returns
    -------
    matplotlib Axes
        The axes drawn on.
    """
    _pyplot()
    regions, m, dim = _inputs.regions(R)
    if not 1 <= dim <= 3:
        raise ValueError(f"plot draws 1 to 3 dimensions, not {dim}")
    boxes = regions.T.reshape(2, m, dim).transpose(1, 2, 0)
    colours = _colours(m)
    ax = _axes(ax, dim)
    (_draw_intervals, _draw_rectangles, _draw_boxes)[dim - 1](ax, boxes, colours)
    if labels if labels is not None else m <= _MOST_LABELS:
        centres = boxes.mean(axis=2)
        for j, centre in enumerate(centres):
            at = (centre[0], 0.5) if dim == 1 else tuple(centre)
            ax.text(*at, str(j), ha="center", va="center", fontsize=8)
    if X is not None:
        points = _inputs.points(X, dim, where="dimension of R")
        grey = np.array([0.5, 0.5, 0.5, 1.0])
        if owner is None:
            point_colours = "k"
        else:
            parts = _inputs.integers(owner, "owner", points.shape[0])
            point_colours = np.where((parts >= 0)[:, None], colours[parts % m], grey)
        coordinates = (points[:, 0], np.full(len(points), 0.5)) if dim == 1 else points.T
        ax.scatter(*coordinates, c=point_colours, s=4)
    ax.autoscale_view()
    return ax
