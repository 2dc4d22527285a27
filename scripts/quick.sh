#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
#
# The contributor's loop: builds build/ (or $BUILD_DIR) incrementally and
# runs the tests labelled quick, the C++ tests and the Octave self-tests, in
# seconds. Arguments go to CTest (scripts/quick.sh -R PointMedian). No
# sanitizers, fuzzers, sweeps or memory tests: scripts/test.sh runs those.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh test
source scripts/octave_env.sh
scripts/build.sh -DPARCELON_BUILD_MEX=ON -DPARCELON_BUILD_TESTS=ON
build_dir=${BUILD_DIR:-build}
ctest --test-dir "$build_dir" -L quick --output-on-failure \
  -j "${CTEST_PARALLEL_LEVEL:-$(nproc)}" "$@"
