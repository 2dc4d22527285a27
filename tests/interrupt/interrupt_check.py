#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-3-Clause
"""Ctrl-C during a call of one entry, as a user at Octave's prompt meets it.

Starts octave-cli under a pseudo-terminal, so that it runs its interactive
loop and a Ctrl-C typed into the terminal reaches it as SIGINT, and makes
the calls of the entry's recipe (interrupt_inputs.m):

- a long call (5 s or more), interrupted after a second: the prompt must be
  back within the latency limit of the signal, with nothing printed but the
  terminal's ^C (as for Octave's own loops), no output assigned, the inputs
  unchanged, lasterr untouched, and the next call must give the answer it
  gave before;
- short calls, each interrupted after a random delay, so that the signal
  lands in every phase of a call: each must return as promptly, and the
  resident memory after the last must exceed that after the first few by at
  most the growth limit.

Prints a line per check and exits non-zero when any fails.
"""

import argparse
import os
import pty
import random
import re
import resource
import select
import signal
import struct
import sys
import termios
import fcntl
import time

# What Octave prints for a prompt here; set from its character codes, so
# that the echo of the command that sets it does not hold it.
PROMPT = "<parcelon-prompt> "
# What a result line starts with (the echo of its command does not).
RESULT = "RESULT "
# What a call's line prints as it starts, set like the prompt.
STARTED = "<parcelon-call-started>"


class Failure(Exception):
    pass


def octave_text(text):
    """An Octave expression for text, from its character codes: its echo
    does not hold text itself."""
    codes = " ".join(str(ord(c)) for c in text)
    return f"char ([{codes}])"


class OctaveSession:
    """octave-cli on a pseudo-terminal: commands in, the text up to the
    next prompt out."""

    def __init__(self, octave, env, address_space=0):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            try:
                if address_space > 0:
                    resource.setrlimit(resource.RLIMIT_AS,
                                       (address_space, address_space))
                os.execve(octave, [octave, "--norc", "--no-history", "--quiet",
                                   "--no-line-editing", "--no-window-system"],
                          env)
            finally:
                os._exit(127)
        # A wide terminal: no line of a command or result is wrapped.
        fcntl.ioctl(self.fd, termios.TIOCSWINSZ,
                    struct.pack("HHHH", 200, 1000, 0, 0))
        self.pending = ""
        self.wait_prompt("> ", 60)
        self.command(f"PS1 ({octave_text(PROMPT)});", 60, prompt=PROMPT)

    def read_some(self, timeout):
        ready, _, _ = select.select([self.fd], [], [], timeout)
        if not ready:
            return False
        try:
            data = os.read(self.fd, 1 << 16)
        except OSError:
            raise Failure("octave-cli ended: " + self.pending[-2000:])
        if not data:
            raise Failure("octave-cli ended: " + self.pending[-2000:])
        self.pending += data.decode("utf-8", "replace")
        return True

    def wait_prompt(self, prompt=PROMPT, timeout=60):
        """Returns the text before the next prompt, and when it came;
        raises Failure after timeout seconds without one."""
        end = time.monotonic() + timeout
        while True:
            at = self.pending.find(prompt)
            if at >= 0:
                text = self.pending[:at]
                self.pending = self.pending[at + len(prompt):]
                return text, time.monotonic()
            left = end - time.monotonic()
            if left <= 0:
                raise Failure(f"no prompt {timeout} s after: "
                              + self.pending[-2000:])
            self.read_some(min(left, 0.05))

    def send(self, line):
        os.write(self.fd, (line + "\n").encode())

    def command(self, line, timeout=120, prompt=PROMPT):
        """Runs line to its prompt; returns what it printed past its echo.
        Fails when Octave printed an error."""
        self.send(line)
        text, _ = self.wait_prompt(prompt, timeout)
        text = text.replace("\r", "")
        echo = line + "\n"
        if text.startswith(echo):
            text = text[len(echo):]
        if re.search(r"^error:", text, re.M):
            raise Failure(f"{line}\n{text}")
        return text

    def results(self, line, timeout=120):
        """Runs line, which prints one RESULT line of numbers."""
        text = self.command(line, timeout)
        for row in text.splitlines():
            if row.startswith(RESULT):
                return [float(v) for v in row[len(RESULT):].split()]
        raise Failure(f"no result from: {line}\n{text}")

    def interrupt(self):
        """Types Ctrl-C; returns when."""
        os.write(self.fd, b"\x03")
        return time.monotonic()

    def resident_kb(self):
        with open(f"/proc/{self.pid}/status") as status:
            return int(re.search(r"VmRSS:\s*(\d+)", status.read()).group(1))

    def close(self):
        try:
            self.send("exit")
            end = time.monotonic() + 10
            while time.monotonic() < end:
                pid, _ = os.waitpid(self.pid, os.WNOHANG)
                if pid != 0:
                    return
                try:
                    self.read_some(0.05)
                except Failure:
                    pass
        except OSError:
            pass
        os.kill(self.pid, signal.SIGKILL)
        os.waitpid(self.pid, 0)


