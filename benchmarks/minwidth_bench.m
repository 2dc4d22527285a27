## SPDX-License-Identifier: BSD-3-Clause
##
## -*- texinfo -*-
## @deftypefn {} {@var{met} =} minwidth_bench (@var{n}, @var{runs})
## The balance with a least region width beside the balance without it, on
## the clustered particles of a periodic simulation (ghost_scenario, @var{n}
## points in [0, 10]^3), m = 64 and 512, the width 1.5 times the cut-off
## r = 0.3.  For each m it prints both times side by side
## (@var{runs} runs), both imbalances, and the narrowest region of each;
## @var{met} is true when every region is at least the width wide and the
## width costs at most 1.1 times the time.
## @end deftypefn

function met = minwidth_bench (n, runs)
  X = ghost_scenario (n);
  B = [0 10; 0 10; 0 10];
  width = 1.5 * 0.3;
  met = true;
  for m = [64 512]
    w = ones (m, 1);
    [Rw, ~, info_w] = parcelon_balance (m, B, w, X, "minwidth", width);
    [R0, ~, info_0] = parcelon_balance (m, B, w, X);
    narrowest_w = narrowest (Rw);
    r = side_by_side (@() parcelon_balance (m, B, w, X, "minwidth", width),
                      @() parcelon_balance (m, B, w, X), runs);
    ok = narrowest_w >= width && r.ratio <= 1.1;
    met = met && ok;
    printf (["m %3d | without a width %.3f s, imbalance %.3f, narrowest " ...
             "%.3f | minwidth %.2f: %.3f s (%.2fx), imbalance %.3f, " ...
             "narrowest %.3f | target every region >= %.2f wide, " ...
             "<= 1.1x: %s\n"],
            m, r.other_s, info_0.imbalance, narrowest (R0), width,
            r.query_s, r.ratio, info_w.imbalance, narrowest_w, width,
            {"NOT met", "met"}{ok + 1});
  endfor
endfunction

## The least width of any region of R (m*dim x 2) in any dimension.
function w = narrowest (R)
  w = min (R(:, 2) - R(:, 1));
endfunction
