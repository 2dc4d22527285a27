#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
#
# Installs, from Debian's packages, what one command needs and is missing:
#   scripts/setup.sh demo    build the module, run the demo (the default)
#   scripts/setup.sh fuzz    build and run the libFuzzer targets
#   scripts/setup.sh test    the demo's and the fuzzers', and the tests'
#   scripts/setup.sh bench   the tests', and the benchmarks'
#   scripts/setup.sh python  the Python package (scripts/python.sh)
# Does nothing when all is there. Otherwise it prints one line naming what it
# installs, runs apt-get as root (or through sudo) with its output in a log
# file, and shows the end of that log if apt-get fails.
set -euo pipefail
cd "$(dirname "$0")/.."

group=${1:-demo}

# The module and its demo: the compiler, CMake, Octave with mkoctfile,
# makeinfo for `help`, and gnuplot with a font for the picture.
demo=(
  g++ cmake make
  octave liboctave-dev texinfo
  gnuplot-nox fonts-freefont-otf
)
# libFuzzer and its sanitizer runtimes come with clang; llvm puts
# llvm-symbolizer on the PATH, which names the functions in the sanitizers'
# reports and the fuzzers' progress.
fuzz=(
  cmake make
  clang libclang-rt-14-dev llvm
)
# The Python package, on Debian's Python 3 and its packages: built with
# pybind11 by setuptools in a virtual environment (venv, pip), its
# extension of MPI with Open MPI's; NumPy and SciPy at run time, mpi4py,
# matplotlib, and pytest and hypothesis for its tests.
python=(
  g++ python3 python3-dev python3-venv python3-pip python3-setuptools
  python3-wheel python3-pybind11 pybind11-dev python3-numpy python3-scipy
  libopenmpi-dev openmpi-bin python3-mpi4py python3-matplotlib
  python3-pytest python3-hypothesis
)
# The tests run the fuzzers briefly; tests/header runs clang-tidy; the
# memory and Ctrl-C tests drive their interpreters from python3.
# tests/bits builds the modules with clang++ through mkoctfile, whose flags
# carry -fopenmp: clang links that against LLVM's OpenMP runtime (libomp),
# where g++ takes GCC's, which comes with g++.
# tests/mpi and examples/mpi run the balance over MPI under Open MPI's
# mpiexec. tests/python installs the Python package and runs its tests.
test=(
  "${demo[@]}" "${fuzz[@]}"
  libgtest-dev clang-tidy libomp-dev python3
  libopenmpi-dev openmpi-bin
  "${python[@]}"
)
# Peers that the benchmarks time beside Parcelon, as black boxes: add them
# here.
bench_peers=(
  python3-scipy
  libtrilinos-zoltan-dev
)
bench=(
  "${test[@]}"
  libbenchmark-dev
  "${bench_peers[@]}"
)

case "$group" in
  demo) packages=("${demo[@]}") purpose="the demo" ;;
  fuzz) packages=("${fuzz[@]}") purpose="the fuzzers" ;;
  test) packages=("${test[@]}") purpose="the tests" ;;
  bench) packages=("${bench[@]}") purpose="the benchmarks" ;;
  python) packages=("${python[@]}") purpose="the Python package" ;;
  *)
    echo "usage: scripts/setup.sh [demo|fuzz|test|bench|python]" >&2
    exit 2
    ;;
esac

missing=()
for pkg in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
  if [[ "$status" != "install ok installed" && " ${missing[*]} " != *" $pkg "* ]]; then
    missing+=("$pkg")
  fi
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

if ((EUID == 0)); then
  as_root=()
elif command -v sudo >/dev/null 2>&1; then
  as_root=(sudo)
else
  echo "setup: need root or sudo to install: ${missing[*]}" >&2
  exit 1
fi

mkdir -p build
log=build/setup.log
echo "setup: installing for $purpose: ${missing[*]} (apt-get's output: $log)"
if ! { "${as_root[@]}" apt-get update &&
       DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y \
         --no-install-recommends "${missing[@]}"; } >"$log" 2>&1; then
  echo "setup: apt-get failed; the end of $log:" >&2
  tail -n 25 "$log" >&2
  exit 1
fi
