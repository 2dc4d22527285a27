#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
#
# same_bits.sh <compiler> <source dir> <work dir> <default driver>
#              [<mkoctfile> <octave-cli> <default module dir>]
#
# Builds the C++ driver of the header, and every MEX entry of
# bits_mex_calls.m with mkoctfile, with one compiler at -O3 -march=native
# -ffp-contract=fast, as a user might, and requires every output to be the
# same bits as the default build's. Without the last three arguments only
# the C++ driver is compared. Exits 77 (skipped) when the compiler is
# missing.
set -euo pipefail
compiler=$1
source_dir=$2
work_dir=$3
default_driver=$4
mkoctfile=${5:-}
octave=${6:-}
default_modules=${7:-}
flags=(-std=c++17 -O3 -march=native -ffp-contract=fast)

if ! command -v "$compiler" >/dev/null 2>&1; then
  echo "skipped: no $compiler on this machine"
  exit 77
fi
# Paths are taken from where the script was started.
source_dir=$(realpath "$source_dir")
bits_dir=$source_dir/tests/bits
default_driver=$(realpath "$default_driver")
if [[ -n $default_modules ]]; then
  default_modules=$(realpath "$default_modules")
fi
rm -rf "$work_dir"
mkdir -p "$work_dir/mex"
cd "$work_dir"
work_dir=$PWD

# The control: on a CPU that fuses, these flags must fuse a plain a * b + c,
# or the comparisons below would pass by accident.
fused=
case $(uname -m) in
  x86_64) grep -qw fma /proc/cpuinfo && fused='vfn?m(add|sub)' ;;
  aarch64) fused='fn?m(add|sub)' ;;
esac
if [[ -n $fused ]]; then
  "$compiler" "${flags[@]}" -c "$bits_dir/fma_control.cpp" -o fma_control.o
  if ! objdump -d fma_control.o | grep -Eq "[[:space:]]${fused}"; then
    echo "FAIL: $compiler ${flags[*]} emits no fused multiply-add for a * b + c:"
    objdump -d fma_control.o
    exit 1
  fi
  echo "control: $compiler ${flags[*]} fuses a * b + c"
else
  echo "note: no fused multiply-add on this CPU; compared without a control"
fi

status=0
# compare <what> <default output> <output of this build>
compare() {
  if diff "$2" "$3" >"$1.diff"; then
    echo "same bits: $1 ($(wc -l <"$2") lines)"
  else
    echo "FAIL: $1 differs from the default build (< default, > $compiler):"
    head -n 20 "$1.diff"
    status=1
  fi
}

info=$source_dir/package/package_info.sh
"$compiler" "${flags[@]}" $("$info" includes) \
  "$bits_dir/bits_driver.cpp" -o bits_driver
"$default_driver" >driver_default.txt
./bits_driver >driver_fast.txt
compare "C++ entry points" driver_default.txt driver_fast.txt

if [[ -n $mkoctfile ]]; then
  octave_run() {
    "$octave" --norc --no-history --no-window-system \
      --eval "addpath('$bits_dir'); $1" \
      2> >(grep -v 'ignoring const execution_exception' >&2)
  }
  entries=$(octave_run "c = bits_mex_calls (); printf ('%s\n', c{:, 1});" |
            awk '!seen[$0]++')
  # Every entry of the package is compared: a new one needs its calls.
  for entry in $("$info" names mex); do
    if ! grep -qx "$entry" <<<"$entries"; then
      echo "FAIL: bits_mex_calls.m has no calls of $entry"
      status=1
    fi
  done
  for entry in $(sort -u <<<"$entries"); do
    # The entries' own flags, then these, which win: the same bits must
    # come out all the same.
    CXX=$compiler \
      CXXFLAGS="$("$info" cxxflags) ${flags[*]} -fPIC $("$info" includes)" \
      LDFLAGS="$("$info" ldflags)" \
      "$mkoctfile" --mex \
      -o "mex/$entry.mex" "$source_dir/$("$info" source "$entry")"
  done
  octave_run "bits_dump ('$default_modules')" >mex_default.txt
  octave_run "bits_dump ('$work_dir/mex')" >mex_fast.txt
  compare "MEX entries" mex_default.txt mex_fast.txt
fi
exit "$status"
