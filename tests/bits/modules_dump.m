## SPDX-License-Identifier: BSD-3-Clause

## modules_dump (module_dir, calls, seed)
## Calls every entry built in module_dir on calls seeded random and odd
## inputs each (sound ones, and a share with one input spoiled) and prints
## one line per call: the entry, the call's number, and the class, size and
## MD5 of every output's exact bytes, or the error message. Two builds of
## the entries answer alike where two runs with the same calls and seed
## print the same lines, so that a change meant to keep every output can be
## held to it:
##
##   octave-cli --eval "addpath tests/bits; modules_dump (OLD, 500, 1)" > old.txt
##   octave-cli --eval "addpath tests/bits; modules_dump (NEW, 500, 1)" > new.txt
##   diff old.txt new.txt

function modules_dump (module_dir, calls, seed)
  addpath (module_dir);
  entries = {"Parcelon", @parcelon_call; "parcelon_locate", @locate_call;
             "parcelon_contacts", @contacts_call; "parcelon_near", @near_call;
             "parcelon_boxes", @boxes_call; "parcelon_balance", @balance_call};
  for e = 1:rows (entries)
    [name, make] = entries{e, :};
    rand ("seed", seed + e);
    randn ("seed", seed + e);
    for k = 1:calls
      [inputs, nout] = make ();
      if (rand () < 0.15)
        inputs = spoil (inputs);
      endif
      out = cell (1, nout);
      try
        [out{:}] = feval (name, inputs{:});
        text = strjoin (cellfun (@describe, out, "UniformOutput", false), "; ");
      catch err
        text = ["error: " err.message];
      end_try_catch
      printf ("%s %d: %s\n", name, k, text);
    endfor
  endfor
endfunction

function text = describe (x)
  text = sprintf ("%s %s %s", class (x), mat2str (size (x)), bits_digest (x));
endfunction

## One input replaced by an odd value: a NaN, another class, another shape.
function inputs = spoil (inputs)
  odd = {NaN, int8(3), single(2), "x", {}, [], 1i, -1, Inf, true, ...
         sparse(1), zeros(3, 0), ones(2, 3)};
  inputs{randi (numel (inputs))} = odd{randi (numel (odd))};
endfunction

## A box of dim dimensions, now and then odd: reversed, flat, huge, tiny.
function bounds = random_box (dim)
  lo = randn (dim, 1) * 10 .^ randi ([-3 3]);
  width = rand (dim, 1) * 10 .^ randi ([-2 2]);
  switch (randi (12))
    case 1
      width(randi (dim)) = 0;
    case 2
      width(randi (dim)) = -width(1);
    case 3
      lo(randi (dim)) = NaN;
    otherwise
  endswitch
  bounds = [lo, lo + width];
endfunction

function w = random_weights (m)
  w = rand (1, m) .^ randi (3);
  if (rand () < 0.2)
    w(rand (1, m) < 0.3) = 0;
  endif
  if (rand () < 0.05)
    w(randi (m)) = -1;
  endif
endfunction

## Points in and about the box: uniform, clustered, on a grid of shared
## coordinates, on the box's faces and cuts, with a few outside and NaN.
function X = random_points (bounds, n, R)
  dim = rows (bounds);
  lo = bounds(:, 1).';
  width = (bounds(:, 2) - bounds(:, 1)).';
  switch (randi (4))
    case 1
      u = rand (n, dim);
    case 2
      u = 0.5 + 0.05 * randn (n, dim);
    case 3
      u = randi ([0 4], n, dim) / 4;
    otherwise
      u = rand (n, dim);
  endswitch
  X = lo + u .* width;
  ## Some points on the regions' lower faces: on cuts, where owners flip.
  if (nargin > 2 && ! isempty (R) && n > 0 && rand () < 0.5)
    m = rows (R) / dim;
    d = randi (dim, n, 1);
    corners = R((randi (m, n, 1) - 1) * dim + d, 1);
    X(sub2ind ([n dim], (1:n).', d)) = corners;
  endif
  if (n > 0 && rand () < 0.3)
    X(randi (n), randi (dim)) = NaN;
    X(randi (n), :) = lo - 1;
  endif
endfunction

function R = random_regions (dim)
  m = randi (40);
  if (rand () < 0.8)
    bounds = sort (randn (dim, 2), 2);
    R = Parcelon (m, bounds, rand (1, m) + 0.1);
  else
    lo = randn (m * dim, 1);
    width = rand (m * dim, 1) .* (rand (m * dim, 1) < 0.9);
    R = [lo, lo + width];
  endif
endfunction

function mask = random_mask (dim)
  mask = rand (1, dim) < 0.5;
endfunction

function [inputs, nout] = parcelon_call ()
  dim = randi (4);
  m = randi (60);
  inputs = {m, random_box(dim), random_weights(m)};
  nout = randi (2);
endfunction

function [inputs, nout] = locate_call ()
  dim = randi (4);
  R = random_regions (dim);
  box = sort (randn (dim, 2), 2);
  inputs = {R, random_points(box, randi ([0 200]), R)};
  nout = 1;
endfunction

function [inputs, nout] = contacts_call ()
  dim = randi (4);
  inputs = {random_regions(dim), dim};
  if (rand () < 0.5)
    inputs(end+1:end+2) = {"periodic", random_mask(dim)};
  endif
  nout = randi (2);
endfunction

function [inputs, nout] = near_call ()
  dim = randi (4);
  R = random_regions (dim);
  X = random_points (sort (randn (dim, 2), 2), randi ([0 200]), R);
  reaches = {0, 0.1 * rand(), Inf, rand(rows (X), 1) * 0.2};
  inputs = {R, X, reaches{randi(numel (reaches))}};
  if (rand () < 0.5)
    inputs(end+1:end+2) = {"periodic", random_mask(dim)};
  endif
  nout = 1;
endfunction

function [inputs, nout] = boxes_call ()
  dim = randi (4);
  R = random_regions (dim);
  k = randi ([0 50]);
  lo = randn (k * dim, 1);
  width = 0.3 * rand (k * dim, 1);
  inputs = {R, [lo, lo + width], dim};
  if (rand () < 0.5)
    inputs(end+1:end+2) = {"periodic", random_mask(dim)};
  endif
  nout = 1;
endfunction

function [inputs, nout] = balance_call ()
  dim = randi (4);
  m = randi (40);
  bounds = random_box (dim);
  if (rand () < 0.8)
    bounds = sort (abs (bounds), 2);
  endif
  w = abs (random_weights (m));
  X = random_points (bounds, randi ([0 300]));
  inputs = {m, bounds, w, X};
  if (rand () < 0.4)
    inputs{end+1} = rand (rows (X), 1) .^ randi (3);
  endif
  if (rand () < 0.3)
    cuts = {"longest", "cycle"};
    inputs(end+1:end+2) = {"cut", cuts{randi(2)}};
  endif
  if (rand () < 0.3)
    try
      R0 = parcelon_balance (m, bounds, w, random_points (bounds, 50));
      inputs(end+1:end+2) = {"previous", R0};
      if (rand () < 0.5)
        inputs(end+1:end+2) = {"tolerance", 0.2 * rand()};
      endif
    catch
    end_try_catch
  endif
  nout = randi (3);
endfunction
