// SPDX-License-Identifier: BSD-3-Clause
//
// parcelon._core: the core's calls for the Python package, which converts
// every argument before it comes here (parcelon/_inputs.py).
#include "bindings.h"

PYBIND11_MODULE(_core, module) {
  module.doc() = "Parcelon's core calls; use the package parcelon instead.";
  parcelon_python::bindPartition(module);
  parcelon_python::bindQueries(module);
  parcelon_python::bindGhosts(module);
  parcelon_python::bindBalance(module);
}
