// SPDX-License-Identifier: BSD-3-Clause
//
// parcelon._mpi: the load balance over MPI, the move of the points to
// their owners' ranks, and the plan of that move with the exchange of
// records packed by it (parcelon/balance/distributed.h), for communicators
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

// Returns who goes where when each point goes to its owner's rank
// (MigrationPlan), moving nothing.
KDTreeSpace::MigrationPlan planMigration(
    const long comm, const py::array_t<std::int64_t>& owners,
    const std::size_t parts, const std::vector<int>& partToRank) {
  const auto count = static_cast<std::size_t>(owners.size());
  const std::size_t* ownerData = asCoreOwners(
      dataOf(owners, count, "owner: one value per point expected"));
  std::optional<KDTreeSpace::MigrationPlan> plan;
  ReleasedCall released;
  released.run([&]() {
    plan.emplace(KDTreeSpace::planMigration(communicator(comm), ownerData,
                                            count, parts, partToRank));
  });
  return std::move(*plan);
}

// The bytes of a row of a C-contiguous array: what one record holds.
std::size_t rowBytes(const py::array& rows) {
  std::size_t bytes = static_cast<std::size_t>(rows.itemsize());
  for (py::ssize_t d = 1; d < rows.ndim(); ++d) {
    bytes *= static_cast<std::size_t>(rows.shape(d));
  }
  return bytes;
}

// Moves the rows of send, packed in plan's send order, into receive, in
// its receive order: both C-contiguous arrays of one dtype and row shape,
// sized by the plan. Collective.
void exchangeRecords(const long comm, const KDTreeSpace::MigrationPlan& plan,
                     const py::array& send, py::array receive) {
  const std::size_t bytes = rowBytes(send);
  require(send.ndim() >= 1 && receive.ndim() == send.ndim() &&
              receive.dtype().equal(send.dtype()) && rowBytes(receive) == bytes,
          "payload: rows of one dtype and shape expected");
  require(plan.sendOffsets.size() >= 1 && plan.recvOffsets.size() >= 1 &&
              static_cast<std::size_t>(send.shape(0)) ==
                  plan.sendOffsets.back() &&
              static_cast<std::size_t>(receive.shape(0)) ==
                  plan.recvOffsets.back(),
          "payload: as many rows as the plan sends and receives expected");
  require((send.flags() & py::array::c_style) != 0 &&
              (receive.flags() & py::array::c_style) != 0 && receive.writeable(),
          "payload: C-contiguous rows expected, writable where received");
  const void* from = send.data();
  void* to = receive.mutable_data();
  ReleasedCall released;
  released.run([&]() {
    KDTreeSpace::exchangeRecords(communicator(comm), plan, from, bytes, to);
  });
}

// A read-only int64 view of a plan's list, which keeps the plan alive.
py::array_t<std::int64_t> planList(const py::object& plan,
                                   const std::vector<std::size_t>& list) {
  py::array_t<std::int64_t> view(
      {static_cast<py::ssize_t>(list.size())}, {sizeof(std::size_t)},
      reinterpret_cast<const std::int64_t*>(list.data()), plan);
  view.attr("flags").attr("writeable") = false;
  return view;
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
  // The core's plan, its lists as int64 views (the sizes share their
  // memory: arrays.h).
  py::class_<KDTreeSpace::MigrationPlan>(module, "MigrationPlan")
      .def_property_readonly(
          "send_offsets",
          [](const py::object& self) {
            return planList(
                self, self.cast<const KDTreeSpace::MigrationPlan&>().sendOffsets);
          })
      .def_property_readonly(
          "send_index",
          [](const py::object& self) {
            return planList(
                self, self.cast<const KDTreeSpace::MigrationPlan&>().sendIndex);
          })
      .def_property_readonly("recv_offsets", [](const py::object& self) {
        return planList(
            self, self.cast<const KDTreeSpace::MigrationPlan&>().recvOffsets);
      });
  module.def("plan_migration", &planMigration, py::arg("comm"),
             py::arg("owners").noconvert(), py::arg("parts"),
             py::arg("part_to_rank"));
  module.def("exchange_records", &exchangeRecords, py::arg("comm"),
             py::arg("plan"), py::arg("send").noconvert(),
             py::arg("receive").noconvert());
}
