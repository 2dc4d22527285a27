# SPDX-License-Identifier: BSD-3-Clause
"""Ctrl-C during a long call, as a user at Python's prompt meets it: a
session (interrupt_child.py) gets SIGINT half a second into the call, which
must end within 0.5 s with KeyboardInterrupt, having let other Python
threads run all along (the GIL released), with its inputs unchanged and the
next call's answer what it was before."""

import json
import os
import resource
import signal
import subprocess
import sys
import time
from pathlib import Path

import pytest

CHILD = Path(__file__).with_name("interrupt_child.py")
LATENCY = 0.5  # seconds from the signal to the exception
# The child's address space: a call that ran on after the signal (the
# contacts would fill tens of gigabytes) runs out of memory, not the machine.
ADDRESS_SPACE = 8 << 30


def _limit():
    resource.setrlimit(resource.RLIMIT_AS, (ADDRESS_SPACE, ADDRESS_SPACE))


@pytest.mark.parametrize("name", ["partition", "locate", "contacts", "near", "ghosts",
                                  "boxes", "balance"])
def test_ctrl_c_stops_a_long_call_promptly(name):
    # Two threads: a long call on a machine that other tests share.
    env = dict(os.environ, PARCELON_THREADS="2")
    child = subprocess.Popen([sys.executable, str(CHILD), name], stdout=subprocess.PIPE,
                             text=True, env=env, preexec_fn=_limit)
    try:
        assert child.stdout.readline().strip() == "started"
        time.sleep(0.5)
        child.send_signal(signal.SIGINT)
        sent = time.monotonic()
        ended = child.stdout.readline().strip()
        latency = time.monotonic() - sent
        report = json.loads(child.stdout.readline())
    finally:
        child.kill()
        child.wait()
    assert ended == "interrupted", report
    assert latency <= LATENCY, f"{latency:.3f} s from the signal to the exception"
    # The ticker sleeps 1 ms a tick: held back by the GIL it would not run.
    assert report["ticks_a_second"] > 100, report
    assert report["inputs_unchanged"] and report["check_unchanged"], report
