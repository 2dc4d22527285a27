#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
#
# Builds the Octave package, installs it with pkg into a temporary prefix
# under a temporary HOME (so nothing outside the work folder is touched, even
# as root), and checks from the installed package: the modules were built
# with contraction off, help shows the usage, the self-tests of every module
# and of parcelon_plot all pass, and calls give the known answers.
set -euo pipefail
source_dir=$1
octave=$2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tarball=$("$source_dir/scripts/package.sh" "$work/dist")
info=$source_dir/package/package_info.sh
# The compiled entries, as an Octave cell of names.
entries=$("$info" names mex | sed "s/.*/'&'/" | paste -sd, -)

export HOME="$work/home"
unset XDG_DATA_HOME XDG_CONFIG_HOME
mkdir -p "$HOME"
log="$work/octave.log"
status=0
"$octave" --norc --no-history --no-window-system --eval "
  pkg prefix '$work/packages' '$work/packages-arch';
  pkg local_list '$work/octave_packages';
  pkg install -local -verbose '$tarball';
  pkg load parcelon;

  module = which ('Parcelon');
  assert (strncmp (module, '$work/packages-arch/', numel ('$work/packages-arch/')));
  assert (exist (fullfile (fileparts (module), 'Parcelon.m'), 'file'), 2);
  assert (! isempty (strfind (evalc ('help Parcelon'), ...
                              '-- [R, A] = Parcelon (M, BOUNDS, WEIGHTS)')));

  for fn = {$entries}
    assert (exist (fullfile (fileparts (which (fn{1})), [fn{1} '.m']), 'file'), 2);
    [n, m] = test (fn{1}, 'quiet', stdout);
    assert (n == m && m > 0, '%s: %d of %d self-tests passed', fn{1}, n, m);
  endfor
  assert (! isempty (strfind (evalc ('help parcelon_balance'), ...
                              '-- [R, OWNER, INFO] = parcelon_balance (M, BOUNDS, WEIGHTS, X)')));
  [R, owner] = parcelon_balance (2, [0 1], [1 1], [0.125; 0.875; 0.25; 0.75]);
  assert (R, [0 0.5; 0.5 1]);
  assert (owner, [1; 2; 1; 2]);
  warning ('off', 'Octave:gnuplot-graphics');
  graphics_toolkit ('gnuplot');
  [n, m] = test ('parcelon_plot', 'quiet', stdout);
  assert (n == m && m > 0, 'parcelon_plot: %d of %d self-tests passed', n, m);

  [R, A] = Parcelon (3, [0 6; 0 1], [1 1 1]);
  assert (R, [0 2; 0 1; 2 6; 0 0.5; 2 6; 0.5 1]);
  assert (A, ones (3));
  assert (parcelon_locate (R, [1 0.5; 2 0.25; 7 0]), [1; 2; 0]);
  [S, F] = parcelon_contacts (R, 2);
  assert (isequal (S, sparse (A)) && isequal (F, F.') && full (F(3, 2)) == 4);
  disp ('installed package ok');
" >"$log" 2>&1 || status=$?

built_exactly=true
for entry in $("$info" names mex); do
  grep -q -- "-ffp-contract=off.*$entry\.cpp" "$log" || built_exactly=false
done
if ((status != 0)) || ! $built_exactly ||
   ! grep -q '^installed package ok$' "$log"; then
  cat "$log"
  echo "package test failed (octave exit status $status)" >&2
  exit 1
fi
echo "installed package ok"
