#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-3-Clause
"""Address space that an entry's threads leave behind, and its cause.

Runs the calls of arena_calls.m for one entry in fresh interpreters, with
one thread, the default count and the most (PARCELON_THREADS), and checks:

- after every call, the virtual size exceeds that of the one-thread run by
  at most the limit (64 MB): no thread keeps a heap arena;
- with the heap probe preloaded (alloc_probe.c), no thread that the module
  started made a heap call (malloc, free, ...), which is what opens an
  arena. The stacks of the first such calls are printed, their frames in
  the module named by addr2line, so that the allocation can be found.

Prints a line per check and exits non-zero when any fails.
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile


def run_calls(args, threads, preload=None, log=None):
    """The virtual sizes (kB) after each call, in a fresh interpreter, and
    whether the entry shares its work among threads."""
    env = dict(os.environ)
    env.pop("PARCELON_THREADS", None)
    if threads is not None:
        env["PARCELON_THREADS"] = str(threads)
    if preload:
        env["LD_PRELOAD"] = preload
        env["PARCELON_PROBE_LOG"] = log
    script = (f"addpath ('{args.mex_dir}'); addpath ('{args.here}'); "
              f"arena_run ('{args.entry}');")
    result = subprocess.run(
        [args.octave, "--norc", "--no-history", "--no-window-system",
         "--eval", script],
        env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
        timeout=600)
    sizes = [int(kb) for kb in re.findall(r"^ADDRESS_SPACE \d+ (\d+)$",
                                          result.stdout, re.M)]
    threaded = re.search(r"^THREADED ([01])$", result.stdout, re.M)
    if result.returncode != 0 or not sizes or not threaded:
        raise RuntimeError(f"the calls failed ({result.returncode}):\n"
                           + result.stdout[-3000:])
    return sizes, threaded.group(1) == "1"


def named_frame(line):
    """A frame of backtrace_symbols_fd, with its function named: addr2line
    for an offset into a module, c++filt for a symbol."""
    match = re.match(r"^(.*)\((\+0x[0-9a-f]+)\)\[", line)
    if match and os.path.exists(match.group(1)):
        path, offset = match.group(1), match.group(2)[1:]
        named = subprocess.run(["addr2line", "-C", "-f", "-e", path, offset],
                               stdout=subprocess.PIPE, text=True)
        function = named.stdout.splitlines()[0] if named.stdout else "??"
        return f"{os.path.basename(path)}: {function}"
    match = re.match(r"^(.*)\(([^+)]+)\+0x[0-9a-f]+\)\[", line)
    if match:
        named = subprocess.run(["c++filt", match.group(2)],
                               stdout=subprocess.PIPE, text=True)
        return f"{os.path.basename(match.group(1))}: {named.stdout.strip()}"
    return line


def probe_report(text, frames=8):
    """The probe's summary counts, and its distinct stacks, each with its
    innermost frames named (a run of one function, a recursion, as one)."""
    summary = re.search(r"^probe: threads (\d+), worker heap calls (\d+), "
                        r"other heap calls (\d+), arenas (-?\d+)$", text, re.M)
    stacks = []
    for line in text.splitlines():
        if line.startswith("probe: ") and "on a worker thread" in line:
            stacks.append([line[len("probe: "):]])
        elif (stacks and not line.startswith("probe: ")
              and "alloc_probe" not in line):
            frame = "    " + named_frame(line)
            if len(stacks[-1]) <= frames and stacks[-1][-1] != frame:
                stacks[-1].append(frame)
    distinct = []
    for stack in stacks:
        if stack not in distinct:
            distinct.append(stack)
    return summary, distinct


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--octave", required=True)
    parser.add_argument("--mex-dir", required=True)
    parser.add_argument("--here", required=True,
                        help="the folder of arena_calls.m")
    parser.add_argument("--probe", required=True, help="alloc_probe's library")
    parser.add_argument("--entry", required=True)
    parser.add_argument("--limit-kb", type=int, default=64 * 1024)
    parser.add_argument("--most-threads", type=int, default=256)
    args = parser.parse_args()
    name = args.entry
    failures = []

    def check(holds, what):
        print(("ok    " if holds else "FAIL  ") + what, flush=True)
        if not holds:
            failures.append(what)

    try:
        one, threaded = run_calls(args, 1)
        for threads in (None, args.most_threads):
            label = "the default count" if threads is None else f"{threads}"
            sizes, _ = run_calls(args, threads)
            excess = max(s - o for s, o in zip(sizes, one))
            check(excess <= args.limit_kb,
                  f"{name}: threads {label}: virtual size at most "
                  f"{excess // 1024} MB above one thread's after any call "
                  f"(limit {args.limit_kb // 1024} MB; after each call, kB: "
                  f"{sizes} against {one})")

        with tempfile.TemporaryDirectory() as folder:
            log = os.path.join(folder, "probe.log")
            run_calls(args, None, preload=args.probe, log=log)
            with open(log) as text:
                summary, stacks = probe_report(text.read())
        threads, worker_calls, other_calls, arenas = (
            int(v) for v in summary.groups())
        check(other_calls > 0, f"{name}: the probe saw the interpreter's "
              f"heap calls ({other_calls})")
        if threaded:
            check(threads > 0, f"{name}: the probe saw the threads that the "
                  f"module started ({threads})")
        else:
            check(threads == 0, f"{name}: the entry starts no thread "
                  f"({threads})")
        check(worker_calls == 0,
              f"{name}: no heap call on the {threads} threads that the "
              f"module started (made: {worker_calls}; glibc arenas at exit: "
              f"{arenas})")
        for stack in stacks:
            print("\n".join(stack))
    except (RuntimeError, subprocess.TimeoutExpired) as failure:
        check(False, f"{name}: {failure}")
    print(f"arenas {name}: " + ("passed" if not failures else
                                f"{len(failures)} checks failed"))
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
