## SPDX-License-Identifier: BSD-3-Clause

## -*- texinfo -*-
## @deftypefn  {} {@var{R} =} Parcelon (@var{m}, @var{bounds}, @var{weights})
## @deftypefnx {} {[@var{R}, @var{A}] =} Parcelon (@var{m}, @var{bounds}, @var{weights})
## Cut the box @var{bounds} into @var{m} axis-aligned regions whose volumes
## are proportional to @var{weights}.
##
## The box is divided by a k-d tree: every cut halves a list of weights and
## splits its cell in the proportion of the two halves' sums, the cut
## dimension cycling with the depth of the cut.  Region @var{i} receives the
## share @code{@var{weights}(@var{i}) / sum (@var{weights})} of the box's
## volume.
##
## Inputs:
##
## @table @var
## @item m
## The number of regions: a numeric or logical scalar of any class with
## 1 <= @var{m} < 2^31.  A fractional value is truncated toward zero (2.9
## gives 2).
##
## @item bounds
## The box: a full double matrix of @var{dim} rows and 2 columns, row
## @var{d} holding @code{[low, high]} of dimension @var{d}.  The rows are
## taken as given; they are not sorted or checked for NaN, and an imaginary
## part is ignored.
##
## @item weights
## @var{m} real doubles of any shape (row, column or matrix), one per region.
## Zero weights make regions of zero width; negative weights can put a cut
## outside its cell; a group of weights summing to zero gives NaN or
## infinite limits.
## @end table
##
## Outputs:
##
## @table @var
## @item R
## The regions, an (@var{m}*@var{dim}) x 2 double matrix: row
## @code{(@var{i}-1)*@var{dim} + @var{d}} holds @code{[low, high]} of region
## @var{i} in dimension @var{d}, so region @var{i} is
## @code{R((@var{i}-1)*@var{dim} + (1:@var{dim}), :)}, laid out like
## @var{bounds}.
##
## @item A
## The contacts, an @var{m} x @var{m} double matrix: @code{A(@var{j},
## @var{i})} is 1 when the closed boxes of regions @var{i} and @var{j} meet
## (at a face, an edge or a single corner) and on the diagonal, 0
## otherwise.  It is computed only when asked for.
## @end table
##
## Errors: the call stops with a message when it does not get three inputs,
## when more than two outputs are requested, when @var{m} is not a scalar in
## [1, 2^31), when @var{bounds} does not have 2 columns or is not a full
## double matrix, when @var{weights} is not a real double array of @var{m}
## elements, when @var{bounds} has no rows and @var{m} > 1, when
## @var{m}*@var{dim} reaches 2^31, and, with two outputs, when
## @var{m}*@var{m} reaches 2^31.
##
## Example:
##
## @example
## @group
## [R, A] = Parcelon (3, [0 6; 0 1], [1 1 1])
## @result{} R =
##
##            0   2.0000
##            0   1.0000
##       2.0000   6.0000
##            0   0.5000
##       2.0000   6.0000
##       0.5000   1.0000
##
## @result{} A =
##
##       1   1   1
##       1   1   1
##       1   1   1
## @end group
## @end example
##
## Region 2 is @code{R(3:4, :)}, the rectangle [2, 6] x [0, 0.5]; all three
## regions touch one another.  To draw them: @code{parcelon_plot (R, 2, A)}.
## @seealso{parcelon_plot}
## @end deftypefn

## The function itself is the compiled module beside this file; Octave runs
## it and reads only the help and the self-tests from here.

## Input checks, in the order they are made: the first failing one speaks.
%!error <Three inputs required\.> Parcelon (1, [0 1])
%!error <Three inputs required\.> Parcelon ()
%!error <Three inputs required\.> Parcelon (1, [0 1], 1, 1)
%!error <Three inputs required\.> [a, b, c] = Parcelon (1, [0 1])
%!error <Too many output arguments$> [a, b, c] = Parcelon (1, [0 1], 1)
%!error <Input must be an int scalar\.> Parcelon ([2 3], [0 1], [1 1])
%!error <Input must be an int scalar\.> Parcelon ([], [0 1], 1)
%!error <Input must be an int scalar\.> Parcelon ([2 3], [0 1 2], 1)
%!error <The first input must be more than 0\.> Parcelon (0, [0 1 2], 1)

%!test
%! ## The first input: every bad value gets the same message.
%! for v = {0, 0.5, -3, NaN, Inf, -Inf, 3e9, 2^31, int8(-1), false}
%!   try
%!     Parcelon (v{1}, [0 1], 1);
%!     error ("accepted m = %s", disp (v{1}));
%!   catch err
%!     assert (err.message, "Parcelon: The first input must be more than 0.");
%!   end_try_catch
%! endfor

%!test
%! ## Classes that hold no number fail like a non-scalar.
%! for v = {"a", {2}, struct("m", 2), @sin}
%!   try
%!     Parcelon (v{1}, [0 1], 1);
%!     error ("accepted m of class %s", class (v{1}));
%!   catch err
%!     assert (err.message, "Parcelon: Input must be an int scalar.");
%!   end_try_catch
%! endfor

%!test
%! ## Any numeric or logical class is read by value, and truncated.
%! cases = {int32(4), 4; uint8(2), 2; int64(3), 3; single(2.5), 2; ...
%!          true, 1; 1.5, 1; 2.9, 2; 3 + 2i, 3};
%! for k = 1:rows (cases)
%!   m = cases{k, 2};
%!   R = Parcelon (cases{k, 1}, [0 1], ones (1, m));
%!   assert (size (R), [m, 2]);
%! endfor

