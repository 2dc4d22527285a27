## SPDX-License-Identifier: BSD-3-Clause

## [inputs, nout] = interrupt_inputs (name, which)
## The calls that the Ctrl-C test (interrupt_check.py) makes of the entry
## NAME, as the cell of its inputs and its output count: WHICH is "long" (a
## call of 5 s or more, interrupted after a second), "short" (about a second,
## interrupted within a quarter of one, a hundred times) or "check" (a small
## call, whose answer must be the same before and after the interrupts).
## The inputs are the same on every call, so that the test can tell that a
## call left its inputs unchanged by making them again.  An entry without a
## recipe is an error: a new entry needs one.
##
## The long and short calls must still be running when the signal comes on
## any machine, so their work is of a kind that no implementation can skip:
## contacts, near pairs and overlaps of heavily overlapping boxes, whose
## number grows with the square of the count, points in nested boxes, and
## divisions whose work grows with the count.

function [inputs, nout] = interrupt_inputs (name, which)

  rand ("state", 21);
  switch (name)
    case "Parcelon"
      ## 90 ns a region on one thread: 8e7 regions take 5 s.
      m = pick (which, 8e7, 2e7, 5);
      inputs = {m, [0 1], ones(1, m)};
      nout = 1;
    case "parcelon_locate"
      ## Every point in a run of nested boxes: the owner is the smallest
      ## box that holds it, found among all the boxes around it.
      m = pick (which, 1e5, 2e4, 7);
      n = pick (which, 1e6, 4e5, 50);
      inputs = {nested_boxes(m), rand(n, 2)};
      nout = 1;
    case "parcelon_contacts"
      ## m identical boxes: m^2 contacts, 10^9 for the long call.
      m = pick (which, 3e4, 1e4, 9);
      inputs = {repmat([0 1; 0 1], m, 1), 2};
      nout = 2;
    case "parcelon_balance"
      ## With loads, whose exact sums cost most: 3e7 points take 5 s on 11
      ## threads.
      n = pick (which, 3e7, 1e7, 200);
      m = pick (which, 2^20, 2^18, 6);
      inputs = {m, [0 1; 0 1], ones(1, m), rand(n, 2), rand(n, 1)};
      nout = 2;
    case "parcelon_near"
      ## An infinite radius: every point is near every region.
      m = pick (which, 2e4, 1e4, 7);
      n = pick (which, 1e6, 2e5, 40);
      inputs = {nested_boxes(m), rand(n, 2), Inf};
      nout = 1;
    case "parcelon_ghosts"
      ## An infinite radius across a wrap: every point near every region
      ## through all three images, each a ghost.
      m = pick (which, 2e4, 1e4, 7);
      n = pick (which, 4e5, 8e4, 40);
      inputs = {nested_boxes(m), rand(n, 2), Inf, ones(n, 1), "periodic", ...
                [true false]};
      nout = 3;
    case "parcelon_boxes"
      ## Query boxes that all overlap every region.
      m = pick (which, 3e4, 1e4, 7);
      inputs = {repmat([0 1; 0 1], m, 1), repmat([0.25 0.75; 0.25 0.75], m, 1), 2};
      nout = 1;
    otherwise
      error ("interrupt_inputs: no recipe for %s: add one to %s.m", name, ...
             mfilename ("fullpath"));
  endswitch

endfunction

function value = pick (which, long, short, check)
  switch (which)
    case "long"
      value = long;
    case "short"
      value = short;
    case "check"
      value = check;
    otherwise
      error ("interrupt_inputs: WHICH is long, short or check, not %s", which);
  endswitch
endfunction

## m nested squares in 2-D, each a little smaller than the one before.
function R = nested_boxes (m)
  s = (0:m-1)' / (2 * m);
  R = zeros (2 * m, 2);
  R(1:2:end, :) = [s, 1 - s];
  R(2:2:end, :) = [s, 1 - s];
endfunction
