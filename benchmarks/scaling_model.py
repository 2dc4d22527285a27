#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-3-Clause
"""The cost model of one balanceLoadDistributed call (docs/scaling.md).

For N points spread evenly over P ranks, m parts in dim dimensions, it
follows the level search's plan (parcelon/balance/internal/level_search.h
and search_bins.h) level by level, as if each round narrowed a node's
range to one bin of points spread evenly, and prints for each case the
collectives, the bytes a rank hands them, the messages and wire bytes a
rank under recursive doubling, and the time: the local work at the rates
measured on one rank, plus ceil(log2 P) stages a collective of latency,
transfer and the reduction's own pass over the buffer.

Usage: benchmarks/scaling_model.py            # the tables of docs/scaling.md
       benchmarks/scaling_model.py N m P ...  # any cases, three numbers each
"""
import math
import sys

BUDGET = 1 << 16  # DistributedBalanceOptions::binBudget
MOST_BINS = 4096
LEAST_BINS = 4
ONE_ROUND_BINS = 256
FINAL_ENTRIES = 8

# One thread a rank, loads of 1, 3-D, this machine's rates (P = 1, N =
# 10^7: 1.45 s at m = 1000, 1.03 s at m = 64): a point costs about 40 ns
# whatever the depth, and 10.5 ns a level; and every rank spends about 2 us
# a part on the levels' nodes, bins and decisions (0.34 s for N = 10^6,
# m = 65536, against 0.21 s of points).
POINT_SECONDS = 40e-9
LEVEL_SECONDS = 10.5e-9
PART_SECONDS = 2e-6


def power_of_two_at_least(x):
    bins = 1
    while bins < x:
        bins *= 2
    return bins


def bins_for(count, allowance):
    """search_bins.h's binsFor: the fewest rounds, then the fewest bins."""
    shrink = (2 * count + FINAL_ENTRIES - 1) // FINAL_ENTRIES
    if shrink <= min(allowance, ONE_ROUND_BINS):
        return max(LEAST_BINS, power_of_two_at_least(shrink))
    rounds, reach = 2, allowance * allowance
    while reach < shrink:
        reach = shrink if reach > shrink // allowance else reach * allowance
        rounds += 1
    bins = LEAST_BINS
    while True:
        reach = 1
        for _ in range(rounds):
            if reach >= shrink:
                break
            reach = shrink if reach > shrink // bins else reach * bins
        if reach >= shrink or bins >= allowance:
            return bins
        bins *= 2


def searching_nodes(m):
    """The nodes that a level cuts: 2^l, the last level the rest."""
    levels = math.ceil(math.log2(m)) if m > 1 else 0
    return [2**l if l < levels - 1 else m - 2**(levels - 1)
            for l in range(levels)]


def collectives_and_words(n_points, m, dim=3, words_a_sum=1):
    """A call's collectives and the 64-bit words a rank hands them."""
    collectives = 5  # the arguments, three allocations, the last agreement
    words = 35 + 3 * 2 + 2
    for nodes in searching_nodes(m):
        points = n_points / nodes
        allowance = LEAST_BINS
        while 2 * allowance <= MOST_BINS and 2 * allowance <= BUDGET / nodes:
            allowance *= 2
        words += nodes * (words_a_sum + 2 * dim) + 4  # summaries, agreements
        rounds = 0
        while points > FINAL_ENTRIES:
            bins = bins_for(int(points), allowance)
            per_word = 63 // max(1, int(points).bit_length())
            words += nodes * (math.ceil(bins / per_word) + 2)
            points /= bins
            rounds += 1
        # The final round: the range's keys and loads, its neighbours.
        words += nodes * (3 + (FINAL_ENTRIES + 1) * (1 + words_a_sum))
        collectives += 3 + rounds + 1
    return collectives, words


def call_seconds(n_points, m, ranks, latency, bandwidth, reduce_rate):
    """The local work and the collectives' time of a rank, in seconds."""
    collectives, words = collectives_and_words(n_points, m)
    levels = len(searching_nodes(m))
    local = (n_points / ranks * (POINT_SECONDS + levels * LEVEL_SECONDS) +
             m * PART_SECONDS)
    stages = math.ceil(math.log2(ranks)) if ranks > 1 else 0
    bytes_ = 8 * words
    network = stages * (collectives * latency + bytes_ / bandwidth +
                        bytes_ / reduce_rate)
    return local, network, collectives, bytes_, stages


def print_case(n_points, m, ranks, latency=2e-6, bandwidth=10e9,
               reduce_rate=9e9):
    local, network, collectives, bytes_, stages = call_seconds(
        n_points, m, ranks, latency, bandwidth, reduce_rate)
    print(f"N {n_points:.3g}  m {m}  P {ranks}: {collectives} collectives, "
          f"{bytes_ / 1e3:.0f} KB a rank; {collectives * stages} messages and "
          f"{bytes_ * stages / 1e6:.1f} MB on the wire a rank; "
          f"local {local:.3f} s + collectives {network:.3f} s "
          f"= {local + network:.3f} s")


def main(argv):
    if len(argv) > 1:
        values = [float(v) for v in argv[1:]]
        for i in range(0, len(values) - 2, 3):
            print_case(values[i], int(values[i + 1]), int(values[i + 2]))
        return
    print("Measured cases (this machine: shared memory, latency ~1 us):")
    for m, ranks in [(1000, 1), (1000, 2), (1000, 4), (1000, 8), (1000, 15),
                     (64, 1), (128, 2), (256, 4), (512, 8), (960, 15)]:
        print_case(1e7, m, ranks, latency=1e-6, bandwidth=5e9)
    print("A cluster: 2 us, 10 GB/s, log2 P stages an allreduce:")
    for n_points, m in [(1e10, 10000), (1e10, 65536), (2.4e10, 65536)]:
        print_case(n_points, m, 10000)


if __name__ == "__main__":
    main(sys.argv)
