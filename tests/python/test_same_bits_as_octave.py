# SPDX-License-Identifier: BSD-3-Clause
"""The package gives the Octave modules' outputs bit for bit: every call of
the shared table (cases.py), made once in one octave-cli with the modules of
this build, and here."""

import subprocess

import numpy as np
import pytest
import scipy.io

import cases

# The table's odd points lie outside some boxes: the warning is tested apart.
pytestmark = pytest.mark.filterwarnings("ignore::parcelon.OutsideWarning")

TABLE = cases.cases()
CALLS = cases.calls_of(TABLE)


def _cell(values):
    """A list as a MAT cell, element by element (equal shapes stay apart)."""
    cell = np.empty(len(values), dtype=object)
    for k, value in enumerate(values):
        cell[k] = value
    return cell


@pytest.fixture(scope="module")
def octave_outputs(octave, tmp_path_factory):
    """Octave's outputs of every call of CALLS, in order."""
    program, modules = octave
    folder = tmp_path_factory.mktemp("octave")
    calls = []
    for case, call in CALLS:
        entry, nout, args = call.octave(case)
        calls.append({"entry": entry, "nout": float(nout), "args": _cell(args)})
    scipy.io.savemat(folder / "inputs.mat", {"calls": _cell(calls)})
    script = (f"addpath('{modules}', '{cases.__file__.rsplit('/', 1)[0]}'); "
              f"octave_calls('{folder / 'inputs.mat'}', '{folder / 'outputs.mat'}')")
    subprocess.run([program, "--norc", "--no-history", "--no-window-system", "--eval",
                    script], check=True, timeout=300)
    results = scipy.io.loadmat(folder / "outputs.mat", struct_as_record=False)["results"]
    return [list(out[0]) for out in results[0]]


@pytest.mark.parametrize("index", range(len(CALLS)),
                         ids=[f"{call.label}: {case.label}" for case, call in CALLS])
def test_the_same_bits_as_octave(index, octave_outputs):
    case, call = CALLS[index]
    expected = call.octave_outputs(case, octave_outputs[index])
    assert cases.same_bits(expected, call.python(case)) == []
