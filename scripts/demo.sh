#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
#
# Sets up what the demo needs, builds the module (without the tests) and runs
# the demo in octave-cli; the demo ends by writing a picture of its partition
# to build/partition.png (or $BUILD_DIR/partition.png).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh demo
source scripts/octave_env.sh
scripts/build.sh -DPARCELON_BUILD_MEX=ON -DPARCELON_BUILD_TESTS=OFF
build_dir=${BUILD_DIR:-build}
octave-cli --norc --no-history --no-window-system \
  --eval "warning('off', 'Octave:gnuplot-graphics'); graphics_toolkit('gnuplot'); addpath('$build_dir/mex', 'examples'); parcelon_demo('$build_dir/partition.png')"
