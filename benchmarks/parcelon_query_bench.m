## SPDX-License-Identifier: BSD-3-Clause
##
## -*- texinfo -*-
## @deftypefn  {} {@var{results} =} parcelon_query_bench ()
## @deftypefnx {} {@var{results} =} parcelon_query_bench (@var{runs})
## Time parcelon_locate and parcelon_contacts against their floor modules
## side by side, and parcelon_locate against the best vectorised pure-Octave
## loop over the regions, and print the median ratios with their targets.
##
## Each module and its floor are timed in this process, in @var{runs} runs
## (default 5) of four batches: the query, the floor, the floor, the query;
## the ratio of a run is the query's two batches over the floor's, and the
## median of the runs is printed (see parcelon_bench).  @var{results} is a
## struct array with the fields @code{name}, @code{m}, @code{query_s},
## @code{other_s} (median seconds per call), @code{ratio} and
## @code{target}; a ratio meets its target when it is at most the target,
## or, for the comparison with the Octave loop (whose target is negative),
## when the loop over the query is at least the target's magnitude.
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
endfunction

## The two outputs made and dropped, so that no call's outputs outlive it.
function contacts (fn, varargin)
  [S, F] = fn (varargin{:});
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

## Seconds for reps calls of fn.
function t = time_batch (fn, reps)
  t0 = tic ();
  for i = 1:reps
    fn ();
  endfor
  t = toc (t0);
endfunction

function r = side_by_side (query, other, runs)
  time_batch (query, 1);
  other_once = time_batch (other, 1);
  reps = max (1, ceil (0.02 / max (other_once, 1e-6)));
  tq = to = zeros (runs, 1);
  for k = 1:runs
    tq(k) = time_batch (query, reps);
    to(k) = time_batch (other, reps);
    to(k) += time_batch (other, reps);
    tq(k) += time_batch (query, reps);
  endfor
  r.query_s = median (tq) / (2 * reps);
  r.other_s = median (to) / (2 * reps);
  r.ratio = median (tq ./ to);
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
  if (met)
    verdict = [verdict " met"];
  else
    verdict = [verdict " NOT met"];
  endif
  printf ("%-34s %8d %11.3f %11.3f %9.2f   %s\n", name, m, 1e3 * r.query_s,
          1e3 * r.other_s, r.ratio, verdict);
  r = orderfields (r, {"m", "name", "other_s", "query_s", "ratio", "target"});
endfunction
