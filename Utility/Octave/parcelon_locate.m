## SPDX-License-Identifier: BSD-3-Clause

## -*- texinfo -*-
## @deftypefn  {} {@var{owner} =} parcelon_locate (@var{R}, @var{X})
## @deftypefnx {} {@var{owner} =} parcelon_locate (@dots{}, "periodic", @var{P})
## Find the region of a partition that holds each point.
##
## @var{R} is a region matrix laid out as @code{Parcelon} returns it: an
## (@var{m}*@var{dim}) x 2 real full double matrix, row
## @code{(@var{i}-1)*@var{dim} + @var{d}} holding @code{[low, high]} of
## region @var{i} in dimension @var{d}.  @var{X} is an @var{N} x @var{dim}
## real full double matrix, one point per row; @var{dim} is
## @code{columns (@var{X})} and @var{m} is @code{rows (@var{R}) / @var{dim}}.
##
## @var{owner} is @var{N} x 1: for each point the number of the region that
## holds it, 0 where none does.  The answer is defined by the boxes alone,
## so any region matrix will do (made by @code{Parcelon}, edited, or made
## some other way):
##
## @itemize
## @item
## Let H(d) be the largest upper limit of any region in dimension d.
## Region i holds point x when, in every dimension d,
## @code{low_i(d) <= x(d)} and either @code{x(d) < high_i(d)} or
## @code{x(d) == high_i(d) == H(d)}.
##
## @item
## The owner is the highest-numbered region that holds x, and 0 when none
## does: a point outside every box, or with a NaN coordinate.
## @end itemize
##
## So a point on a cut belongs to the upper region, a point on the outer
## upper face to the region at that face, and a region of zero width owns
## no point unless it lies on the outer upper face.  For @code{Parcelon}'s
## own regions, whenever every region has finite limits with
## low <= high, this is the descent of its tree (at a node cutting dimension
## d at c, x(d) < c goes to the lower child, otherwise to the upper), and
## every point of the box has an owner.
##
## With @code{"periodic", @var{P}} (a logical or 0/1 vector of @var{dim}
## elements, true where dimension d wraps) a coordinate in a wrapping
## dimension is first taken into the regions' hull [lo(d), hi(d)), lo(d)
## the least lower and hi(d) the greatest upper limit (NaN left out): it
## stays where it lies in [lo(d), hi(d)), hi(d) reads as lo(d), and any
## other v reads as lo(d) + r with r = fmod (v - lo(d), L(d)) (plus L(d)
## where negative), L(d) = hi(d) - lo(d), a result of hi(d) (rounding)
## reading as lo(d).  So twins on the two faces of the domain share an
## owner, and a point outside the hull in a wrapping dimension is wrapped,
## never left without one.  @var{X} itself is never changed.  The hull
## must be finite with a positive width in every wrapping dimension.
##
## Such a matrix is recognised in O(@var{m}*@var{dim}) and its tree walked
## without being built, for this and for region matrices cut in any
## dimension order with the same halving of the region numbers; any other
## matrix is answered through an index over its boxes.  The work over the
## points may run in several threads (the environment variable
## @env{PARCELON_THREADS} sets their number, from 1 to 256, 1 for none; any
## other value gets one warning, @code{parcelon:threads}, and the default);
## the answer never depends on it.
##
## Errors: the call stops with a message, before any output is made, when
## it gets fewer than two inputs, when more than one output is requested, when
## @var{R} is not a real full double matrix of 2 columns, when @var{X} is
## not a real full double matrix, when @var{X} has no columns, and when
## @code{rows (@var{R})} is zero or not a multiple of @code{columns (@var{X})},
## and when the options are not @code{"periodic"} and a 0/1 vector of
## @var{dim} elements, or a periodic dimension has no period.
##
## Example: the three regions of @code{Parcelon (3, [0 6; 0 1], [1 1 1])},
## [0, 2] x [0, 1], [2, 6] x [0, 0.5] and [2, 6] x [0.5, 1]:
##
## @example
## @group
## R = Parcelon (3, [0 6; 0 1], [1 1 1]);
## X = [1 0.5; 2 0.25; 2 0.5; 6 1; 7 0; NaN 0];
## owner = parcelon_locate (R, X)
## @result{} owner =
##
##      1
##      2
##      3
##      3
##      0
##      0
## @end group
## @end example
##
## The point (2, 0.25) lies on the cut x = 2 and goes to the upper side,
## region 2; (2, 0.5) is also on the cut y = 0.5, region 3; the corner
## (6, 1) is on the outer upper face; (7, 0) is outside the box.
## @seealso{Parcelon, parcelon_contacts}
## @end deftypefn

