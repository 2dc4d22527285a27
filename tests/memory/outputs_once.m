## SPDX-License-Identifier: BSD-3-Clause

## outputs_once (name)
## The memory that a call of the entry NAME needs beside its inputs: its
## outputs once, and its work.  Octave copies an output that the MEX layer
## made when the call returns, so such a call held its outputs twice, and
## ran out of memory after returning, with Octave's generic message and no
## function name.  Here the interpreter's address space is limited (prlimit
## on the interpreter itself, once the inputs exist) to what it holds plus
## the outputs, the call's work and a slack of 64 MB, which is less than
## the outputs twice: the call must succeed.  Under half that, it must fail
## with the entry's own message, and the interpreter must go on working.
## Run it on one thread (PARCELON_THREADS=1): the stacks of threads are
## address space too, which the arena tests measure.  An entry without a
## recipe is an error: a new entry needs one.

function outputs_once (name)

  [inputs, nout, outputs, work] = recipe (name);
  mib = 2^20;
  slack = 64 * mib;
  assert (outputs > work + slack, ...
          "outputs_once: %s: the outputs must outweigh the work", name);
  ## The module loaded and its threads' stacks cached, as they stay after
  ## any call.
  small = small_call (name);
  small ();
  limit = address_space () + outputs + work + slack;
  printf ("%s: outputs %d MB, work %d MB, outputs twice would need %d MB more\n",
          name, round (outputs / mib), round (work / mib), ...
          round ((outputs - work - slack) / mib));
  message = limited_call (limit, name, inputs, nout);
  if (! isempty (message))
    error ("outputs_once: %s ran out of memory with its outputs once: %s", ...
           name, message);
  endif
  message = limited_call (limit - (outputs + work) / 2, name, inputs, nout);
  says = ["^" name ": Out of memory: "];
  if (isempty (message))
    error ("outputs_once: %s, short of memory, returned", name);
  elseif (isempty (regexp (message, says, "once")))
    error ("outputs_once: %s, short of memory, did not say so itself: %s", ...
           name, message);
  endif
  small ();
  printf ("%s: fits with its outputs once; short of memory: %s\n", name, ...
          message);

endfunction

## The call of NAME with INPUTS under an address-space limit of LIMIT
## bytes: empty when it returned, else its error message.
function message = limited_call (limit, name, inputs, nout)
  message = "";
  out = cell (1, max (nout, 1));
  set_limit (sprintf ("%d", round (limit)));
  try
    [out{:}] = feval (name, inputs{:});
  catch err
    message = err.message;
  end_try_catch
  clear out;
  set_limit ("unlimited");
endfunction

## Sets the soft address-space limit of this interpreter; its hard limit
## stays, so the soft one can be raised again.
function set_limit (value)
  [status, text] = system (sprintf ("prlimit --pid %d --as=%s:", getpid (), ...
                                    value));
  if (status != 0)
    error ("outputs_once: prlimit failed: %s", text);
  endif
endfunction

## The interpreter's virtual size in bytes.
function bytes = address_space ()
  status = fileread ("/proc/self/status");
  bytes = 1024 * str2double (regexp (status, 'VmSize:\s*(\d+)', ...
                                     'tokens', 'once'){1});
endfunction

## The inputs and output count of a large call of NAME, the bytes of its
## outputs and a bound on the bytes of its own work beside them.  The
## queries that find pairs hold them (8 bytes a pair, and a count a row)
## while they write their sparse output (16 bytes a pair).
function [inputs, nout, outputs, work] = recipe (name)
  rand ("state", 3);
  mib = 2^20;
  switch (name)
    case "Parcelon"
      ## 2^24 regions of [low, high] pairs: 256 MB; the division holds one
      ## cell of dim pairs.
      inputs = {2^12, repmat([0 1], 2^12, 1), ones(1, 2^12)};
      nout = 1;
      outputs = 2^24 * 16;
      work = 8 * mib;
    case "parcelon_locate"
      ## 3e7 owners (240 MB) of points in ten slabs, issue 30's call.
      inputs = {Parcelon(10, [0 1], ones(1, 10)), rand(3e7, 1)};
      nout = 1;
      outputs = 3e7 * 8;
      work = 8 * mib;
    case "parcelon_contacts"
      ## 4000 identical boxes: 1.6e7 contacts (256 MB of S).
      m = 4000;
      inputs = {repmat([0 1], m, 1), 1};
      nout = 1;
      outputs = m * m * 16 + (m + 1) * 8;
      work = m * m * 8 + 64 * m;
    case "parcelon_near"
      ## Every one of 1.6e5 points near each of 100 regions: 1.6e7 pairs.
      n = 1.6e5;
      inputs = {repmat([0 1], 100, 1), rand(n, 1), Inf};
      nout = 1;
      outputs = n * 100 * 16 + 101 * 8;
      work = n * 100 * 8 + 64 * n;
    case "parcelon_boxes"
      ## 1.6e5 query boxes, each over all of 100 regions: 1.6e7 pairs.
      k = 1.6e5;
      inputs = {repmat([0 1], 100, 1), repmat([0.25 0.75], k, 1), 1};
      nout = 1;
      outputs = k * 100 * 16 + 101 * 8;
      work = k * 100 * 8 + 64 * k;
    case "parcelon_ghosts"
      ## Every one of 1.6e5 points a ghost of each of 100 regions: 1.6e7
      ## rows of I, J and S (1-D), 384 MB; the pairs are held as for near.
      n = 1.6e5;
      inputs = {repmat([0 1], 100, 1), rand(n, 1), Inf, zeros(n, 1)};
      nout = 3;
      outputs = n * 100 * 24;
      work = n * 100 * 8 + 64 * n;
    case "parcelon_balance"
      ## 3e7 points' owners (240 MB); the division's index arrays live in
      ## the owners' memory.
      inputs = {1000, [0 1], ones(1, 1000), rand(3e7, 1)};
      nout = 2;
      outputs = 3e7 * 8 + 1000 * 16;
      work = 16 * mib;
    otherwise
      error ("outputs_once: no recipe for %s: add one to %s.m", name, ...
             mfilename ("fullpath"));
  endswitch
endfunction

## A small call of NAME.
function call = small_call (name)
  switch (name)
    case "Parcelon"
      call = @() Parcelon (4, [0 1], ones (1, 4));
    case "parcelon_locate"
      call = @() parcelon_locate ([0 1], rand (100, 1));
    case "parcelon_contacts"
      call = @() parcelon_contacts (repmat ([0 1], 10, 1), 1);
    case "parcelon_near"
      call = @() parcelon_near (repmat ([0 1], 10, 1), rand (100, 1), Inf);
    case "parcelon_boxes"
      call = @() parcelon_boxes (repmat ([0 1], 10, 1), [0.25 0.75], 1);
    case "parcelon_ghosts"
      call = @() parcelon_ghosts (repmat ([0 1], 10, 1), rand (100, 1), Inf, ...
                                  zeros (100, 1));
    case "parcelon_balance"
      call = @() parcelon_balance (10, [0 1], ones (1, 10), rand (100, 1));
  endswitch
endfunction
