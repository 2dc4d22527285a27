## SPDX-License-Identifier: BSD-3-Clause

## -*- texinfo -*-
## @deftypefn  {} {[@var{R}, @var{owner}, @var{info}] =} parcelon_balance (@var{m}, @var{bounds}, @var{weights}, @var{X})
## @deftypefnx {} {[@dots{}] =} parcelon_balance (@var{m}, @var{bounds}, @var{weights}, @var{X}, @var{load})
## @deftypefnx {} {[@dots{}] =} parcelon_balance (@dots{}, "cut", "longest")
## @deftypefnx {} {[@dots{}] =} parcelon_balance (@dots{}, "cut", "cycle")
## @deftypefnx {} {[@dots{}] =} parcelon_balance (@dots{}, "previous", @var{R0})
## @deftypefnx {} {[@dots{}] =} parcelon_balance (@dots{}, "previous", @var{R0}, "tolerance", @var{t})
## @deftypefnx {} {[@dots{}] =} parcelon_balance (@dots{}, "periodic", @var{P})
## @deftypefnx {} {[@dots{}] =} parcelon_balance (@dots{}, "minwidth", @var{w})
## Divide the box @var{bounds} into @var{m} axis-aligned regions, region
## @var{i} for part @var{i}, so that each part's region holds its share
## @code{@var{weights}(@var{i}) / sum (@var{weights})} of the load of the
## points @var{X}; or rebalance the regions @var{R0} of an earlier call as
## the points move.
##
## Where @code{Parcelon} shares the box's volume, @code{parcelon_balance}
## shares the work: split a particle set among @var{m} workers by their
## speeds, and each worker gets a box.  @var{R} has @code{Parcelon}'s layout,
## so @code{parcelon_plot} draws it.
##
## Inputs:
##
## @table @var
## @item m
## The number of parts: a real numeric scalar holding a whole number,
## 1 <= @var{m} < 2^31.
##
## @item bounds
## The box: a real full double matrix of @var{dim} rows and 2 columns, row
## @var{d} holding @code{[low, high]} of dimension @var{d}, finite, with
## low <= high and a finite high - low.  Or @code{[]}: the box is then the
## points' own, from the least to the greatest finite coordinate of the
## points in each dimension (a point with a NaN or infinite coordinate does
## not count), so that no point lies outside; at least one point must be
## finite in every coordinate.
##
## @item weights
## @var{m} real doubles of any shape: part @var{i}'s target share is
## @code{@var{weights}(@var{i}) / sum (@var{weights})}.  Finite and
## non-negative, not all zero, with a finite sum.
##
## @item X
## The points: a real full double matrix of N rows and @var{dim} columns, one
## point per row (N may be 0).  A point outside the closed box, or with a NaN
## coordinate, belongs to no region and carries no load.
##
## @item load
## N real doubles of any shape, one per point, finite and non-negative with a
## finite sum; all 1 when left out.  Or an N x k matrix, k >= 2: k loads a
## point (criteria: cells and particles, fluid and solid work, memory and
## time), each column finite and non-negative with a finite sum; every
## criterion is balanced at once (see below).
##
## @item "cut"
## How a node picks the dimension it cuts: @qcode{"longest"} (the default),
## the longest side of its cell, ties to the lowest dimension, which keeps
## the interfaces between parts short; @qcode{"cycle"}, depth mod @var{dim},
## as @code{Parcelon} does.  No effect with @qcode{"previous"}.
##
## @item "previous"
## @var{R0}, the regions of an earlier balance of the same @var{m} parts
## (what @code{parcelon_balance}, or @code{Parcelon} with positive weights,
## returned): the call rebalances them.  @var{R0} must be @var{m}*@var{dim}
## by 2, with finite limits, and form the tree of halving cuts that
## @code{parcelon_balance} makes (see below) over its own box, the box from
## its least to its greatest limits.  That box need not be @var{bounds}:
## when the points have spread past it, or @var{bounds} has grown, the
## outermost regions stretch to the new @var{bounds} and the cuts inside
## are placed afresh.  The new division keeps the tree: every node cuts the
## dimension that @var{R0}'s node cuts, only the cut positions move, so a
## point changes owner only where a cut moved past it.
##
## @item "tolerance"
## @var{t}, a real scalar >= 0 (@code{Inf} allowed), with
## @qcode{"previous"} only: when @var{R0} spans @var{bounds} (its box is
## @var{bounds}, bit for bit) and its imbalance on the new points and loads
## (as @code{@var{info}.imbalance} defines it) is at most @var{t}, the call
## returns @var{R0} itself, bit for bit, with @var{owner} equal to
## @code{parcelon_locate (@var{R0}, @var{X})}; otherwise it rebalances.  An
## @var{R0} of another box is always stretched and rebalanced.  Without
## @qcode{"tolerance"} the call always rebalances.
##
## @item "periodic"
## @var{P}, a logical or 0/1 vector of @var{dim} elements, true where
## dimension @var{d} wraps; @var{bounds} must have a positive width there.
## In a wrapping dimension, with @var{bounds} [lo, hi] and L = hi - lo, a
## coordinate is first taken into [lo, hi): it stays where it lies in [lo,
## hi), hi reads as lo, and any other v reads as lo + r with
## r = fmod (v - lo, L) (plus L where negative), a result of hi (rounding)
## reading as lo.  The division and the owners use those coordinates, so
## twins on the two faces always share an owner, and a point outside the
## box in a wrapping dimension is wrapped, never dropped.  @var{X} itself is
## never changed.  @qcode{"previous"}, @qcode{"tolerance"} and the report
## read the same coordinates.
##
## @item "minwidth"
## @var{w}, a real scalar (every dimension) or @var{dim} values, finite and
## >= 0: every region is at least @var{w}(@var{d}) wide in every dimension
## @var{d}, say the cut-off of a linked-cell code plus its skin, so that a
## worker's halo never reaches past its neighbours.  A node over @var{p}
## parts, @var{p1} of them below its cut, may cut dimension @var{d} only
## where both sides keep room for their parts: with @var{R} the number of
## regions that fit side by side across the other dimensions of its cell
## (the largest n with n * @var{w}(e) <= the side, their product, each
## capped at @var{p}), the lower side at least @code{ceil (@var{p1} /
## @var{R})} times @var{w}(@var{d}) wide and the upper @code{ceil (@var{p2}
## / @var{R})} times.  A cut that the load asks for closer to an end moves
## to the nearest position that keeps that room; a dimension without it is
## not chosen (the rule picks among the others: the longest side of those,
## or the next in the cycle; a node of @qcode{"previous"} whose dimension
## has no room, so too).  Where no dimension of a cell has room the call
## fails with a message naming the cell, its parts and the widths, and
## returns nothing.  @qcode{"tolerance"} keeps only an @var{R0} whose
## regions are all that wide.  A width of 0 changes no bit.
## @end table
##
## Option names and values are case-insensitive and compared over their
## whole length. Every name is checked first; an option given more than
## once then counts by its last value, and only that value is checked.
##
## Outputs:
##
## @table @var
## @item R
## The regions, an (@var{m}*@var{dim}) x 2 double matrix: row
## @code{(@var{i}-1)*@var{dim} + @var{d}} holds @code{[low, high]} of region
## @var{i} in dimension @var{d}, as @code{Parcelon} returns them.
##
## @item owner
## N x 1 doubles: the region that holds each point, 0 for a point outside
## the box (in a dimension that does not wrap) or with a NaN coordinate.
## Such points carry no part's load; when there are any, the call warns
## once, with the identifier @code{parcelon:outside} (naming their count),
## which @code{warning ("off", "parcelon:outside")} silences.  Region @var{i} holds @var{x} when, in
## every dimension @var{d}, @code{low(@var{d}) <= @var{x}(@var{d})} and
## either @code{@var{x}(@var{d}) < high(@var{d})} or @var{x}(@var{d}) is the
## box's upper limit and region @var{i}'s too; where two regions hold it,
## the higher-numbered one owns it.  A point on a cut therefore belongs to
## the region above the cut.  This is the rule of @code{parcelon_locate}.
##
## @item info
## A report, computed only when asked for: a struct with the fields
## @code{load}, the load that each part's region holds (@var{m} x 1; with
## k criteria @var{m} x k, and each field of loads below has a column per
## criterion, @code{imbalance} 1 x k);
## @code{target}, @code{(@var{weights}(@var{i}) / sum (@var{weights}))}
## times the total load inside the box (@var{m} x 1, the quotient rounded
## first, the sum of the weights from 0 in index order); @code{imbalance},
## the largest @code{load ./ target} over the parts with a positive target,
## minus 1 (0 when there is no load; @code{Inf} when a part whose target is
## 0, a part of weight 0, holds load, so that no tolerance keeps it);
## @code{outside}, the number of points that belong to no region (outside
## the box in a dimension that does not wrap, or with a NaN coordinate),
## and @code{outside_load}, their load.  With @qcode{"previous"} also
## @code{moved}, the number of points whose owner differs from
## @code{parcelon_locate (@var{R0}, @var{X})}, @code{moved_load}, their
## load, and @code{rebalanced}, false when the tolerance kept @var{R0}.
## @end table
##
## With k criteria the tolerance judges the largest of their imbalances.
##
## Several criteria: the division balances one load a point, the blend
## s = sum over c of (b(c) / T(c)) * load(:, c), T(c) criterion c's total
## (each product rounded, summed from 0 in column order), by every rule
## below.  A division that balances one load exactly leaves each criterion
## off only where a part's mix of criteria differs from the whole's; a rule
## that weighed the criteria node by node would compound down the tree.
## The shares b are chosen from a first division (with equal shares over
## the totals of all the points), or with @qcode{"previous"} from the
## regions of @var{R0} on the new points: those whose largest predicted
## ratio of load to target, were every part to hold its exact share of the
## blend, is smallest (a linear program, solved the same way on every
## machine); then the call divides by that blend.  So two divisions without
## @qcode{"previous"}, one with it.  On 10^6 points with one load of 1 a
## point and particle counts clustered around two centres, m = 1000, both
## imbalances are 0.33, where balancing either criterion alone leaves the
## other at several times its target.
##
## The division: a node over @var{p} parts gives the first
## @code{floor (@var{p} / 2)} of them to its lower child and the rest to the
## upper one, as @code{Parcelon} does, so that region @var{i} is part
## @var{i}; the lower child's target fraction is @var{q}, the sum of its
## weights over the sum of the node's (each sum from 0 in index order).
## Its load @var{L} is the sum of its points' loads.  Over the distinct
## values @var{v}(1) < @dots{} < @var{v}(@var{u}) of the points' cut
## coordinate (0 and -0 are one value), with @var{P}(@var{j}) the load of
## the points at or below @var{v}(@var{j}), the cut goes after the
## @var{j}, 1 <= @var{j} < @var{u}, whose @var{P}(@var{j}) is closest to
## @var{q} times @var{L}; ties go to the smaller @var{j}.  It lies halfway
## between @var{v}(@var{j}) and @var{v}(@var{j}+1) (rounded; where they are
## adjacent doubles, at the upper one, which then lies on the cut), so each
## side keeps at least one point. A node that carries load while the
## weights of its lower (upper) parts are all zero cuts at its cell's lower
## (upper) end instead: a worker of speed 0 gets no load where the points
## allow it (only points on the box's upper face stay with parts of weight 0
## at the upper end).
##
## A node that carries load but whose points share one coordinate in its
## cut dimension, while they spread in another, cuts another one: for
## @qcode{"longest"} the longest side of its cell among the dimensions where
## its points spread (ties to the lowest), for @qcode{"cycle"} the first
## such dimension after depth mod @var{dim}, cyclically.  A node with no
## load, or whose points spread in no dimension, cuts its cell by volume
## exactly as @code{Parcelon} does; so does a node of a rebalancing whose
## points share one coordinate in @var{R0}'s dimension.  A node whose
## weights are all zero shares its cell as if they were equal (its cell has
## no volume); a cut by volume that rounding would put past its cell's
## upper end stays at that end.
##
## @var{R0}'s tree is read from @var{R0} itself: the node over regions
## @var{l} to @var{r} with split region @var{s} cuts the first dimension in
## which the lower limits of regions @var{s} and @var{l} differ, else the
## first in which the upper limits of regions @var{s}-1 and @var{r} differ,
## else (a cell of no width there) depth mod @var{dim}; at the lower limit
## of region @var{s}.  @var{R0} is accepted when the cells so recomputed
## from its own box are its regions, bit for bit.
##
## Every load sum (@var{L}, every @var{P}(@var{j}), the check that the
## loads have a finite sum, and the parts' loads of @var{info} and of the
## tolerance) is the exact sum of its terms, rounded once to the nearest
## double.  The result therefore depends only on the set of (point, load)
## pairs: not on the order of the rows of @var{X}, nor on the number of
## threads.  For integer loads below 2^53 in total (the default loads of 1
## included) every such sum is the one that adding them up in any order
## gives.
##
## Hence with no points and @qcode{"cut", "cycle"}, @var{R} is bit for bit
## @code{Parcelon (@var{m}, @var{bounds}, @var{weights})} wherever
## @code{Parcelon}'s regions tile the box: everywhere except where a group
## of zero weights would make them NaN, or where the upper part of a node
## weighs nothing and rounding puts @code{Parcelon}'s cut an ulp past its
## cell.
##
## The guarantee: the regions tile the box (no overlap, volumes summing to
## the box's), and when no two points in the box share a coordinate, every
## part's load differs from its share of the total by at most
## @code{ceil (log2 (@var{m}))} times the largest load of a point.
##
## The result is exact to the last bit, and the same for any number of
## threads; the division runs in as many as the machine has, at most 16, or
## in the number that the environment variable @env{PARCELON_THREADS} gives
## (1: no threads).  Ctrl-C stops it within a fraction of a second, leaving
## no output.
##
## Memory: beside its inputs and outputs, the call holds O(@var{m}) values;
## no list is sorted.  Its two arrays of 4 bytes a point live in the memory
## of @var{owner} until it writes @var{owner} (without @var{owner}, or from
## 2^32 points on, they take memory of their own).  Octave copies
## @var{owner} when the call returns, so the peak is 16 bytes a point in
## any dimension, what any function that returns @var{owner} costs: for
## 10^7 x 3 points (X of 240 MB) 160 MB above X, 0.67 times the size of X;
## 1.0 times in 2-D, 2.0 times in 1-D.
##
## Errors: the inputs are checked in the order given above, each value after
## its class and shape, and the first failure stops the call with a message
## naming the input; no output is made.  After @var{X}, an input that is a
## string starts the options.
##
## Example: eight particles shared among three workers, the middle one twice
## as fast.
##
## @example
## @group
## X = [1 1; 2 1.5; 2.5 3; 3 0.5; 4 2; 5 3.5; 5.5 1; 1.5 3.5];
## [R, owner] = parcelon_balance (3, [0 6; 0 4], [1 2 1], X)
## @result{} R =
##
##            0   1.7500
##            0   4.0000
##       1.7500   4.5000
##            0   4.0000
##       4.5000   6.0000
##            0   4.0000
##
## @result{} owner =
##
##       1
##       2
##       2
##       2
##       2
##       3
##       3
##       1
## @end group
## @end example
##
## The first cut, in x (the longer side), goes after two of the eight
## points, halfway between x = 1.5 and x = 2; the second after four of the
## six left, between x = 4 and x = 5.  To draw them, each point in its
## owner's colour: @code{parcelon_plot (R, 2, "points", X, "owner", owner)}.
##
## Example: time steps.  1000 particles over four workers drift toward
## x = 0; each step rebalances the previous step's regions when their
## imbalance exceeds 5 %, and keeps them otherwise.
##
## @example
## @group
## rand ("seed", 1);
## X = rand (1000, 2);
## R = parcelon_balance (4, [0 1; 0 1], [1 1 1 1], X);
## for step = 1:5
##   X(:, 1) = X(:, 1) .^ 1.04;
##   [R, owner, info] = parcelon_balance (4, [0 1; 0 1], [1 1 1 1], X, ...
##                                        "previous", R, "tolerance", 0.05);
##   printf ("%d: imbalance %.3f, moved %2d, rebalanced %d\n", step, ...
##           info.imbalance, info.moved, info.rebalanced);
## endfor
##   @print{} 1: imbalance 0.040, moved  0, rebalanced 0
##   @print{} 2: imbalance 0.000, moved 25, rebalanced 1
##   @print{} 3: imbalance 0.040, moved  0, rebalanced 0
##   @print{} 4: imbalance 0.000, moved 25, rebalanced 1
##   @print{} 5: imbalance 0.040, moved  0, rebalanced 0
## @end group
## @end example
##
## Every step keeps the tree of the first balance (the first cut in x, the
## two below it in y), and a rebalancing moves only the cut in x: the 25
## particles that it passes change owner, no other.
## @seealso{Parcelon, parcelon_locate, parcelon_plot}
## @end deftypefn