## The function itself is the compiled module beside this file; Octave runs
## it and reads only the help and the self-tests from here.

## The example of the help, as printed.
%!test
%! R = Parcelon (3, [0 6; 0 1], [1 1 1]);
%! X = [1 0.5; 2 0.25; 2 0.5; 6 1; 7 0; NaN 0];
%! owner = parcelon_locate (R, X);
%! assert (owner, [1; 2; 3; 3; 0; 0]);
%! printed = evalc ("owner = parcelon_locate (R, X)");
%! assert (strtrim (regexprep (printed, '\s+', ' ')), "owner = 1 2 3 3 0 0");

## Input checks, in the order they are made: the first failing one speaks.
%!error <Two inputs required: R and X\.> parcelon_locate ()
%!error <Two inputs required: R and X\.> parcelon_locate ([0 1])
%!error <Options come in pairs: an option name, then its value \(the option is "periodic"\)\.> parcelon_locate ([0 1], 0.5, 1)
%!error <Unknown option name: the option is "periodic"\.> parcelon_locate ([0 1], 0.5, "wrap", 1)
%!error <The value of "periodic" must be a logical or 0/1 vector of dim elements, one per dimension\.> parcelon_locate ([0 1], 0.5, "periodic", [1 1])
%!error <Periodic dimension 1 has no period> parcelon_locate ([0 0], 0.5, "periodic", 1)
%!error <Two inputs required: R and X\.> [a, b] = parcelon_locate ([0 1])
%!error <Too many output arguments: the one output is the owners\.> [a, b] = parcelon_locate ([0 1], 0.5)
%!error <R must be a real full double matrix of 2 columns\.> parcelon_locate ([0 1 2], 0.5)
%!error <R must be a real full double matrix of 2 columns\.> parcelon_locate (single ([0 1]), 0.5)
%!error <R must be a real full double matrix of 2 columns\.> parcelon_locate (sparse ([0 1]), 0.5)
%!error <R must be a real full double matrix of 2 columns\.> parcelon_locate ([0 1] + 1i, 0.5)
%!error <R must be a real full double matrix of 2 columns\.> parcelon_locate (zeros (1, 2, 2), 0.5)
%!error <R must be a real full double matrix of 2 columns\.> parcelon_locate ({0 1}, 0.5)
%!error <X must be a real full double matrix\.> parcelon_locate ([0 1], int8 (0))
%!error <X must be a real full double matrix\.> parcelon_locate ([0 1], sparse (0.5))
%!error <X must be a real full double matrix\.> parcelon_locate ([0 1], 0.5i)
%!error <X must be a real full double matrix\.> parcelon_locate ([0 1], zeros (1, 1, 2))
%!error <X must be a real full double matrix\.> parcelon_locate ([0 1], true)
%!error <X must have at least one column: dim = columns \(X\)\.> parcelon_locate ([0 1], zeros (3, 0))
%!error <rows \(R\) must be a positive multiple of columns \(X\)\.> parcelon_locate (zeros (0, 2), 0.5)
%!error <rows \(R\) must be a positive multiple of columns \(X\)\.> parcelon_locate ([0 1; 0 1; 0 1], [0.5 0.5])

## The rule, region by region, for any R.
%!function owner = rule_owner (R, X)
%!  dim = columns (X);
%!  lo = reshape (R(:, 1), dim, []);
%!  hi = reshape (R(:, 2), dim, []);
%!  H = max (hi, [], 2);
%!  owner = zeros (rows (X), 1);
%!  for i = 1:columns (lo)
%!    holds = all (lo(:, i).' <= X & (X < hi(:, i).' | (X == hi(:, i).' & X == H.')), 2);
%!    owner(holds) = i;
%!  endfor
%!endfunction

