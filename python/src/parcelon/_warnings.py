# SPDX-License-Identifier: BSD-3-Clause
"""The package's warnings, each of a category of its own, so that a caller
can filter it (``warnings.simplefilter("ignore", parcelon.OutsideWarning)``),
and each pointing at the caller's line, outside the package."""

import sys
import warnings


class OutsideWarning(UserWarning):
    """Points of a balance lie outside the box, in a dimension that does not
    wrap, or have a NaN coordinate: they belong to no region and carry no
    part's load. Octave's parcelon:outside."""


_PACKAGE = __name__.rpartition(".")[0]


def _inside_the_package(frame):
    name = frame.f_globals.get("__name__", "")
    return name == _PACKAGE or name.startswith(_PACKAGE + ".")


def _warn(message, category):
    """warnings.warn, attributed to the first frame outside the package."""
    level = 1
    frame = sys._getframe(0)
    while frame is not None and _inside_the_package(frame):
        frame = frame.f_back
        level += 1
    warnings.warn(message, category, stacklevel=level)


def warn_of_outside(points):
    """Warns, once for the call, that points points lie outside the box."""
    one = points == 1
    _warn(f"{points} point{' lies' if one else 's lie'} outside the box (in a "
          f"dimension that does not wrap) or {'has' if one else 'have'} a NaN "
          f"coordinate, and belong{'s' if one else ''} to no region: info.outside "
          "counts them, info.outside_load is their load.", OutsideWarning)

