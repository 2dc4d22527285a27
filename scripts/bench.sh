#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
#
# Sets everything up, builds with the benchmarks in build-bench/ (or
# $BENCH_BUILD_DIR), then prints:
#   1. Parcelon's time over the floor module's, both timed in one octave-cli,
#      as median ratios ($BENCH_RUNS runs, default 5, of two calls of each),
#      with the targets;
#   2. the peak resident memory that a regions-only call at m = 10^6 in 3-D
#      adds to Octave's own, each measured in a fresh octave-cli;
#   3. the Google Benchmark of the tree header (time per region or point);
#   4. the load balance beside Zoltan's recursive coordinate bisection, when
#      Zoltan is installed (Debian: libtrilinos-zoltan-dev libopenmpi-dev).
# Exits non-zero when a target is missed. Takes a few minutes: the largest
# case makes 3.2 GB contact matrices.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
build_dir=${BENCH_BUILD_DIR:-build-bench}
runs=${BENCH_RUNS:-5}
BUILD_DIR=$build_dir scripts/build.sh -DPARCELON_BUILD_BENCHMARKS=ON

# BLAS threads that spin while idle would only add noise to both modules.
export OPENBLAS_NUM_THREADS=1 OMP_NUM_THREADS=1
octave() {
  octave-cli --norc --no-history --no-window-system --eval \
    "addpath('$build_dir/mex', '$build_dir/benchmarks', 'benchmarks'); $1" \
    2> >(grep -v 'ignoring const execution_exception' >&2)
}

missed=0
echo "== Parcelon / floor, median of $runs runs (both timed in one octave-cli)"
octave "r = parcelon_bench($runs); exit(sum([r.ratio] > [r.target]))" ||
  missed=$((missed + $?))

echo
echo "== Peak resident memory, R = f(1e6, [0 1; 0 1; 0 1], ones(1, 1e6))"
peak_kib() {
  octave "printf('%d\n', parcelon_peak_memory('$1', 1e6, 3))"
}
none=$(peak_kib none)
floor=$(peak_kib parcelon_floor)
parcelon=$(peak_kib Parcelon)
limit_mb=500
above_mb=$(((parcelon - none) * 1024 / 1000000))
above_floor_mb=$(((parcelon - floor) * 1024 / 1000000))
verdict="met"
if ((above_mb > limit_mb)); then
  verdict="NOT met"
  missed=$((missed + 1))
fi
printf 'Octave alone %d MB; with the floor %d MB; with Parcelon %d MB\n' \
  $((none * 1024 / 1000000)) $((floor * 1024 / 1000000)) \
  $((parcelon * 1024 / 1000000))
printf 'Parcelon adds %d MB to Octave alone (target <= %d MB: %s), %d MB to the floor\n' \
  "$above_mb" "$limit_mb" "$verdict" "$above_floor_mb"

echo
echo "== Google Benchmark of the tree header"
"$build_dir/benchmarks/kdtree_bench" --benchmark_min_time=0.2

echo
echo "== Load balance beside Zoltan (benchmarks/balance_vs_zoltan.cpp)"
if [[ -x "$build_dir/benchmarks/balance_vs_zoltan" ]]; then
  # One MPI process, started without mpirun.
  "$build_dir/benchmarks/balance_vs_zoltan" "$runs" || missed=$((missed + 1))
else
  echo "skipped: Zoltan or MPI not found when configuring"
fi

echo
if ((missed == 0)); then
  echo "All targets met."
else
  echo "$missed target(s) not met."
  exit 1
fi
