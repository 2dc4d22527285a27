## SPDX-License-Identifier: BSD-3-Clause

## growth_kb = rss_growth (ncalls, limit_kb)
## Makes NCALLS calls of mixed sizes, outputs and failures in this one
## interpreter and compares its resident memory after the last call with
## that after the first hundred, by which time every kind of call has run
## and the allocator holds its working set.  Errors when the growth exceeds
## LIMIT_KB kB: memory the module keeps after a call, or after a refused
## call, adds up here.

function growth_kb = rss_growth (ncalls, limit_kb)

  growth_kb = resident_growth ("rss_growth", call_mix (), @run_call, ncalls, ...
                               limit_kb);

endfunction

## The mix, cycled: {nout, m, bounds, weights, expected error or ""}.  Its
## length divides 100, so the first hundred calls hold every kind and both
## measurements are taken at the same point of the cycle: what the heap
## holds between calls depends on the call before.
function calls = call_mix ()
  calls = {};
  boxes = {[0 1], [0 1; -1 1], [0 2; 0 3; 0 4], repmat([0 1], 6, 1)};
  for m = [1 3 17 100 1000 4000]
    for b = 1:numel (boxes)
      weights = 1 + mod ((1:m) * 7, 5);
      calls{end+1} = {1, m, boxes{b}, weights, ""};
      if (m <= 100)
        calls{end+1} = {2, m, boxes{b}, weights, ""};
      endif
    endfor
  endfor
  calls{end+1} = {2, 1000, [0 1; -1 1], ones(1, 1000), ""};
  ## Weights and boxes the division takes without a check.
  calls{end+1} = {1, 64, [0 1; 0 1], [Inf, ones(1, 63)], ""};
  calls{end+1} = {2, 64, [0 1; 0 1], mod(1:64, 2), ""};
  calls{end+1} = {2, 64, [1 0; 2 -2], ones(1, 64), ""};
  ## NaN weights make every contact search visit the whole tree.
  calls{end+1} = {2, 300, [0 1; 0 1], NaN(1, 300), ""};
  calls{end+1} = {1, 50, [0 1; 0 1], -ones(1, 50), ""};
  ## Refused calls leave through the host's error path.
  calls{end+1} = {1, 0, [0 1], 1, "more than 0"};
  calls{end+1} = {2, 3, [0 1], [1 1], "length m"};
  calls{end+1} = {2, 500, zeros(0, 2), ones(1, 500), "no rows"};
  calls{end+1} = {2, 46341, [0 1], ones(1, 46341), "m\\*m"};
  if (mod (100, numel (calls)) != 0)
    error ("rss_growth: the mix has %d calls, not a divisor of 100", ...
           numel (calls));
  endif
endfunction

function run_call (nout, m, bounds, weights, expected)
  try
    if (nout == 1)
      R = Parcelon (m, bounds, weights);
    else
      [R, A] = Parcelon (m, bounds, weights);
    endif
  catch err
    if (isempty (expected) || ! any (regexp (err.message, expected, "once")))
      rethrow (err);
    endif
    return;
  end_try_catch
  if (! isempty (expected))
    error ("rss_growth: Parcelon (%d, ...) returned, expected /%s/", m, expected);
  endif
endfunction
