#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
#
# Installs the Python package parcelon (python/) for Debian's Python 3:
#   scripts/python.sh [--quiet]
# Sets up what it needs from Debian's packages (scripts/setup.sh python),
# makes a virtual environment of /usr/bin/python3 that sees Debian's
# packages (NumPy, SciPy, mpi4py, ...), and builds and installs the package
# into it from this checkout, with no package index. Then prints how to use
# it; --quiet prints only failures, with the end of pip's log.
#
# The environment lives in $BUILD_DIR/python-venv (default build/, which git
# ignores and the rest of the build shares): one per checkout and build
# folder, gone with `rm -rf build`, never the system's Python. Another
# python3 earlier on the PATH changes nothing: every step names its
# interpreter.
set -euo pipefail
cd "$(dirname "$0")/.."
quiet=false
if [[ ${1:-} == --quiet ]]; then
  quiet=true
fi
scripts/setup.sh python

build_dir=${BUILD_DIR:-build}
venv=$build_dir/python-venv
mkdir -p "$build_dir"
build_path=$(cd "$build_dir" && pwd)
# A folder left by another interpreter, or half made, is made again.
if [[ ! -x $venv/bin/python ]] || ! grep -qx 'home = /usr/bin' "$venv/pyvenv.cfg"; then
  rm -rf "$venv"
  /usr/bin/python3 -m venv --system-site-packages "$venv"
fi

log=$build_dir/python-install.log
# No index: the build and its dependencies are Debian's packages, which
# the environment sees.
if ! PARCELON_PYTHON_BUILD="$build_path/python-build" \
    "$venv/bin/python" -m pip install --no-build-isolation --no-index \
    --disable-pip-version-check ./python >"$log" 2>&1; then
  echo "python: pip install failed; the end of $log:" >&2
  tail -n 30 "$log" >&2
  exit 1
fi
if ! $quiet; then
  cat <<MESSAGE
parcelon is installed in $venv. Use it with its Python:
  $venv/bin/python -c 'import parcelon; help(parcelon)'
or activate the environment first:
  source $venv/bin/activate
MESSAGE
fi
