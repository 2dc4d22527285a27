#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
#
# Installs the project's build into a temporary prefix, builds the example
# consumers against it with find_package, and runs them. They must compile
# with the installed headers (not the source tree's) and with
# -ffp-contract=off from the exported targets.
set -euo pipefail
cmake=$1
build_dir=$2
consumer_dir=$3
cxx=$4

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$cmake" --install "$build_dir" --prefix "$work/prefix" >/dev/null
"$cmake" -S "$consumer_dir" -B "$work/build" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_PREFIX_PATH="$work/prefix" \
  -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
"$cmake" --build "$work/build" >/dev/null

commands="$work/build/compile_commands.json"
# Every compile, not only one of them.
compiles=$(grep -c '"command"' "$commands")
flagged=$(grep '"command"' "$commands" | grep -c -- '-ffp-contract=off' || true)
((compiles > 0 && flagged == compiles)) ||
  { echo "a consumer compiled without -ffp-contract=off" >&2; exit 1; }
grep -q -- "$work/prefix/include" "$commands" ||
  { echo "consumer did not use the installed header" >&2; exit 1; }

output=$("$work/build/share_a_field")
echo "$output"
expected='agent 2: x [2.25, 6], y [0, 2.4], borders 0 1 3 4'
grep -qxF "$expected" <<<"$output" ||
  { echo "missing line: $expected" >&2; exit 1; }

output=$("$work/build/balance_particles")
echo "$output"
expected='worker 1: x [1.75, 4.5], y [0, 4], particles 1 2 3 4'
grep -qxF "$expected" <<<"$output" ||
  { echo "missing line: $expected" >&2; exit 1; }
