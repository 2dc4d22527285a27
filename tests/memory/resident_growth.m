## SPDX-License-Identifier: BSD-3-Clause

## growth_kb = resident_growth (name, calls, run, ncalls, limit_kb)
## Makes NCALLS calls in this one interpreter, cycling through CALLS (a cell
## of argument lists for the function handle RUN), and compares the resident
## memory after the last call with that after the first hundred, by which
## time every kind of call has run and the allocator holds its working set.
## Errors, naming NAME, when the growth exceeds LIMIT_KB kB: memory a module
## keeps after a call, or after a refused call, adds up here.  The length of
## CALLS must divide 100, so that both measurements are taken at the same
## point of the cycle: what the heap holds between calls depends on the
## call before.

function growth_kb = resident_growth (name, calls, run, ncalls, limit_kb)

  t0 = tic ();
  for k = 1:ncalls
    call = calls{mod (k - 1, numel (calls)) + 1};
    run (call{:});
    if (k == 100)
      settled_kb = resident_kb ();
    endif
  endfor
  final_kb = resident_kb ();
  growth_kb = final_kb - settled_kb;
  printf ("resident memory: %d kB after 100 calls, %d kB after %d calls ", ...
          settled_kb, final_kb, ncalls);
  printf ("(growth %d kB, limit %d kB), %.1f s\n", growth_kb, limit_kb, ...
          toc (t0));
  if (growth_kb > limit_kb)
    error ("%s: resident memory grew by %d kB over %d calls", name, ...
           growth_kb, ncalls);
  endif

endfunction

function kb = resident_kb ()
  status = fileread ("/proc/self/status");
  kb = str2double (regexp (status, 'VmRSS:\s*(\d+)', "tokens", "once"){1});
endfunction
