# SPDX-License-Identifier: BSD-3-Clause
"""A Python session that makes a long call of one function, for
test_interrupt.py, which sends it SIGINT as Ctrl-C would:

    python interrupt_child.py FUNCTION

Prints "started" as the call starts, "interrupted" as soon as it raises
KeyboardInterrupt (else "returned"), then one line of JSON: how often a Python thread ran
during it (it runs only while the call has released the GIL), whether the
inputs stayed the same, and whether a small call gives the answer after the
interrupt that it gave before.

The long calls are of a kind that no implementation can skip: contacts and
pairs of heavily overlapping boxes, whose number grows with the square of
the count, points in nested boxes, and divisions whose work grows with the
count; each takes seconds on two threads.
"""

import json
import sys
import threading
import time

import numpy as np

import parcelon


def nested(m):
    """m nested squares, each a little smaller than the one before."""
    s = np.arange(m) / (2 * m)
    R = np.empty((m, 2, 2))
    R[:, :, 0] = s[:, None]
    R[:, :, 1] = 1 - s[:, None]
    return R


def identical(m):
    return np.tile([[0, 1.0], [0, 1]], (m, 1, 1))


def recipe(name, long):
    """(function, arguments) of a long call of name, or of a small one."""
    rng = np.random.default_rng(21)
    pick = lambda big, small: big if long else small  # noqa: E731
    if name == "partition":
        m = pick(30_000_000, 5)
        return parcelon.partition, (m, [[0, 1]], np.ones(m)), {"adjacency": False}
    if name == "locate":
        return parcelon.locate, (nested(pick(30_000, 7)), rng.random((pick(300_000, 50), 2))), {}
    if name == "contacts":
        return parcelon.contacts, (identical(pick(15_000, 9)),), {}
    if name == "near":
        return parcelon.near, (nested(pick(5_000, 7)), rng.random((pick(200_000, 40), 2)),
                               np.inf), {}
    if name == "ghosts":
        n = pick(100_000, 40)
        return parcelon.ghosts, (nested(pick(2_000, 7)), rng.random((n, 2)), np.inf,
                                 np.full(n, -1)), {"periodic": [True, True]}
    if name == "boxes":
        m = pick(20_000, 7)
        return parcelon.boxes, (identical(m), np.tile([[0.25, 0.75], [0.25, 0.75]],
                                                      (m, 1, 1))), {}
    if name == "balance":
        n, m = pick(10_000_000, 200), pick(2**16, 6)
        return parcelon.balance, (m, [[0, 1], [0, 1]], np.ones(m), rng.random((n, 2)),
                                  rng.random(n)), {}
    raise SystemExit(f"interrupt_child: no recipe for {name}")


def answer(result):
    """Every array of a result, as bytes."""
    parts = result if isinstance(result, tuple) else (result,)
    out = []
    for part in parts:
        if hasattr(part, "toarray"):
            part = part.toarray()
        if isinstance(part, np.ndarray):
            out.append(part.tobytes())
        elif part is not None:
            out.append(repr(part).encode())
    return out


def fingerprint(arguments):
    return [a.tobytes() if isinstance(a, np.ndarray) else repr(a) for a in arguments]


def main(name):
    check_fn, check_args, check_kw = recipe(name, long=False)
    before_check = answer(check_fn(*check_args, **check_kw))
    fn, args, kwargs = recipe(name, long=True)
    before = fingerprint(args)
    ticks = 0
    running = True

    def tick():
        nonlocal ticks
        while running:
            ticks += 1
            time.sleep(0.001)

    ticker = threading.Thread(target=tick, daemon=True)
    ticker.start()
    time.sleep(0.05)
    start_ticks = ticks
    print("started", flush=True)
    started = time.monotonic()
    try:
        fn(*args, **kwargs)
        print("returned", flush=True)
    except KeyboardInterrupt:
        print("interrupted", flush=True)
    took = time.monotonic() - started
    during = ticks - start_ticks
    running = False
    ticker.join()
    print(json.dumps({
        "seconds": took,
        "ticks_a_second": during / took,
        "inputs_unchanged": fingerprint(args) == before,
        "check_unchanged": answer(check_fn(*check_args, **check_kw)) == before_check,
    }), flush=True)


if __name__ == "__main__":
    main(sys.argv[1])
