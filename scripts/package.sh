#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
#
# Builds the Octave package parcelon-<version>.tar.gz into build/package/
# (or $BUILD_DIR/package/, or the folder given as the first argument, both
# taken from the repository's root) and prints its absolute path, for
# Octave's
#   pkg install <that path>
# The version is the project's, in CMakeLists.txt; package/DESCRIPTION must
# name the same one.
set -euo pipefail
cd "$(dirname "$0")/.."
out_dir=${1:-${BUILD_DIR:-build}/package}

version=$(sed -n 's/^project(Parcelon VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
described=$(sed -n 's/^Version: *//p' package/DESCRIPTION)
if [[ -z "$version" || "$version" != "$described" ]]; then
  echo "package: DESCRIPTION has version '$described' but CMakeLists.txt" \
       "has '$version'" >&2
  exit 1
fi
date=$(sed -n 's/^Date: *//p' package/DESCRIPTION)

# write_index FUNCTIONS: the package's INDEX, its functions by category in
# the order of their first appearance.
write_index() {
  awk 'BEGIN { print "parcelon >> Weighted k-d tree partition of a box" }
       /^[A-Za-z_]/ {
         category = $3; for (k = 4; k <= NF; ++k) category = category " " $k
         if (!(category in seen)) { seen[category] = 1; order[++n] = category }
         members[category] = members[category] " " $1 "\n"
       }
       END { for (k = 1; k <= n; ++k) printf "%s\n%s", order[k], members[order[k]] }' "$1"
}

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
root="$stage/parcelon-$version"
mkdir -p "$root/src" "$root/inst"
cp package/DESCRIPTION package/NEWS package/post_install.m COPYING "$root/"
cp inst/*.m "$root/inst/"
# The functions, their categories and the entries to build come from
# package/functions.txt. Each entry's .m holds its help and self-tests;
# post_install.m puts them beside the built modules.
functions=package/functions.txt
write_index "$functions" >"$root/INDEX"
cp package/src/Makefile "$functions" Utility/Kdtree/kdtree_*.h \
   Utility/Host/*.h "$root/src/"
for module in $(awk '/^[A-Za-z_]/ && $2 == "mex" { print $1 }' "$functions"); do
  cp "Utility/Kdtree/$module.cpp" "Utility/Kdtree/$module.m" "$root/src/"
done

# Same sources, same bytes: fixed order, owner and time stamps.
mkdir -p "$out_dir"
tarball="$out_dir/parcelon-$version.tar.gz"
tar -C "$stage" --sort=name --owner=0 --group=0 --numeric-owner \
    --mtime="$date 00:00:00Z" -cf - "parcelon-$version" | gzip -9n > "$tarball"
realpath "$tarball"
