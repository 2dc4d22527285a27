# SPDX-License-Identifier: BSD-3-Clause
"""The package gives the C++ API's outputs bit for bit, on the shared table
(cases.py), and its own outputs for every thread count."""

import os
import subprocess

import numpy as np
import pytest

import cases
import parcelon

# The table's odd points lie outside some boxes: the warning is tested apart.
pytestmark = pytest.mark.filterwarnings("ignore::parcelon.OutsideWarning")

TABLE = cases.cases()
CALLS = cases.calls_of(TABLE)


def cpp_outputs(api_calls, call, inputs, folder):
    """What python_api_calls CALL writes, by output name (without _out)."""
    for name, array in inputs.items():
        np.save(folder / f"{name}.npy", array)
    subprocess.run([api_calls, call, str(folder)], check=True, timeout=120)
    return {path.stem[:-len("_out")] if path.stem.endswith("_out")
            else path.stem.replace("_out_", "_"): np.load(path)
            for path in folder.glob("*_out*.npy")}


@pytest.mark.parametrize("index", range(len(CALLS)),
                         ids=[f"{call.label}: {case.label}" for case, call in CALLS])
def test_the_same_bits_as_the_cpp_api(index, api_calls, tmp_path):
    case, call = CALLS[index]
    name, inputs = call.cpp(case)
    expected = cpp_outputs(api_calls, name, inputs, tmp_path)
    assert cases.same_bits(expected, call.python(case)) == []


def _large_case():
    """Enough points and regions that every call shares its work among
    threads: blocks of thousands of points, subtrees of 2**15."""
    rng = np.random.default_rng(cases.SEED + 1)
    points = np.asfortranarray(rng.random((200_000, 3)) ** 2)
    points[::997] = points[1::997]  # duplicates
    return cases.Case("large", 1000, np.array([[0.0, 1], [0, 1], [0, 1]]),
                      rng.random(1000) + 0.5, points, rng.random(200_000))


@pytest.fixture(scope="module")
def large():
    case = _large_case()
    case.regions, _, _ = parcelon.balance(case.m, case.bounds, case.weights, case.points)
    return case


@pytest.mark.parametrize("call", [c for c in cases.CALLS if c.label != "partition"],
                         ids=lambda c: c.label)
def test_the_same_bits_for_every_thread_count(call, large, monkeypatch):
    # The package reads PARCELON_THREADS at every call.
    monkeypatch.delenv("PARCELON_THREADS", raising=False)
    expected = call.python(large)
    for threads in ("1", "2", "3", "7", "16"):
        monkeypatch.setenv("PARCELON_THREADS", threads)
        assert cases.same_bits(expected, call.python(large)) == [], f"{threads} threads"
