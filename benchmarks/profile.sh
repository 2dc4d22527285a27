#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
#
# Profiles one benchmark case from Octave with perf (Debian's linux-perf;
# software clock, as virtual machines often lack hardware counters) and
# prints where the time went, by library and by function.
#
#   benchmarks/profile.sh [regions|contacts] [module]
#
# regions: R = module(1e6, [0 1; 0 1; 0 1], ones(1, 1e6));
# contacts: [R, A] = module(5000, [0 1; 0 1], ones(1, 5000)).
# module is Parcelon (default) or parcelon_floor; build first with
# scripts/bench.sh, whose build directory ($BENCH_BUILD_DIR) is used here.
set -euo pipefail
cd "$(dirname "$0")/.."
case_name=${1:-regions}
module=${2:-Parcelon}
build_dir=${BENCH_BUILD_DIR:-build-bench}
command -v perf >/dev/null || { echo "profile: needs perf (linux-perf)" >&2; exit 1; }

case "$case_name" in
  regions) call="R = $module(1e6, [0 1; 0 1; 0 1], ones(1, 1e6)); clear R" ;;
  contacts) call="[R, A] = $module(5000, [0 1; 0 1], ones(1, 5000)); clear R A" ;;
  *) echo "profile: unknown case $case_name (regions or contacts)" >&2; exit 2 ;;
esac

data=$(mktemp /tmp/parcelon-perf.XXXXXX)
trap 'rm -f "$data"' EXIT
# One call to load the module, then six timed ones; the profile holds all.
OPENBLAS_NUM_THREADS=1 OMP_NUM_THREADS=1 perf record -q -e cpu-clock -F 2000 \
  -o "$data" -- octave-cli --norc --no-history --no-window-system --eval \
  "addpath('$build_dir/mex', '$build_dir/benchmarks'); $call; t = zeros (1, 6);
   for k = 1:6, t0 = tic; $call; t(k) = toc (t0); end
   printf ('median call %.1f ms\n', 1e3 * median (t))" \
  2> >(grep -v 'ignoring const execution_exception' >&2)
report() {
  perf report -i "$data" --no-children -g none --stdio --sort "$1" 2>/dev/null |
    grep '%' | head -n "$2" | cut -c1-110
}
echo "== by library"
report dso 6
echo "== by function"
report dso,symbol 25
