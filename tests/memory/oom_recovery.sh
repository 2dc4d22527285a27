#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
#
# Runs oom_recovery.m in an interpreter whose address space is limited with
# ulimit -v to what a fresh interpreter holds after loading the module, plus
# a fixed headroom. The baseline is measured, not assumed: it depends on the
# machine (thread stacks and libraries mapped at start-up).
set -euo pipefail
octave=$1
mex_dir=$2
here=$(cd "$(dirname "$0")" && pwd)
headroom_kb=$((768 * 1024))

run_octave() {
  "$octave" --norc --no-history --no-window-system \
    --eval "addpath ('$mex_dir'); addpath ('$here'); $1"
}

baseline_kb=$(run_octave "Parcelon (1, [0 1], 1);
  status = fileread ('/proc/self/status');
  printf ('%s\n', regexp (status, 'VmSize:\s*(\d+)', 'tokens', 'once'){1});")
echo "address space after loading the module: $baseline_kb kB;" \
  "limit: $((baseline_kb + headroom_kb)) kB"
ulimit -v $((baseline_kb + headroom_kb))
run_octave "oom_recovery ()"
