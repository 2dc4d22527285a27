## SPDX-License-Identifier: BSD-3-Clause

## arena_run (name)
## Makes the calls of arena_calls (NAME) in this interpreter, dropping their
## outputs, and prints after each its virtual size (kB) as
## "ADDRESS_SPACE <call> <kB>", for arena_check.py to compare across thread
## counts; first, as "THREADED 0" or "THREADED 1", whether the entry shares
## its work among threads.

function arena_run (name)

  [calls, threaded] = arena_calls (name);
  printf ("THREADED %d\n", threaded);
  for k = 1:numel (calls)
    [nout, inputs] = calls{k}{:};
    outputs = cell (1, nout);
    [outputs{:}] = feval (name, inputs{:});
    clear outputs;
    status = fileread ("/proc/self/status");
    kb = regexp (status, 'VmSize:\s*(\d+)', "tokens", "once"){1};
    printf ("ADDRESS_SPACE %d %s\n", k, kb);
  endfor

endfunction
