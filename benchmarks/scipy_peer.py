#!/usr/bin/python3
# SPDX-License-Identifier: BSD-3-Clause
"""Times the tree's point-median build beside scipy's cKDTree build.

    /usr/bin/python3 benchmarks/scipy_peer.py PEER [--rounds R] [--sizes N ...]

PEER is the kdtree_peer program (build-bench/benchmarks/kdtree_peer after
scripts/bench.sh). For each N, N random 3-D points in the unit cube, drawn
with a fixed seed, go to one binary file that both sides read. Every round
times one build of each kind below, ours in the kdtree_peer process and
scipy's in this one, in an order that is reversed every round; one round
before them is not counted. Prints the median seconds of each kind and the
ratios ours / scipy. Only reports: sets no target.

Ours is buildIndex on a tree that holds the points already, and beside it
the copy into the tree (inputPoints) and buildIndex together: cKDTree keeps
a contiguous double array without copying it, so the first is the like for
like. Ours cuts at the median of the dimension that cycles with depth and
makes a cut at every point, N + 1 regions with their records.
"""

import argparse
import gc
import os
import statistics
import subprocess
import sys
import tempfile
import time

try:
    import numpy
    from scipy.spatial import cKDTree
except ImportError:
    sys.exit("scipy_peer: needs numpy and scipy (Debian's python3-scipy)")

DIM = 3
SEED = 20240611

# The peer's configurations, as keyword arguments of cKDTree.
SCIPY_KINDS = {
    # Its defaults: leafsize 16, median splits (balanced_tree), cells shrunk
    # to their points (compact_nodes).
    "scipy default": {},
    # Closest to ours: median splits down to one point a leaf, cells left
    # as cut. It still picks the dimension of widest spread, not the next.
    "scipy closest": {"leafsize": 1, "balanced_tree": True,
                      "compact_nodes": False},
    # Sliding-midpoint splits, leafsize 16.
    "scipy midpoint": {"balanced_tree": False},
}


class Ours:
    """The kdtree_peer process over one points file: one build per request."""

    def __init__(self, peer, path):
        self.process = subprocess.Popen(
            [peer, path, str(DIM)], stdin=subprocess.PIPE,
            stdout=subprocess.PIPE, text=True)

    def build(self):
        self.process.stdin.write("build\n")
        self.process.stdin.flush()
        line = self.process.stdout.readline()
        if not line:
            sys.exit("scipy_peer: kdtree_peer stopped")
        build, with_copy = (float(x) for x in line.split())
        return {"ours": build, "ours with copy": with_copy}

    def close(self):
        self.process.stdin.close()
        if self.process.wait() != 0:
            sys.exit("scipy_peer: kdtree_peer failed")


def scipy_build(points, kind):
    gc.collect()
    start = time.perf_counter()
    tree = cKDTree(points, **SCIPY_KINDS[kind])
    seconds = time.perf_counter() - start
    if tree.n != len(points):
        sys.exit("scipy_peer: cKDTree holds a wrong point count")
    del tree
    return seconds


def time_size(peer, folder, count, rounds):
    points = numpy.random.default_rng(SEED).random((count, DIM))
    path = os.path.join(folder, "points-%d.f64" % count)
    points.tofile(path)  # native byte order, point after point
    points = numpy.fromfile(path).reshape(count, DIM)  # what scipy is given

    ours = Ours(peer, path)
    steps = [("ours", ours.build)] + [
        (kind, lambda kind=kind: {kind: scipy_build(points, kind)})
        for kind in SCIPY_KINDS]
    times = {}
    for round_number in range(rounds + 1):
        order = steps if round_number % 2 == 0 else steps[::-1]
        for _, step in order:
            for kind, seconds in step().items():
                if round_number > 0:
                    times.setdefault(kind, []).append(seconds)
    ours.close()
    return {kind: statistics.median(samples) for kind, samples in times.items()}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("peer", help="the kdtree_peer program")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--sizes", type=int, nargs="+",
                        default=[10**4, 10**5, 10**6])
    args = parser.parse_args()
    if not os.access(args.peer, os.X_OK):
        sys.exit("scipy_peer: no program %s (built with "
                 "-DPARCELON_BUILD_BENCHMARKS=ON)" % args.peer)

    print("%d-D points in the unit cube, seed %d; median of %d rounds, ours "
          "and scipy %s alternating" % (DIM, SEED, args.rounds,
                                        __import__("scipy").__version__))
    kinds = ["ours", "ours with copy"] + list(SCIPY_KINDS)
    print("%9s" % "N" + "".join("%16s" % k for k in kinds) + "   (ms)")
    results = {}
    with tempfile.TemporaryDirectory() as folder:
        for count in args.sizes:
            medians = time_size(args.peer, folder, count, args.rounds)
            results[count] = medians
            print("%9d" % count +
                  "".join("%16.2f" % (1000 * medians[k]) for k in kinds),
                  flush=True)

    print("\nratios of the medians, ours / scipy (below 1: ours is faster)")
    print("%9s  %-16s" % ("N", "") +
          "".join("%16s" % kind for kind in SCIPY_KINDS))
    for count, medians in results.items():
        for ours in ("ours", "ours with copy"):
            print("%9d  %-16s" % (count, ours) +
                  "".join("%16.2f" % (medians[ours] / medians[kind])
                          for kind in SCIPY_KINDS))

if __name__ == "__main__":
    main()
