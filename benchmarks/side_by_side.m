## SPDX-License-Identifier: BSD-3-Clause
##
## -*- texinfo -*-
## @deftypefn {} {@var{r} =} side_by_side (@var{query}, @var{other}, @var{runs})
## Time the calls @var{query} () and @var{other} () side by side in this
## process: @var{runs} runs of four batches, the query, the other, the
## other, the query, each batch of one call or of as many as make the other
## last 20 ms.  Whatever the first or the second of two calls gains, and any
## steady drift of the machine, falls on both alike.  @var{r} has the fields
## @code{query_s} and @code{other_s} (median seconds per call) and
## @code{ratio}, the median over the runs of the query's two batches over
## the other's.
## @end deftypefn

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

## Seconds for reps calls of fn.
function t = time_batch (fn, reps)
  t0 = tic ();
  for i = 1:reps
    fn ();
  endfor
  t = toc (t0);
endfunction
