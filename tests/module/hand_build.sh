#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
#
# Builds every entry of package/functions.txt by hand, as a user without
# CMake would, warning-free, and calls them.
set -euo pipefail
source_dir=$1
work_dir=$2
mkoctfile=$3
octave=$4

rm -rf "$work_dir"
mkdir -p "$work_dir"
cd "$work_dir"
info=$source_dir/package/package_info.sh
for entry in $("$info" names mex); do
  CXXFLAGS="-O2 -Wall -Wextra -Werror $("$info" cxxflags) $("$info" includes)" \
  LDFLAGS="$("$info" ldflags)" \
    "$mkoctfile" --mex "$source_dir/$("$info" source "$entry")" -o "$entry.mex"
done
"$octave" --norc --no-history --no-window-system --eval \
  "R = Parcelon (4, [0 1; 0 1], [1 1 1 1]);
   assert (R, [0 0.5; 0 0.5; 0 0.5; 0.5 1; 0.5 1; 0 0.5; 0.5 1; 0.5 1]);
   [R, A] = Parcelon (3, [0 3], [1 1 1]);
   assert (A, [1 1 0; 1 1 1; 0 1 1]);
   assert (parcelon_locate (R, [0.5; 1; 3]), [1; 2; 3]);
   assert (full (parcelon_contacts (R, 1)), A);
   [R, owner] = parcelon_balance (2, [0 1], [1 1], [0.125; 0.875; 0.25; 0.75]);
   assert (R, [0 0.5; 0.5 1]);
   assert (owner, [1; 2; 1; 2]);
   disp ('hand build ok')"
