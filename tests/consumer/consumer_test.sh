#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
#
# consumer_test.sh <cmake> <build dir> <consumer dir> <c++> <source dir> <how>
# Builds the example consumers against Parcelon as a C++ user gets it and
# runs them: with how "install", from a `cmake --install` of the build into
# a temporary prefix, through find_package(Parcelon) ("install-old-name":
# find_package(kdtree_space), the package's old name, which must find the
# same); with how "subdirectory", from the source tree through
# add_subdirectory. They must compile with
# -ffp-contract=off from the exported targets, with the installed headers
# in the first case, and no include directory they see may hold a header
# of the Octave entries' host side (Utility/Octave/host).
set -euo pipefail
cmake=$1
build_dir=$2
consumer_dir=$3
cxx=$4
source_dir=$5
how=$6

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
case "$how" in
  install | install-old-name)
    "$cmake" --install "$build_dir" --prefix "$work/prefix" >/dev/null
    where=(-DCMAKE_PREFIX_PATH="$work/prefix")
    # The package's old name finds the same targets.
    if [[ $how == install-old-name ]]; then
      where+=(-DPARCELON_PACKAGE=kdtree_space)
    fi
    ;;
  subdirectory) where=(-DPARCELON_SOURCE_DIR="$source_dir") ;;
  *) echo "unknown consumer: $how" >&2; exit 2 ;;
esac
"$cmake" -S "$consumer_dir" -B "$work/build" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_COMPILER="$cxx" "${where[@]}" \
  -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
"$cmake" --build "$work/build" >/dev/null

commands="$work/build/compile_commands.json"
# Every compile, not only one of them.
compiles=$(grep -c '"command"' "$commands")
flagged=$(grep '"command"' "$commands" | grep -c -- '-ffp-contract=off' || true)
((compiles > 0 && flagged == compiles)) ||
  { echo "a consumer compiled without -ffp-contract=off" >&2; exit 1; }
if [[ $how == install* ]]; then
  grep -q -- "$work/prefix/include" "$commands" ||
    { echo "consumer did not use the installed header" >&2; exit 1; }
  # The package's config leaves the consumer's cache to the consumer.
  if grep -q '^MPI_CXX_SKIP_MPICXX' "$work/build/CMakeCache.txt"; then
    echo "the package config wrote MPI_CXX_SKIP_MPICXX into the consumer's cache" >&2
    exit 1
  fi
fi
for dir in $(grep -o -- '-I[^ "]*\|-isystem [^ "]*' "$commands" |
             sed 's/^-I//; s/^-isystem //' | sort -u); do
  for header in "$source_dir"/Utility/Octave/host/*.h; do
    if [[ -e "$dir/$(basename "$header")" ]]; then
      echo "a consumer sees the host header $dir/$(basename "$header")" >&2
      exit 1
    fi
  done
done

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
