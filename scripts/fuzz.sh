#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
#
# Builds the libFuzzer targets with clang++ in build-fuzz/ (or $BUILD_DIR)
# and runs each, side by side, for the given number of seconds (default 600).
# The test command runs them briefly the same way. New inputs collect in
# <build dir>/fuzz/corpus/; an input that fails is saved in <build dir>/fuzz/
# and named in the output. To keep what a long run found, minimise it into
# the committed seeds:
#   <build dir>/fuzz/fuzz_ratio_division -merge=1 fuzz/corpus/ratio_division \
#     <build dir>/fuzz/corpus/ratio_division
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
build_dir=${BUILD_DIR:-build-fuzz}
scripts/setup.sh fuzz
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_COMPILER=clang++ -DPARCELON_BUILD_FUZZERS=ON \
  -DPARCELON_BUILD_MEX=OFF -DPARCELON_BUILD_TESTS=OFF -DPARCELON_INSTALL=OFF \
  -DPARCELON_FUZZ_SECONDS="$seconds" >/dev/null
cmake --build "$build_dir" -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
status=0
# Every target at once: each runs for its fixed time, so the run takes as
# long as one target, whatever the number of cores.
targets=$(ctest --test-dir "$build_dir" -N | awk '/Total Tests:/ { print $3 }')
ctest --test-dir "$build_dir" --output-on-failure -j "${targets:-4}" || status=$?
# How far each target got (executions, time), from CTest's log.
awk '/^[0-9]+\/[0-9]+ Testing: / { target = $3 }
     /^Done [0-9]+ runs/ { print target ": " $0 }' \
  "$build_dir/Testing/Temporary/LastTest.log"
exit "$status"
