# SPDX-License-Identifier: BSD-3-Clause
"""plot: one, two and three dimensions, points in their owners' colours."""

import matplotlib

matplotlib.use("Agg")  # no display: drawn in memory

import numpy as np  # noqa: E402
import pytest  # noqa: E402
from matplotlib import pyplot  # noqa: E402

import parcelon  # noqa: E402


@pytest.mark.parametrize("dim", [1, 2, 3])
def test_plot_draws_every_region_and_point(dim, tmp_path):
    rng = np.random.default_rng(dim)
    X = rng.random((200, dim))
    R, owner, _ = parcelon.balance(6, [[0, 1]] * dim, np.ones(6), X)
    ax = parcelon.plot(R, X=X, owner=owner)
    if dim == 3:
        assert ax.name == "3d"
    drawn = ax.collections
    assert len(drawn) == 2  # the regions, then the points
    assert len(drawn[1].get_offsets()) == 200
    assert len([t for t in ax.texts]) == 6  # each region's number
    ax.figure.savefig(tmp_path / "regions.png")
    assert (tmp_path / "regions.png").stat().st_size > 0
    pyplot.close(ax.figure)


def test_plot_colours_points_by_owner_and_none_grey():
    R, _ = parcelon.partition(2, [[0, 1], [0, 1]], [1, 1], adjacency=False)
    ax = parcelon.plot(R, X=[[0.25, 0.5], [0.75, 0.5], [2, 2]], owner=[0, 1, -1],
                       labels=False)
    colours = ax.collections[1].get_facecolors()
    regions = ax.collections[0].get_facecolors()
    assert np.allclose(colours[0][:3], regions[0][:3])
    assert np.allclose(colours[1][:3], regions[1][:3])
    assert np.allclose(colours[2][:3], 0.5)
    assert len(ax.texts) == 0
    pyplot.close(ax.figure)


def test_plot_refuses_four_dimensions():
    R, _ = parcelon.partition(2, [[0, 1]] * 4, [1, 1], adjacency=False)
    with pytest.raises(ValueError, match="1 to 3 dimensions"):
        parcelon.plot(R)
