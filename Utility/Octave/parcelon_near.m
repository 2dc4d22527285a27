## SPDX-License-Identifier: BSD-3-Clause

## -*- texinfo -*-
## @deftypefn  {} {@var{H} =} parcelon_near (@var{R}, @var{X}, @var{r})
## @deftypefnx {} {@var{H} =} parcelon_near (@dots{}, "periodic", @var{P})
## Find the points within reach of each region of a partition: the halo
## that each region's worker needs from its neighbours.
##
## @var{R} is a region matrix laid out as @code{Parcelon} returns it: an
## (@var{m}*@var{dim}) x 2 real full double matrix, row
## @code{(@var{j}-1)*@var{dim} + @var{d}} holding @code{[low, high]} of
## region @var{j} in dimension @var{d}; any region matrix will do.
## @var{X} is an @var{N} x @var{dim} real full double matrix, one point per
## row (@var{dim} is @code{columns (@var{X})}).  @var{r} is the reach: a
## real double scalar, or @var{N} values, one per point, each >= 0 and not
## NaN (@code{Inf} reaches every region).
##
## @var{H} is an @var{N} x @var{m} sparse double matrix, 1 where point
## @var{i} is near region @var{j}, so that @code{find (@var{H}(:, @var{j}))}
## lists the points that region @var{j}'s worker needs.  The rule, exact to
## the bit:
##
## @itemize
## @item
## In dimension d, the gap from x to region j is the largest of
## @code{low_j(d) - x(d)}, @code{x(d) - high_j(d)} and 0, NaN left out as
## @code{max} leaves it (so a NaN limit never separates).
##
## @item
## Point i is near region j when the sum of gap(d) * gap(d) over the
## dimensions, summed from 0 in dimension order, is <= r(i) * r(i), every
## product rounded on its own.
##
## @item
## A point with a NaN coordinate is near no region (a row of zeros).
## @end itemize
##
## So @code{@var{r} = 0} gives the regions whose closed box holds the point:
## its owner, and every region on whose boundary it lies.
##
## With @code{"periodic", @var{P}} (a vector of @var{dim} elements, each 0
## or 1, logical or of any real numeric class, true where dimension d
## wraps) the domain wraps: its period in d is the hull of the regions,
## from lo(d), the least lower limit, to hi(d), the greatest upper limit
## (NaN left out), which must be finite with a positive width
## L(d) = hi(d) - lo(d).  In a periodic dimension, region j's interval
## [a, b] also appears shifted up, [up(a), up(b)], and down,
## [down(a), down(b)], where up(v) is hi(d) for v == lo(d) and v + L(d) otherwise, and down(v) is
## lo(d) for v == hi(d) and v - L(d) otherwise (so the two ends of the
## domain meet exactly).  The point stays as it is; the gap in a periodic
## dimension is the least of the gaps to the three intervals.  With @var{P}
## all false the answer is that of the call without the option.
##
## The work follows (@var{N} + @var{m}) log @var{m} plus the number of
## pairs: there is no @var{N} x @var{m} scan.  @code{Parcelon}'s and
## @code{parcelon_balance}'s regions are searched through the tree they
## hold, any other matrix through an index over its boxes.  The work over
## the points runs in threads (the environment variable
## @env{PARCELON_THREADS} sets their number, from 1 to 256, 1 for none; any
## other value gets one warning, @code{parcelon:threads}, and the default);
## the answer never depends on it.
##
## Errors: the call stops with a message, before any output is made, when
## it gets fewer than three inputs or more than one output, when @var{R} is
## not a real full double matrix of 2 columns, when @var{X} is not a real
## full double matrix or has no columns, when @code{rows (@var{R})} is zero
## or not a multiple of @code{columns (@var{X})}, when @var{r} is not a
## real full double scalar or one value per point, or holds a negative or
## NaN value, when @var{N} * @var{m} reaches 2^63, and when the options are
## not @code{"periodic"} and a 0/1 vector of @var{dim} elements, or a
## periodic dimension has no period.
##
## Example: the four quadrants of the unit square, and points within 0.1
## of each, the first dimension wrapping or not:
##
## @example
## @group
## R = Parcelon (4, [0 1; 0 1], [1 1 1 1]);
## X = [0.25 0.25; 0.45 0.25; 0.45 0.55; 0.95 0.95; NaN 0.5];
## full (parcelon_near (R, X, 0.1))
## @result{} ans =
##
##      1   0   0   0
##      1   0   1   0
##      1   1   1   1
##      0   0   0   1
##      0   0   0   0
##
## full (parcelon_near (R, X, 0.1, "periodic", [true false]))
## @result{} ans =
##
##      1   0   0   0
##      1   0   1   0
##      1   1   1   1
##      0   1   0   1
##      0   0   0   0
## @end group
## @end example
##
## Region 1 is [0, 0.5] x [0, 0.5], region 2 [0, 0.5] x [0.5, 1], region 3
## [0.5, 1] x [0, 0.5], region 4 [0.5, 1] x [0.5, 1].  The point
## (0.45, 0.55) is within 0.1 of all four; (0.95, 0.95) reaches region 2
## across the wrap, 0.05 away; the NaN point is near none.
## @seealso{parcelon_boxes, parcelon_locate, parcelon_contacts, parcelon_balance}
## @end deftypefn

