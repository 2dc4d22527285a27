// SPDX-License-Identifier: BSD-3-Clause
//
// parcelon._mpi: the load balance over MPI and the move of the points to
// their owners' ranks (parcelon/balance/distributed.h), for communicators
// of mpi4py, which the Python layer hands over as Fortran handles
// (Comm.py2f): this module and mpi4py then share one MPI library and its
// state. A module apart, so that importing parcelon loads no MPI.
#include <mpi.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "arrays.h"
#include "balance_call.h"
#include "parcelon/balance/distributed.h"
#include "parcelon/threads/environment.h"
#include "pybind11/numpy.h"
#include "pybind11/pybind11.h"
#include "pybind11/stl.h"
#include "released_call.h"

namespace parcelon_python {

namespace {

MPI_Comm communicator(const long handle) {
  return MPI_Comm_f2c(static_cast<MPI_Fint>(handle));
}

// Returns (R, owner, info): the same bits on every rank but owner, this
// rank's own. Threads: PARCELON_THREADS a rank, else one.
py::tuple balanceDistributed(const long comm, const py::tuple& arguments) {
  const BalanceArguments call = balanceArguments(arguments);
  return runBalance(call, [&](ReleasedCall& released, double* regions,
                              std::int64_t* owners,
                              KDTreeSpace::BalanceReport& report) {
    KDTreeSpace::balanceLoadDistributed(
        communicator(comm), call.m, call.bounds, call.dim, call.weights,
        call.points, call.count, call.loads, regions, asCoreOwners(owners),
        call.options(KDTreeSpace::environmentThreadCount(), &released.stop()),
        &report);
  });
}

// An array over the memory of values, which it keeps: no copy.
template <typename Stored, typename Seen = Stored>
py::array_t<Seen> adopt(std::vector<Stored>&& values,
                        const std::vector<py::ssize_t>& shape,
                        const std::vector<py::ssize_t>& strides) {
  auto* kept = new std::vector<Stored>(std::move(values));
  const py::capsule owner(
      kept, [](void* p) { delete static_cast<std::vector<Stored>*>(p); });
  return py::array_t<Seen>(shape, strides,
                           reinterpret_cast<const Seen*>(kept->data()), owner);
}

// Returns (points, load, ids, owner) of the points this rank holds after
// the move; ids None when none were given.
template <typename Id>
py::tuple migrated(KDTreeSpace::Migrated<Id>&& moved, const std::size_t dim,
                   const bool withIds) {
  const auto count = static_cast<py::ssize_t>(moved.count);
  const auto dims = static_cast<py::ssize_t>(dim);
  const auto element = static_cast<py::ssize_t>(sizeof(double));
  py::object ids = py::none();
  if (withIds) {
    ids = adopt(std::move(moved.ids), {count}, {sizeof(Id)});
  }
  return py::make_tuple(
      adopt(std::move(moved.points), {count, dims}, {element, count * element}),
      adopt(std::move(moved.loads), {count}, {element}), ids,
      adopt<std::size_t, std::int64_t>(std::move(moved.owners), {count},
                                       {sizeof(std::size_t)}));
}

py::tuple migrate(const long comm, const ColumnMajor& points,
                  const std::optional<Vector>& loads,
                  const std::optional<py::array_t<std::int64_t>>& ids,
                  const py::array_t<std::int64_t>& owners,
                  const std::size_t parts, const std::vector<int>& partToRank) {
  require(points.ndim() == 2, "points: a (count, dim) array expected");
  const auto dim = static_cast<std::size_t>(points.shape(1));
  const auto count = static_cast<std::size_t>(points.shape(0));
  const double* pointsData = points.data();
  const double* loadData =
      loads ? dataOf(*loads, count, "load: one value per point expected")
            : nullptr;
  const std::size_t* ownerData = asCoreOwners(
      dataOf(owners, count, "owner: one value per point expected"));
  ReleasedCall released;
  if (ids) {
    const std::int64_t* idData =
        dataOf(*ids, count, "ids: one value per point expected");
    std::optional<KDTreeSpace::Migrated<std::int64_t>> moved;
    released.run([&]() {
      moved.emplace(KDTreeSpace::migrateToOwners(
          communicator(comm), dim, pointsData, count, loadData, idData,
          ownerData, parts, partToRank));
    });
    return migrated(std::move(*moved), dim, true);
  }
  // Without ids a byte a point travels in their place.
  std::optional<KDTreeSpace::Migrated<std::uint8_t>> moved;
  released.run([&]() {
    const std::vector<std::uint8_t> none(count, 0);
    moved.emplace(KDTreeSpace::migrateToOwners(
        communicator(comm), dim, pointsData, count, loadData, none.data(),
        ownerData, parts, partToRank));
  });
  return migrated(std::move(*moved), dim, false);
}

}  // namespace

}  // namespace parcelon_python

PYBIND11_MODULE(_mpi, module) {
  namespace py = pybind11;
  using namespace parcelon_python;
  module.doc() = "Parcelon's calls over MPI; use the package parcelon instead.";
  module.def("balance_distributed", &balanceDistributed, py::arg("comm"),
             py::arg("arguments"));
  module.def("migrate", &migrate, py::arg("comm"),
             py::arg("points").noconvert(), py::arg("loads").noconvert(),
             py::arg("ids").noconvert(), py::arg("owners").noconvert(),
             py::arg("parts"), py::arg("part_to_rank"));
}
