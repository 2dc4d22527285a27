# SPDX-License-Identifier: BSD-3-Clause
"""The balance over MPI and the move of the points under mpiexec, for
several numbers of processes, odd ones included (mpi_checks.py); and inputs
refused on one process only, which must raise on every one instead of
leaving the others waiting (mpi_agreement.py)."""

import os
import subprocess
import sys
from pathlib import Path

import pytest

HERE = Path(__file__).parent


def _run(mpiexec, processes, script, timeout):
    run = subprocess.run([*mpiexec(processes), sys.executable, str(HERE / script)],
                         capture_output=True, text=True, timeout=timeout,
                         env={**os.environ, "PARCELON_THREADS": "1"})
    assert run.returncode == 0, run.stdout + run.stderr
    # mpiexec may join the processes' lines.
    assert run.stdout.count("ok") == processes, run.stdout


@pytest.mark.parametrize("processes", [1, 2, 3, 4, 5, 8])
def test_every_process_passes_the_checks(processes, mpiexec):
    _run(mpiexec, processes, "mpi_checks.py", timeout=300)


# A process left waiting in a collective would hang: the timeout fails it.
@pytest.mark.parametrize("processes", [3, 4])
def test_a_bad_input_on_one_process_raises_on_every_one(processes, mpiexec):
    _run(mpiexec, processes, "mpi_agreement.py", timeout=60)
