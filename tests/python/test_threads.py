# SPDX-License-Identifier: BSD-3-Clause
"""PARCELON_THREADS set to something that asks for no count: the default
count serves, the same bits, and a ThreadsWarning once in the process
(each case in a fresh interpreter, which has not warned yet)."""

import os
import subprocess
import sys

import pytest

CALLS = """
import warnings
import numpy as np
import parcelon
warnings.simplefilter("{action}", parcelon.ThreadsWarning)
X = np.random.default_rng(1).random((1000, 2))
for call in range(3):
    try:
        R, _ = parcelon.partition(4, [[0, 1], [0, 1]], np.ones(4))
        owner = parcelon.locate(R, X)
        print(parcelon.balance(4, [[0, 1], [0, 1]], np.ones(4), X)[1].tobytes().hex())
    except parcelon.ThreadsWarning as error:
        print("raised:", error)
"""


def _run(value, action="always"):
    environment = {**os.environ, "PARCELON_THREADS": value}
    run = subprocess.run([sys.executable, "-c", CALLS.format(action=action)],
                         capture_output=True, text=True, timeout=120, env=environment)
    assert run.returncode == 0, run.stderr
    return run.stdout.splitlines(), run.stderr


@pytest.mark.parametrize("value", ["0", "257", " 4", "4 ", "+4", "4.0", "four", "1e2"])
def test_a_setting_that_names_no_count_is_warned_of_once(value):
    lines, errors = _run(value)
    assert errors.count("ThreadsWarning") == 1, errors
    assert f'PARCELON_THREADS is "{value}", not a whole number from 1 to 256' in errors
    assert "threads is used instead" in errors
    expected, _ = _run("1")
    assert lines == expected and len(set(lines)) == 1


def test_counts_and_an_empty_setting_are_not_warned_of():
    for value in ("", "1", "256", "007"):
        _, errors = _run(value)
        assert "ThreadsWarning" not in errors, value


def test_a_warning_made_an_error_stops_the_first_call_only():
    lines, _ = _run("many", action="error")
    assert lines[0].startswith('raised: PARCELON_THREADS is "many"')
    assert len(lines) == 3 and not lines[1].startswith("raised")
