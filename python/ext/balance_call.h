// SPDX-License-Identifier: BSD-3-Clause
//
// The arguments of a load balance as the Python layer hands them over
// (parcelon/_balance.py), read once for the serial and the distributed
// call alike, and the report as Python gets it.
#ifndef PARCELON_PYTHON_BALANCE_CALL_H
#define PARCELON_PYTHON_BALANCE_CALL_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "arrays.h"
#include "parcelon/balance/balance.h"
#include "parcelon/balance/report.h"
#include "pybind11/numpy.h"
#include "pybind11/pybind11.h"
#include "pybind11/stl.h"
#include "released_call.h"

namespace parcelon_python {

// What balanceLoad and balanceLoadDistributed take, but the threads, the
// stop request and the outputs.
struct BalanceArguments {
  std::size_t m = 0;
  std::size_t dim = 0;
  const double* bounds = nullptr;  // null: the points' own box
  const double* weights = nullptr;
  const double* points = nullptr;
  std::size_t count = 0;
  const double* loads = nullptr;  // null: all 1; else count x criteria
  std::size_t criteria = 1;
  KDTreeSpace::BalanceCut cut = KDTreeSpace::BalanceCut::longest;
  const double* previous = nullptr;  // null: a fresh balance
  std::optional<double> tolerance;
  std::vector<bool> periodic;  // empty: no dimension wraps
  std::vector<double> minWidth;  // empty: none; else one or dim values

  KDTreeSpace::BalanceOptions options(
      const unsigned threads, const KDTreeSpace::StopRequest* stop) const {
    KDTreeSpace::BalanceOptions options;
    options.cut = cut;
    options.threads = threads;
    options.stop = stop;
    options.previous = previous;
    options.tolerance = tolerance;
    options.boundsFromPoints = bounds == nullptr;
    options.periodic = periodic;
    options.criteria = criteria;
    options.minWidth = minWidth;
    return options;
  }
};

// The array that arguments[k] holds, of exactly type Array (noconvert:
// its dtype and order already the core's).
template <typename Array>
Array exactly(const py::tuple& arguments, const std::size_t k,
              const char* message) {
  const py::object value = arguments[k];
  require(Array::check_(value), message);
  return py::reinterpret_borrow<Array>(value);
}

// The same, or nullopt for None.
template <typename Array>
std::optional<Array> exactlyOrNone(const py::tuple& arguments,
                                   const std::size_t k, const char* message) {
  if (arguments[k].is_none()) {
    return std::nullopt;
  }
  return exactly<Array>(arguments, k, message);
}

// Reads the tuple that parcelon/_balance.py hands over, (m, bounds or
// None, weights, points, loads or None, cut, previous or None, tolerance or
// None, periodic, min_width), each as it converts them; bounds None takes
// the box from the points, and their columns are the dimensions; loads
// (count,) are one criterion, (count, k) k of them. The tuple must outlive
// the call: it holds the arrays.
inline BalanceArguments balanceArguments(const py::tuple& arguments) {
  require(arguments.size() == 10, "balance: 10 arguments expected");
  BalanceArguments call;
  call.m = arguments[0].cast<std::size_t>();
  const auto bounds =
      exactlyOrNone<ColumnMajor>(arguments, 1, "bounds: float64 expected");
  if (bounds) {
    require(bounds->ndim() == 2 && bounds->shape(1) == 2,
            "bounds: a (dim, 2) array expected");
    call.dim = static_cast<std::size_t>(bounds->shape(0));
    call.bounds = bounds->data();
  }
  call.weights =
      dataOf(exactly<Vector>(arguments, 2, "weights: float64 expected"), call.m,
             "weights: m values expected");
  const auto points =
      exactly<ColumnMajor>(arguments, 3, "points: float64 expected");
  if (!bounds) {
    require(points.ndim() == 2, "points: a (count, dim) array expected");
    call.dim = static_cast<std::size_t>(points.shape(1));
  }
  call.points = pointData(points, call.dim);
  call.count = static_cast<std::size_t>(points.shape(0));
  if (const auto loads =
          exactlyOrNone<ColumnMajor>(arguments, 4, "load: float64 expected")) {
    require(loads->ndim() == 1 || loads->ndim() == 2,
            "load: a (count,) or (count, k) array expected");
    call.criteria =
        loads->ndim() == 2 ? static_cast<std::size_t>(loads->shape(1)) : 1;
    require(static_cast<std::size_t>(loads->shape(0)) == call.count &&
                call.criteria > 0,
            "load: one row per point and at least one column expected");
    call.loads = loads->data();
  }
  const auto cut = arguments[5].cast<std::string>();
  require(cut == "longest" || cut == "cycle", "cut: longest or cycle expected");
  call.cut = cut == "cycle" ? KDTreeSpace::BalanceCut::cycle
                            : KDTreeSpace::BalanceCut::longest;
  if (const auto previous = exactlyOrNone<ColumnMajor>(
          arguments, 6, "previous: float64 expected")) {
    call.previous = checkedRegions(*previous, call.m, call.dim).array.data();
  }
  if (!arguments[7].is_none()) {
    call.tolerance = arguments[7].cast<double>();
  }
  call.periodic = arguments[8].cast<std::vector<bool>>();
  call.minWidth = arguments[9].cast<std::vector<double>>();
  return call;
}

// A copy of a report's vector by criterion.
inline py::array_t<double> byCriterion(const std::vector<double>& values) {
  return py::array_t<double>(static_cast<py::ssize_t>(values.size()),
                             values.data());
}

// A copy of a report's parts x criteria matrix, Fortran-ordered (m, k).
inline py::array_t<double> byPartAndCriterion(
    const std::vector<double>& values, const std::size_t criteria) {
  const auto k = static_cast<py::ssize_t>(criteria);
  const auto m = static_cast<py::ssize_t>(values.size() / criteria);
  const auto element = static_cast<py::ssize_t>(sizeof(double));
  return py::array_t<double>({m, k}, {element, m * element}, values.data());
}

// The report as a dict of the fields of parcelon.BalanceInfo, every load
// by criterion (parcelon/_balance.py drops the axis where the caller's
// loads have none).
inline py::dict reportDict(const KDTreeSpace::BalanceReport& report) {
  py::dict info;
  info["load"] = byPartAndCriterion(report.load, report.criteria);
  info["target"] = byPartAndCriterion(report.target, report.criteria);
  info["imbalance"] = report.imbalance;
  info["imbalances"] = byCriterion(report.imbalances);
  info["outside"] = report.outside;
  info["outside_load"] = byCriterion(report.outsideLoads);
  info["moved"] = report.moved;
  info["moved_load"] = byCriterion(report.movedLoads);
  info["rebalanced"] = report.rebalanced;
  return info;
}

// Makes the outputs of a balance of call, runs divide(released, regions,
// owners, report) with the GIL released (see ReleasedCall), and returns
// (R, owner, info).
template <typename Divide>
py::tuple runBalance(const BalanceArguments& call, const Divide& divide) {
  RegionsOutput regions = regionsOutput(call.m, call.dim);
  py::array_t<std::int64_t> owners(static_cast<py::ssize_t>(call.count));
  double* regionData = regions.buffer.mutable_data();
  std::int64_t* ownerData = owners.mutable_data();
  KDTreeSpace::BalanceReport report;
  ReleasedCall released;
  released.run([&]() { divide(released, regionData, ownerData, report); });
  return py::make_tuple(regions.view, owners, reportDict(report));
}

}  // namespace parcelon_python

#endif  // PARCELON_PYTHON_BALANCE_CALL_H
