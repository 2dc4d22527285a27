## SPDX-License-Identifier: BSD-3-Clause
##
## -*- texinfo -*-
## @deftypefn {} {@var{X} =} ghost_scenario (@var{n})
## The particles of a periodic simulation in [0, 10]^3, for the ghost
## benchmarks: @var{n} points, 35 % in a Gaussian blob of standard
## deviation 0.8 about (3, 3, 3), 35 % in one of 1.0 about (7, 6.5, 7)
## (drawn again where they fall outside), the rest uniform, then 2000 of
## them moved exactly onto the face x = 0 and 2000 onto x = 10.
## @end deftypefn

function X = ghost_scenario (n)
  randn ("seed", 261);
  rand ("seed", 262);
  X = 10 * rand (n, 3);
  k = round (0.35 * n);
  X(1:k, :) = [3 3 3] + 0.8 * randn (k, 3);
  X(k+1:2*k, :) = [7 6.5 7] + 1.0 * randn (k, 3);
  out = any (X < 0 | X > 10, 2);
  while (any (out))
    X(out, :) = 10 * rand (nnz (out), 3);
    out = any (X < 0 | X > 10, 2);
  endwhile
  X(end-3999:end-2000, 1) = 0;
  X(end-1999:end, 1) = 10;
endfunction
