# SPDX-License-Identifier: BSD-3-Clause
"""The worked example, a particle loop over MPI with ghosts across a periodic
wrap and each particle's state carried with it, runs on 3 processes."""

import os
import re
import subprocess
import sys

from conftest import SOURCE_DIR

EXAMPLE = SOURCE_DIR / "examples" / "python" / "particle_loop.py"


def test_the_particle_loop_runs_on_three_processes(mpiexec):
    run = subprocess.run([*mpiexec(3), sys.executable, str(EXAMPLE)], capture_output=True,
                         text=True, timeout=300, env={**os.environ, "PARCELON_THREADS": "1"})
    assert run.returncode == 0, run.stdout + run.stderr
    steps = re.findall(r"^step \d: imbalance ([0-9.]+), (\w+), moved \d+, 20000 particles "
                       r"held, \d+ ghosts \((\d+) across the wrap\), each within reach of "
                       r"its part$", run.stdout, re.M)
    assert len(steps) == 6, run.stdout
    assert steps[0][1] == "fresh" and {"kept", "rebalanced"} <= {s[1] for s in steps}
    assert all(float(imbalance) <= 0.05 for imbalance, _, _ in steps)
    assert all(int(across) > 0 for _, _, across in steps)
    assert run.stdout.rstrip().endswith("every particle held once, with its own state")
