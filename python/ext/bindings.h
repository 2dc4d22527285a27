// SPDX-License-Identifier: BSD-3-Clause
//
// The entries of the extension module parcelon._core, by area, each
// defined beside the core calls it makes.
#ifndef PARCELON_PYTHON_BINDINGS_H
#define PARCELON_PYTHON_BINDINGS_H

#include "pybind11/pybind11.h"

namespace parcelon_python {

void bindPartition(pybind11::module_& module);
void bindQueries(pybind11::module_& module);
void bindGhosts(pybind11::module_& module);
void bindBalance(pybind11::module_& module);

}  // namespace parcelon_python

#endif  // PARCELON_PYTHON_BINDINGS_H
