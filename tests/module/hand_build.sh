#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
#
# Builds the modules by hand, as a user without CMake would, warning-free,
# and calls them.
set -euo pipefail
source_dir=$1
work_dir=$2
mkoctfile=$3
octave=$4

rm -rf "$work_dir"
mkdir -p "$work_dir"
cd "$work_dir"
CXXFLAGS="-O2 -std=c++17 -Wall -Wextra -Werror -ffp-contract=off" \
  "$mkoctfile" --mex "$source_dir/Utility/Kdtree/Parcelon.cpp" -o Parcelon.mex
for query in parcelon_locate parcelon_contacts; do
  CXXFLAGS="-O2 -std=c++17 -Wall -Wextra -Werror -ffp-contract=off -pthread" \
    "$mkoctfile" --mex "$source_dir/Utility/Kdtree/$query.cpp" -o "$query.mex"
done
CXXFLAGS="-O2 -std=c++17 -Wall -Wextra -Werror -ffp-contract=off -pthread" \
  LDFLAGS="-pthread" "$mkoctfile" --mex \
  "$source_dir/Utility/Kdtree/parcelon_balance.cpp" -o parcelon_balance.mex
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
