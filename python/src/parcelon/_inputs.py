# SPDX-License-Identifier: BSD-3-Clause
"""Argument conversion: each input becomes, once, what the core reads.

Arrays of any real dtype that float64 holds exactly are converted: float64,
float32, float16, bool, and integers. Refused, since converting would lose
information: with TypeError complex, object (None, or huge Python
integers), strings, bytes, datetimes, long doubles and masked arrays (their
mask); with ValueError ragged sequences and 64-bit integers beyond +-2**53,
where not every integer is a float64.

Points (N, dim) are read in place when they are Fortran-ordered float64, as
the core reads them (column-major, count x dim); any other order or dtype is
copied once into that layout. Regions (m, dim, 2) are read in place in the
layout that the package returns them in (parcelon._core makes them so: every
low, then every high; a region's dimensions side by side); any other is
copied once.

A migration's payload is the exception: its records travel as their bytes,
so any dtype of fixed size is taken as it is (only Python objects are
refused), made C-contiguous.

The checks here are of type and shape; the rules on values (finite bounds,
non-negative weights and loads, a previous partition's tree, ...) are the
core's, and its ValueError names the input. The least widths are the one
exception: the core's words for them name its own option (minWidth), so
their values are checked here, as Octave's entry checks "minwidth", and
the core's check is never reached.
"""

import numbers
import operator

import numpy as np

# Every integer of magnitude up to 2**53 is a float64; not every one above.
_EXACT_INTEGERS = 2**53


def count(value, name):
    """value as a count of at least 1: an int or a NumPy integer."""
    if isinstance(value, (bool, np.bool_)):
        raise TypeError(f"{name} must be an integer, not a bool")
    try:
        n = operator.index(value)
    except TypeError:
        raise TypeError(
            f"{name} must be an integer, not {type(value).__name__}") from None
    if n < 1:
        raise ValueError(f"{name} must be at least 1, not {n}")
    return n


def _array(value, name):
    """value as an ndarray, as NumPy makes it, but a masked or ragged one."""
    if isinstance(value, np.ma.MaskedArray):
        raise TypeError(f"{name} must not be a masked array: its mask would be lost")
    try:
        return np.asarray(value)
    except ValueError as error:  # ragged nested sequences
        raise ValueError(f"{name} must be a rectangular array of numbers: {error}") from None


def real_array(value, name):
    """value as an ndarray whose dtype converts to float64 without loss."""
    array = _array(value, name)
    dtype = array.dtype
    if dtype == np.float64:
        return array
    if dtype.kind not in "biuf" or not np.can_cast(dtype, np.float64, "safe"):
        raise TypeError(f"{name} must hold real numbers that float64 holds exactly, "
                        f"not {dtype}")
    if dtype.kind in "iu" and dtype.itemsize >= 8 and array.size > 0:
        if array.max() > _EXACT_INTEGERS or (dtype.kind == "i"
                                             and array.min() < -_EXACT_INTEGERS):
            raise ValueError(f"{name} holds integers beyond 2**53, which float64 "
                             "cannot all hold")
    return array


def bounds(value):
    """The box, (dim, 2), column-major as the core reads it."""
    array = real_array(value, "bounds")
    if array.ndim != 2 or array.shape[1] != 2:
        raise ValueError("bounds must be a (dim, 2) array, bounds[d] == [low, high]: "
                         f"got shape {array.shape}")
    return np.asarray(array, dtype=np.float64, order="F")


def values(value, name, length, each):
    """length values, one per each, as a contiguous float64 vector."""
    array = real_array(value, name)
    if array.ndim > 1 or array.size != length:
        raise ValueError(f"{name} must hold {length} values, one per {each}: "
                         f"got shape {array.shape}")
    return np.ascontiguousarray(array.reshape(-1), dtype=np.float64)


def loads(value, count):
    """The loads of count points as the core reads them: a contiguous
    (count,) float64 vector for one load a point (N values in any 1-D or
    0-D shape), or a Fortran-ordered (count, k) float64 array for k >= 1
    criteria, column c criterion c's loads (read in place when it already
    is one)."""
    array = real_array(value, "load")
    if array.ndim <= 1 and array.size == count:
        return np.ascontiguousarray(array.reshape(-1), dtype=np.float64)
    if array.ndim != 2 or array.shape[0] != count or array.shape[1] == 0:
        raise ValueError(f"load must be ({count},), one value per point (row of X), "
                         f"or ({count}, k), one row per point and one column per "
                         f"criterion (k >= 1): got shape {array.shape}")
    return fortran_float64(array)


# Rows a block of a copy into column-major order: a block takes some ms,
# and Python runs its signal handlers between blocks, so Ctrl-C stops a
# long copy as promptly as it stops the core.
_COPY_ROWS = 1 << 18


