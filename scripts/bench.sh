#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
#
# Sets everything up, builds with the benchmarks in build-bench/ (or
# $BENCH_BUILD_DIR), then prints:
#   1. Parcelon's time over the floor module's, both timed in one octave-cli,
#      as median ratios ($BENCH_RUNS runs, default 5, of two calls of each),
#      with the targets; then the periodic parcelon_balance over the same
#      call without the option, on points inside the box;
#   2. the peak resident memory that a regions-only call at m = 10^6 in 3-D
#      adds to Octave's own, each measured in a fresh octave-cli;
#   3. the Google Benchmark of the tree header (time per region or point),
#      and of balanceLoad with every dimension periodic over the plain call;
#   4. the point-median build beside scipy's cKDTree on the same points
#      (benchmarks/scipy_peer.py), reported with no target.
#   5. parcelon_plot with gnuplot and no display, drawing and printing to PNG
#      2000 regions in 2-D and 10^4 in 3-D (the pictures stay in the build
#      folder).
#   6. parcelon_locate and parcelon_contacts over their floor modules, and
#      parcelon_locate against a pure-Octave loop, as median ratios;
#   7. the peak resident memory that [S, F] = parcelon_contacts (R, 3) at
#      m = 10^6 in 3-D adds to Octave with its inputs.
#   8. the load balance beside Zoltan's recursive coordinate bisection, when
#      Zoltan is installed (Debian: libtrilinos-zoltan-dev libopenmpi-dev),
#      one load a point, then two (cells and clustered particles) beside its
#      RCB with two object weights;
#   9. the load balance over MPI beside Zoltan's parallel RCB, N = 10^7,
#      m = 1000 and m = 64 P, at 1, 2, 4, 8 and 15 ranks and at 30 (more
#      than the cores), with the collectives of a call of each; 10^8 at 8
#      ranks and the weak scaling, 1.25 x 10^7 points a rank at 2, 4 and 8
#      ranks beside one, where memory allows;
#  10. the point and box queries beside Zoltan's point and box assignment;
#  11. the peak resident memory that H = parcelon_near (R, X, 0.002) adds at
#      N = 10^7 clustered points, beside a floor that only makes H;
#  12. the peak resident memory that [I, J, S] = parcelon_ghosts adds on
#      the periodic scenario of benchmarks/ghost_scenario.m (10^6 points,
#      m = 64, r = 0.3), beside a floor that only makes I, J and S;
#  13. the peak resident memory that [R, owner] = parcelon_balance adds to
#      Octave with 10^7 x 3 and 10^7 x 1 points, beside the size of the
#      points and a floor that only makes owner;
#  14. rebalancing over the steps of a simulation
#      (benchmarks/balance_stepping.cpp);
#  15. the Python package beside the same calls through the C++ API
#      (benchmarks/python_bench.py): balance, locate and near of 10^6
#      points, the balance's peak memory, and the import's time;
#  16. the balance with a least region width beside the balance without it
#      (benchmarks/minwidth_bench.m): 10^6 clustered points, m = 64 and 512.
# Section 6 also times the halo queries as a user meets them, and
# parcelon_ghosts beside parcelon_near on the same call.
# Writes what it prints to docs/benchmark_run.md too.
# Exits non-zero when a target is missed. Takes a few minutes: the largest
# cases make 3.2 GB contact matrices, and a halo of 10^7 points.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh bench
source scripts/octave_env.sh
build_dir=${BENCH_BUILD_DIR:-build-bench}
runs=${BENCH_RUNS:-5}
BUILD_DIR=$build_dir scripts/build.sh -DPARCELON_BUILD_MEX=ON -DPARCELON_BUILD_BENCHMARKS=ON

