## SPDX-License-Identifier: BSD-3-Clause

## -*- texinfo -*-
## @deftypefn  {} {@var{steps} =} parcelon_simulation_loop ()
## @deftypefnx {} {@var{steps} =} parcelon_simulation_loop (@var{n}, @var{m}, @var{nsteps})
## The time-step loop of a periodic particle simulation shared among
## workers, with the library doing the bookkeeping: @var{n} particles
## (20000 by default) in the box [0, 10]^3 that wraps in every dimension,
## @var{m} workers (16) of unequal speed, a cut-off of 0.3, @var{nsteps}
## steps (5).  Each step:
##
## @enumerate
## @item each worker's ghosts, with the image they are needed at
## (@code{parcelon_ghosts});
## @item the exchange: worker j's particles and its ghosts at their images,
## from which it computes the forces of its own particles; here each counts
## the neighbours of its particles within the cut-off, and the count is
## checked, for the first particles of each worker, against a brute force
## over the 27 images of every particle, so that no ghost is missing and
## none is counted twice;
## @item the move, and the wrap into [0, 10) (the balance wraps too, so a
## particle on the upper face or a little past it still has its owner);
## @item the rebalance of the previous regions, kept while their imbalance
## is within 5 %.
## @end enumerate
##
## Returns a struct array of the steps' figures (imbalance, rebalanced,
## moved, ghosts, outside) and prints a line a step.
## @end deftypefn

function steps = parcelon_simulation_loop (n = 20000, m = 16, nsteps = 5)

  bounds = [0 10; 0 10; 0 10];
  P = [1 1 1];                              # every dimension wraps
  L = (bounds(:, 2) - bounds(:, 1)).';      # the period
  cutoff = 0.3;
  speeds = 1 + mod (0:m-1, 3);
  rand ("state", 7);
  randn ("state", 7);
  X = mod (5 + 1.5 * randn (n, 3), 10);
  X(X == 10) = 0;

  [R, owner] = parcelon_balance (m, bounds, speeds, X, "periodic", P);
  steps = struct ("imbalance", {}, "rebalanced", {}, "moved", {},
                  "ghosts", {}, "outside", {});
  for step = 1:nsteps
    ## Ghosts: worker J(k) needs particle I(k) at X(I(k), :) + S(k, :) .* L.
    [I, J, S] = parcelon_ghosts (R, X, cutoff, owner, "periodic", P);
    for j = 1:m
      mine = find (owner == j);
      near = [X(mine, :); X(I(J == j), :) + S(J == j, :) .* L];
      ## The worker's forces would come from near; its first particles'
      ## neighbour counts are checked here.
      sample = mine(1:min (end, 25));
      counted = neighbours (X(sample, :), near, cutoff) - 1;   # not itself
      if (! isequal (counted, brute_force (X, sample, cutoff, L)))
        error ("step %d, worker %d: a ghost is missing or twice", step, j);
      endif
    endfor

    ## The move, and the wrap: mod can round up to the period itself.
    X = mod (X + 0.01 * randn (n, 3) + [0.03 0 0], L);
    X(X == L) = 0;

    [R, owner, info] = parcelon_balance (m, bounds, speeds, X, "periodic", P,
                                         "previous", R, "tolerance", 0.05);
    steps(end+1) = struct ("imbalance", info.imbalance,
                           "rebalanced", info.rebalanced, "moved", info.moved,
                           "ghosts", numel (I), "outside", info.outside);
    printf ("step %d: %6d ghosts, imbalance %.3f, rebalanced %d, moved %4d, outside %d\n",
            step, numel (I), info.imbalance, info.rebalanced, info.moved,
            info.outside);
  endfor

endfunction

## For each row of A, how many rows of B lie within r of it (itself too).
function count = neighbours (A, B, r)
  count = zeros (rows (A), 1);
  for k = 1:rows (A)
    count(k) = sum (sumsq (B - A(k, :), 2) <= r^2);
  endfor
endfunction

## The same count over every particle's 27 images, for the particles mine.
function count = brute_force (X, mine, r, L)
  count = zeros (numel (mine), 1);
  [a, b, c] = ndgrid (-1:1);
  shifts = [a(:), b(:), c(:)] .* L;
  for k = 1:numel (mine)
    x = X(mine(k), :);
    for s = 1:rows (shifts)
      count(k) += sum (sumsq (X + shifts(s, :) - x, 2) <= r^2);
    endfor
    count(k) -= 1;
  endfor
endfunction