%!test
%! ## Points on cuts, outer faces and corners, outside, NaN: a table.
%! R = Parcelon (4, [0 1; 0 1], [1 1 1 1]);   # quadrants, cut at 0.5
%! cases = {[0.25 0.25], 1; [0.5 0.25], 3; [0.25 0.5], 2; [0.5 0.5], 4;
%!          [0 0], 1; [1 1], 4; [1 0], 3; [0 1], 2; [1 0.5], 4;
%!          [-eps 0.5], 0; [0.5 1 + eps], 0; [NaN 0.5], 0; [0.5 NaN], 0;
%!          [Inf 0.5], 0; [-Inf -Inf], 0};
%! owner = parcelon_locate (R, vertcat (cases{:, 1}));
%! assert (owner, [cases{:, 2}].');

%!test
%! ## Zero weights: a region of zero width owns no point, unless it lies on
%! ## the outer upper face.
%! R = Parcelon (3, [0 2], [1 0 1]);          # [0 1; 1 1; 1 2]
%! assert (parcelon_locate (R, [0; 0.5; 1; 1.5; 2]), [1; 1; 3; 3; 3]);
%! R = Parcelon (2, [0 1], [1 0]);            # [0 1; 1 1]
%! assert (parcelon_locate (R, [0.5; 1]), [1; 2]);

%!test
%! ## No point gives 0 x 1; one region gives 1 or 0.
%! assert (size (parcelon_locate ([0 1; 0 1], zeros (0, 2))), [0 1]);
%! assert (parcelon_locate ([0 1; 2 3], [0 2; 1 3; 1 3.5]), [1; 1; 0]);

%!test
%! ## Random partitions in 1-D to 4-D, as Parcelon makes them and edited
%! ## into overlapping, reversed and NaN boxes, against the rule.
%! rand ("seed", 11);
%! for dim = 1:4
%!   for m = [1 2 7 40]
%!     w = randi (4, 1, m) - 1 + (m == 1);
%!     R = Parcelon (m, repmat ([0 1], dim, 1), w);
%!     X = [rand(200, dim) * 1.2 - 0.1; R(randi (rows (R), 50, 1), 1) .* ones(1, dim)];
%!     X = [X; reshape(R(randi (m * dim, 50 * dim, 1), 2), 50, dim)];
%!     X(1, 1) = NaN;
%!     assert (parcelon_locate (R, X), rule_owner (R, X));
%!     R2 = R;
%!     R2(1:2:end, 2) += 0.05;               # overlapping
%!     R2(end, :) = R2(end, [2 1]);          # reversed
%!     R2(1, 1) = NaN;
%!     assert (parcelon_locate (R2, X), rule_owner (R2, X));
%!   endfor
%! endfor

%!test
%! ## Overlapping boxes: the highest-numbered holder wins.
%! R = [0 2; 0 2; 1 3; 1 3; 0 10; 0 10];
%! assert (parcelon_locate (R, [0.5 0.5; 1.5 1.5; 2.5 2.5; 5 5; 10 10]), ...
%!         [3; 3; 3; 3; 3]);
%! R = [0 10; 0 10; 0 2; 0 2; 1 3; 1 3];
%! assert (parcelon_locate (R, [0.5 0.5; 1.5 1.5; 2.5 2.5; 5 5; 10 10; 3 3]), ...
%!         [2; 3; 3; 1; 1; 1]);

%!test
%! ## The answer does not depend on the number of threads.
%! R = Parcelon (500, [0 1; 0 1; 0 1], 1 + rand (1, 500));
%! X = rand (50000, 3);
%! old = getenv ("PARCELON_THREADS");
%! unwind_protect
%!   setenv ("PARCELON_THREADS", "1");
%!   one = parcelon_locate (R, X);
%!   setenv ("PARCELON_THREADS", "4");
%!   four = parcelon_locate (R, X);
%! unwind_protect_cleanup
%!   setenv ("PARCELON_THREADS", old);
%! end_unwind_protect
%! assert (four, one);
%! assert (all (one >= 1));

%!test
%! ## A domain that wraps: twins on the two faces share an owner, points
%! ## outside the hull are wrapped, X is not changed; without wrapping
%! ## dimensions the answer is the plain one.
%! R = Parcelon (4, [0 10; 0 1], [1 2 1 1]);
%! X = [0 0.5; 10 0.5; -1e-17 0.5; 25 0.25; -7.5 0.75; 10 1; NaN 0.5];
%! kept = X;
%! owner = parcelon_locate (R, X, "periodic", [1 0]);
%! assert (X, kept);
%! assert (owner(1), owner(2));
%! assert (owner(3), owner(1));
%! assert (owner([4 5 6 7]), parcelon_locate (R, [5 0.25; 2.5 0.75; 0 1; NaN 0.5]));
%! assert (parcelon_locate (R, X, "periodic", [0 0]), parcelon_locate (R, X));
%! ## The second dimension wraps too: y = 1 reads as 0.
%! assert (parcelon_locate (R, X(6, :), "periodic", [1 1]), parcelon_locate (R, [0 0]));
