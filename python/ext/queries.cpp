// SPDX-License-Identifier: BSD-3-Clause
//
// _core.locate, near, boxes and contacts: the queries on a region array
// (parcelon/queries/), answered on the call's threads. The sparse answers
// are found first, into buffers that the calling thread sizes, then
// written on the threads into arrays made with room for exactly their
// entries, which SciPy then holds without a copy.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <vector>

#include "arrays.h"
#include "bindings.h"
#include "parcelon/queries/boxes.h"
#include "parcelon/queries/contact_graph.h"
#include "parcelon/queries/locate.h"
#include "parcelon/queries/near.h"
#include "pybind11/stl.h"
#include "released_call.h"

namespace parcelon_python {

namespace {

using Wraps = std::vector<bool>;

// The owner of each point, 0-based, -1 where no region holds it; where
// wraps says, a coordinate is first taken into the regions' hull.
py::array_t<std::int64_t> locate(const ColumnMajor& regionArray,
                                 const std::size_t m, const std::size_t dim,
                                 const ColumnMajor& points,
                                 const Wraps& wraps) {
  const auto regions = checkedRegions(regionArray, m, dim).view();
  const double* pointsData = pointData(points, dim);
  const auto count = static_cast<std::size_t>(points.shape(0));
  py::array_t<std::int64_t> owners(static_cast<py::ssize_t>(count));
  std::int64_t* out = owners.mutable_data();
  ReleasedCall call;
  call.run([&]() {
    KDTreeSpace::locatePoints(
        regions, pointsData, count, wraps, call.parallel(),
        [out](const std::size_t p, const std::size_t owner) {
          out[p] = owner == KDTreeSpace::noRegion
                       ? -1
                       : static_cast<std::int64_t>(owner);
        });
  });
  return owners;
}

// The rows x columns answer that find() returns, as CSC arrays.
template <typename Find>
py::tuple rowsAnswer(ReleasedCall& call, const std::size_t rows,
                     const std::size_t columns, const Find& find) {
  std::optional<KDTreeSpace::RowsAnswer> answer;
  call.run([&]() { answer.emplace(find()); });
  const std::size_t entries = answer->entries();
  CscOutput out(columns, entries, int32Suffices(rows, columns, entries));
  call.run([&]() {
    out.fill([&](auto* starts, auto* indices, double* values) {
      answer->write(starts, indices, values, call.parallel());
    });
  });
  return out.arrays();
}

// H, N x m: 1 where point i is within reach of region j.
py::tuple near(const ColumnMajor& regionArray, const std::size_t m,
               const std::size_t dim, const ColumnMajor& points,
               const Vector& reach, const Wraps& wraps) {
  const auto regions = checkedRegions(regionArray, m, dim).view();
  const double* pointsData = pointData(points, dim);
  const auto count = static_cast<std::size_t>(points.shape(0));
  const double* reachData = reach.data();
  const auto reachCount = static_cast<std::size_t>(reach.size());
  ReleasedCall call;
  return rowsAnswer(call, count, m, [&]() {
    return KDTreeSpace::pointsNear(regions, pointsData, count, reachData,
                                   reachCount, wraps, call.parallel());
  });
}

// H, K x m: 1 where query box k and region j meet.
py::tuple boxes(const ColumnMajor& regionArray, const std::size_t m,
                const std::size_t dim, const ColumnMajor& boxArray,
                const std::size_t k, const Wraps& wraps) {
  const auto regions = checkedRegions(regionArray, m, dim).view();
  const auto queries = checkedRegions(boxArray, k, dim).view();
  ReleasedCall call;
  return rowsAnswer(call, k, m, [&]() {
    return KDTreeSpace::boxesMeeting(regions, queries, wraps, call.parallel());
  });
}

// (S, F): the contacts and, when wanted, the shared faces' measures.
py::tuple contacts(const ColumnMajor& regionArray, const std::size_t m,
                   const std::size_t dim, const Wraps& wraps,
                   const bool withFaces) {
  const auto regions = checkedRegions(regionArray, m, dim).view();
  ReleasedCall call;
  std::optional<KDTreeSpace::ContactGraph<double>> graph;
  call.run(
      [&]() { graph.emplace(regions, wraps, withFaces, call.parallel()); });
  // One index type for both: F has no more entries than S.
  const bool small = int32Suffices(m, m, graph->contacts());
  CscOutput contactsOut(m, graph->contacts(), small);
  std::optional<CscOutput> facesOut;
  if (withFaces) {
    facesOut.emplace(m, graph->faces(), small);
  }
  call.run([&]() {
    contactsOut.fill([&](auto* starts, auto* indices, double* values) {
      using Index = std::remove_pointer_t<decltype(starts)>;
      Index* faceStarts = nullptr;
      Index* faceIndices = nullptr;
      double* faceValues = nullptr;
      if (facesOut) {
        faceStarts = static_cast<Index*>(facesOut->starts);
        faceIndices = static_cast<Index*>(facesOut->rows);
        faceValues = facesOut->values;
      }
      graph->write(starts, indices, values, faceStarts, faceIndices, faceValues,
                   call.parallel());
    });
  });
  graph.reset();
  return py::make_tuple(
      contactsOut.arrays(),
      facesOut ? py::object(facesOut->arrays()) : py::object(py::none()));
}

}  // namespace

void bindQueries(py::module_& module) {
  module.def("locate", &locate, py::arg("regions").noconvert(), py::arg("m"),
             py::arg("dim"), py::arg("points").noconvert(),
             py::arg("wraps"));
  module.def("near", &near, py::arg("regions").noconvert(), py::arg("m"),
             py::arg("dim"), py::arg("points").noconvert(),
             py::arg("reach").noconvert(), py::arg("wraps"));
  module.def("boxes", &boxes, py::arg("regions").noconvert(), py::arg("m"),
             py::arg("dim"), py::arg("boxes").noconvert(), py::arg("k"),
             py::arg("wraps"));
  module.def("contacts", &contacts, py::arg("regions").noconvert(),
             py::arg("m"), py::arg("dim"), py::arg("wraps"),
             py::arg("with_faces"));
}

}  // namespace parcelon_python
