## SPDX-License-Identifier: BSD-3-Clause

## cases = bits_cases ()
## The inputs every entry of bits_mex_calls is called with, seeded: 1 to 4
## dimensions, 1 to 2500 regions, weights uniform in (0, 1) or spread over
## 2^-30 to 2^30.  Each case is a struct with fields
##   label    the case, for reports
##   m        the region count
##   bounds   the box, dim x 2 [low high]; lows away from zero, since
##            w * q + 0 is the same fused or not
##   weights  1 x m
##   points   256 x dim, points in the box (every other case on a grid of
##            1/8, so that coordinates repeat), for entries that take points

function cases = bits_cases ()
  rand ("state", 20240613);
  cases = struct ("label", {}, "m", {}, "bounds", {}, "weights", {}, ...
                  "points", {});
  for dim = 1:4
    for m = [1 2 3 5 8 100 257 1000 2500]
      for spread = [false true]
        lows = (randi (4001, dim, 1) - 2001) / 128;
        widths = 1 + randi (12800, dim, 1) / 128;
        weights = rand (1, m);
        if (spread)
          weights .*= 2 .^ randi ([-30 30], 1, m);
        endif
        points = lows' + rand (256, dim) .* widths';
        if (spread)
          points = lows' + round (8 * rand (256, dim) .* widths') / 8;
        endif
        kind = {"uniform", "spread"}{spread + 1};
        cases(end + 1) = struct ( ...
          "label", sprintf ("dim %d m %d %s weights", dim, m, kind), ...
          "m", m, "bounds", [lows, lows + widths], "weights", weights, ...
          "points", points);
      endfor
    endfor
  endfor
endfunction
