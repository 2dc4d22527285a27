#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
#
# Sets everything up, builds the module and runs the demo in octave-cli; the
# demo ends by writing a picture of its partition to build/partition.png (or
# $BUILD_DIR/partition.png).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
build_dir=${BUILD_DIR:-build}
octave-cli --norc --no-history --no-window-system \
  --eval "warning('off', 'Octave:gnuplot-graphics'); graphics_toolkit('gnuplot'); addpath('$build_dir/mex', 'inst', 'examples'); parcelon_demo('$build_dir/partition.png')"
