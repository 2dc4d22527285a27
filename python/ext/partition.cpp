// SPDX-License-Identifier: BSD-3-Clause
//
// _core.partition: Parcelon's division of a box by weights, and its dense
// contact matrix, both the core's (divideByWeights, writeContactMatrix).
#include <cstddef>
#include <optional>

#include "arrays.h"
#include "bindings.h"
#include "parcelon/tree/contact_matrix.h"
#include "parcelon/tree/flat_division.h"
#include "parcelon/tree/region_tree.h"
#include "released_call.h"

namespace parcelon_python {

namespace {

// Returns (R, A): the regions as (m, dim, 2) and, when wanted, the m x m
// contact matrix, column-major as Octave's (A[j, i] is 1 where region i's
// search finds j; the matrix is symmetric).
py::tuple partition(const std::size_t m, const ColumnMajor& bounds,
                    const Vector& weights, const bool withContacts) {
  require(bounds.ndim() == 2 && bounds.shape(1) == 2,
          "bounds: a (dim, 2) array expected");
  const auto dim = static_cast<std::size_t>(bounds.shape(0));
  const double* weightData = dataOf(weights, m, "weights: m values expected");
  RegionsOutput regions = regionsOutput(m, dim);
  std::optional<ColumnMajor> contacts;
  if (withContacts) {
    requireElements(m, m,
                    "Too many regions for the contact matrix: m * m doubles "
                    "exceed the address space.");
    const auto size = static_cast<py::ssize_t>(m);
    contacts.emplace(std::vector<py::ssize_t>{size, size});
  }
  const double* boundsData = bounds.data();
  double* regionData = regions.buffer.mutable_data();
  double* contactData = contacts ? contacts->mutable_data() : nullptr;
  ReleasedCall call;
  call.run([&]() {
    KDTreeSpace::divideByWeights(weightData, m, boundsData, dim, regionData,
                                 &call.stop());
    if (contactData != nullptr) {
      const KDTreeSpace::RegionArray<double> view(regionData, m, dim);
      KDTreeSpace::writeContactMatrix(
          contactData, m, KDTreeSpace::RegionTree<double>(view), call.stop());
    }
  });
  return py::make_tuple(
      regions.view, contacts ? py::object(*contacts) : py::object(py::none()));
}

}  // namespace

void bindPartition(py::module_& module) {
  module.def("partition", &partition, py::arg("m"),
             py::arg("bounds").noconvert(), py::arg("weights").noconvert(),
             py::arg("with_contacts"));
}

}  // namespace parcelon_python
