#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
#
# Configures and builds the module and its tests in build/ (or $BUILD_DIR),
# with CMake options given as arguments, on every core (or
# $CMAKE_BUILD_PARALLEL_LEVEL of them).
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
cmake --build "$build_dir" -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