## The function itself is the compiled module beside this file; Octave runs
## it and reads only the help and the self-tests from here.

## The example of the help, as printed.
%!test
%! R = Parcelon (4, [0 1; 0 1], [1 1 1 1]);
%! X = [0.25 0.25; 0.45 0.25; 0.45 0.55; 0.95 0.95; NaN 0.5];
%! H = parcelon_near (R, X, 0.1);
%! assert (issparse (H) && isequal (size (H), [5 4]));
%! assert (full (H), [1 0 0 0; 1 0 1 0; 1 1 1 1; 0 0 0 1; 0 0 0 0]);
%! printed = evalc ("full (parcelon_near (R, X, 0.1, 'periodic', [true false]))");
%! assert (strtrim (regexprep (printed, '\s+', ' ')),
%!         "ans = 1 0 0 0 1 0 1 0 1 1 1 1 0 1 0 1 0 0 0 0");

## Input checks, in the order they are made: the first failing one speaks.
%!error <Three inputs required: R, X and r\.> parcelon_near ()
%!error <Three inputs required: R, X and r\.> parcelon_near ([0 1], 0.5)
%!error <Too many output arguments: the one output is H\.> [a, b] = parcelon_near ([0 1], 0.5, 0)
%!error <R must be a real full double matrix of 2 columns\.> parcelon_near ([0 1 2], 0.5, 0)
%!error <R must be a real full double matrix of 2 columns\.> parcelon_near (single ([0 1]), 0.5, 0)
%!error <X must be a real full double matrix\.> parcelon_near ([0 1], int8 (0), 0)
%!error <X must be a real full double matrix\.> parcelon_near ([0 1], sparse (0.5), 0)
%!error <X must have at least one column: dim = columns \(X\)\.> parcelon_near ([0 1], zeros (3, 0), 0)
%!error <rows \(R\) must be a positive multiple of columns \(X\)\.> parcelon_near ([0 1; 0 1; 0 1], [0.5 0.5], 0)
%!error <r must be a real full double scalar, or one value per row of X\.> parcelon_near ([0 1], [0.5; 0.7], [0 0 0])
%!error <r must be a real full double scalar, or one value per row of X\.> parcelon_near ([0 1], 0.5, single (0))
%!error <r must be a real full double scalar, or one value per row of X\.> parcelon_near ([0 1], 0.5, 1i)
%!error <r must be non-negative and not NaN\.> parcelon_near ([0 1], 0.5, -1)
%!error <r must be non-negative and not NaN\.> parcelon_near ([0 1], [0.5; 0.7], [0 NaN])
%!error <Options come in pairs: an option name, then its value \(the option is "periodic"\)\.> parcelon_near ([0 1], 0.5, 0, "periodic")
%!error <An option name must be a string; the option is "periodic"\.> parcelon_near ([0 1], 0.5, 0, 1, 1)
%!error <Unknown option name: the option is "periodic"\.> parcelon_near ([0 1], 0.5, 0, "periodicity", 1)
%!error <Unknown option name: the option is "periodic"\.> parcelon_near ([0 1], 0.5, 0, ["periodic" char(0)], 1)
%!error <The value of "periodic" must be a logical or 0/1 vector of dim elements, one per dimension\.> parcelon_near ([0 1], 0.5, 0, "periodic", [1 1])
%!error <The value of "periodic" must be a logical or 0/1 vector of dim elements, one per dimension\.> parcelon_near ([0 1], 0.5, 0, "periodic", 2)
%!error <The value of "periodic" must be a logical or 0/1 vector of dim elements, one per dimension\.> parcelon_near ([0 1], 0.5, 0, "periodic", "a")
%!error <Periodic dimension 2 has no period> parcelon_near ([0 1; 0 0], [0.5 0], 0, "periodic", [0 1])

%!test
%! ## "periodic" of any real class, as a row or a column, is read by its
%! ## class; its values must be 0 or 1, and char, cell, struct, complex and
%! ## sparse arrays are refused.
%! R = [0 0.5; 0 1; 0.5 1; 0 1];
%! X = [0.95 0.5; 0.45 0.5];
%! H = parcelon_near (R, X, 0.1, "periodic", [1 0]);
%! assert (full (H), [1 1; 1 1]);
%! for cls = {"double", "single", "int8", "uint8", "int16", "uint16", ...
%!         "int32", "uint32", "int64", "uint64", "logical"}
%!   for P = {cast([1 0], cls{1}), cast([1; 0], cls{1})}
%!     assert (isequal (parcelon_near (R, X, 0.1, "periodic", P{1}), H), "periodic of class %s", cls{1});
%!   endfor
%! endfor
%! for P = {char([1 0]), {1, 0}, struct("p", {1, 0}), complex([1 0]), ...
%!         sparse([1 0]), single([1 NaN]), int8([1 2]), int8([1 -1]), ...
%!         uint8([1 1 0])}
%!   try
%!     parcelon_near (R, X, 0.1, "periodic", P{1});
%!     error ("accepted periodic = %s", disp (P{1}));
%!   catch err
%!     assert (err.message, "parcelon_near: The value of \"periodic\" must be a logical or 0/1 vector of dim elements, one per dimension.");
%!   end_try_catch
%! endfor
%!error <Periodic dimension 1 has no period> parcelon_near ([-Inf 1], 0.5, 0, "periodic", true)