def fortran_float64(array):
    """array (2-D) as a Fortran-ordered float64 array: itself when it is
    one, else a copy made block by block."""
    if array.dtype == np.float64 and array.flags.f_contiguous:
        return array
    if array.shape[0] <= _COPY_ROWS:
        return np.asarray(array, dtype=np.float64, order="F")
    copy = np.empty(array.shape, dtype=np.float64, order="F")
    for first in range(0, array.shape[0], _COPY_ROWS):
        copy[first:first + _COPY_ROWS] = array[first:first + _COPY_ROWS]
    return copy


def points(value, dim=None, name="X", where="dimension"):
    """The points, (N, dim), column-major as the core reads them; any dim
    where dim is None."""
    array = real_array(value, name)
    if array.ndim != 2 or (dim is not None and array.shape[1] != dim):
        raise ValueError(f"{name} must be an (N, {'dim' if dim is None else dim}) "
                         f"array, one row per point and one column per {where}: "
                         f"got shape {array.shape}")
    return fortran_float64(array)


def integers(value, name, length=None):
    """length integers (any number for None) as a contiguous int64 vector."""
    array = _array(value, name)
    empty = array.size == 0 and array.dtype.kind in "biuf"
    if not empty and (array.dtype.kind not in "iu"
                      or not np.can_cast(array.dtype, np.int64, "safe")):
        raise TypeError(f"{name} must hold integers that int64 holds, not {array.dtype}")
    if array.ndim != 1 or array.size != (array.size if length is None else length):
        raise ValueError(f"{name} must hold {'a vector of' if length is None else length} "
                         f"integers: got shape {array.shape}")
    return np.ascontiguousarray(array, dtype=np.int64)


def rows(value, name, count):
    """count fixed-size records, one a point, as a C-contiguous array of
    count rows of any dtype that holds no Python objects (which would travel
    as pointers): their bytes are what moves."""
    array = _array(value, name)
    if array.dtype.hasobject:
        raise TypeError(f"{name} must hold fixed-size records, not Python objects: "
                        f"dtype {array.dtype}")
    if array.ndim == 0 or array.shape[0] != count:
        raise ValueError(f"{name} must have one row per point, {count} rows: got "
                         f"shape {array.shape}")
    return np.ascontiguousarray(array)


def regions(value, name="R"):
    """(regions, m, dim): regions (m*dim, 2), column-major, for R (m, dim, 2)."""
    array = real_array(value, name)
    if array.ndim != 3 or array.shape[2] != 2:
        raise ValueError(f"{name} must be an (m, dim, 2) array, {name}[j, d] == "
                         f"[low, high]: got shape {array.shape}")
    m, dim, _ = array.shape
    # Lows, then highs: the core's planes, C-ordered where they already are.
    planes = np.ascontiguousarray(array.transpose(2, 0, 1), dtype=np.float64)
    return planes.reshape(2, m * dim).T, m, dim


def previous(value, m, dim):
    """The regions of a previous balance of m parts in dim dimensions."""
    if value is None:
        return None
    regions_, parts, dims = regions(value, "previous")
    if (parts, dims) != (m, dim):
        raise ValueError("previous must be the R of a balance of the same m and "
                         f"bounds, an ({m}, {dim}, 2) array: got shape "
                         f"{np.shape(value)}")
    return regions_


def periodic(value, dim):
    """The wrapping dimensions as the core takes them: [] for none."""
    if value is None:
        return []
    array = _array(value, "periodic")
    if array.dtype.kind not in "biuf":
        raise TypeError(f"periodic must be {dim} booleans, one per dimension, "
                        f"not {array.dtype}")
    if array.shape != (dim,) or not np.isin(array, (0, 1)).all():
        raise ValueError(f"periodic must be {dim} booleans (or 0 and 1), one per "
                         f"dimension, True where it wraps: got {value!r}")
    return [bool(v) for v in array]


def min_width(value, dim):
    """The least widths as the core takes them: [] for none, else one value
    for every dimension or dim values, each finite and >= 0."""
    if value is None:
        return []
    array = real_array(value, "min_width")
    if array.ndim > 1 or array.size not in (1, dim):
        raise ValueError(f"min_width must be one width for every dimension or {dim}, "
                         f"one per dimension: got shape {array.shape}")
    widths = array.astype(np.float64).reshape(-1)
    if not (np.isfinite(widths) & (widths >= 0)).all():
        raise ValueError(f"min_width must be finite and >= 0: got {value!r}")
    return widths.tolist()


def cut_rule(value):
    """The balance's cut rule, "longest" or "cycle", in any case."""
    if not isinstance(value, str):
        raise TypeError(f'cut must be "longest" or "cycle", not {type(value).__name__}')
    rule = value.lower()
    if rule not in ("longest", "cycle"):
        raise ValueError(f'cut must be "longest" or "cycle", not {value!r}')
    return rule


def tolerance(value):
    """The tolerance as a float, or None."""
    if value is None:
        return None
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, numbers.Real):
        raise TypeError("tolerance must be a real number >= 0 (inf allowed), "
                        f"not {type(value).__name__}")
    return float(value)
