# SPDX-License-Identifier: BSD-3-Clause
"""The Python package beside the same calls through the C++ API, in one run:

    python benchmarks/python_bench.py API_CALLS [--runs N]

API_CALLS is tests/python's python_api_calls of the build, which makes the
calls of the package through the C++ API on inputs saved as .npy files and
times them in its own process. Each call below is timed in RUNS rounds of
three calls in C++, then three in Python; the ratio is the median over the
rounds of the ratio of their medians. Prints a line per measurement with
its target, and exits with the number of targets missed:

- balance of 10^6 uniform points in 3-D, m = 1000: <= 1.05x the C++ API;
  its peak memory (a fresh interpreter's resident peak above what it held
  before the points) <= 1.05x the points plus the outputs;
- locate, near and ghosts (periodic) of 10^6 points, m = 1000: <= 1.05x
  the C++ API (whose ghosts' shifts are int64, the package's int8);
- import parcelon in a fresh interpreter: <= 0.2 s.

With C-ordered points the package copies them once (Fortran order is the
core's): that time is reported too, with no target.
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import textwrap
import time
from pathlib import Path

import numpy as np

import parcelon

N = 1_000_000
M = 1000
TIME_TARGET = 1.05
MEMORY_TARGET = 1.05
IMPORT_TARGET = 0.2


def clustered(rng, n):
    """80 % of the points in a Gaussian of standard deviation 0.05 about the
    centre of the unit cube, the rest uniform."""
    X = rng.random((3, n)).T  # Fortran order, made so without a copy
    k = int(0.8 * n)
    X[:k] = np.clip(0.5 + 0.05 * rng.standard_normal((k, 3)), 0, 1)
    return X


def cpp_seconds(api_calls, call, folder, runs):
    out = subprocess.run([api_calls, call, str(folder), str(runs)], check=True,
                         capture_output=True, text=True).stdout.split("\n")
    return [float(line) for line in out if line and not line.startswith("peak")]


def python_seconds(fn, runs):
    seconds = []
    for _ in range(runs):
        start = time.perf_counter()
        fn()
        seconds.append(time.perf_counter() - start)
    return seconds


def side_by_side(api_calls, call, inputs, fn, runs):
    """(ratio, Python's median seconds, the C++ API's): in each of runs
    rounds, three calls in the C++ API's process, then three here; the
    ratio is the median over the rounds of their medians' ratio, so that
    the load of a shared machine, which drifts, weighs on both alike."""
    with tempfile.TemporaryDirectory() as folder:
        for name, array in inputs.items():
            np.save(Path(folder) / f"{name}.npy", array)
        fn()  # a first call: pages, caches
        python, cpp, ratios = [], [], []
        for _ in range(runs):
            cpp_round = cpp_seconds(api_calls, call, folder, 3)
            python_round = python_seconds(fn, 3)
            ratios.append(statistics.median(python_round) / statistics.median(cpp_round))
            python += python_round
            cpp += cpp_round
    return statistics.median(ratios), statistics.median(python), statistics.median(cpp)


def report(label, measured, target):
    ratio, python, cpp = measured
    verdict = "met" if ratio <= target else "NOT met"
    print(f"{label}: Python {python * 1e3:.2f} ms, C++ API {cpp * 1e3:.2f} ms, "
          f"ratio {ratio:.3f} (target <= {target}: {verdict})")
    return ratio <= target


def peak_memory():
    """(peak above the start, the points and the outputs), bytes, of a
    balance in a fresh interpreter."""
    code = textwrap.dedent(f"""
        import numpy as np, parcelon
        def kb(field):
            for line in open("/proc/self/status"):
                if line.startswith(field):
                    return int(line.split()[1]) * 1024
        start = kb("VmRSS:")
        X = np.random.default_rng(1).random((3, {N})).T
        open("/proc/self/clear_refs", "w").write("5")
        R, owner, info = parcelon.balance({M}, [[0, 1]] * 3, np.ones({M}), X)
        outputs = R.base.nbytes + owner.nbytes + info.load.nbytes + info.target.nbytes
        print(kb("VmHWM:") - start, X.nbytes + outputs)
    """)
    out = subprocess.run([sys.executable, "-c", code], check=True, capture_output=True,
                         text=True).stdout.split()
    return int(out[0]), int(out[1])


def import_seconds():
    code = ("import time; t = time.perf_counter(); import parcelon; "
            "print(time.perf_counter() - t)")
    return min(float(subprocess.run([sys.executable, "-c", code], check=True,
                                    capture_output=True, text=True).stdout)
               for _ in range(5))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("api_calls")
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    runs = max(args.runs, 5)
    rng = np.random.default_rng(20240613)
    box = np.array([[0.0, 1.0]] * 3)
    weights = np.ones(M)
    met = []

    X = rng.random((3, N)).T
    balance_inputs = {"m": np.array([M]), "bounds": np.asfortranarray(box),
                      "weights": weights, "X": X}
    measured = side_by_side(args.api_calls, "balance", balance_inputs,
                            lambda: parcelon.balance(M, box, weights, X), runs)
    met.append(report(f"balance, 10^6 x 3 points, m = {M}", measured, TIME_TARGET))
    C = np.ascontiguousarray(X)
    copied = statistics.median(python_seconds(lambda: parcelon.balance(M, box, weights, C),
                                              3 * runs))
    print(f"  the same points C-ordered: Python {copied * 1e3:.2f} ms, copied once "
          f"({copied / measured[2]:.3f}x the C++ API's median; no target)")

    peak, budget = peak_memory()
    ratio = peak / budget
    verdict = "met" if ratio <= MEMORY_TARGET else "NOT met"
    met.append(ratio <= MEMORY_TARGET)
    print(f"balance peak memory: {peak / 1e6:.1f} MB above the start, the points and "
          f"outputs {budget / 1e6:.1f} MB, ratio {ratio:.3f} "
          f"(target <= {MEMORY_TARGET}: {verdict})")

    R, _, _ = parcelon.balance(M, box, weights, rng.random((N, 3)))
    query_inputs = {"R": np.asfortranarray(R.reshape(-1, 2)), "dim": np.array([3]),
                    "X": X}
    measured = side_by_side(args.api_calls, "locate", query_inputs,
                            lambda: parcelon.locate(R, X), runs)
    met.append(report(f"locate, 10^6 uniform points, m = {M}", measured, TIME_TARGET))

    Y = clustered(rng, N)
    Rc, _, _ = parcelon.balance(M, box, weights, Y)
    near_inputs = {"R": np.asfortranarray(Rc.reshape(-1, 2)), "dim": np.array([3]),
                   "X": Y, "r": np.array([0.002])}
    measured = side_by_side(args.api_calls, "near", near_inputs,
                            lambda: parcelon.near(Rc, Y, 0.002), runs)
    met.append(report(f"near, 10^6 clustered points, r = 0.002, m = {M}", measured,
                      TIME_TARGET))

    owner = parcelon.locate(Rc, Y)
    wraps = np.ones(3, dtype=bool)
    ghost_inputs = {**near_inputs, "owner": owner, "wraps": wraps.astype(np.int64)}
    measured = side_by_side(args.api_calls, "ghosts", ghost_inputs,
                            lambda: parcelon.ghosts(Rc, Y, 0.002, owner, periodic=wraps),
                            runs)
    met.append(report(f"ghosts, the same points and reach, periodic, m = {M}", measured,
                      TIME_TARGET))

    seconds = import_seconds()
    met.append(seconds <= IMPORT_TARGET)
    print(f"import parcelon: {seconds:.3f} s (target <= {IMPORT_TARGET}: "
          f"{'met' if seconds <= IMPORT_TARGET else 'NOT met'})")
    threads = os.environ.get("PARCELON_THREADS", "the default")
    print(f"(threads: {threads}; {runs} rounds of 3 calls each)")
    sys.exit(met.count(False))


if __name__ == "__main__":
    main()