# The run, as it prints, is also the record of the latest run in
# docs/benchmark_run.md ($BENCH_RECORD): each run replaces the last.
record=${BENCH_RECORD:-docs/benchmark_run.md}
{
  echo "# The latest benchmark run"
  echo
  echo "\`scripts/bench.sh\` on $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores,"
  echo "load average $(cut -d' ' -f1-3 /proc/loadavg) at the start; written by the run itself."
  echo
  echo '```'
} >"$record"
exec > >(tee -a "$record") 2>&1
trap 'echo "\`\`\`"' EXIT

# BLAS threads that spin while idle would only add noise to both modules.
export OPENBLAS_NUM_THREADS=1 OMP_NUM_THREADS=1
octave() {
  octave-cli --norc --no-history --no-window-system --eval \
    "addpath('$build_dir/mex', '$build_dir/benchmarks', 'benchmarks'); $1" \
    2> >(grep -v 'ignoring const execution_exception' >&2)
}

missed=0
# mb KIB: KiB in MB (10^6 bytes).
mb() {
  echo $(($1 * 1024 / 1000000))
}
# judge CONDITION: sets verdict to "met", or to "NOT met" and counts a miss
# when the arithmetic CONDITION, the miss, holds.
judge() {
  verdict="met"
  if (($1)); then
    verdict="NOT met"
    missed=$((missed + 1))
  fi
}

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
above_mb=$(mb $((parcelon - none)))
floor_above_mb=$(mb $((floor - none)))
# The regions go straight into R, so the call needs no more memory than the
# floor's outputs: at most 1.1 times what the floor adds to Octave alone.
judge "10 * (parcelon - none) > 11 * (floor - none)"
printf 'Octave alone %d MB; with the floor %d MB; with Parcelon %d MB\n' \
  "$(mb "$none")" "$(mb "$floor")" "$(mb "$parcelon")"
printf 'Parcelon adds %d MB to Octave alone, the floor %d MB (target <= 1.1x the floor: %s)\n' \
  "$above_mb" "$floor_above_mb" "$verdict"

echo
echo "== Google Benchmark of the tree header"
"$build_dir/benchmarks/kdtree_bench" --benchmark_min_time=0.2

# Reports only, sets no target; needs Debian's python3-scipy.
echo
echo "== Point-median build beside scipy's cKDTree, same points"
/usr/bin/python3 benchmarks/scipy_peer.py "$build_dir/benchmarks/kdtree_peer" \
  --rounds "$runs" || echo "(the scipy comparison did not run)"

echo
echo "== parcelon_plot, gnuplot without a display: drawn and printed to PNG"
octave "r = plot_bench('$build_dir'); exit(sum([r.seconds] > [r.target]))" ||
  missed=$((missed + $?))

echo
echo "== Queries / floor, median of $runs runs (each timed beside its floor)"
octave "r = parcelon_query_bench($runs); exit(sum(arrayfun(@(x) (x.target > 0 && x.ratio > x.target) || (x.target < 0 && x.ratio < -x.target), r)))" ||
  missed=$((missed + $?))

echo
echo "== Peak resident memory, [S, F] = f(R, 3) for R of m = 10^6 in 3-D"
contacts_peak_kib() {
  octave "printf('%d\n', parcelon_contacts_peak_memory('$1', 1e6))"
}
contacts_floor=$(contacts_peak_kib parcelon_contacts_floor)
contacts=$(contacts_peak_kib parcelon_contacts)
contacts_limit_mb=2000
contacts_mb=$(mb "$contacts")
judge "contacts_mb > contacts_limit_mb"
printf 'parcelon_contacts adds %d MB above Octave with its inputs (target <= %d MB: %s); the floor %d MB\n' \
  "$contacts_mb" "$contacts_limit_mb" "$verdict" "$(mb "$contacts_floor")"

echo
echo "== Load balance beside Zoltan (benchmarks/balance_vs_zoltan.cpp)"
if [[ -x "$build_dir/benchmarks/balance_vs_zoltan" ]]; then
  # One MPI process, started without mpirun.
  "$build_dir/benchmarks/balance_vs_zoltan" "$runs" || missed=$((missed + 1))
