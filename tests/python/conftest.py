# SPDX-License-Identifier: BSD-3-Clause
"""What the tests of the Python package share: the programs and folders
that CTest hands them (tests/python/CMakeLists.txt), each test skipped
where its program is not configured."""

import os
import shlex
from pathlib import Path

import pytest
from hypothesis import settings

# No example database in the tree; a failure prints the blob that replays
# it (@reproduce_failure), and pytest --hypothesis-seed=N replays a run.
settings.register_profile("parcelon", database=None, deadline=None, print_blob=True)
settings.load_profile("parcelon")

HERE = Path(__file__).resolve().parent
SOURCE_DIR = Path(os.environ.get("PARCELON_SOURCE_DIR", HERE.parents[1]))


def _program(variable, what):
    value = os.environ.get(variable)
    if not value:
        pytest.skip(f"{what} not configured (${variable})")
    return value


@pytest.fixture(scope="session")
def api_calls():
    """The C++ API's calls: python_api_calls."""
    return _program("PARCELON_API_CALLS", "the C++ API's calls")


@pytest.fixture(scope="session")
def octave():
    """(octave-cli, the folder of the built Octave modules)."""
    return (_program("PARCELON_OCTAVE", "octave-cli"),
            _program("PARCELON_MEX_DIR", "the Octave modules"))


@pytest.fixture(scope="session")
def mpiexec():
    """The command that starts n processes: mpiexec(n) + [program, ...]."""
    program = _program("PARCELON_MPIEXEC", "mpiexec")
    flags = shlex.split(os.environ.get("PARCELON_MPIEXEC_FLAGS", ""))
    return lambda n: [program, "-n", str(n), *flags]
