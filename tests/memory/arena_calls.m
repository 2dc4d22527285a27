## SPDX-License-Identifier: BSD-3-Clause

## [calls, threaded] = arena_calls (name)
## The calls that the address-space test (arena_check.py) makes of the
## entry NAME, each as {nout, inputs}: every path of the entry (the walk of
## a tree and the index over boxes, both output counts, options), large
## enough that every thread gets work.  THREADED says whether the entry
## shares its work among threads.  An entry without a table is an error: a
## new entry needs one.

function [calls, threaded] = arena_calls (name)

  rand ("state", 1);
  ## A tree of 1000 regions in 3-D, the same boxes overlapping (no tree:
  ## the index), and points in them.
  tree = Parcelon (1000, [0 1; 0 1; 0 1], 1 + mod ((1:1000) * 7, 5));
  boxes = tree;
  boxes(1:2:end, 2) += 0.01;
  X = rand (4e5, 3);
  threaded = true;
  switch (name)
    case "Parcelon"
      calls = {{2, {2000, [0 1; 0 2], ones(1, 2000)}},
               {1, {1e6, [0 1; 0 1; 0 1], 1 + mod((1:1e6) * 7, 5)}}};
      threaded = false;
    case "parcelon_locate"
      calls = {{1, {tree, X}},
               {1, {boxes, X}}};
    case "parcelon_contacts"
      ## The sizes of issue 21's first ulimit -v call: 2e4 regions.
      regions = Parcelon (2e4, [0 1; 0 1; 0 1], ones (1, 2e4));
      overlapping = regions;
      overlapping(1:2:end, 2) += 0.001;
      calls = {{1, {regions, 3}},
               {2, {regions, 3}},
               {2, {overlapping, 3}}};
    case "parcelon_balance"
      P = rand (1e6, 3);
      calls = {{2, {1000, [0 1; 0 1; 0 1], ones(1, 1000), P}},
               {1, {64, [0 1; 0 1; 0 1], 1 + mod((1:64), 3), P, ...
                    P(:, 1), "cut", "cycle"}}};
    case "parcelon_near"
      calls = {{1, {tree, X, 0.01}},
               {1, {boxes, X, 0.02 * X(:, 1)}}};
    case "parcelon_ghosts"
      owner = parcelon_locate (tree, X);
      calls = {{3, {tree, X, 0.01, owner}},
               {3, {boxes, X, 0.02 * X(:, 1), owner, "periodic", [1 1 1]}}};
    case "parcelon_boxes"
      grown = [tree(:, 1) - 0.01, tree(:, 2) + 0.01];
      calls = {{1, {tree, repmat(grown, 20, 1), 3}},
               {1, {boxes, repmat(grown, 20, 1), 3}}};
    otherwise
      error ("arena_calls: no calls for %s: add them to %s.m", name, ...
             mfilename ("fullpath"));
  endswitch

endfunction
