#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
#
# check_exports.sh <module> <probe> <host library>...
# The module must export exactly mexFunction (unmangled) and the interface
# marker __octave_mex_soversion__, whose value is 1. The probe loads the
# host's libraries first, as Octave's process holds them.
set -euo pipefail
module=$1
probe=$2
shift 2

exports=$(nm -D --defined-only "$module" | awk '{print $3}' | sort | tr '\n' ' ')
if [[ "$exports" != "__octave_mex_soversion__ mexFunction " ]]; then
  echo "unexpected exports: $exports" >&2
  exit 1
fi
nm -D --defined-only "$module" | grep -q ' T mexFunction$' || {
  echo "mexFunction is not an exported function" >&2
  exit 1
}
value=$("$probe" "$module" "$@")
if [[ "$value" != 1 ]]; then
  echo "__octave_mex_soversion__ is $value, not 1" >&2
  exit 1
fi
echo "exports ok: $exports(marker $value)"
