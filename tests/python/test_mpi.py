# SPDX-License-Identifier: BSD-3-Clause
"""The balance over MPI and the move of the points under mpiexec, for
several numbers of processes, odd ones included (mpi_checks.py)."""

import os
import subprocess
import sys
from pathlib import Path

import pytest

CHECKS = Path(__file__).with_name("mpi_checks.py")


@pytest.mark.parametrize("processes", [1, 2, 3, 4, 5, 8])
def test_every_process_passes_the_checks(processes, mpiexec):
    run = subprocess.run([*mpiexec(processes), sys.executable, str(CHECKS)],
                         capture_output=True, text=True, timeout=300,
                         env={**os.environ, "PARCELON_THREADS": "1"})
    assert run.returncode == 0, run.stdout + run.stderr
    # mpiexec may join the processes' lines.
    assert run.stdout.count("ok") == processes, run.stdout
