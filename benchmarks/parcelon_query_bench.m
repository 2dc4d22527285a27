## SPDX-License-Identifier: BSD-3-Clause
##
## -*- texinfo -*-
## @deftypefn  {} {@var{results} =} parcelon_query_bench ()
## @deftypefnx {} {@var{results} =} parcelon_query_bench (@var{runs})
## Time parcelon_locate and parcelon_contacts against their floor modules
## side by side, and parcelon_locate against the best vectorised pure-Octave
## loop over the regions, and print the median ratios with their targets;
## then the halo queries as a user meets them: parcelon_locate on one thread
## and on all, parcelon_near on clustered points, parcelon_ghosts beside
## parcelon_near on the same periodic call, parcelon_boxes on cubes, and
## parcelon_contacts with and without "periodic".
##
## Each module and its floor are timed in this process, in @var{runs} runs
## (default 5) of four batches: the query, the floor, the floor, the query;
## the ratio of a run is the query's two batches over the floor's, and the
## median of the runs is printed (side_by_side).  @var{results} is a
## struct array with the fields @code{name}, @code{m}, @code{query_s},
## @code{other_s} (median seconds per call), @code{ratio} and
## @code{target}; a ratio meets its target when it is at most the target,
## or, for the comparison with the Octave loop (whose target is negative),
## when the loop over the query is at least the target's magnitude.  The
## halo cases' @code{ratio} is their own measure (seconds, nanoseconds a
## point or a box, periodic over plain, or ghosts over near or over their
## floor), with its target, or 0 for none.
## @end deftypefn

function results = parcelon_query_bench (runs = 5)
  cube = [0 1; 0 1; 0 1];
  results = struct ("name", {}, "m", {}, "query_s", {}, "other_s", {},
                    "ratio", {}, "target", {});
  printf ("%-34s %8s %11s %11s %9s   %s\n", "case", "m", "query ms",
          "other ms", "ratio", "target");

  ## Owners of 10^6 random points in 3-D among 10^4 regions.
  R = Parcelon (1e4, cube, ones (1, 1e4));
  X = rand (1e6, 3);
  r = side_by_side (@() parcelon_locate (R, X),
                    @() parcelon_locate_floor (R, X), runs);
  results(end+1) = report (r, "locate / floor, N = 10^6", 1e4, 10);

  ## Against the loop over the regions, at m = 1000 and N = 10^5.
  R = Parcelon (1000, cube, 1 + rand (1, 1000));
  X = rand (1e5, 3);
  assert (octave_loop (R, X), parcelon_locate (R, X));
  t_loop = time_once (@() octave_loop (R, X));
  t_query = median (arrayfun (@(k) time_once (@() parcelon_locate (R, X)),
                              1:runs));
  r = struct ("query_s", t_query, "other_s", t_loop, "ratio", t_loop / t_query);
  results(end+1) = report (r, "Octave loop / locate, N = 10^5", 1000, -100);

  ## Contacts with face measures, equal and random weights.
  for m = [1e4 1e5 1e6]
    for random = [false true]
      w = ones (1, m);
      name = "contacts / floor, equal weights";
      if (random)
        w = rand (1, m);
        name = "contacts / floor, random weights";
      endif
      R = Parcelon (m, cube, w);
      [S, F] = parcelon_contacts (R, 3);
      nnzS = nnz (S);
      nnzF = nnz (F);
      clear S F;
      r = side_by_side (@() contacts (@parcelon_contacts, R, 3),
                        @() contacts (@parcelon_contacts_floor, R, 3, nnzS, nnzF),
                        runs);
      results(end+1) = report (r, name, m, 2);
    endfor
  endfor
  results = [results, halo_cases(runs)];
endfunction