else
  echo "skipped: Zoltan or MPI not found when configuring"
fi

echo
echo "== Two loads a point beside Zoltan's RCB with two object weights (benchmarks/criteria_vs_zoltan.cpp)"
if [[ -x "$build_dir/benchmarks/criteria_vs_zoltan" ]]; then
  "$build_dir/benchmarks/criteria_vs_zoltan" 1e6 "$runs" || missed=$((missed + 1))
else
  echo "skipped: Zoltan or MPI not found when configuring"
fi

echo
echo "== Load balance over MPI beside Zoltan's parallel RCB (benchmarks/balance_mpi_vs_zoltan.cpp)"
if [[ -x "$build_dir/benchmarks/balance_mpi_vs_zoltan" ]]; then
  # More ranks than cores need --oversubscribe; Open MPI refuses root
  # without --allow-run-as-root.
  mpi_flags=(--oversubscribe)
  if ((EUID == 0)); then
    mpi_flags+=(--allow-run-as-root)
  fi
  # One thread a rank; 30 ranks share the cores (latency-bound). Medians
  # of 3 at least, the slowest rank's time.
  mpi_runs=$((runs > 3 ? runs : 3))
  for ranks in 1 2 4 8 15 30; do
    for parts in 1000 64P; do
      mpiexec -n "$ranks" "${mpi_flags[@]}" \
        "$build_dir/benchmarks/balance_mpi_vs_zoltan" 1e7 "$parts" "$mpi_runs" ||
        missed=$((missed + 1))
    done
  done
  # 10^8 points at 8 ranks took 14.6 GB at their peak (1.7 GB at 10^7);
  # only where that much is free, with room to spare. The weak scaling's 8
  # ranks hold as many.
  available_kb=$(awk '/^MemAvailable:/ {print $2}' /proc/meminfo)
  if ((available_kb > 16000000)); then
    mpiexec -n 8 "${mpi_flags[@]}" \
      "$build_dir/benchmarks/balance_mpi_vs_zoltan" 1e8 1000 1 ||
      missed=$((missed + 1))
    # Each beside one rank alone with its share, in the same run.
    for ranks in 2 4 8; do
      mpiexec -n "$ranks" "${mpi_flags[@]}" \
        "$build_dir/benchmarks/balance_mpi_vs_zoltan" weak 1.25e7 1000 "$mpi_runs" ||
        missed=$((missed + 1))
    done
  else
    echo "N = 10^8 at 8 ranks and the weak scaling skipped: $((available_kb / 1000000)) GB free, about 16 GB needed"
  fi
else
  echo "skipped: Zoltan or MPI not found when configuring"
fi

echo
echo "== Point and box queries beside Zoltan (benchmarks/queries_vs_zoltan.cpp)"
if [[ -x "$build_dir/benchmarks/queries_vs_zoltan" ]]; then
  "$build_dir/benchmarks/queries_vs_zoltan" "$runs" || missed=$((missed + 1))
else
  echo "skipped: Zoltan or MPI not found when configuring"
fi

echo
echo "== Peak resident memory, H = parcelon_near (R, X, 0.002), X 10^7 x 3 clustered"
near_peak() {
  octave "[kib, x, h] = parcelon_near_peak_memory('$1', 1e7); printf('%d %d %d\n', kib, x, h)"
}
read -r near_kib x_kib h_kib < <(near_peak parcelon_near)
read -r near_floor_kib _ _ < <(near_peak parcelon_near_floor)
# Octave copies a sparse output when the call returns, so even the floor
# holds H twice at its peak; the target counts X, resident before the call.
judge "2 * (x_kib + near_kib) > 3 * (x_kib + h_kib)"
printf 'X %d MB, H %d MB; parcelon_near adds %d MB at its peak, the floor %d MB; (X + peak) / (X + H) = %s (target <= 1.5: %s)\n' \
  "$(mb "$x_kib")" "$(mb "$h_kib")" "$(mb "$near_kib")" "$(mb "$near_floor_kib")" \
  "$(awk -v a="$x_kib" -v b="$near_kib" -v h="$h_kib" 'BEGIN { printf "%.2f", (a + b) / (a + h) }')" \
  "$verdict"