## The rule, point by point and region by region, images included.
%!function H = rule_near (R, X, r, P)
%!  dim = columns (X);
%!  lo = reshape (R(:, 1), dim, []);
%!  hi = reshape (R(:, 2), dim, []);
%!  a = min (lo, [], 2);
%!  b = max (hi, [], 2);
%!  L = b - a;
%!  r = r .* ones (rows (X), 1);
%!  H = zeros (rows (X), columns (lo));
%!  for j = 1:columns (lo)
%!    gap = max (max (lo(:, j).' - X, X - hi(:, j).'), 0);
%!    for d = find (P(:).')
%!      up_lo = ifelse (lo(d, j) == a(d), b(d), lo(d, j) + L(d));
%!      up_hi = ifelse (hi(d, j) == a(d), b(d), hi(d, j) + L(d));
%!      dn_lo = ifelse (lo(d, j) == b(d), a(d), lo(d, j) - L(d));
%!      dn_hi = ifelse (hi(d, j) == b(d), a(d), hi(d, j) - L(d));
%!      up = max (max (up_lo - X(:, d), X(:, d) - up_hi), 0);
%!      dn = max (max (dn_lo - X(:, d), X(:, d) - dn_hi), 0);
%!      gap(:, d) = min ([gap(:, d), up, dn], [], 2);
%!    endfor
%!    s = zeros (rows (X), 1);
%!    for d = 1:dim
%!      s += gap(:, d) .^ 2;
%!    endfor
%!    H(:, j) = s <= r .^ 2 & ! any (isnan (X), 2);
%!  endfor
%!endfunction
%!function y = ifelse (c, a, b)
%!  y = b;
%!  y(c) = a(c);
%!endfunction

%!test
%! ## Partitions in 1-D to 3-D, edited into overlapping and NaN boxes, with
%! ## points on the regions' limits, per-point reaches with zeros and Inf,
%! ## against the rule under every periodic mask.
%! rand ("seed", 21);
%! for dim = 1:3
%!   for m = [1 3 25]
%!     w = randi (4, 1, m) - 1 + (m == 1);
%!     R = Parcelon (m, repmat ([0 1], dim, 1), w);
%!     R(1:3:end, 2) += 0.05 * (m > 1);
%!     X = [rand(60, dim) * 1.2 - 0.1; reshape(R(randi (m * dim, 30 * dim, 1)), 30, dim)];
%!     X(2, 1) = NaN;
%!     r = 0.2 * rand (rows (X), 1);
%!     r(1:7:end) = 0;
%!     r(3) = Inf;
%!     for mask = 0:2^dim - 1
%!       P = bitget (mask, 1:dim);
%!       assert (full (parcelon_near (R, X, r, "periodic", P)), rule_near (R, X, r, P));
%!     endfor
%!     assert (full (parcelon_near (R, X, 0.1)), rule_near (R, X, 0.1, false (1, dim)));
%!   endfor
%! endfor

%!test
%! ## r = 0: the owner, and every region on whose boundary the point lies;
%! ## a gap whose square underflows counts as none.
%! R = Parcelon (4, [0 1; 0 1], [1 1 1 1]);
%! H = parcelon_near (R, [0.5 0.5; 0.25 0.5; 0.1 0.1; -1e-170 0.1], 0);
%! assert (full (H), [1 1 1 1; 1 1 0 0; 1 0 0 0; 1 0 0 0]);
%! assert (find (parcelon_locate (R, [0.25 0.5]) == 1:4), 2);

%!test
%! ## The answer does not depend on the number of threads; P all false is
%! ## no option at all; no point gives an empty N x m.
%! R = Parcelon (500, [0 1; 0 1; 0 1], 1 + rand (1, 500));
%! X = rand (30000, 3);
%! old = getenv ("PARCELON_THREADS");
%! unwind_protect
%!   setenv ("PARCELON_THREADS", "1");
%!   one = parcelon_near (R, X, 0.05, "periodic", [1 0 1]);
%!   setenv ("PARCELON_THREADS", "4");
%!   four = parcelon_near (R, X, 0.05, "periodic", [1 0 1]);
%! unwind_protect_cleanup
%!   setenv ("PARCELON_THREADS", old);
%! end_unwind_protect
%! assert (isequal (one, four));
%! assert (isequal (parcelon_near (R, X, 0.05, "PERIODIC", false (1, 3)),
%!                  parcelon_near (R, X, 0.05)));
%! assert (size (parcelon_near (R, zeros (0, 3), 1)), [0 500]);