## The halo queries, and parcelon_locate as a user meets it: medians of
## runs, on one thread (PARCELON_THREADS=1) and on the default count.
function results = halo_cases (runs)
  cube = [0 1; 0 1; 0 1];
  results = struct ("name", {}, "m", {}, "query_s", {}, "other_s", {},
                    "ratio", {}, "target", {});
  old = getenv ("PARCELON_THREADS");
  unwind_protect
    printf ("\n%-52s %10s %10s   %s\n", "halo case (median)", "1 thread",
            "all", "target");
    ## The owners of 10^6 uniform points in a balance of 10^6 others, as
    ## they come and sorted.
    rand ("seed", 181);
    X = rand (1e6, 3);
    R = parcelon_balance (1000, cube, ones (1, 1000), X);
    Y = rand (1e6, 3);
    for sorted = [false true]
      if (sorted)
        Y = sortrows (Y);
      endif
      t = on_threads (@() parcelon_locate (R, Y), runs) * 1e9 / rows (Y);
      name = sprintf ("locate, m = 1000, 10^6 %s points, ns a point",
                      ifelse_text (sorted, "sorted", "uniform"));
      results(end+1) = halo_row (name, 1000, t, t(2), 0);
    endfor
    ## parcelon_near on 10^6 clustered points (80 % in a Gaussian of
    ## standard deviation 0.05), m = 1000 from parcelon_balance, r = 0.002.
    X = clustered (1e6);
    R = parcelon_balance (1000, cube, ones (1, 1000), X);
    t = on_threads (@() parcelon_near (R, X, 0.002), runs);
    pairs = nnz (parcelon_near (R, X, 0.002));
    results(end+1) = halo_row (sprintf (["near, 10^6 clustered points, " ...
                                         "r = 0.002 (%.1f M pairs), s"], ...
                                        pairs / 1e6), 1000, t, t(2), 1);
    ## parcelon_ghosts beside parcelon_near on the same call, on all
    ## threads: the 10^6 particles of ghost_scenario in [0, 10]^3, m = 64
    ## from parcelon_balance, r = 0.3, every dimension periodic.
    setenv ("PARCELON_THREADS", old);
    X = ghost_scenario (1e6);
    [R, owner] = parcelon_balance (64, [0 10; 0 10; 0 10], ones (1, 64), X);
    r = side_by_side (@() ghosts (R, X, 0.3, owner, "periodic", [1 1 1]),
                      @() parcelon_near (R, X, 0.3, "periodic", [1 1 1]), runs);
    results(end+1) = report (r, "ghosts / near, 10^6 periodic", 64, 1.2);
    ## Beside what only making I, J and S of that size costs: the part of
    ## the time that no implementation can take away.
    rows = numel (parcelon_ghosts (R, X, 0.3, owner, "periodic", [1 1 1]));
    r = side_by_side (@() ghosts (R, X, 0.3, owner, "periodic", [1 1 1]),
                      @() ghosts_floor (rows, 3), runs);
    results(end+1) = report (r, "ghosts / floor, 10^6 periodic", 64, 0);
    r = side_by_side (@() ghosts_floor (rows, 3),
                      @() parcelon_near (R, X, 0.3, "periodic", [1 1 1]), runs);
    results(end+1) = report (r, "ghosts' floor / near, the same", 64, 0);
    ## parcelon_boxes on 10^5 cubes in the uniform balance.
    R = parcelon_balance (1000, cube, ones (1, 1000), rand (1e6, 3));
    for edge = [0.02 0.1]
      low = rand (3 * 1e5, 1) * (1 - edge);
      B = [low, low + edge];
      t = on_threads (@() parcelon_boxes (R, B, 3), runs) * 1e9 / 1e5;
      results(end+1) = halo_row (sprintf ("boxes, 10^5 cubes of edge %.2f, ns a box",
                                          edge), 1000, t, t(1), 0);
    endfor
    ## parcelon_contacts at m = 10^5 in 3-D, every dimension periodic,
    ## beside the call without the option, on all threads.
    setenv ("PARCELON_THREADS", old);
    for random = [false true]
      w = ones (1, 1e5);
      if (random)
        w = rand (1, 1e5);
      endif
      R = Parcelon (1e5, cube, w);
      r = side_by_side (@() contacts (@parcelon_contacts, R, 3, "periodic", [1 1 1]),
                        @() contacts (@parcelon_contacts, R, 3), runs);
      name = sprintf ("contacts periodic / plain, %s weights",
                      ifelse_text (random, "random", "equal"));
      results(end+1) = report (r, name, 1e5, 2);
    endfor
  unwind_protect_cleanup
    setenv ("PARCELON_THREADS", old);
  end_unwind_protect