## The function itself is the compiled module beside this file; Octave runs
## it and reads only the help and the self-tests from here.

## The owner rule, the slow way: the highest-numbered region that holds x.
%!function o = owner_by_rule (R, X)
%!  dim = columns (X);
%!  m = rows (R) / dim;
%!  lo = reshape (R(:, 1), dim, m);
%!  hi = reshape (R(:, 2), dim, m);
%!  top = max (hi, [], 2);
%!  o = zeros (rows (X), 1);
%!  for j = 1:rows (X)
%!    x = X(j, :).';
%!    k = find (all (lo <= x & (x < hi | (x == hi & x == top)), 1), 1, "last");
%!    if (! isempty (k))
%!      o(j) = k;
%!    endif
%!  endfor
%!endfunction

## No overlap, every region inside the box, volumes summing to the box's.
%!function assert_tiling (R, bounds)
%!  dim = rows (bounds);
%!  m = rows (R) / dim;
%!  lo = reshape (R(:, 1), dim, m);
%!  hi = reshape (R(:, 2), dim, m);
%!  assert (all (lo(:) <= hi(:)));
%!  assert (all (all (lo >= bounds(:, 1) & hi <= bounds(:, 2))));
%!  assert (sum (prod (hi - lo, 1)), prod (bounds(:, 2) - bounds(:, 1)), ...
%!          1e-9 * prod (bounds(:, 2) - bounds(:, 1)));
%!  for i = 1:m
%!    inner = all (max (lo, lo(:, i)) < min (hi, hi(:, i)), 1);
%!    inner(i) = false;
%!    assert (! any (inner));
%!  endfor
%!endfunction

