## SPDX-License-Identifier: BSD-3-Clause

## failures = hostile_sweep (octave, mex_dir, work_dir)
## Runs every call of hostile_cases () against the module in MEX_DIR, in
## child interpreters started from the program OCTAVE, so that a call that
## crashes or hangs the interpreter is seen and named.  After a crash the
## sweep goes on in a fresh child from the next call.  Prints a summary and
## every failure: a crash, an error message that does not blame the input
## at fault, a call that returned where it must fail (or the reverse), or
## outputs of the wrong shape.  Returns the number of failures.

function failures = hostile_sweep (octave, mex_dir, work_dir)

  cases = hostile_cases ();
  n = numel (cases);
  here = fileparts (mfilename ("fullpath"));
  status = cell (n, 1);
  detail = cell (n, 1);
  problems = {};
  children = 0;
  first = 1;
  t0 = tic ();
  while (first <= n)
    children += 1;
    results = fullfile (work_dir, sprintf ("hostile_child_%d.txt", children));
    if (exist (results, "file"))
      delete (results);
    endif
    [exit_status, output] = run_child (octave, here, mex_dir, first, n, ...
                                       results);
    [done, status, detail] = read_results (results, status, detail);
    last = max ([first - 1, done]);
    if (last < n)
      ## The call after the last one reported is the one that killed the child.
      problems{end+1} = sprintf ("CRASH (exit status %d) in case %d: %s\n%s",
                                 exit_status, last + 1,
                                 cases(last + 1).label, tail_of (output));
      status{last + 1} = "crash";
      if (numel (problems) >= 20)
        problems{end+1} = "too many crashes: sweep abandoned";
        break;
      endif
    elseif (exit_status != 0)
      problems{end+1} = sprintf (["child exited with status %d after the" ...
                                  " last call\n%s"], exit_status,
                                 tail_of (output));
    endif
    first = last + 2;
  endwhile

  for k = 1:n
    p = judge (cases(k), status{k}, detail{k});
    if (! isempty (p))
      problems{end+1} = sprintf ("case %d: %s\n    %s", k, cases(k).label, p);
    endif
  endfor

  returned = sum (strcmp (status, "returned"));
  refused = sum (strcmp (status, "error"));
  printf ("hostile sweep: %d calls in %d child interpreter(s), %.1f s: ", ...
          n, children, toc (t0));
  printf ("%d returned, %d refused with an error, %d crashed\n", ...
          returned, refused, sum (strcmp (status, "crash")));
  for k = 1:numel (problems)
    printf ("FAIL %s\n", problems{k});
  endfor
  failures = numel (problems);

endfunction

function [exit_status, output] = run_child (octave, here, mex_dir, first, ...
                                           last, results)
  code = sprintf (["addpath ('%s'); addpath ('%s');" ...
                   " hostile_child (%d, %d, '%s')"],
                  mex_dir, here, first, last, results);
  ## A hung call is killed and then reported like a crash.
  cmd = sprintf (["timeout -s KILL 300 '%s' --norc --no-history" ...
                  " --no-window-system --eval \"%s\" 2>&1"], octave, code);
  [exit_status, output] = system (cmd);
endfunction

## Fills STATUS and DETAIL from the lines of RESULTS; DONE is the number of
## the last case reported.
function [done, status, detail] = read_results (results, status, detail)
  done = 0;
  fid = fopen (results, "r");
  if (fid < 0)
    return;
  endif
  while (ischar (line = fgetl (fid)))
    fields = strsplit (line, "\t");
    if (numel (fields) < 3)
      continue;
    endif
    k = str2double (fields{1});
    status{k} = fields{2};
    detail{k} = strjoin (fields(3:end), "\t");
    done = k;
  endwhile
  fclose (fid);
endfunction

## What is wrong with the outcome of case C; empty if nothing.
function p = judge (c, status, detail)
  p = "";
  switch (status)
    case "crash"
      ## Reported with the child's output already.
    case "returned"
      if (strcmp (c.must, "error"))
        p = "returned, but must fail";
      elseif (! isempty (detail))
        p = detail;
      endif
    case "error"
      if (strcmp (c.must, "return"))
        p = ["failed, but must return: " detail];
      elseif (isempty (regexp (detail, ["^Parcelon: (" c.allowed ")"], "once")))
        p = ["error does not blame the input at fault: " detail];
      endif
    otherwise
      p = "no outcome recorded";
  endswitch
endfunction

function t = tail_of (output)
  lines = strsplit (strtrim (output), "\n");
  t = ["    " strjoin(lines(max (1, end - 15):end), "\n    ")];
endfunction
