#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
#
# Sets everything up, builds, and runs every test (C++ and Octave) with CTest.
# Exits non-zero when any test fails.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh test
scripts/build.sh -DPARCELON_BUILD_TESTS=ON
source scripts/octave_env.sh
build_dir=${BUILD_DIR:-build}
ctest --test-dir "$build_dir" --output-on-failure -j "$(nproc)"

# The C++ and Octave suites again, built with ASan and UBSan: leaks are
# checked in C++, and octave-cli runs the module with the ASan runtime
# preloaded.
sanitize_dir=$build_dir-sanitize
BUILD_DIR=$sanitize_dir scripts/build.sh -DPARCELON_SANITIZE=ON
for suite in cpp octave hostile; do
  ctest --test-dir "$sanitize_dir/tests/$suite" --output-on-failure \
    -j "$(nproc)"
done

# The fuzzers, 30 s each; scripts/fuzz.sh runs them longer.
BUILD_DIR=$build_dir-fuzz scripts/fuzz.sh 30
