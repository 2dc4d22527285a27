## SPDX-License-Identifier: BSD-3-Clause

## hostile_child (first, last, results_file)
## hostile_child (first, last, results_file, fn, half)
## Runs cases FIRST to LAST of hostile_cases (FN, HALF) and appends one line
## per case
## to RESULTS_FILE, flushed before the next call starts:
##   <case number> TAB returned|error TAB <problem with the outputs | message>
## If the interpreter dies, the first case without a line is the one that
## killed it.  Exits with status 0 after the last case.

function hostile_child (first, last, results_file, fn = "Parcelon", half = 0)

  cases = hostile_cases (fn, half);
  fid = fopen (results_file, "a");
  if (fid < 0)
    error ("hostile_child: cannot open %s", results_file);
  endif
  for k = first:last
    [status, detail] = run_case (cases(k));
    fprintf (fid, "%d\t%s\t%s\n", k, status, strrep (detail, "\n", " "));
    fflush (fid);
  endfor
  fclose (fid);
  exit (0);

endfunction

function [status, detail] = run_case (c)
  out = {};
  try
    if (c.nout == 0)
      feval (c.fn, c.args{:});
      out = {ans};
    else
      out = cell (1, c.nout);
      [out{:}] = feval (c.fn, c.args{:});
    endif
  catch err
    status = "error";
    detail = err.message;
    return;
  end_try_catch
  status = "returned";
  switch (c.fn)
    case "parcelon_locate"
      detail = locate_problem (c, out);
    case "parcelon_contacts"
      detail = contacts_problem (c, out);
    case "parcelon_near"
      detail = pattern_problem (out{1}, rows (c.args{2}), ...
                                rows (c.args{1}) / columns (c.args{2}));
    case "parcelon_ghosts"
      detail = ghosts_problem (c, out);
    case "parcelon_boxes"
      dim = double (c.args{3});
      detail = pattern_problem (out{1}, rows (c.args{2}) / dim, ...
                                rows (c.args{1}) / dim);
    case "parcelon_balance"
      detail = balance_output_problem (c, out);
    otherwise
      detail = output_problem (c, out);
  endswitch
endfunction

## The owners must be one per point, each a region number or 0.
function problem = locate_problem (c, out)
  problem = "";
  [R, X] = c.args{:};
  m = rows (R) / columns (X);
  owner = out{1};
  if (! (isa (owner, "double") && isreal (owner) && ! issparse (owner)
         && isequal (size (owner), [rows(X), 1])))
    problem = sprintf ("owner is a %s %s, not a %dx1 double", ...
                       mat2str (size (owner)), class (owner), rows (X));
  elseif (! all (owner == fix (owner) & owner >= 0 & owner <= m))
    problem = "owner holds values other than 0 to m";
  endif
endfunction

## S must be an m x m sparse pattern with its diagonal, F m x m sparse with
## no negative measure (NaN can be one: 0 * Inf, an underflow times an
## infinite overlap) and no stored zero.
function problem = contacts_problem (c, out)
  problem = "";
  m = rows (c.args{1}) / double (c.args{2});
  S = out{1};
  if (! (issparse (S) && isa (S, "double") && isequal (size (S), [m, m])))
    problem = sprintf ("S is a %s %s, not an %dx%d sparse double", ...
                       mat2str (size (S)), class (S), m, m);
  elseif (! all (nonzeros (S) == 1) || ! all (diag (S) == 1))
    problem = "S holds values other than 1, or lacks its diagonal";
  elseif (numel (out) >= 2)
    F = out{2};
    if (! (issparse (F) && isequal (size (F), [m, m])))
      problem = "F is not an m x m sparse matrix";
    elseif (any (nonzeros (F) < 0))
      problem = "F holds a negative measure";
    elseif (! all (nonzeros (F)))
      problem = "F stores a zero";
    endif
  endif
endfunction

## H must be a rows x columns sparse pattern of ones.
function problem = pattern_problem (H, rows, columns)
  problem = "";
  if (! (issparse (H) && isa (H, "double") && isequal (size (H), [rows, columns])))
    problem = sprintf ("H is a %s %s, not a %dx%d sparse double", ...
                       mat2str (size (H)), class (H), rows, columns);
  elseif (! all (nonzeros (H) == 1))
    problem = "H holds values other than 1";
  endif
endfunction

