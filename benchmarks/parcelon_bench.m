## SPDX-License-Identifier: BSD-3-Clause
##
## -*- texinfo -*-
## @deftypefn  {} {@var{results} =} parcelon_bench ()
## @deftypefnx {} {@var{results} =} parcelon_bench (@var{runs})
## Time Parcelon against the floor module side by side and print the median
## ratio Parcelon / floor of each case.
##
## Both modules are timed in this process, in @var{runs} runs (default 5)
## of four batches each: Parcelon, the floor, the floor, Parcelon.  Small
## calls are timed in batches long enough for the clock, the same batch for
## both.  The ratio of a run is Parcelon's two batch times over the floor's,
## so drift of the machine cancels; the median of the runs is printed.
## @var{results} is a struct array with the fields @code{name}, @code{m},
## @code{parcelon_s}, @code{floor_s} (median seconds per call), @code{ratio}
## and @code{target} (NaN where the case has none).
##
## Then parcelon_balance with every dimension periodic beside the same call
## without the option, on uniform points inside the box (10^6 and 10^7 in
## 3-D, m = 64 and 1000), timed the same way (side_by_side); in these rows
## @code{parcelon_s} is the periodic call's time and @code{floor_s} the
## plain call's.
## @end deftypefn

function results = parcelon_bench (runs = 5)
  ## The regions are written straight into R, so a regions-only call stays
  ## within a small factor of the floor at every m; with both outputs the
  ## m x m contact matrix dominates both modules.
  cases = {};
  for m = [10 100 1e3 1e4 1e5 1e6]
    for dim = [2 3]
      target = 3;
      if (m == 1e6 && dim == 3)
        target = 1.5;
      endif
      cases(end+1, :) = {sprintf("regions only, %d-D", dim), 1, ...
                         repmat([0 1], dim, 1), m, target};
    endfor
  endfor
  for m = [1000 5000 20000]
    cases(end+1, :) = {"both outputs, 2-D", 2, [0 1; 0 1], m, 1.05};
  endfor
  printf ("%-18s %8s %13s %13s %9s %8s\n", "case", "m", "Parcelon ms",
          "floor ms", "ratio", "target");
  results = struct ("name", {}, "m", {}, "parcelon_s", {}, "floor_s", {},
                    "ratio", {}, "target", {});
  for c = 1:rows (cases)
    [name, nout, bounds, m, target] = cases{c, :};
    r = time_case (nout, bounds, m, runs);
    r.name = name;
    r.target = target;
    results(end+1) = orderfields (r, results);
    print_row (r);
  endfor
  results = [results, periodic_balance_cases(runs)];
endfunction

## Inside the box a wrap changes no coordinate: the periodic balance may
## cost at most 5 % more than the plain one.
function results = periodic_balance_cases (runs)
  printf ("\n%-34s %8s %13s %13s %9s   %s\n", "balance case", "m",
          "periodic ms", "plain ms", "ratio", "target");
  results = struct ("name", {}, "m", {}, "parcelon_s", {}, "floor_s", {},
                    "ratio", {}, "target", {});
  cube = [0 1; 0 1; 0 1];
  rand ("seed", 263);
  for n = [1e6 1e7]
    X = rand (n, 3);
    for m = [64 1000]
      w = ones (1, m);
      r = side_by_side (@() balance (m, cube, w, X, "periodic", [1 1 1]),
                        @() balance (m, cube, w, X), runs);
      r = struct ("name",
                  sprintf ("periodic / plain, N = 10^%d, 3-D", log10 (n)),
                  "m", m, "parcelon_s", r.query_s, "floor_s", r.other_s,
                  "ratio", r.ratio, "target", 1.05);
      results(end+1) = r;
      printf ("%-34s %8d %13.3f %13.3f %9.2f   %s\n", r.name, m,
              1e3 * r.parcelon_s, 1e3 * r.floor_s, r.ratio,
              verdict_text (r.ratio, r.target));
    endfor
  endfor
endfunction

## Both outputs made and dropped, as a user's call makes them.
function balance (varargin)
  [R, owner] = parcelon_balance (varargin{:});
endfunction

function r = time_case (nout, bounds, m, runs)
  w = ones (1, m);
  ## Warm up both (loads the modules, faults the allocator's pages in) and
  ## pick a batch that makes the faster one last at least 20 ms.
  time_batch (@Parcelon, nout, m, bounds, w, 1);
  floor_once = time_batch (@parcelon_floor, nout, m, bounds, w, 1);
  reps = max (1, ceil (0.02 / max (floor_once, 1e-6)));
  ## Each run times Parcelon, the floor, the floor, Parcelon: whatever the
  ## first or the second of two calls gains, and any steady drift, falls on
  ## both alike.
  tp = tf = zeros (runs, 1);
  for k = 1:runs
    tp(k) = time_batch (@Parcelon, nout, m, bounds, w, reps);
    tf(k) = time_batch (@parcelon_floor, nout, m, bounds, w, reps);
    tf(k) += time_batch (@parcelon_floor, nout, m, bounds, w, reps);
    tp(k) += time_batch (@Parcelon, nout, m, bounds, w, reps);
  endfor
  r.m = m;
  r.parcelon_s = median (tp) / (2 * reps);
  r.floor_s = median (tf) / (2 * reps);
  r.ratio = median (tp ./ tf);
endfunction

## Seconds for reps calls; the outputs of the last call are released after
## the clock stops, so that a large output never lives twice.
function t = time_batch (fn, nout, m, bounds, w, reps)
  if (nout == 1)
    t0 = tic ();
    for i = 1:reps
      R = fn (m, bounds, w);
    endfor
    t = toc (t0);
    clear R;
  else
    t0 = tic ();
    for i = 1:reps
      [R, A] = fn (m, bounds, w);
    endfor
    t = toc (t0);
    clear R A;
  endif
endfunction

function print_row (r)
  printf ("%-18s %8d %13.3f %13.3f %9.2f   %s\n", r.name, r.m,
          1e3 * r.parcelon_s, 1e3 * r.floor_s, r.ratio,
          verdict_text (r.ratio, r.target));
endfunction

function verdict = verdict_text (ratio, target)
  if (isnan (target))
    verdict = "";
  elseif (ratio <= target)
    verdict = sprintf ("<= %.2f met", target);
  else
    verdict = sprintf ("<= %.2f NOT met", target);
  endif
endfunction
