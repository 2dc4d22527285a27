# SPDX-License-Identifier: BSD-3-Clause
"""The package's warnings, each of a category of its own, so that a caller
can filter it (``warnings.simplefilter("ignore", parcelon.OutsideWarning)``),
and each pointing at the caller's line, outside the package."""

import os
import sys
import warnings


class OutsideWarning(UserWarning):
    """Points of a balance lie outside the box, in a dimension that does not
    wrap, or have a NaN coordinate: they belong to no region and carry no
    part's load. Octave's parcelon:outside."""


class ThreadsWarning(RuntimeWarning):
    """PARCELON_THREADS is set to something that asks for no thread count:
    the default count serves instead. Octave's parcelon:threads."""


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


_threads_warned = False


def warn_of_thread_setting(text, fallback, most):
    """Warns, once in the process, that PARCELON_THREADS holds text (bytes),
    not a count from 1 to most, and that fallback threads serve instead.
    Called by the extension modules on the calling thread; marked before the
    warning, which a filter may make an error."""
    global _threads_warned
    if _threads_warned:
        return
    _threads_warned = True
    _warn(f'PARCELON_THREADS is "{os.fsdecode(text)[:40]}", not a whole number from '
          f"1 to {most}: the default of {fallback} threads is used instead.",
          ThreadsWarning)
