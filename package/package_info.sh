#!/bin/sh
# SPDX-License-Identifier: BSD-3-Clause
#
# The one reader of functions.txt and module_flags.txt, beside it:
#   package_info.sh names KIND      the functions of a kind (mex, m), in order
#   package_info.sh source NAME     the source of function NAME
#   package_info.sh index           the package's INDEX: functions by category
#   package_info.sh cxxflags        the compile flags of every entry
#   package_info.sh ldflags         their link flags
#   package_info.sh includes [ROOT] -I flags of the include folders under ROOT
#                                   (default: the folder of this script's
#                                   parent, the repository's root)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
functions=$here/functions.txt
flags=$here/module_flags.txt

# flag KEY: the rest of module_flags.txt's line that starts with KEY.
flag() {
  awk -v key="$1" '$1 == key { $1 = ""; sub(/^ +/, ""); print }' "$flags"
}

case "${1:-}" in
  names)
    awk -v kind="${2:?kind}" '/^[A-Za-z_]/ && $2 == kind { print $1 }' "$functions"
    ;;
  source)
    awk -v name="${2:?name}" '/^[A-Za-z_]/ && $1 == name { print $3 }' "$functions"
    ;;
  index)
    awk 'BEGIN { print "parcelon >> Weighted k-d tree partition of a box" }
         /^[A-Za-z_]/ {
           category = $4; for (k = 5; k <= NF; ++k) category = category " " $k
           if (!(category in seen)) { seen[category] = 1; order[++n] = category }
           members[category] = members[category] " " $1 "\n"
         }
         END { for (k = 1; k <= n; ++k) printf "%s\n%s", order[k], members[order[k]] }' \
      "$functions"
    ;;
  cxxflags | ldflags) flag "$1" ;;
  includes)
    root=${2:-$(dirname "$here")}
    flag includes | awk -v root="$root" \
      '{ for (k = 1; k <= NF; ++k) printf "%s-I%s/%s", (k > 1 ? " " : ""), root, $k; print "" }'
    ;;
  *)
    echo "usage: package_info.sh names KIND | source NAME | index | cxxflags | ldflags | includes [ROOT]" >&2
    exit 2
    ;;
esac