echo
echo "== Peak resident memory, [I, J, S] = parcelon_ghosts (R, X, 0.3, owner, \"periodic\", [1 1 1]), 10^6 points, m = 64"
ghosts_peak() {
  octave "[kib, out] = parcelon_ghosts_peak_memory('$1'); printf('%d %d\n', kib, out)"
}
read -r ghosts_kib out_kib < <(ghosts_peak parcelon_ghosts)
read -r ghosts_floor_kib _ < <(ghosts_peak parcelon_ghosts_floor)
# Both make I, J and S through the interpreter, held once; the ghosts'
# own buffers must fit within a tenth of the floor's peak beside them.
judge "10 * ghosts_kib > 11 * ghosts_floor_kib"
printf 'I, J and S %d MB; parcelon_ghosts adds %d MB at its peak, the floor %d MB: %s of the floor (target <= 1.1: %s)\n' \
  "$(mb "$out_kib")" "$(mb "$ghosts_kib")" "$(mb "$ghosts_floor_kib")" \
  "$(awk -v a="$ghosts_kib" -v b="$ghosts_floor_kib" 'BEGIN { printf "%.2f", a / b }')" \
  "$verdict"

echo
echo "== Peak resident memory, [R, owner] = parcelon_balance (1000, bounds, w, X), beside a floor that only makes owner"
balance_peak() {
  octave "[k, s] = parcelon_balance_peak_memory('$1', 1e7, $2); printf('%d %.2f\n', k, s)"
}
for dim in 3 1; do
  read -r balance_none _ < <(balance_peak none $dim)
  read -r balance_unit balance_unit_s < <(balance_peak unit $dim)
  read -r balance_loads balance_loads_s < <(balance_peak loads $dim)
  read -r balance_floor _ < <(balance_peak floor $dim)
  x_mb=$((80 * dim))  # 10^7 x dim doubles
  unit_mb=$(mb $((balance_unit - balance_none)))
  loads_mb=$(mb $((balance_loads - balance_none)))
  floor_mb=$(mb $((balance_floor - balance_none)))
  # The division's arrays and the outputs, at most 1.5 times the points;
  # where owner alone and Octave's copy of it are more (1-D), at most what
  # the floor costs, with 5 % for the regions and the C library's slack.
  limit_mb=$((3 * x_mb / 2 > floor_mb * 105 / 100 ? 3 * x_mb / 2 : floor_mb * 105 / 100))
  judge "unit_mb > limit_mb || loads_mb > limit_mb"
  printf '%d-D: above X and the loads: %d MB (%s s), with loads %d MB (%s s); X is %d MB, the floor %d MB (target <= %d MB: %s)\n' \
    "$dim" "$unit_mb" "$balance_unit_s" "$loads_mb" "$balance_loads_s" "$x_mb" "$floor_mb" "$limit_mb" "$verdict"
done

echo
echo "== Rebalancing over the steps of a simulation (benchmarks/balance_stepping.cpp)"
"$build_dir/benchmarks/balance_stepping" || missed=$((missed + 1))

echo
echo "== The least region width beside none, side by side (benchmarks/minwidth_bench.m)"
octave "exit (! minwidth_bench (1e6, $runs))" || missed=$((missed + 1))

echo
echo "== The Python package beside the C++ API (benchmarks/python_bench.py)"
BUILD_DIR=$build_dir scripts/python.sh --quiet
"$build_dir/python-venv/bin/python" benchmarks/python_bench.py \
  "$build_dir/tests/python/python_api_calls" --runs "$runs" ||
  missed=$((missed + $?))

echo
if ((missed == 0)); then
  echo "All targets met."
else
  echo "$missed target(s) not met."
  exit 1
fi
