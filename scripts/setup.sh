#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
#
# Installs, from Debian's packages, whatever the build, the tests and the
# benchmarks need and is missing. Does nothing when all is there; runs
# apt-get as root, or through sudo otherwise.
set -euo pipefail

packages=(
  g++ cmake make
  googletest libgtest-dev libbenchmark-dev
  octave liboctave-dev texinfo
  gnuplot-nox fonts-freefont-otf
  clang clang-tidy libclang-rt-14-dev
  valgrind
)

missing=()
for pkg in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
  if [[ "$status" != "install ok installed" ]]; then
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

echo "setup: installing ${missing[*]}"
"${as_root[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq \
  --no-install-recommends "${missing[@]}"
