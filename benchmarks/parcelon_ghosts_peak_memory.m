## SPDX-License-Identifier: BSD-3-Clause
##
## -*- texinfo -*-
## @deftypefn {} {[@var{kib}, @var{out_kib}] =} parcelon_ghosts_peak_memory (@var{which})
## Make the 10^6 particles of ghost_scenario, their balance of 64 regions
## and owners, reset this process's peak resident memory, call
## @code{[I, J, S] = @var{which} (@dots{})} (@qcode{"parcelon_ghosts"} with
## r = 0.3 and every dimension periodic, or @qcode{"parcelon_ghosts_floor"}
## with outputs of the same size) and return how far the peak rose above
## the resident memory before the call, in KiB (peak_rise_kib), with the
## size of the outputs.
##
## Run it in a fresh octave-cli for each @var{which}.
## @end deftypefn

function [kib, out_kib] = parcelon_ghosts_peak_memory (which)
  X = ghost_scenario (1e6);
  [R, owner] = parcelon_balance (64, [0 10; 0 10; 0 10], ones (1, 64), X);
  args = {R, X, 0.3, owner, "periodic", [1 1 1]};
  ## The number of rows, for the floor, from a call that is not measured.
  rows = numel (parcelon_ghosts (args{:}));
  if (strcmp (which, "parcelon_ghosts_floor"))
    args = {rows, 3};
  endif
  [kib, I, J, S] = peak_rise_kib (which, args{:});
  out_kib = round ((numel (I) + numel (J) + numel (S)) * 8 / 1024);
endfunction