## I, J and S must be the ghost lists of the call's points and regions:
## columns of point and region numbers, J ascending, and S of their length
## and one column per dimension, each shift -1, 0 or +1.
function problem = ghosts_problem (c, out)
  problem = "";
  [R, X] = c.args{1:2};
  m = rows (R) / columns (X);
  I = out{1};
  if (! (isa (I, "double") && isreal (I) && ! issparse (I) && iscolumn (I)))
    problem = sprintf ("I is a %s %s, not a double column", ...
                       mat2str (size (I)), class (I));
  elseif (! all (I == fix (I) & I >= 1 & I <= rows (X)))
    problem = "I holds values other than point numbers";
  elseif (numel (out) >= 2)
    J = out{2};
    if (! (isa (J, "double") && isreal (J) && isequal (size (J), size (I))))
      problem = sprintf ("J is a %s %s, not a double column like I", ...
                         mat2str (size (J)), class (J));
    elseif (! all (J == fix (J) & J >= 1 & J <= m) || any (diff (J) < 0))
      problem = "J holds values other than region numbers, or is not sorted";
    elseif (numel (out) >= 3)
      S = out{3};
      if (! (isa (S, "double") && isreal (S)
             && isequal (size (S), [numel(I), columns(X)])))
        problem = sprintf ("S is a %s %s, not a %dx%d double", ...
                           mat2str (size (S)), class (S), numel (I), columns (X));
      elseif (! all (S(:) == -1 | S(:) == 0 | S(:) == 1))
        problem = "S holds values other than -1, 0 and 1";
      endif
    endif
  endif
endfunction

## What is wrong with the outputs of a call that returned; empty if nothing.
function problem = output_problem (c, out)
  problem = "";
  if (isnan (c.m))
    problem = "returned although the first input is no region count";
    return;
  endif
  rows = size (c.args{2}, 1);
  R = out{1};
  if (! (isa (R, "double") && isreal (R) && ! issparse (R)))
    problem = sprintf ("R is of class %s, not a real full double", class (R));
  elseif (! isequal (size (R), [c.m * rows, 2]))
    problem = sprintf ("R is %s, not %dx2", mat2str (size (R)), c.m * rows);
  elseif (numel (out) >= 2)
    A = out{2};
    if (! (isa (A, "double") && isreal (A) && isequal (size (A), [c.m, c.m])))
      problem = sprintf ("A is a %s %s, not a %dx%d double", ...
                         mat2str (size (A)), class (A), c.m, c.m);
    elseif (! all (A(:) == 0 | A(:) == 1) || ! all (diag (A) == 1))
      problem = "A holds values other than 0 and 1, or a 0 on its diagonal";
    endif
  endif
endfunction

## The same for parcelon_balance: R of m*dim rows and 2 columns, owner of N
## rows holding region numbers 0 to m.
function problem = balance_output_problem (c, out)
  problem = "";
  if (isnan (c.m))
    problem = "returned although the first input is no part count";
    return;
  endif
  ## bounds [] (0 x 0) takes the points' own box, of their columns.
  dim = rows (c.args{2});
  if (isempty (c.args{2}) && columns (c.args{2}) == 0)
    dim = columns (c.args{4});
  endif
  R = out{1};
  if (! (isa (R, "double") && isreal (R) && ! issparse (R)))
    problem = sprintf ("R is of class %s, not a real full double", class (R));
  elseif (! isequal (size (R), [c.m * dim, 2]))
    problem = sprintf ("R is %s, not %dx2", mat2str (size (R)), c.m * dim);
  elseif (numel (out) >= 2)
    owner = out{2};
    n = rows (c.args{4});
    if (! (isa (owner, "double") && isreal (owner) ...
           && isequal (size (owner), [n, 1])))
      problem = sprintf ("owner is a %s %s, not a %dx1 double", ...
                         mat2str (size (owner)), class (owner), n);
    elseif (! all (owner == fix (owner) & owner >= 0 & owner <= c.m))
      problem = "owner holds values other than region numbers and 0";
    elseif (numel (out) >= 3)
      problem = balance_info_problem (c, out{3});
    endif
  endif
endfunction

## The report: a struct whose loads and targets have a row per part.
function problem = balance_info_problem (c, info)
  problem = "";
  if (! (isstruct (info) && isscalar (info) && isfield (info, "load")
         && isfield (info, "target") && isfield (info, "imbalance")))
    problem = "info is not the report struct";
  elseif (! (isequal (size (info.load), [c.m, 1])
             && isequal (size (info.target), [c.m, 1])))
    problem = "info.load or info.target has not a row per part";
  elseif (! (all (info.load >= 0) && all (info.target >= 0)
             && isscalar (info.imbalance) && info.imbalance >= -1))
    problem = "info holds a negative load, target or imbalance";
  endif
endfunction
