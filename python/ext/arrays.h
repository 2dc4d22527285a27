// SPDX-License-Identifier: BSD-3-Clause
//
// The arrays that pass between Python and the core. The Python layer
// (parcelon/_inputs.py) converts every input once into what the core reads:
// float64, column-major, no copy where it already is; these entries take
// only that (noconvert) and check the sizes again, so that no call reads
// past an array whatever it is given. Outputs are made here, with the GIL
// held, and are left unset where the core writes every element.
#ifndef PARCELON_PYTHON_ARRAYS_H
#define PARCELON_PYTHON_ARRAYS_H

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

#include "parcelon/geometry/box.h"
#include "parcelon/tree/descent.h"
#include "pybind11/numpy.h"
#include "pybind11/pybind11.h"

namespace parcelon_python {

namespace py = pybind11;

// A float64 array in the core's column-major order.
using ColumnMajor = py::array_t<double, py::array::f_style>;
// A contiguous float64 vector.
using Vector = py::array_t<double, py::array::c_style>;

// Ends the call with ValueError(message) unless holds.
inline void require(const bool holds, const char* message) {
  if (!holds) {
    throw py::value_error(message);
  }
}

// Ends the call unless an array of rows x columns doubles can be indexed:
// its size in bytes is below 2^63.
inline void requireElements(const std::size_t rows, const std::size_t columns,
                            const char* message) {
  const auto most =
      static_cast<std::size_t>(std::numeric_limits<py::ssize_t>::max()) /
      sizeof(double);
  require(columns == 0 || rows <= most / columns, message);
}

// A region array as the core lays it out (RegionArray: every low, then
// every high; region i's dimensions together), held by a (m*dim, 2)
// column-major array: the layout of Octave's R.
struct Regions {
  ColumnMajor array;
  std::size_t m;
  std::size_t dim;

  KDTreeSpace::RegionArray<double> view() const {
    return KDTreeSpace::RegionArray<double>(array.data(), m, dim);
  }
};

inline Regions checkedRegions(const ColumnMajor& array, const std::size_t m,
                              const std::size_t dim) {
  require(array.ndim() == 2 && array.shape(1) == 2 &&
              static_cast<std::size_t>(array.shape(0)) == m * dim,
          "regions: a (m*dim, 2) array expected");
  return {array, m, dim};
}

// The data of a column-major count x dim matrix of points.
inline const double* pointData(const ColumnMajor& points,
                               const std::size_t dim) {
  require(
      points.ndim() == 2 && static_cast<std::size_t>(points.shape(1)) == dim,
      "points: a (count, dim) array expected");
  return points.data();
}

// The data of an array of count elements.
template <typename T, int Flags>
const T* dataOf(const py::array_t<T, Flags>& array, const std::size_t count,
                const char* message) {
  require(static_cast<std::size_t>(array.size()) == count, message);
  return array.data();
}

// Owners as Python sees them: int64, -1 for a point that no region holds.
// The core reads and writes std::size_t owners, noRegion for none, in the
// same memory: the two types may alias each other, and noRegion's bits are
// -1's.
static_assert(
    std::is_same<std::make_unsigned_t<std::int64_t>, std::size_t>::value,
    "owners: int64 and std::size_t share their memory");
static_assert(static_cast<std::int64_t>(KDTreeSpace::noRegion) == -1,
              "owners: noRegion reads as -1");

inline std::size_t* asCoreOwners(std::int64_t* owners) {
  return reinterpret_cast<std::size_t*>(owners);
}
inline const std::size_t* asCoreOwners(const std::int64_t* owners) {
  return reinterpret_cast<const std::size_t*>(owners);
}

// Returns an uninitialised array of 2 * m * dim doubles for the core to
// write regions into, and the (m, dim, 2) view of it that Python sees:
// R[i, d] == [low, high], strides (dim, 1, m * dim) elements, no copy.
struct RegionsOutput {
  py::array_t<double> buffer;
  py::array_t<double> view;
};

inline RegionsOutput regionsOutput(const std::size_t m, const std::size_t dim) {
  requireElements(
      m, 2 * dim,
      "Too many regions: m * dim * 2 doubles exceed the address space.");
  const auto count = static_cast<py::ssize_t>(2 * m * dim);
  py::array_t<double> buffer(count);
  const auto element = static_cast<py::ssize_t>(sizeof(double));
  const auto rows = static_cast<py::ssize_t>(m);
  const auto dims = static_cast<py::ssize_t>(dim);
  py::array_t<double> view({rows, dims, py::ssize_t{2}},
                           {dims * element, element, rows * dims * element},
                           buffer.data(), buffer);
  return {buffer, view};
}

// A compressed sparse column matrix as SciPy takes it: data, indices and
// indptr, the indices int32 where every index and count fits (as
// scipy.sparse would choose them, so that it keeps them without a copy),
// else int64.
struct CscOutput {
  py::array_t<double> data;
  py::array indices;
  py::array indptr;
  bool small;
  // The arrays' memory, taken with the GIL held; written without it.
  void* starts = nullptr;
  void* rows = nullptr;
  double* values = nullptr;

  // Index type int32 when small.
  CscOutput(const std::size_t columns, const std::size_t entries,
            const bool small)
      : data(static_cast<py::ssize_t>(entries)), small(small) {
    const auto count = static_cast<py::ssize_t>(entries);
    const auto columnStarts = static_cast<py::ssize_t>(columns + 1);
    if (small) {
      indices = py::array_t<std::int32_t>(count);
      indptr = py::array_t<std::int32_t>(columnStarts);
    } else {
      indices = py::array_t<std::int64_t>(count);
      indptr = py::array_t<std::int64_t>(columnStarts);
    }
    starts = indptr.mutable_data();
    rows = indices.mutable_data();
    values = data.mutable_data();
  }

  // Calls write(starts, rows, values), the indices in their type.
  template <typename Write>
  void fill(const Write& write) const {
    if (small) {
      write(static_cast<std::int32_t*>(starts),
            static_cast<std::int32_t*>(rows), values);
    } else {
      write(static_cast<std::int64_t*>(starts),
            static_cast<std::int64_t*>(rows), values);
    }
  }

  py::tuple arrays() const { return py::make_tuple(data, indices, indptr); }
};

// True when int32 indices hold a rows x columns matrix of entries entries.
inline bool int32Suffices(const std::size_t rows, const std::size_t columns,
                          const std::size_t entries) {
  const auto most =
      static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());
  return rows <= most && columns <= most && entries <= most;
}

}  // namespace parcelon_python

#endif  // PARCELON_PYTHON_ARRAYS_H