def interrupted_call(session, call, delay, latency_limit, hang_limit):
    """Starts call, types Ctrl-C delay seconds after Octave began to run it
    and returns the time from the signal to the prompt. Fails when Octave
    printed anything but the terminal's ^C, or when no prompt came within
    hang_limit.

    The delay counts from a mark that the line prints before the call: a
    Ctrl-C typed before Octave has read the line makes the terminal discard
    the line, and Octave, which took the signal outside its read, then
    waits for input with no prompt."""
    session.send(f"fputs (stdout, {octave_text(STARTED + chr(10))}); "
                 f"fflush (stdout); {call}")
    session.wait_prompt(STARTED, hang_limit)
    time.sleep(delay)
    signalled = session.interrupt()
    text, back = session.wait_prompt(timeout=hang_limit)
    latency = back - signalled
    left = text.replace("\r", "").replace("^C", "").strip()
    if left:
        raise Failure(f"the interrupted call printed:\n{text}")
    return latency


def check_entry(args):
    env = dict(os.environ)
    env.update(setting.split("=", 1) for setting in args.child_env)
    session = OctaveSession(args.octave, env, args.address_space_gb << 30)
    name = args.entry
    failures = []

    def check(holds, what):
        print(("ok    " if holds else "FAIL  ") + what, flush=True)
        if not holds:
            failures.append(what)

    try:
        session.command(f"addpath ('{args.mex_dir}'); addpath ('{args.here}');")
        # The recipe first: an entry without one fails here.
        session.command(f'[in, nout] = interrupt_inputs ("{name}", "check");')
        session.command(
            f'[reference{{1:nout}}] = {name} (in{{:}}); ')
        outs = ", ".join(f"out{k}" for k in range(1, 1 + int(
            session.results('printf ("RESULT %d\\n", nout);')[0])))

        def works():
            """The check call gives the answer it gave before."""
            return session.results(
                f'in = interrupt_inputs ("{name}", "check"); '
                f'[{outs}] = {name} (in{{:}}); '
                f'printf ("RESULT %d\\n", isequaln ({{{outs}}}, reference));'
            )[0] == 1

        session.command(f'in = interrupt_inputs ("{name}", "long"); '
                        f'clear {outs.replace(",", "")}; finished = 0; '
                        'lasterr ("no error since the set-up");')
        latency = interrupted_call(
            session, f"[{outs}] = {name} (in{{:}}); finished += 1;",
            args.signal_after, args.latency, args.hang)
        check(latency <= args.latency,
              f"{name}: the prompt came back {latency:.3f} s after Ctrl-C "
              f"during a long call (limit {args.latency} s)")
        finished, assigned, unchanged, quiet = session.results(
            f'printf ("RESULT %d %d %d %d\\n", finished, exist ("out1"), '
            f'isequaln (in, interrupt_inputs ("{name}", "long")), '
            'strcmp (lasterr (), "no error since the set-up"));')
        check(finished == 0,
              f"{name}: the long call was still running at the signal "
              f"({args.signal_after} s; else its recipe is too small)")
        check(assigned == 0, f"{name}: the interrupted call assigned no output")
        check(unchanged == 1, f"{name}: the interrupted call left its inputs "
              "unchanged")
        check(quiet == 1, f"{name}: lasterr is untouched, as after Ctrl-C "
              "in Octave's own functions")
        check(works(), f"{name}: the next call gives the answer it gave "
              "before the interrupt")

        session.command(f'in = interrupt_inputs ("{name}", "short"); '
                        "finished = 0;")
        rng = random.Random(args.seed)
        call = f"[{outs}] = {name} (in{{:}}); finished += 1;"
        settled_kb = None
        worst = 0.0
        for k in range(args.warmup + args.calls):
            latency = interrupted_call(
                session, call, rng.uniform(args.min_delay, args.max_delay),
                args.latency, args.hang)
            worst = max(worst, latency)
            if worst > args.latency:
                break
            if k + 1 == args.warmup:
                settled_kb = session.resident_kb()
        made = k + 1
        check(worst <= args.latency,
              f"{name}: the prompt came back within {worst:.3f} s of Ctrl-C "
              f"over {made} short calls (limit {args.latency} s)")
        if worst <= args.latency:
            final_kb = session.resident_kb()
            growth = final_kb - settled_kb
            check(growth <= args.growth_kb,
                  f"{name}: resident memory {settled_kb} kB after "
                  f"{args.warmup} interrupted calls, {final_kb} kB after "
                  f"{made}: growth {growth} kB (limit {args.growth_kb} kB)")
        finished, unchanged = session.results(
            f'printf ("RESULT %d %d\\n", finished, '
            f'isequaln (in, interrupt_inputs ("{name}", "short")));')
        check(finished == 0, f"{name}: no short call ended before its signal "
              f"({args.max_delay} s; else its recipe is too small)")
        check(unchanged == 1, f"{name}: the short calls left their inputs "
              "unchanged")
        check(works(), f"{name}: the call after them gives the answer it "
              "gave before")
    except Failure as failure:
        check(False, f"{name}: {failure}")
    finally:
        session.close()
    print(f"interrupt {name}: " + ("passed" if not failures else
                                   f"{len(failures)} checks failed"))
    return 1 if failures else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--octave", required=True)
    parser.add_argument("--mex-dir", required=True)
    parser.add_argument("--here", required=True,
                        help="the folder of interrupt_inputs.m")
    parser.add_argument("--entry", required=True)
    parser.add_argument("--child-env", action="append", default=[],
                        metavar="NAME=VALUE",
                        help="for octave-cli only (a sanitizer's runtime)")
    parser.add_argument("--address-space-gb", type=int, default=8,
                        help="the interpreter's limit (0: none): a call that "
                        "ignores Ctrl-C runs out of memory, not the machine")
    parser.add_argument("--signal-after", type=float, default=1.0)
    parser.add_argument("--latency", type=float, default=0.5)
    parser.add_argument("--hang", type=float, default=20.0,
                        help="seconds without a prompt that end the test")
    parser.add_argument("--calls", type=int, default=100)
    parser.add_argument("--warmup", type=int, default=5)
    parser.add_argument("--min-delay", type=float, default=0.02)
    parser.add_argument("--max-delay", type=float, default=0.25)
    parser.add_argument("--growth-kb", type=int, default=5 * 1024)
    parser.add_argument("--seed", type=int,
                        default=int(os.environ.get("PARCELON_TEST_SEED", "21")))
    args = parser.parse_args()
    print(f"seed {args.seed} (PARCELON_TEST_SEED)", flush=True)
    sys.exit(check_entry(args))


if __name__ == "__main__":
    main()
