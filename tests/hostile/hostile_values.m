## SPDX-License-Identifier: BSD-3-Clause

## values = hostile_values ()
## Every kind of value a user can pass to a function in Octave: each class
## in each shape (empty, scalar, row, column, matrix, N-D) holding each of
## the awkward numbers, plus complex, sparse, ranges, cells, structs,
## function handles and the limits of each class.  VALUES is a struct array
## with fields "value" and "text" (a short description for reports).

function values = hostile_values ()

  numbers = [0, -1, 0.5, 2, NaN, Inf, -Inf, 2^31, 3e9];
  shapes = {[0 0], [0 2], [1 1], [1 2], [2 1], [2 2], [3 2], [2 1 2], [2 2 2]};
  classes = {"double", "single", "int8", "uint8", "int16", "uint16", ...
             "int32", "uint32", "int64", "uint64", "logical", "char"};

  values = struct ("value", {}, "text", {});
  for c = 1:numel (classes)
    for s = 1:numel (shapes)
      for x = numbers_for_shape (numbers, shapes{s})
        [v, ok] = filled (classes{c}, shapes{s}, x);
        if (ok)
          values(end+1) = entry (v, classes{c}, x);
        endif
      endfor
    endfor
  endfor

  ## Complex and sparse arrays, which keep their data in other layouts.
  for s = 1:numel (shapes)
    for x = numbers_for_shape (numbers, shapes{s})
      values(end+1) = entry (complex (repmat (x, shapes{s}), 1), "complex", x);
      values(end+1) = entry (single (complex (repmat (x, shapes{s}), -1)), ...
                             "complex single", x);
      if (numel (shapes{s}) == 2)
        values(end+1) = entry (sparse (repmat (x, shapes{s})), "sparse", x);
        values(end+1) = entry (sparse (complex (repmat (x, shapes{s}), 1)), ...
                               "sparse complex", x);
        if (! isnan (x))
          values(end+1) = entry (sparse (repmat (x != 0, shapes{s})), ...
                                 "sparse logical", x);
        endif
      endif
    endfor
  endfor

  ## Limits of the classes, and values that are not arrays of numbers.
  others = {intmax("int32"), intmin("int32"), intmax("int64"), ...
            intmin("int64"), intmax("uint64"), realmax, -realmax, realmin, ...
            realmin / 2^52, -0, eps, 2^31 - 1, 2^31 + 0.5, 2^53 + 2, ...
            1:2, (1:2)', 0:0.5:1, "", "ab", ["ab"; "cd"], {}, {2}, {0 1}, ...
            {[0 1]; [0 1]}, cell(2, 2), struct(), struct("m", 2), ...
            struct("a", {1, 2}), @sin, @(x) x, true(2, 2)};
  for k = 1:numel (others)
    values(end+1) = entry (others{k}, class (others{k}), []);
  endfor

endfunction

## An empty shape holds no number: one value of each class is enough.
function xs = numbers_for_shape (numbers, shape)
  if (prod (shape) == 0)
    xs = numbers(1);
  else
    xs = numbers;
  endif
endfunction

## An array of class CLS and size SHAPE with every element X; OK is false
## where Octave refuses the conversion (NaN to logical, negatives to char).
function [v, ok] = filled (cls, shape, x)
  ok = true;
  v = [];
  try
    if (strcmp (cls, "logical"))
      ok = ! isnan (x);
      if (ok)
        v = repmat (x != 0, shape);
      endif
    elseif (strcmp (cls, "char"))
      ok = isfinite (x) && x >= 0 && x < 2^16;
      if (ok)
        v = repmat (char (x), shape);
      endif
    else
      v = cast (repmat (x, shape), cls);
    endif
  catch
    ok = false;
  end_try_catch
endfunction

## The value with its description; an empty X shows the elements instead of
## the number that fills them.
function e = entry (v, kind, x)
  sz = sprintf ("%dx", size (v))(1:end-1);
  if (isnumeric (v) || islogical (v) || ischar (v))
    if (isempty (v))
      e.text = sprintf ("%s %s", kind, sz);
    elseif (isempty (x))
      e.text = sprintf ("%s %s [%s]", kind, sz, ...
                        strtrim (disp (double (real (full (v(:).'))))));
    else
      e.text = sprintf ("%s %s of %.17g", kind, sz, x);
    endif
  else
    e.text = sprintf ("%s %s", kind, sz);
  endif
  e.value = v;
endfunction
