#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
#
# Sets up what the tests need and runs every test with CTest, in three
# suites, each in a build of its own:
#   main build       build/ (or $BUILD_DIR): the C++ and Octave tests, and
#                    the Python package's, which CTest installs first into
#                    <build>/python-venv (scripts/python.sh);
#   sanitized build  <build>-sanitize: the C++ and Octave suites again (the
#                    self-tests, the hostile sweep, the Ctrl-C test), with
#                    ASan and UBSan (leaks checked in C++; octave-cli runs
#                    the module with the ASan runtime preloaded);
#   fuzzers          <build>-fuzz: each libFuzzer target for 30 s
#                    (scripts/fuzz.sh runs them longer).
# A suite that does not build, or whose CTest does not finish, counts as one
# failure, and the later suites still run. Ends with a line per suite and
# "verdict: N passed, N failed"; exits non-zero when anything failed.
# CTest runs $CTEST_PARALLEL_LEVEL tests at once (default: one per core).
set -uo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh test || exit
source scripts/octave_env.sh
build_dir=${BUILD_DIR:-build}
jobs=${CTEST_PARALLEL_LEVEL:-$(nproc)}
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT

summary=()
passed_all=0
failed_all=0

# record SUITE LOG...: adds up CTest's closing lines in the logs (one per
# CTest run of the suite) and the names of the tests that failed. A log that
# is missing (the suite did not build) or has no closing line (CTest did not
# finish, or the fuzzers did not build) counts as one failure.
record() {
  local suite=$1 log line f t passed=0 failed=0 names=""
  shift
  for log in "$@"; do
    line=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests failed out of [0-9]+$' \
           "$log" 2>/dev/null | tail -n 1)
    if [[ ! -e "$log" ]]; then
      failed=$((failed + 1))
      names+=" (did not build)"
      continue
    elif [[ -z "$line" ]]; then
      failed=$((failed + 1))
      names+=" ($(basename "$log"): did not build or CTest did not finish)"
      continue
    fi
    read -r f t < <(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+)$/\1 \2/' <<<"$line")
    passed=$((passed + t - f))
    failed=$((failed + f))
    # CTest lists each failure as "<number> - <name> (<why>)".
    names+=$(sed -n '/^The following tests FAILED:/,/^$/ s/^[[:space:]]*[0-9]* - \([^ ]*\).*/ \1/p' "$log" | tr -d '\n')
  done
  if ((failed == 0)); then
    summary+=("$suite: $passed/$((passed + failed)) passed")
  else
    summary+=("$suite: $passed/$((passed + failed)) passed, $failed failed:$names")
  fi
  passed_all=$((passed_all + passed))
  failed_all=$((failed_all + failed))
}

# logged LOG COMMAND...: runs the command, its output to the terminal and LOG.
logged() {
  local log=$1
  shift
  "$@" 2>&1 | tee "$log"
}

echo "== main build: $build_dir"
if scripts/build.sh -DPARCELON_BUILD_MEX=ON -DPARCELON_BUILD_TESTS=ON; then
  logged "$logs/main" ctest --test-dir "$build_dir" --output-on-failure -j "$jobs"
fi
record "main build" "$logs/main"

echo
sanitize_dir=$build_dir-sanitize
echo "== sanitized build: $sanitize_dir"
sanitized=()
if BUILD_DIR=$sanitize_dir scripts/build.sh -DPARCELON_BUILD_MEX=ON -DPARCELON_SANITIZE=ON; then
  for suite in cpp octave hostile interrupt; do
    logged "$logs/tests-$suite" ctest --test-dir "$sanitize_dir/tests/$suite" \
      --output-on-failure -j "$jobs"
    sanitized+=("$logs/tests-$suite")
  done
fi
record "sanitized build" "${sanitized[@]:-$logs/sanitize}"

echo
echo "== fuzzers: $build_dir-fuzz"
logged "$logs/fuzz" env BUILD_DIR="$build_dir-fuzz" scripts/fuzz.sh 30
record "fuzzers" "$logs/fuzz"

echo
echo "== summary"
printf '%s\n' "${summary[@]}"
echo "verdict: $passed_all passed, $failed_all failed"
((failed_all == 0))
