// SPDX-License-Identifier: BSD-3-Clause
//
// _core.balance: the load balance of a point set (parcelon/balance/), its
// regions, each point's owner and the report.
#include "parcelon/balance/balance.h"

#include <cstddef>
#include <cstdint>

#include "arrays.h"
#include "balance_call.h"
#include "bindings.h"
#include "released_call.h"

namespace parcelon_python {

namespace {

// Returns (R, owner, info). Below 2^32 points the balance keeps its two
// index arrays in the memory of owner, 8 bytes a point, until it writes the
// owners.
py::tuple balance(const py::tuple& arguments) {
  const BalanceArguments call = balanceArguments(arguments);
  return runBalance(call, [&](ReleasedCall& released, double* regions,
                              std::int64_t* owners,
                              KDTreeSpace::BalanceReport& report) {
    const auto slotOf = [](const std::size_t owner) {
      return owner == KDTreeSpace::noOwner ? std::int64_t{-1}
                                           : static_cast<std::int64_t>(owner);
    };
    KDTreeSpace::balanceLoadIntoSlots(
        call.m, call.bounds, call.dim, call.weights, call.points, call.count,
        call.loads, regions, owners, slotOf,
        call.options(released.threads(), &released.stop()), &report);
  });
}

}  // namespace

void bindBalance(py::module_& module) {
  module.def("balance", &balance, py::arg("arguments"));
}

}  // namespace parcelon_python
