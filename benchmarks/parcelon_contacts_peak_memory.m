## SPDX-License-Identifier: BSD-3-Clause
##
## -*- texinfo -*-
## @deftypefn {} {@var{kib} =} parcelon_contacts_peak_memory (@var{which}, @var{m})
## Make the regions of @var{m} equal weights in the unit cube, reset this
## process's peak resident memory, call @code{[S, F] = @var{which} (R, 3,
## ...)} (@qcode{"parcelon_contacts"}, or @qcode{"parcelon_contacts_floor"}
## with the same numbers of entries) and return how far the peak rose above
## the resident memory before the call, in KiB (from /proc/self/status).
##
## Run it in a fresh octave-cli for each @var{which}.
## @end deftypefn

function kib = parcelon_contacts_peak_memory (which, m)
  R = Parcelon (m, [0 1; 0 1; 0 1], ones (1, m));
  args = {R, 3};
  if (strcmp (which, "parcelon_contacts_floor"))
    [S, F] = parcelon_contacts (R, 3);
    args = {R, 3, nnz(S), nnz(F)};
    clear S F;
  endif
  [kib, S, F] = peak_rise_kib (which, args{:});
endfunction
