## SPDX-License-Identifier: BSD-3-Clause
##
## -*- texinfo -*-
## @deftypefn {} {@var{kib} =} parcelon_peak_memory (@var{which}, @var{m}, @var{dim})
## Make the inputs of a regions-only call with @var{m} equal weights in the
## unit cube of @var{dim} dimensions, make the call with the module named by
## @var{which} (@qcode{"Parcelon"}, @qcode{"parcelon_floor"} or
## @qcode{"none"} for no call), and return this process's peak resident
## memory in KiB (VmHWM of /proc/self/status).
##
## Run it in a fresh octave-cli for each @var{which}: the peak never goes
## down, so the differences between the runs are what the calls add.
## @end deftypefn

function kib = parcelon_peak_memory (which, m, dim)
  w = ones (1, m);
  bounds = repmat ([0 1], dim, 1);
  if (! strcmp (which, "none"))
    R = feval (which, m, bounds, w);
  endif
  status = fileread ("/proc/self/status");
  kib = str2double (regexp (status, 'VmHWM:\s*(\d+)', "tokens", "once"){1});
endfunction
