#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
#
# mpi_consumer_test.sh <cmake> <build dir> <example dir> <c++> <source dir> <how> <mpiexec> [mpiexec flags...]
# Builds examples/mpi against Parcelon::kdtree_balance_mpi as a C++ user
# gets it, with how "install" from a `cmake --install` of the build into a
# temporary prefix through find_package, with how "subdirectory" from the
# source tree through add_subdirectory; every compile must carry
# -ffp-contract=off and OMPI_SKIP_MPICXX from the target. Then runs its
# time steps under mpiexec on three ranks, which must report that every
# particle arrived once.
set -euo pipefail
cmake=$1
build_dir=$2
example_dir=$3
cxx=$4
source_dir=$5
how=$6
mpiexec=$7
shift 7

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
case "$how" in
  install)
    "$cmake" --install "$build_dir" --prefix "$work/prefix" >/dev/null
    where=(-DCMAKE_PREFIX_PATH="$work/prefix")
    ;;
  subdirectory) where=(-DPARCELON_SOURCE_DIR="$source_dir") ;;
  *) echo "unknown consumer: $how" >&2; exit 2 ;;
esac
"$cmake" -S "$example_dir" -B "$work/build" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_COMPILER="$cxx" "${where[@]}" \
  -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
"$cmake" --build "$work/build" >/dev/null

commands="$work/build/compile_commands.json"
for flag in -ffp-contract=off -DOMPI_SKIP_MPICXX; do
  compiles=$(grep -c '"command"' "$commands")
  flagged=$(grep '"command"' "$commands" | grep -c -- "$flag" || true)
  ((compiles > 0 && flagged == compiles)) ||
    { echo "a consumer compiled without $flag" >&2; exit 1; }
done
if [[ $how == install ]]; then
  grep -q -- "$work/prefix/include" "$commands" ||
    { echo "consumer did not use the installed header" >&2; exit 1; }
fi

output=$("$mpiexec" -n 3 "$@" "$work/build/particle_steps" 3000 4)
echo "$output"
expected='every step: each particle on its part'"'"'s rank with its velocity, each arrived once'
grep -qxF "$expected" <<<"$output" ||
  { echo "missing line: $expected" >&2; exit 1; }
