## SPDX-License-Identifier: BSD-3-Clause
##
## -*- texinfo -*-
## @deftypefn {} {[@var{kib}, @var{seconds}] =} parcelon_balance_peak_memory (@var{which}, @var{n}, @var{dim})
## Make @var{n} random points in the unit cube of @var{dim} dimensions (and
## random loads for @qcode{"loads"}), balance them over 1000 parts with
## @code{[R, owner] = parcelon_balance (@dots{})} unless @var{which} is
## @qcode{"none"} or @qcode{"floor"}, and return this process's peak
## resident memory in KiB (VmHWM of /proc/self/status) and the call's time.
## @qcode{"floor"} makes only an @var{owner} of the same size, with
## @code{parcelon_locate_floor}: Octave copies a module's output when the
## call returns, so no module that returns @var{owner} peaks lower.
##
## Run it in a fresh octave-cli for each @var{which}: the peak never goes
## down, so the differences between the runs are what the call adds above
## its inputs.  The loads are made in every run, so that runs with and
## without them differ by the call alone.
## @end deftypefn

function [kib, seconds] = parcelon_balance_peak_memory (which, n, dim)
  rand ("seed", 1);
  X = rand (n, dim);
  L = rand (n, 1);
  seconds = 0;
  m = 1000;
  switch (which)
    case "none"
    case "unit"
      t = tic ();
      [R, owner] = parcelon_balance (m, repmat ([0 1], dim, 1), ones (1, m), X);
      seconds = toc (t);
    case "floor"
      t = tic ();
      owner = parcelon_locate_floor (repmat ([0 1], dim, 1), X);
      seconds = toc (t);
    case "loads"
      t = tic ();
      [R, owner] = parcelon_balance (m, repmat ([0 1], dim, 1), ones (1, m), X, L);
      seconds = toc (t);
    otherwise
      error ("parcelon_balance_peak_memory: which is none, unit, loads or floor");
  endswitch
  status = fileread ("/proc/self/status");
  kib = str2double (regexp (status, 'VmHWM:\s*(\d+)', "tokens", "once"){1});
endfunction