%!error <The third input must be a double array of length m\.> Parcelon (2.9, [0 1], [1 1 1])
%!error <The columns of the second input must be 2\.> Parcelon (2, [0 1 2; 0 1 2], [1 1])
%!error <The columns of the second input must be 2\.> Parcelon (2, [0 1 2], [1 1 1])
%!error <The second input must be a full double matrix\.> Parcelon (2, single ([0 1]), [1 1])
%!error <The second input must be a full double matrix\.> Parcelon (2, int32 ([0 1]), [1 1])
%!error <The second input must be a full double matrix\.> Parcelon (2, sparse ([0 1]), [1 1])
%!error <The second input must be a full double matrix\.> Parcelon (2, {0 1}, [1 1])
%!error <The second input must be a full double matrix\.> Parcelon (2, "ab", [1 1])

%!test
%! ## The third input: class, complexity and length share one message.
%! for w = {single([1 1]), int32([1 1]), [true true], [1 1] + 1i, [1 1 1], 1, ...
%!          sparse([1 1]), "ab", {1, 1}}
%!   try
%!     Parcelon (2, [0 1], w{1});
%!     error ("accepted weights of class %s", class (w{1}));
%!   catch err
%!     assert (err.message, ...
%!             "Parcelon: The third input must be a double array of length m.");
%!   end_try_catch
%! endfor

## Limits of the outputs' 32-bit indexing, refused before any output exists.
%!error <no rows> Parcelon (2, zeros (0, 2), [1 1])
%!error <m\*m must be below 2\^31> [R, A] = Parcelon (46341, [0 1], ones (1, 46341))
%!error <m times the rows of the second input must be below 2\^31> Parcelon (2^30, [0 1; 0 1], 1:2^30)
%!test
%! ## One output does not need the m*m limit.
%! R = Parcelon (46341, [0 1], ones (1, 46341));
%! assert (size (R), [46341, 2]);
%! assert (R(end, :), [46340/46341, 1], 1e-12);

## Results.
%!test
%! ## Weights as a row, a column or a matrix give the same regions.
%! w = [1 2 3 4];
%! R = Parcelon (4, [0 1; 0 1], w);
%! assert (Parcelon (4, [0 1; 0 1], w.'), R);
%! assert (Parcelon (4, [0 1; 0 1], reshape (w, 2, 2)), R);

%!test
%! ## One region is the box itself.
%! bounds = [0 3; -1 5; 2 2.5];
%! [R, A] = Parcelon (1, bounds, 7);
%! assert (R, bounds);
%! assert (A, 1);

%!test
%! [R, A] = Parcelon (1, zeros (0, 2), 1);
%! assert (size (R), [0 2]);
%! assert (A, 1);

%!test
%! ## The unit square with four equal weights: quadrants, all touching.
%! [R, A] = Parcelon (4, [0 1; 0 1], [1 1 1 1]);
%! assert (R, [0 0.5; 0 0.5; 0 0.5; 0.5 1; 0.5 1; 0 0.5; 0.5 1; 0.5 1]);
%! assert (A, ones (4));

%!test
%! ## One dimension gives slabs in weight order; only neighbours touch.
%! [R, A] = Parcelon (3, [0 3], [1 1 1]);
%! assert (R, [0 1; 1 2; 2 3]);
%! assert (A, [1 1 0; 1 1 1; 0 1 1]);

%!test
%! ## A zero weight makes a point region that touches both sides.
%! [R, A] = Parcelon (3, [0 2], [1 0 1]);
%! assert (R, [0 1; 1 1; 1 2]);
%! assert (A, ones (3));

%!test
%! ## Cuts are exact to the last bit: 10 * (1/3), not 10/3.
%! R = Parcelon (5, [0 10; 0 10], ones (1, 5));
%! t = 3.333333333333333;
%! assert (R, [0 4; 0 5; 0 4; 5 10; 4 10; 0 t; 4 7; t 10; 7 10; t 10]);
%! assert (R(6, 2) < 10 / 3);

%!test
%! [R, A] = Parcelon (2, [0 1; 0 1], [1 3]);
%! assert (R, [0 0.25; 0 1; 0.25 1; 0 1]);
%! assert (A, ones (2));

%!test
%! ## Asking for the contacts does not change the regions.
%! w = [3 1 4 1 5 9 2 6];
%! bounds = [0 1; 0 2; -1 1];
%! R1 = Parcelon (8, bounds, w);
%! [R2, A] = Parcelon (8, bounds, w);
%! assert (R2, R1);
%! assert (size (A), [8 8]);
%! assert (A, A.');
%! assert (all (diag (A) == 1));
%! assert (all (A(:) == 0 | A(:) == 1));

%!test
%! ## With no output requested the regions go to ans.
%! Parcelon (2, [0 1], [1 1]);
%! assert (ans, [0 0.5; 0.5 1]);

%!test
%! ## Two outputs match a brute-force closed-box test of the regions.
%! m = 37; dim = 3;
%! w = 1 + mod ((1:m) * 7, 5);
%! R = Parcelon (m, [0 1; 0 2; 0 3], w);
%! [~, A] = Parcelon (m, [0 1; 0 2; 0 3], w);
%! lo = reshape (R(:, 1), dim, m);
%! hi = reshape (R(:, 2), dim, m);
%! B = zeros (m);
%! for i = 1:m
%!   for j = 1:m
%!     B(j, i) = all (lo(:, j) <= hi(:, i) & lo(:, i) <= hi(:, j));
%!   endfor
%! endfor
%! assert (A, B);
