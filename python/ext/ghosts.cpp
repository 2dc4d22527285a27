// SPDX-License-Identifier: BSD-3-Clause
//
// _core.ghosts: the copies of points that each region's worker needs, with
// their images across a periodic wrap (parcelon/queries/ghosts.h). The
// ghosts are found first, into buffers that the calling thread sizes; the
// arrays are then made with exactly their rows and written on the threads.
#include "parcelon/queries/ghosts.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "arrays.h"
#include "bindings.h"
#include "pybind11/stl.h"
#include "released_call.h"

namespace parcelon_python {

namespace {

using Owners = py::array_t<std::int64_t, py::array::c_style>;

// Returns (I, J, S): ghost k is point I[k] for region J[k], moved by S[k]
// periods; I and J int64, S an int8 (K, dim) array in column-major order,
// as the core writes it. owners: 0-based, -1 for none.
py::tuple ghosts(const ColumnMajor& regionArray, const std::size_t m,
                 const std::size_t dim, const ColumnMajor& points,
                 const Vector& reach, const Owners& owners,
                 const std::vector<bool>& wraps) {
  const auto regions = checkedRegions(regionArray, m, dim).view();
  const double* pointsData = pointData(points, dim);
  const auto count = static_cast<std::size_t>(points.shape(0));
  const double* reachData = reach.data();
  const auto reachCount = static_cast<std::size_t>(reach.size());
  const std::size_t* ownerData = asCoreOwners(
      dataOf(owners, count, "owner: one value per point expected"));
  ReleasedCall call;
  std::optional<KDTreeSpace::GhostAnswer> answer;
  call.run([&]() {
    answer.emplace(KDTreeSpace::ghostsOf(regions, pointsData, count, reachData,
                                         reachCount, ownerData, wraps,
                                         call.parallel()));
  });
  const std::size_t rows = answer->size();
  const auto size = static_cast<py::ssize_t>(rows);
  py::array_t<std::int64_t> pointsOut(size);
  py::array_t<std::int64_t> regionsOut(size);
  py::array_t<std::int8_t, py::array::f_style> shiftsOut(
      std::vector<py::ssize_t>{size, static_cast<py::ssize_t>(dim)});
  KDTreeSpace::GhostOutput<std::int64_t, std::int8_t> out;
  out.points = pointsOut.mutable_data();
  out.regions = regionsOut.mutable_data();
  out.shifts = shiftsOut.mutable_data();
  call.run([&]() { answer->write(out, call.parallel()); });
  answer.reset();
  return py::make_tuple(pointsOut, regionsOut, shiftsOut);
}

}  // namespace

void bindGhosts(py::module_& module) {
  module.def("ghosts", &ghosts, py::arg("regions").noconvert(), py::arg("m"),
             py::arg("dim"), py::arg("points").noconvert(),
             py::arg("reach").noconvert(), py::arg("owners").noconvert(),
             py::arg("wraps"));
}

}  // namespace parcelon_python
