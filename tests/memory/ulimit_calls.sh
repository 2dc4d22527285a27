#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
#
# ulimit_calls.sh OCTAVE MEX_DIR CASE
# The two calls of issue 21 that ran out of address space under ulimit -v
# for the arenas that threads left behind, with the limits and
# sizes, at the default thread count and at 16 threads (the default where
# the issue was measured). Each must succeed:
#   after-zeros  a contact search between two large allocations, 1100000 kB
#   contacts     the contacts of 2e5 regions, 800000 kB
set -uo pipefail
octave=$1
mex_dir=$2
case $3 in
  after-zeros)
    limit_kb=1100000
    calls='R = Parcelon (2e4, [0 1; 0 1; 0 1], ones (1, 2e4));
           Z = zeros (6e7, 1); clear Z;
           [S, F] = parcelon_contacts (R, 3);
           Z = zeros (6e7, 1);' ;;
  contacts)
    limit_kb=800000
    calls='R = Parcelon (2e5, [0 1; 0 1; 0 1], ones (1, 2e5));
           [S, F] = parcelon_contacts (R, 3);' ;;
  *)
    echo "ulimit_calls.sh: unknown case $3" >&2
    exit 2 ;;
esac

failed=0
for threads in default 16; do
  if [[ $threads == default ]]; then
    unset PARCELON_THREADS
  else
    export PARCELON_THREADS=$threads
  fi
  output=$( (ulimit -v "$limit_kb" &&
             "$octave" --norc --no-history --no-window-system \
               --eval "addpath ('$mex_dir'); $calls disp ('the calls fit')") 2>&1)
  if [[ $output == *"the calls fit"* ]]; then
    echo "ok    $3, threads $threads, ulimit -v $limit_kb"
  else
    echo "FAIL  $3, threads $threads, ulimit -v $limit_kb:"
    echo "$output" | tail -n 5
    failed=1
  fi
done
exit $failed
