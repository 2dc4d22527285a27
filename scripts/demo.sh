#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
#
# Sets everything up, builds the module and runs the demo in octave-cli.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
build_dir=${BUILD_DIR:-build}
octave-cli --norc --no-history --no-window-system \
  --eval "addpath('$build_dir/mex'); addpath('examples'); parcelon_demo"
