# SPDX-License-Identifier: BSD-3-Clause
"""import parcelon: fast, and without SciPy, mpi4py or matplotlib, which
only the functions that need them import."""

import subprocess
import sys

TARGET = 0.2  # seconds, NumPy's import included


def _python(code):
    return subprocess.run([sys.executable, "-c", code], check=True, capture_output=True,
                          text=True).stdout


def test_import_takes_at_most_a_fifth_of_a_second():
    code = ("import time; t = time.perf_counter(); import parcelon; "
            "print(time.perf_counter() - t)")
    # The best of a few: the machine is shared, and a first run fills caches.
    seconds = min(float(_python(code)) for _ in range(5))
    assert seconds <= TARGET, f"import parcelon took {seconds:.3f} s"


def test_import_loads_no_optional_library():
    loaded = _python("import sys, parcelon; print(' '.join(sorted(sys.modules)))").split()
    for library in ("scipy", "mpi4py", "matplotlib", "parcelon._mpi"):
        assert library not in loaded


def test_the_package_works_without_matplotlib():
    # A missing matplotlib: its import fails as if it were not installed.
    out = _python(
        "import sys; sys.modules['matplotlib'] = None\n"
        "import parcelon\n"
        "R, _ = parcelon.partition(2, [[0, 1]], [1, 1])\n"
        "try:\n"
        "    parcelon.plot(R)\n"
        "except ImportError as error:\n"
        "    print(error)\n")
    assert "parcelon.plot needs matplotlib" in out