endfunction

## Median seconds of fn over runs calls, on one thread and on the default
## count: [one, all].
function t = on_threads (fn, runs)
  old = getenv ("PARCELON_THREADS");
  t = zeros (1, 2);
  for k = 1:2
    setenv ("PARCELON_THREADS", ifelse_text (k == 1, "1", old));
    fn ();
    t(k) = median (arrayfun (@(i) time_once (fn), 1:runs));
  endfor
  setenv ("PARCELON_THREADS", old);
endfunction

## 80 % of the points in a Gaussian of standard deviation 0.05 about the
## cube's centre (drawn again where they fall outside), the rest uniform.
function X = clustered (n)
  randn ("seed", 182);
  rand ("seed", 183);
  X = rand (n, 3);
  blob = rand (n, 1) < 0.8;
  B = 0.5 + 0.05 * randn (nnz (blob), 3);
  out = any (B < 0 | B > 1, 2);
  while (any (out))
    B(out, :) = 0.5 + 0.05 * randn (nnz (out), 3);
    out = any (B < 0 | B > 1, 2);
  endwhile
  X(blob, :) = B;
endfunction

function r = halo_row (name, m, t, measure, target)
  if (target > 0)
    verdict = ifelse_text (measure < target, sprintf ("< %g met", target),
                           sprintf ("< %g NOT met", target));
  else
    verdict = "(reported)";
  endif
  printf ("%-52s %10.3f %10.3f   %s\n", name, t(1), t(2), verdict);
  r = struct ("m", m, "name", name, "other_s", t(1), "query_s", t(2),
              "ratio", measure, "target", target);
endfunction

function s = ifelse_text (c, a, b)
  if (c)
    s = a;
  else
    s = b;
  endif
endfunction

## The two outputs made and dropped, so that no call's outputs outlive it.
function contacts (fn, varargin)
  [S, F] = fn (varargin{:});
endfunction

## The three outputs made and dropped, as contacts does.
function ghosts (varargin)
  [I, J, S] = parcelon_ghosts (varargin{:});
endfunction

function ghosts_floor (varargin)
  [I, J, S] = parcelon_ghosts_floor (varargin{:});
endfunction

## The best pure-Octave loop over the regions that we know: one vectorised
## pass over all points per region, the highest holder last.
function owner = octave_loop (R, X)
  dim = columns (X);
  lo = reshape (R(:, 1), dim, []);
  hi = reshape (R(:, 2), dim, []);
  H = max (hi, [], 2).';
  owner = zeros (rows (X), 1);
  on_face = X == H;
  for i = 1:columns (lo)
    l = lo(:, i).';
    h = hi(:, i).';
    holds = all (l <= X & (X < h | (X == h & on_face)), 2);
    owner(holds) = i;
  endfor
endfunction

function t = time_once (fn)
  t0 = tic ();
  fn ();
  t = toc (t0);
endfunction

function r = report (r, name, m, target)
  r.name = name;
  r.m = m;
  r.target = target;
  if (target < 0)
    met = r.ratio >= -target;
    verdict = sprintf (">= %g", -target);
  else
    met = r.ratio <= target;
    verdict = sprintf ("<= %g", target);
  endif
  if (target == 0)
    verdict = "(reported)";
  elseif (met)
    verdict = [verdict " met"];
  else
    verdict = [verdict " NOT met"];
  endif
  printf ("%-34s %8d %11.3f %11.3f %9.2f   %s\n", name, m, 1e3 * r.query_s,
          1e3 * r.other_s, r.ratio, verdict);
  r = orderfields (r, {"m", "name", "other_s", "query_s", "ratio", "target"});
endfunction
