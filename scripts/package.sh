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

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
root="$stage/parcelon-$version"
mkdir -p "$root/src" "$root/inst"
cp package/DESCRIPTION package/NEWS package/post_install.m COPYING "$root/"
info=package/package_info.sh
"$info" index >"$root/INDEX"
for function in $("$info" names m); do
  cp "$("$info" source "$function")" "$root/inst/"
done
# src/ holds the Makefile and what it reads, and the sources in the
# repository's layout: the core's headers, the Octave side's, and each
# entry's source. Each entry's .m holds its help and self-tests; pkg
# install copies it from src/, and post_install.m puts it beside the
# built module.
cp package/src/Makefile package/functions.txt package/module_flags.txt \
   "$info" "$root/src/"
(cd Utility/Kdtree && find kdtree_*.h parcelon -name '*.h') |
  while read -r header; do
    mkdir -p "$root/src/Utility/Kdtree/$(dirname "$header")"
    cp "Utility/Kdtree/$header" "$root/src/Utility/Kdtree/$header"
  done
mkdir -p "$root/src/Utility/Octave/host"
cp Utility/Octave/host/*.h "$root/src/Utility/Octave/host/"
for module in $("$info" names mex); do
  source=$("$info" source "$module")
  mkdir -p "$root/src/$(dirname "$source")"
  cp "$source" "$root/src/$source"
  cp "$(dirname "$source")/$module.m" "$root/src/"
done

# Same sources, same bytes: fixed order, owner and time stamps.
mkdir -p "$out_dir"
tarball="$out_dir/parcelon-$version.tar.gz"
tar -C "$stage" --sort=name --owner=0 --group=0 --numeric-owner \
    --mtime="$date 00:00:00Z" -cf - "parcelon-$version" | gzip -9n > "$tarball"
realpath "$tarball"
