## SPDX-License-Identifier: BSD-3-Clause

## failures = hostile_sweep (octave, mex_dir, work_dir, child_env, fn, half)
## Runs every call of hostile_cases (FN, HALF) (FN "Parcelon" and HALF 0,
## the whole table, by default) against the modules in
## MEX_DIR, in
## child interpreters started from the program OCTAVE, so that a call that
## crashes or hangs the interpreter is seen and named.  After a crash the
## sweep goes on in a fresh child from the next call.  CHILD_ENV (default
## none) is a list of NAME=VALUE settings for the children only, such as
## the preloaded runtime of a sanitized module: this interpreter needs none.
## Prints a summary and every failure: a crash, an error message that does
## not blame the input at fault, a call that returned where it must fail (or
## the reverse), or outputs of the wrong shape.  Returns the number of
## failures.

function failures = hostile_sweep (octave, mex_dir, work_dir, child_env = "",
                                   fn = "Parcelon", half = 0)

  cases = hostile_cases (fn, half);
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
    results = fullfile (work_dir, sprintf ("hostile_child_%s_%d_%d.txt", ...
                                           fn, half, children));
    if (exist (results, "file"))
      delete (results);
    endif
    [exit_status, output] = run_child (octave, child_env, here, mex_dir, ...
                                       first, n, results, fn, half);
    [done, status, detail] = read_results (results, status, detail);
    last = max ([first - 1, done]);
    if (last < n)
      ## The call after the last one reported is the one that killed the child.
      problems{end+1} = sprintf ("CRASH (exit status %d) in case %d: %s\n%s",
                                 exit_status, last + 1,
                                 hostile_label (cases(last + 1)),
                                 tail_of (output));
      status{last + 1} = "crash";
      if (numel (problems) >= 20)
        problems{end+1} = "too many crashes: sweep abandoned";
        n = last + 1;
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
      problems{end+1} = sprintf ("case %d: %s\n    %s", k, ...
                                 hostile_label (cases(k)), p);
    endif
  endfor

  returned = sum (strcmp (status, "returned"));
  refused = sum (strcmp (status, "error"));
  part = "";
  if (half != 0)
    part = sprintf (" (half %d)", half);
  endif
  printf ("hostile sweep of %s%s: %d calls in %d child interpreter(s),",
          fn, part, n, children);
  printf (" %.1f s: ", toc (t0));
  printf ("%d returned, %d refused with an error, %d crashed\n", ...
          returned, refused, sum (strcmp (status, "crash")));
  for k = 1:numel (problems)
    printf ("FAIL %s\n", problems{k});
  endfor
  failures = numel (problems);

endfunction

function [exit_status, output] = run_child (octave, child_env, here, ...
                                           mex_dir, first, last, results, fn,
                                           half)
  code = sprintf (["addpath ('%s'); addpath ('%s');" ...
                   " hostile_child (%d, %d, '%s', '%s', %d)"],
                  mex_dir, here, first, last, results, fn, half);
  ## A hung call is killed and then reported like a crash.
  cmd = sprintf (["env %s timeout -s KILL 300 '%s' --norc --no-history" ...
                  " --no-window-system --eval \"%s\" 2>&1"], child_env, ...
                 octave, code);
  [exit_status, output] = system (cmd);
endfunction

## Fills STATUS and DETAIL from the lines of RESULTS; DONE is the number of
## the last case reported.
function [done, status, detail] = read_results (results, status, detail)
  done = 0;
  if (! exist (results, "file"))
    return;
  endif
  lines = regexp (fileread (results), '(\d+)\t(\w+)\t([^\n]*)\n', "tokens");
  for i = 1:numel (lines)
    k = str2double (lines{i}{1});
    status{k} = lines{i}{2};
    detail{k} = lines{i}{3};
    done = k;
  endfor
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
      elseif (isempty (regexp (detail, ["^" c.fn ": (" c.allowed ")"], "once")))
        p = ["error does not blame the input at fault: " detail];
      endif
    otherwise
      p = "no outcome recorded";
  endswitch
endfunction

## The lines of a dead child's output that say why: a sanitizer report's
## error, stack and summary, or the interpreter's last words.
function t = tail_of (output)
  lines = strsplit (strtrim (output), "\n");
  telling = ! cellfun (@isempty, regexp (lines, ...
    'ERROR: |runtime error|SUMMARY: |^\s*#\d+ |fatal:|panic:', "once"));
  if (any (telling))
    lines = lines(telling);
    lines = lines(1:min (end, 20));
  else
    lines = lines(max (1, end - 15):end);
  endif
  t = ["    " strjoin(lines, "\n    ")];
endfunction
