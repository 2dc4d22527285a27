#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
#
# configure_test.sh <cmake> <c++> <source dir> <case>
# How configuring meets a C++ user who has no Octave or no MPI:
#   without-octave  the project configures where no mkoctfile or
#                   octave-cli is found, with the headers and without the
#                   modules, and says so; PARCELON_BUILD_MEX=ON then
#                   fails with a message that names the way out;
#   mpi-missing     a consumer that asks for COMPONENTS mpi of an install
#                   made without MPI fails to configure with a message that
#                   says why.
set -euo pipefail
cmake=$1
cxx=$2
source_dir=$3
case=$4

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# expect_in FILE TEXT: FILE holds TEXT, however CMake wrapped its lines, or
# the test fails showing FILE.
expect_in() {
  tr -s ' \n' ' ' <"$1" | grep -qF -- "$2" ||
    { cat "$1"; echo "missing: $2" >&2; exit 1; }
}

case "$case" in
  without-octave)
    # find_program searches the system's folders beyond PATH: hide them.
    hide=(-DCMAKE_IGNORE_PATH="$(dirname "$(command -v mkoctfile || echo /usr/bin/x)");/usr/bin;/bin"
          -DCMAKE_MAKE_PROGRAM="$(command -v make)")
    "$cmake" -S "$source_dir" -B "$work/auto" -DCMAKE_CXX_COMPILER="$cxx" \
      -DPARCELON_BUILD_TESTS=OFF "${hide[@]}" >"$work/auto.log" 2>&1 ||
      { cat "$work/auto.log"; exit 1; }
    expect_in "$work/auto.log" "the Octave modules are not built"
    if "$cmake" -S "$source_dir" -B "$work/on" -DCMAKE_CXX_COMPILER="$cxx" \
         -DPARCELON_BUILD_TESTS=OFF -DPARCELON_BUILD_MEX=ON "${hide[@]}" \
         >"$work/on.log" 2>&1; then
      cat "$work/on.log"; echo "PARCELON_BUILD_MEX=ON configured without Octave" >&2
      exit 1
    fi
    expect_in "$work/on.log" "-DPARCELON_BUILD_MEX=OFF"
    ;;
  mpi-missing)
    "$cmake" -S "$source_dir" -B "$work/nompi" -DCMAKE_CXX_COMPILER="$cxx" \
      -DPARCELON_BUILD_MEX=OFF -DPARCELON_BUILD_TESTS=OFF \
      -DCMAKE_DISABLE_FIND_PACKAGE_MPI=ON >/dev/null
    "$cmake" --install "$work/nompi" --prefix "$work/prefix" >/dev/null
    mkdir "$work/consumer"
    cat >"$work/consumer/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.18)
project(wants_mpi LANGUAGES CXX)
find_package(Parcelon REQUIRED COMPONENTS mpi)
CMAKE
    if "$cmake" -S "$work/consumer" -B "$work/consumer-build" \
         -DCMAKE_PREFIX_PATH="$work/prefix" >"$work/consumer.log" 2>&1; then
      cat "$work/consumer.log"; echo "a missing MPI target configured" >&2
      exit 1
    fi
    expect_in "$work/consumer.log" \
      "Parcelon::parcelon_mpi is not available: this install of Parcelon was built without MPI"
    ;;
  *) echo "unknown case: $case" >&2; exit 2 ;;
esac
echo "configure: $case ok"
