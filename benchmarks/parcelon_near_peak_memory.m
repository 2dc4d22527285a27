## SPDX-License-Identifier: BSD-3-Clause
##
## -*- texinfo -*-
## @deftypefn {} {[@var{kib}, @var{x_kib}, @var{h_kib}] =} parcelon_near_peak_memory (@var{which}, @var{n})
## Make @var{n} clustered points in the unit cube (80 % in a Gaussian of
## standard deviation 0.05) and their balance of 1000 regions, reset this
## process's peak resident memory, call @code{H = @var{which} (@dots{})}
## (@qcode{"parcelon_near"} with r = 0.002, or @qcode{"parcelon_near_floor"}
## with the same shape and number of entries) and return how far the peak
## rose above the resident memory before the call, in KiB (from
## /proc/self/status), with the sizes of X and of H.
##
## Run it in a fresh octave-cli for each @var{which}.
## @end deftypefn

function [kib, x_kib, h_kib] = parcelon_near_peak_memory (which, n)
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
  clear B blob out;
  R = parcelon_balance (1000, [0 1; 0 1; 0 1], ones (1, 1000), X);
  ## The number of pairs, for the floor, from a pass that is not measured.
  pairs = nnz (parcelon_near (R, X, 0.002));
  args = {R, X, 0.002};
  if (strcmp (which, "parcelon_near_floor"))
    args = {n, 1000, pairs};
  endif
  [kib, H] = peak_rise_kib (which, args{:});
  x_kib = numel (X) * 8 / 1024;
  h_kib = (nnz (H) * 16 + (columns (H) + 1) * 8) / 1024;
endfunction