## The worked example of the help, as it prints.
%!test
%! X = [1 1; 2 1.5; 2.5 3; 3 0.5; 4 2; 5 3.5; 5.5 1; 1.5 3.5];
%! [R, owner] = parcelon_balance (3, [0 6; 0 4], [1 2 1], X);
%! assert (R, [0 1.75; 0 4; 1.75 4.5; 0 4; 4.5 6; 0 4]);
%! assert (owner, [1 2 2 2 2 3 3 1]');
%! printed = evalc ("R, owner");
%! assert (! isempty (strfind (printed, "1.7500   4.5000")));
%! R = parcelon_balance (3, [0 6; 0 4], [1 2 1], X, "cut", "cycle");
%! assert (R, [0 1.75; 0 4; 1.75 6; 0 2.5; 1.75 6; 2.5 4]);

## Input checks, in the order they are made: the first failing one speaks.
%!error <At least four inputs required: m, bounds, weights and X\.> parcelon_balance (2, [0 1], [1 1])
%!error <Periodic dimension 2 has no period: bounds must have a positive width in it\.> parcelon_balance (2, [0 1; 1 1], [1 1], [0.5 1], "periodic", [0 1])
%!error <At least four inputs required> parcelon_balance ()
%!error <Too many outputs: at most three, R, owner and info\.> [a, b, c, d] = parcelon_balance (2, [0 1], [1 1], 0.5)
%!test
%! ## Each bad input with the message that names it.
%! ok = {2, [0 1], [1 1], [0.25; 0.75]};
%! cases = {
%!   1, "a",          "m must be a real numeric scalar."
%!   1, [2 3],        "m must be a real numeric scalar."
%!   1, true,         "m must be a real numeric scalar."
%!   1, 2 + 1i,       "m must be a real numeric scalar."
%!   1, 2.5,          "m must be a whole number from 1 to 2^31 - 1."
%!   1, 0,            "m must be a whole number from 1 to 2^31 - 1."
%!   1, NaN,          "m must be a whole number from 1 to 2^31 - 1."
%!   1, 2^31,         "m must be a whole number from 1 to 2^31 - 1."
%!   2, [0 1 2],      "bounds must be a real full double matrix of dim rows and 2 columns, or [] for the points' own box."
%!   2, single([0 1]), "bounds must be a real full double matrix of dim rows and 2 columns, or [] for the points' own box."
%!   2, sparse([0 1]), "bounds must be a real full double matrix of dim rows and 2 columns, or [] for the points' own box."
%!   2, [0 1] + 1i,   "bounds must be a real full double matrix of dim rows and 2 columns, or [] for the points' own box."
%!   2, zeros(0, 2), "bounds has no rows: more than one region needs at least one dimension to cut."
%!   2, [0 NaN],      "bounds must be finite, with low <= high and a finite high - low in every row."
%!   2, [0 Inf],      "bounds must be finite, with low <= high and a finite high - low in every row."
%!   2, [1 0],        "bounds must be finite, with low <= high and a finite high - low in every row."
%!   2, [-1 1] * realmax, "bounds must be finite, with low <= high and a finite high - low in every row."
%!   3, [1 1 1],      "weights must be a real full double array of m elements."
%!   3, int32([1 1]), "weights must be a real full double array of m elements."
%!   3, [1 -1],       "weights must be finite and non-negative."
%!   3, [1 NaN],      "weights must be finite and non-negative."
%!   3, [1 Inf],      "weights must be finite and non-negative."
%!   3, [0 0],        "weights must not all be zero."
%!   3, [1 1] * realmax, "weights must have a finite sum."
%!   4, [0.25 0.75],  "X must be a real full double matrix with one row per point and one column per row of bounds."
%!   4, single([0.5; 0.5]), "X must be a real full double matrix with one row per point and one column per row of bounds."
%!   4, zeros(2, 1, 2), "X must be a real full double matrix with one row per point and one column per row of bounds."
%! };
%! for k = 1:rows (cases)
%!   args = ok;
%!   args{cases{k, 1}} = cases{k, 2};
%!   message = "accepted";
%!   try
%!     parcelon_balance (args{:});
%!   catch err
%!     message = err.message;
%!   end_try_catch
%!   assert (message, ["parcelon_balance: " cases{k, 3}]);
%! endfor

%!test
%! ## What follows X: the loads, then the options.
%! X = [0.25; 0.75];
%! R0 = parcelon_balance (2, [0 1], [1 1], X);
%! names = "the options are \"cut\", \"previous\", \"tolerance\", \"periodic\" and \"minwidth\"";
%! periodic = "The value of \"periodic\" must be a logical or 0/1 vector of dim elements, one per dimension.";
%! previous = "The value of \"previous\" must ";
%! shape = [previous "be a real full double matrix of m*dim rows and 2 columns: the R of a balance of m regions."];
%! tolerance = "The value of \"tolerance\" must be a real scalar >= 0 (Inf allowed).";
%! loadShape = "load must be a real full double array of one element per row of X, or a matrix of one row per point and one column per criterion.";
%! cases = {
%!   {[1 1 1]},                loadShape
%!   {single([1 1])},         loadShape
%!   {ones(3, 2)},             loadShape
%!   {[1 1; 1 1] * realmax},   "load must have a finite sum in every column."
%!   {[1 1; 1 NaN]},           "load must be finite and non-negative."
%!   {[1 -1]},                 "load must be finite and non-negative."
%!   {[1 NaN]},                "load must be finite and non-negative."
%!   {[1 1] * realmax},        "load must have a finite sum."
%!   {"cut"},                  ["Options come in pairs: an option name, then its value (" names ")."]
%!   {[1 1], "cut"},           ["Options come in pairs: an option name, then its value (" names ")."]
%!   {[1 1], 3, "cycle"},      ["An option name must be a string; " names " (after X, or after load)."]
%!   {"cuts", "cycle"},        ["Unknown option name: " names "."]
%!   {["cut" char(0)], "cycle"}, ["Unknown option name: " names "."]
%!   {"cut", "longer"},        "The value of \"cut\" must be \"longest\" or \"cycle\"."
%!   {"cut", 1},               "The value of \"cut\" must be \"longest\" or \"cycle\"."
%!   {"cut", ["cycle" char(0)]}, "The value of \"cut\" must be \"longest\" or \"cycle\"."
%!   {"cut", "cycle", "cut", ""}, "The value of \"cut\" must be \"longest\" or \"cycle\"."
%!   {"previous", R0(1, :)},   shape
%!   {"previous", single(R0)}, shape
%!   {"previous", [R0; R0]},   shape
%!   {"previous", {R0}},       shape
%!   {"previous", [0 0.5; NaN 1]}, [previous "have finite limits, with low <= high."]
%!   {"previous", [0 Inf; 0.5 1]}, [previous "have finite limits, with low <= high."]
%!   {"previous", [0 0.6; 0.5 1]}, [previous "be the k-d tree of halving cuts that parcelon_balance returns, with a cut at every node."]
%!   {"previous", [0 0.5; 0.5 2]}, "accepted"
%!   {"previous", [0 0.5; 0.5 1 + eps]}, "accepted"
%!   {"tolerance", 0.1},      "\"tolerance\" needs \"previous\": it is the imbalance up to which the previous regions are kept."
%!   {"previous", R0, "tolerance", -1},   tolerance
%!   {"previous", R0, "tolerance", NaN},  tolerance
%!   {"previous", R0, "tolerance", [0 1]}, tolerance
%!   {"previous", R0, "tolerance", 1i},   tolerance
%!   {"previous", R0, "tolerance", "0"},  tolerance
%!   {"previous", R0, "tolerance", true}, tolerance
%!   {"tolerance", 0, "previous", [0 0.5]}, shape
%!   {"periodic", [1 0]},      periodic
%!   {"periodic", 2},          periodic
%!   {"periodic", "1"},        periodic
%! };
%! for k = 1:rows (cases)
%!   message = "parcelon_balance: accepted";
%!   try
%!     parcelon_balance (2, [0 1], [1 1], X, cases{k, 1}{:});
%!   catch err
%!     message = err.message;
%!   end_try_catch
%!   assert (message, ["parcelon_balance: " cases{k, 2}], sprintf ("case %d", k));
%! endfor

%!test
%! ## Options: any case, the last one counting; any class of m that holds a
%! ## whole number.
%! X = [0.1 0.2; 0.4 0.9; 0.45 0.5; 0.8 0.1; 0.9 0.7; 0.3 0.3];
%! cycled = parcelon_balance (4, [0 1; 0 2], [1 1 1 1], X, "cut", "cycle");
%! longest = parcelon_balance (4, [0 1; 0 2], [1 1 1 1], X);
%! assert (! isequal (cycled, longest));
%! assert (parcelon_balance (4, [0 1; 0 2], [1 1 1 1], X, "CUT", "Cycle"), cycled);
%! assert (parcelon_balance (int8 (4), [0 1; 0 2], [1 1 1 1], X, ones (6, 1), ...
%!                           "cut", "cycle", "cut", "LONGEST"), longest);
%! ## Only the last value is judged, and names before any value.
%! assert (parcelon_balance (4, [0 1; 0 2], [1 1 1 1], X, "cut", "diagonal", ...
%!                           "cut", "cycle"), cycled);
%! [R, ~, info] = parcelon_balance (4, [0 1; 0 2], [1 1 1 1], X, ...
%!                                  "previous", longest, "tolerance", -1, ...
%!                                  "tolerance", Inf);
%! assert (R, longest);
%! assert (info.rebalanced, false);
%! fail ('parcelon_balance (4, [0 1; 0 2], [1 1 1 1], X, "tolerance", -1, "none", 1)', ...
%!       "Unknown option name");

%!test
%! ## A part of weight 0 gets no load where the points allow it, and holding
%! ## load it makes the imbalance infinite, so that no tolerance keeps it.
%! X = (1:10)' / 10;
%! [R, owner, info] = parcelon_balance (2, [0 1], [0 1], X);
%! assert (R, [0 0; 0 1]);
%! assert (owner, 2 * ones (10, 1));
%! assert ([info.load, info.target], [0 0; 10 10]);
%! assert (info.imbalance, 0);
%! [R, owner, info] = parcelon_balance (2, [0 1], [1 0], X);
%! assert (R, [0 1; 1 1]);
%! assert (owner, [ones(9, 1); 2]);   # the upper face's point
%! assert (info.imbalance, Inf);
%! [R, ~, info] = parcelon_balance (2, [0 1], [0 1], X, "previous", [0 0.5; 0.5 1], ...
%!                                  "tolerance", 1e300);
%! assert (info.rebalanced);
%! assert (R, [0 0; 0 1]);

%!test
%! ## A domain that wraps: twins on the faces share an owner, points outside
%! ## the box are wrapped, and the answer is the balance of the wrapped
%! ## points (whole periods, exact here); X is never changed.
%! rand ("seed", 3);
%! inside = floor (rand (400, 2) * 1024) / 128;   # in [0, 8)
%! shifted = inside + 8 * [randi([-2 2], 400, 1), zeros(400, 1)];
%! shifted(1:20, 1) = 8;                           # the upper face: 0 then
%! inside(1:20, 1) = 0;
%! kept = shifted;
%! [R, owner, info] = parcelon_balance (7, [0 8; 0 8], 1:7, shifted, ...
%!                                      "periodic", [true false]);
%! assert (shifted, kept);
%! [R1, owner1, info1] = parcelon_balance (7, [0 8; 0 8], 1:7, inside);
%! assert (R, R1);
%! assert (owner, owner1);
%! assert (info, info1);
%! assert (info.outside, 0);
%! ## Across the second dimension, which does not wrap, points stay outside.
%! outside = [inside(1:10, :) + [0 9]; inside];
%! warning ("off", "parcelon:outside", "local");
%! [~, owner, info] = parcelon_balance (7, [0 8; 0 8], 1:7, outside, ...
%!                                      2 * ones (410, 1), "periodic", [1 0]);
%! assert (owner(1:10), zeros (10, 1));
%! assert ([info.outside, info.outside_load], [10 20]);

%!test
%! ## Points outside the box: one warning a call, which names their count.
%! lastwarn ("");
%! [~, owner, info] = parcelon_balance (2, [0 1], [1 1], [0.5; 2; NaN; 0.25]);
%! [message, id] = lastwarn ();
%! assert (id, "parcelon:outside");
%! assert (strncmp (message, "parcelon_balance: 2 points lie outside the box", 46));
%! assert ([info.outside, info.outside_load], [2 2]);
%! warning ("off", "parcelon:outside", "local");
%! lastwarn ("");
%! parcelon_balance (2, [0 1], [1 1], [0.5; 2]);
%! assert (lastwarn (), "");

%!test
%! ## Points outside the closed box or with a NaN coordinate belong to none;
%! ## a point on the box's upper face belongs to the region there.
%! X = [0.5 0.5; 1 1; 1.5 0.5; NaN 0.5; 0.25 -0.1; 0 0; 0.75 0.25];
%! [R, owner] = parcelon_balance (2, [0 1; 0 1], [1 1], X);
%! assert (owner([3 4 5]), [0; 0; 0]);
%! assert (all (owner([1 2 6 7]) > 0));
%! assert (owner, owner_by_rule (R, X));
%! ## One output goes to ans.
%! parcelon_balance (2, [0 1; 0 1], [1 1], X);
%! assert (ans, R);

%!test
%! ## Owners follow the rule, regions tile the box, in 1-D to 4-D, for both
%! ## cut rules, with ties, faces and points outside.
%! rand ("state", 12);
%! for dim = 1:4
%!   for cut = {"longest", "cycle"}
%!     bounds = [-1 + rand(dim, 1), 1 + 2 * rand(dim, 1)];
%!     m = 1 + floor (20 * rand ());
%!     w = floor (4 * rand (1, m));
%!     w(end) += 1;
%!     n = floor (200 * rand ());
%!     X = bounds(:, 1).' + rand (n, dim) .* (bounds(:, 2) - bounds(:, 1)).';
%!     X(1:3:end, 1) = round (X(1:3:end, 1));   ## ties, and points outside
%!     X(2:7:end, :) = repmat (bounds(:, 2).', numel (2:7:n), 1);  ## a corner
%!     [R, owner] = parcelon_balance (m, bounds, w, X, rand (n, 1), "cut", cut{1});
%!     assert (owner, owner_by_rule (R, X));
%!     assert_tiling (R, bounds);
%!   endfor
%! endfor

%!test
%! ## The load bound on random and clustered sets of distinct coordinates.
%! rand ("state", 7); randn ("state", 7);
%! for kind = {"uniform", "clustered"}
%!   for m = [2 5 16 37]
%!     n = 3000;
%!     X = rand (n, 3);
%!     if (strcmp (kind{1}, "clustered"))
%!       X(1:0.8*n, :) = min (max (0.4 + 0.01 * randn (0.8 * n, 3), 0), 1);
%!     endif
%!     load = 0.5 + rand (n, 1);
%!     w = 1 + mod (0:m-1, 4);
%!     [R, owner] = parcelon_balance (m, [0 1; 0 1; 0 1], w, X, load);
%!     assert (all (arrayfun (@(d) numel (unique (X(:, d))), 1:3) == n));
%!     part = accumarray (owner, load, [m 1]);
%!     target = sum (load) * w(:) / sum (w);
%!     assert (all (abs (part - target) <= ceil (log2 (m)) * max (load) + 1e-9));
%!   endfor
%! endfor

%!test
%! ## With no points and cycling cuts, Parcelon's regions bit for bit,
%! ## wherever those tile the box.
%! rand ("state", 3);
%! compared = 0;
%! for k = 1:200
%!   dim = 1 + mod (k, 4);
%!   m = 1 + floor (30 * rand ());
%!   w = rand (1, m) .* (rand (1, m) > 0.1);
%!   w(1) += 0.5;
%!   bounds = [-5 + 10 * rand(dim, 1), zeros(dim, 1)];
%!   bounds(:, 2) = bounds(:, 1) + 0.1 + 5 * rand (dim, 1);
%!   P = Parcelon (m, bounds, w);
%!   R = parcelon_balance (m, bounds, w, zeros (0, dim), "cut", "cycle");
%!   lo = P(:, 1);
%!   hi = P(:, 2);
%!   if (all (lo <= hi))
%!     assert (num2hex (R), num2hex (P));
%!     compared += 1;
%!   endif
%! endfor
%! assert (compared > 150);

%!test
%! ## Where Parcelon's regions do not tile the box: a group of zero weights
%! ## (NaN there), a cut that rounds past its cell (an ulp past high).
%! P = Parcelon (3, [0 1; 0 2], [1 0 0]);
%! R = parcelon_balance (3, [0 1; 0 2], [1 0 0], zeros (0, 2), "cut", "cycle");
%! assert (any (isnan (P(:))));
%! assert (R, [0 1; 0 2; 1 1; 0 1; 1 1; 1 2]);
%! bounds = [-36188519276.2771, -1.6046967682981869e-06];
%! P = Parcelon (2, bounds, [1 0]);
%! R = parcelon_balance (2, bounds, [1 0], zeros (0, 1), "cut", "cycle");
%! assert (P(2, 1) > P(2, 2));
%! assert (R, [bounds; bounds(2) bounds(2)]);

%!test
%! ## The same bits for every thread count.
%! rand ("state", 5);
%! X = rand (60000, 3);
%! X(1:4:end, 2) = round (4 * X(1:4:end, 2)) / 4;
%! load = rand (60000, 1);
%! old = getenv ("PARCELON_THREADS");
%! unwind_protect
%!   setenv ("PARCELON_THREADS", "1");
%!   [R1, o1] = parcelon_balance (100, [0 1; 0 1; 0 1], 1:100, X, load);
%!   for threads = {"2", "5", "16"}
%!     setenv ("PARCELON_THREADS", threads{1});
%!     [R, o] = parcelon_balance (100, [0 1; 0 1; 0 1], 1:100, X, load);
%!     assert (num2hex (R), num2hex (R1));
%!     assert (o, o1);
%!   endfor
%! unwind_protect_cleanup
%!   setenv ("PARCELON_THREADS", old);
%! end_unwind_protect

%!test
%! ## One part holds the box and every point in it; no points: by volume.
%! [R, owner] = parcelon_balance (1, [0 2; 1 3], 5, [1 2; 3 3; 2 1]);
%! assert (R, [0 2; 1 3]);
%! assert (owner, [1; 0; 1]);
%! [R, owner] = parcelon_balance (3, [0 3], [1 1 1], zeros (0, 1));
%! assert (R, [0 1; 1 2; 2 3]);
%! assert (size (owner), [0 1]);

%!test
%! ## The owners are parcelon_locate's: the same rule on the same R, for
%! ## clustered, gridded (shared coordinates), outside and NaN points, zero
%! ## weights, and both cut rules, in 1-D to 4-D.
%! rand ("seed", 7);
%! randn ("seed", 7);
%! for dim = 1:4
%!   bounds = [-1 + zeros(dim, 1), 1 + (1:dim)'];
%!   blob = 0.5 + 0.05 * randn (800, dim);
%!   grid = round (4 * rand (300, dim)) / 2;
%!   X = [blob; grid; rand(200, dim) * 3 - 1; bounds(:, 2)'; bounds(:, 1)'];
%!   X(end+1, :) = NaN;
%!   X(end+1, :) = 5;
%!   for cut = {"longest", "cycle"}
%!     for w = {ones(1, 13), [3 0 1 0 0 2 1]}
%!       m = numel (w{1});
%!       [R, owner] = parcelon_balance (m, bounds, w{1}, X, "cut", cut{1});
%!       assert (owner, parcelon_locate (R, X));
%!     endfor
%!   endfor
%! endfor

%!test
%! ## The worked time-stepping example of the help, as it prints.
%! rand ("seed", 1);
%! X = rand (1000, 2);
%! R = parcelon_balance (4, [0 1; 0 1], [1 1 1 1], X);
%! printed = "";
%! for step = 1:5
%!   X(:, 1) = X(:, 1) .^ 1.04;
%!   [R, owner, info] = parcelon_balance (4, [0 1; 0 1], [1 1 1 1], X, ...
%!                                        "previous", R, "tolerance", 0.05);
%!   printed = [printed, sprintf("%d: imbalance %.3f, moved %2d, rebalanced %d\n", ...
%!                               step, info.imbalance, info.moved, info.rebalanced)];
%! endfor
%! assert (printed, ["1: imbalance 0.040, moved  0, rebalanced 0\n" ...
%!                   "2: imbalance 0.000, moved 25, rebalanced 1\n" ...
%!                   "3: imbalance 0.040, moved  0, rebalanced 0\n" ...
%!                   "4: imbalance 0.000, moved 25, rebalanced 1\n" ...
%!                   "5: imbalance 0.040, moved  0, rebalanced 0\n"]);

%!test
%! ## The report: each part's load, its target, the imbalance; with a
%! ## previous partition the points that moved, their load, and whether it
%! ## rebalanced.
%! X = [0.1; 0.2; 0.3; 0.6; 0.9; 2];
%! load = [1; 2; 3; 1; 1; 5];
%! [R, owner, info] = parcelon_balance (2, [0 1], [3 1], X, load);
%! assert (fieldnames (info), {"load"; "target"; "imbalance"; "outside"; "outside_load"});
%! assert (owner, [1; 1; 1; 2; 2; 0]);
%! assert (info.load, [6; 2]);
%! assert (info.target, [6; 2]);
%! assert (info.imbalance, 0);
%! R0 = [0 0.25; 0.25 1];
%! [R, owner, info] = parcelon_balance (2, [0 1], [3 1], X, load, "previous", R0);
%! assert (fieldnames (info), {"load"; "target"; "imbalance"; "outside"; ...
%!                             "outside_load"; "moved"; "moved_load"; ...
%!                             "rebalanced"});
%! assert ([info.moved, info.moved_load, info.rebalanced], [1, 3, true]);
%! [R, owner, info] = parcelon_balance (2, [0 1], [3 1], X, load, ...
%!                                      "previous", R0, "tolerance", 1.5);
%! assert (R, R0);
%! assert (owner, parcelon_locate (R0, X));
%! assert ([info.moved, info.moved_load, info.rebalanced], [0, 0, false]);
%! assert (info.load, [3; 5]);
%! assert (info.imbalance, 5 / 2 - 1);
%! [R, owner, info] = parcelon_balance (2, [0 1], [3 1], X, load, ...
%!                                      "previous", R0, "tolerance", 1.49);
%! assert ([info.imbalance, info.rebalanced], [0, true]);
%! ## No load: no imbalance.
%! [R, owner, info] = parcelon_balance (2, [0 1], [1 1], X, zeros (6, 1));
%! assert ([info.load; info.target; info.imbalance], zeros (5, 1));

%!test
%! ## Rebalancing keeps the tree: with the same points the regions are the
%! ## previous ones bit for bit; as the points move, owners change only
%! ## where a cut passed them, and the threshold keeps the regions whole.
%! rand ("seed", 11); randn ("seed", 11);
%! X = rand (4000, 3);
%! for cut = {"longest", "cycle"}
%!   R0 = parcelon_balance (37, [0 1; 0 1; 0 2], 1:37, X, "cut", cut{1});
%!   [R, owner, info] = parcelon_balance (37, [0 1; 0 1; 0 2], 1:37, X, ...
%!                                        "previous", R0);
%!   assert (num2hex (R), num2hex (R0));
%!   assert ([info.moved, info.rebalanced], [0, true]);
%!   Y = min (max (X + 0.003 * randn (size (X)), 0), 1);
%!   [R, owner, info] = parcelon_balance (37, [0 1; 0 1; 0 2], 1:37, Y, ...
%!                                        "previous", R0);
%!   before = parcelon_locate (R0, Y);
%!   assert (info.moved, sum (owner != before));
%!   assert (owner, parcelon_locate (R, Y));
%!   [K, kept, info] = parcelon_balance (37, [0 1; 0 1; 0 2], 1:37, Y, ...
%!                                      "previous", R0, "tolerance", Inf);
%!   assert (num2hex (K), num2hex (R0));
%!   assert (kept, before);
%!   assert (info.rebalanced, false);
%! endfor

%!test
%! ## A domain that moves.  bounds [] is the box of the finite points: the
%! ## same bits as that box given, the rows with a NaN or Inf outside it.
%! rand ("seed", 5);
%! X = [rand(300, 2) .* [3 1] - [1 0]; NaN 0.5; 0.5 Inf; -0 0.25];
%! finite = all (isfinite (X), 2);
%! H = [min(X(finite, :)); max(X(finite, :))].';
%! [R, owner, info] = parcelon_balance (5, [], 1:5, X);
%! [G, given] = parcelon_balance (5, H, 1:5, X);
%! assert (num2hex (R), num2hex (G));
%! assert (owner, given);
%! assert ([info.outside, all(owner(finite) > 0)], [2, true]);
%! ## A previous R0 in another box: its tree stretched to the new one.  The
%! ## cut positions are placed afresh, so R0 scaled to the new box (exactly,
%! ## by 2) gives the same bits; a tolerance cannot keep an R0 that does not
%! ## span bounds, and the points outside R0 count as moved.
%! R0 = parcelon_balance (6, [0 1; 0 1], 1:6, rand (400, 2));
%! Y = rand (400, 2) .* [2 1];
%! [R, owner, info] = parcelon_balance (6, [0 2; 0 1], 1:6, Y, ...
%!                                      "previous", R0, "tolerance", Inf);
%! R1 = R0;
%! R1(1:2:end, :) *= 2;
%! S = parcelon_balance (6, [0 2; 0 1], 1:6, Y, "previous", R1);
%! assert (num2hex (R), num2hex (S));
%! assert (info.rebalanced, true);
%! assert (info.moved, sum (owner != parcelon_locate (R0, Y)));
%! assert (info.moved >= sum (Y(:, 1) > 1));
%! assert (num2hex (parcelon_balance (6, [], 1:6, Y, "previous", R0)), ...
%!         num2hex (parcelon_balance (6, [min(Y); max(Y)].', 1:6, Y, ...
%!                                    "previous", R1)));
%!error <bounds \[\] takes the points' own box, which needs a point whose coordinates are all finite\.> parcelon_balance (2, [], [1 1], [NaN 1; Inf 0])
%!error <bounds has no rows> parcelon_balance (2, [], [1 1], zeros (3, 0))

%!test
%! ## The result depends on the (point, load) pairs alone: shuffling the
%! ## rows changes no bit of R, and the owners follow their points.
%! rand ("seed", 13);
%! X = rand (5000, 2);
%! X(1:3:end, 1) = round (8 * X(1:3:end, 1)) / 8;
%! load = exp (40 * rand (5000, 1) - 20);
%! [R, owner] = parcelon_balance (29, [0 1; 0 1], ones (1, 29), X, load);
%! for k = 1:3
%!   p = randperm (5000);
%!   [S, shuffled] = parcelon_balance (29, [0 1; 0 1], ones (1, 29), X(p, :), load(p));
%!   assert (num2hex (S), num2hex (R));
%!   assert (shuffled, owner(p));
%! endfor

%!test
%! ## Points that share a coordinate in the cut dimension: the node cuts
%! ## one where they spread, and every part gets its share, within the
%! ## integer bound.
%! rand ("seed", 17);
%! X = rand (20000, 2);
%! X(:, 2) = 0.5;
%! [R, owner] = parcelon_balance (16, [0 1; 0 1], ones (1, 16), X);
%! assert (accumarray (owner, 1, [16 1]), 1250 * ones (16, 1));
%! X = rand (20000, 3);
%! X(:, 3) = 0.5;
%! for cut = {"longest", "cycle"}
%!   [R, owner] = parcelon_balance (64, [0 1; 0 1; 0 1], ones (1, 64), X, ...
%!                                  "cut", cut{1});
%!   counts = accumarray (owner, 1, [64 1]);
%!   assert (max (counts), ceil (20000 / 64));
%! endfor

%!test
%! ## Several loads a point: cells (1 a point) and particles clustered
%! ## around two centres.  The blend balances both, where either alone
%! ## leaves the other far off; the report has a column per criterion, and
%! ## the tolerance judges the largest imbalance.
%! rand ("seed", 23);
%! X = rand (40000, 3);
%! c = [0.3 0.3 0.3; 0.7 0.6 0.55];
%! particles = 1 + floor (20 * exp (-sumsq (X - c(1, :), 2) / 0.02)) ...
%!               + floor (20 * exp (-sumsq (X - c(2, :), 2) / 0.02));
%! L = [ones(40000, 1), particles];
%! B = [0 1; 0 1; 0 1];
%! [R, owner, info] = parcelon_balance (32, B, ones (1, 32), X, L);
%! assert (size (info.load), [32 2]);
%! assert (size (info.target), [32 2]);
%! assert (size (info.imbalance), [1 2]);
%! assert (size (info.outside_load), [1 2]);
%! assert (info.load, [accumarray(owner, 1, [32 1]), accumarray(owner, particles, [32 1])]);
%! assert (max (info.imbalance) < 0.45);
%! [~, alone] = parcelon_balance (32, B, ones (1, 32), X);
%! assert (max (accumarray (alone, particles, [32 1])) / (sum (particles) / 32) > 2);
%! ## The tolerance keeps R0 when the largest imbalance is within it.
%! [K, kept, info] = parcelon_balance (32, B, ones (1, 32), X, L, "previous", R, ...
%!                                     "tolerance", max (info.imbalance));
%! assert (num2hex (K), num2hex (R));
%! assert (kept, owner);
%! assert (info.rebalanced, false);
%! [~, ~, info] = parcelon_balance (32, B, ones (1, 32), X, L, "previous", R, ...
%!                                  "tolerance", min (info.imbalance) / 2);
%! assert (info.rebalanced, true);
%! assert (size (info.moved_load), [1 2]);
%! ## One column is one criterion, bit for bit the vector's; rows shuffled,
%! ## the same regions.
%! assert (num2hex (parcelon_balance (32, B, ones (1, 32), X, particles(:).')), ...
%!         num2hex (parcelon_balance (32, B, ones (1, 32), X, particles)));
%! p = randperm (40000);
%! assert (num2hex (parcelon_balance (32, B, ones (1, 32), X(p, :), L(p, :))), ...
%!         num2hex (R));

%!test
%! ## A least width: every region at least w wide, the clustered points
%! ## balanced as far as that allows; a width of 0 changes no bit; a scalar
%! ## is every dimension's; a previous partition keeps it too.
%! rand ("seed", 29); randn ("seed", 29);
%! X = [0.5 + 0.05 * randn(3000, 2); rand(1000, 2)];
%! X = min (max (X, 0), 1);
%! B = [0 1; 0 1];
%! [R, owner, info] = parcelon_balance (16, B, ones (1, 16), X, "minwidth", 0.2);
%! widths = reshape (R(:, 2) - R(:, 1), 2, 16);
%! assert (all (widths(:) >= 0.2));
%! [F, ~, fresh] = parcelon_balance (16, B, ones (1, 16), X);
%! assert (min (reshape (F(:, 2) - F(:, 1), 2, 16)(:)) < 0.1);
%! assert (info.imbalance > fresh.imbalance);
%! assert (num2hex (parcelon_balance (16, B, ones (1, 16), X, "minwidth", 0)), num2hex (F));
%! assert (num2hex (parcelon_balance (16, B, ones (1, 16), X, "minwidth", [0.2 0.2])), num2hex (R));
%! [P, ~, info] = parcelon_balance (16, B, ones (1, 16), X, "previous", F, ...
%!                                  "tolerance", Inf, "minwidth", 0.2);
%! assert (info.rebalanced, true);          # F's regions are too narrow to keep
%! assert (all (reshape (P(:, 2) - P(:, 1), 2, 16)(:) >= 0.2));

%!test
%! ## Where no dimension of a cell can hold its parts: the cell, its parts
%! ## and the widths, and no output.
%! msg = "parcelon_balance: No dimension of the cell [0, 3] x [0, 3] can hold its 9 parts, each at least 1 x 1 wide (\"minwidth\"); nothing is returned.";
%! try
%!   R = parcelon_balance (9, [0 3; 0 3], ones (1, 9), rand (50, 2) * 3, "minwidth", 1);
%!   message = "accepted";
%! catch err
%!   message = err.message;
%! end_try_catch
%! assert (message, msg);
%! assert (! exist ("R", "var"));
%!error <The value of "minwidth" must be a real scalar or dim values, each finite and> parcelon_balance (2, [0 1; 0 1], [1 1], [0.5 0.5], "minwidth", [1 1 1])
%!error <The value of "minwidth" must be a real scalar or dim values, each finite and> parcelon_balance (2, [0 1; 0 1], [1 1], [0.5 0.5], "minwidth", -1)
%!error <The value of "minwidth" must be a real scalar or dim values, each finite and> parcelon_balance (2, [0 1; 0 1], [1 1], [0.5 0.5], "minwidth", NaN)
