## SPDX-License-Identifier: BSD-3-Clause

## growth_kb = query_rss_growth (ncalls, limit_kb)
## Like rss_growth, for the queries (parcelon_locate, parcelon_contacts,
## parcelon_near, parcelon_ghosts, parcelon_boxes): NCALLS calls of both
## paths (the tree and
## the box index), periodic or not, both output counts and refused inputs
## in this one interpreter, and an error when the resident
## memory after the last call exceeds that after the first hundred by more
## than LIMIT_KB kB.  Every call also starts and joins its threads.

function growth_kb = query_rss_growth (ncalls, limit_kb)

  growth_kb = resident_growth ("query_rss_growth", call_mix (), @run_call, ncalls, ...
                               limit_kb);

endfunction

## The mix, cycled: {function, nout, inputs, expected error or ""}.  Its
## length divides 100 (see rss_growth).
function calls = call_mix ()
  tree = Parcelon (3000, [0 1; 0 1; 0 1], 1 + mod ((1:3000) * 7, 5));
  boxes = tree;
  boxes(1:2:end, 2) += 0.01;                 # overlapping: the box index
  nans = tree;
  nans(1:7:end, 1) = NaN;
  X = rand (20000, 3);
  X(1:13:end, 2) = NaN;
  owner = parcelon_locate (tree, X);
  calls = {{"parcelon_locate", 1, {tree, X}, ""},
           {"parcelon_locate", 1, {boxes, X}, ""},
           {"parcelon_locate", 1, {nans, X(1:100, :)}, ""},
           {"parcelon_contacts", 1, {tree, 3}, ""},
           {"parcelon_contacts", 2, {tree, 3}, ""},
           {"parcelon_contacts", 2, {boxes, 3}, ""},
           {"parcelon_contacts", 2, {nans, 3}, ""},
           {"parcelon_contacts", 2, {tree, 9}, ""},
           {"parcelon_locate", 1, {tree, [X, X, X(:, 1)]}, "multiple of columns"},
           {"parcelon_contacts", 2, {tree, 7}, "multiple of dim"},
           {"parcelon_contacts", 2, {tree, 3, "periodic", [1 1 1]}, ""},
           {"parcelon_contacts", 1, {boxes, 3, "periodic", [1 0 1]}, ""},
           {"parcelon_near", 1, {tree, X, 0.02}, ""},
           {"parcelon_near", 1, {boxes, X, 0.02, "periodic", [1 1 1]}, ""},
           {"parcelon_near", 1, {nans, X(1:100, :), rand(100, 1)}, ""},
           {"parcelon_near", 1, {tree, X, -1}, "non-negative"},
           {"parcelon_ghosts", 3, {tree, X, 0.02, owner}, ""},
           {"parcelon_ghosts", 3, {boxes, X, 0.02, owner, "periodic", [1 1 1]}, ""},
           {"parcelon_ghosts", 1, {nans, X(1:100, :), rand(100, 1), zeros(100, 1)}, ""},
           {"parcelon_ghosts", 2, {tree, X, 0.02, owner + 3001}, "owner must hold"},
           {"parcelon_ghosts", 3, {tree, X, 0.02, owner, "periodic", [1 1]}, "vector of dim"},
           {"parcelon_boxes", 1, {tree, tree, 3}, ""},
           {"parcelon_boxes", 1, {boxes, tree, 3, "periodic", [0 1 1]}, ""},
           {"parcelon_boxes", 1, {nans, tree(1:300, :), 3}, ""},
           {"parcelon_boxes", 1, {tree, tree, 3, "periodic", [1 1]}, "vector of dim"}};
  if (mod (100, numel (calls)) != 0)
    error ("query_rss_growth: the mix has %d calls, not a divisor of 100", ...
           numel (calls));
  endif
endfunction

function run_call (fn, nout, args, expected)
  try
    out = cell (1, nout);
    [out{:}] = feval (fn, args{:});
  catch err
    if (isempty (expected) || ! any (regexp (err.message, expected, "once")))
      rethrow (err);
    endif
    return;
  end_try_catch
  if (! isempty (expected))
    error ("query_rss_growth: %s returned, expected /%s/", fn, expected);
  endif
endfunction
