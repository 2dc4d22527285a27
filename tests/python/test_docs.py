# SPDX-License-Identifier: BSD-3-Clause
"""The examples of the package's help give what they print."""

import doctest
import importlib
import pkgutil

import numpy as np
import pytest

import parcelon

# The package's Python modules (not its compiled ones, which have no
# examples).
MODULES = [info.name for info in pkgutil.iter_modules(parcelon.__path__)
           if not info.name.startswith(("_core", "_mpi"))]


# balance's example of a point outside warns, as it says.
@pytest.mark.filterwarnings("ignore::parcelon.OutsideWarning")
@pytest.mark.parametrize("name", MODULES)
def test_the_examples_of_the_help_hold(name):
    module = importlib.import_module(f"parcelon.{name}")
    names = {name: getattr(parcelon, name) for name in parcelon.__all__}
    result = doctest.testmod(module, extraglobs={**names, "np": np},
                             optionflags=doctest.NORMALIZE_WHITESPACE)
    assert result.failed == 0
