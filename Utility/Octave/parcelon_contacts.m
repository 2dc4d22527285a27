## SPDX-License-Identifier: BSD-3-Clause

## -*- texinfo -*-
## @deftypefn  {} {@var{S} =} parcelon_contacts (@var{R}, @var{dim})
## @deftypefnx {} {[@var{S}, @var{F}] =} parcelon_contacts (@var{R}, @var{dim})
## @deftypefnx {} {[@var{S}, @var{F}] =} parcelon_contacts (@dots{}, "periodic", @var{P})
## Find which regions of a partition touch, and the faces they share, as
## sparse matrices.
##
## @var{R} is a region matrix laid out as @code{Parcelon} returns it: an
## (@var{m}*@var{dim}) x 2 real full double matrix, row
## @code{(@var{i}-1)*@var{dim} + @var{d}} holding @code{[low, high]} of
## region @var{i} in dimension @var{d}.  @var{dim} is a positive
## integer-valued real scalar that divides @code{rows (@var{R})}, and
## @var{m} is @code{rows (@var{R}) / @var{dim}}.  The answers are defined
## by the boxes alone, so any region matrix will do.
##
## @table @var
## @item S
## Sparse @var{m} x @var{m} double: @code{S(@var{j}, @var{i})} is 1 where
## the closed boxes of regions @var{i} and @var{j} are not separated, and on
## the diagonal.  Two boxes are separated when, in some dimension d,
## @code{low_j(d) > high_i(d)} or @code{low_i(d) > high_j(d)}; a comparison
## with NaN is false, so NaN never separates.  So regions that share a
## face, an edge or only a corner touch, and overlapping boxes too.
##
## @item F
## Sparse @var{m} x @var{m} double, the shared face measure.  For
## @var{i} != @var{j} not separated, let the overlap in d be
## @code{min (high_i(d), high_j(d)) - max (low_i(d), low_j(d))}.  When
## exactly one dimension has overlap 0 and every other dimension a positive
## overlap, @code{F(@var{j}, @var{i})} is the product of the other overlaps,
## in dimension order (the shared length in 2-D, the shared area in 3-D, 1
## in 1-D); otherwise (edge or corner contacts, overlapping boxes, the
## diagonal) nothing is stored.  @var{F} is symmetric, bit for bit.  A
## product too small for a double rounds to 0, and such a face is not
## stored: @var{F} holds no zero, so @code{nnz}, @code{nonzeros} and
## @code{spones} count only faces of non-zero measure, while @var{S} still
## holds the contact.  (Such a product times an infinite overlap is NaN,
## and stored.)  It is computed only when asked for.
## @end table
##
## With @code{"periodic", @var{P}} (a vector of @var{dim} elements, each 0
## or 1, logical or of any real numeric class, true where dimension d
## wraps) the domain wraps, with the hull of the regions as its period, as
## for @code{parcelon_near}: in a periodic dimension a region's interval
## [a, b] also appears shifted up, [up(a), up(b)], and down,
## [down(a), down(b)], where up(v) is hi(d) for v == lo(d) and v + L(d) otherwise,
## and down(v) is lo(d) for v == hi(d) and v - L(d) otherwise.  For a pair
## @var{i} < @var{j}, region @var{i} stays as it is and region @var{j} is
## seen through its images:
##
## @itemize
## @item
## they meet when, in every dimension, @var{i}'s interval meets @var{j}'s
## or, where d wraps, one of its images, by the same separation test;
## @code{S} keeps its diagonal of ones;
##
## @item
## their face is the sum, from 0, of the face measures (by the rule above)
## of region @var{i} with every image of region @var{j}: every combination
## of shifts -, 0, + in the periodic dimensions, the lowest dimension
## varying slowest and each in the order -, 0, +.  So two regions of a box
## cut once in a periodic dimension share two faces, and @var{F} holds
## their sum; a sum of 0, where every product underflowed, is not stored.  @code{F(@var{i}, @var{i})} sums region @var{i}'s faces with
## its own images other than the unshifted one: a region that spans a
## periodic dimension shares faces with itself across the wrap.
## @end itemize
##
## Both entries of a pair hold its answer, so @var{S} and @var{F} stay
## symmetric bit for bit.  With @var{P} all false the answer is that of the
## call without the option.  A periodic dimension must have a period: the
## regions' hull in it must be finite with a positive width.
##
## When every region of @var{R} has finite limits with low <= high,
## @var{S} equals @code{sparse (@var{A})} of the @code{Parcelon} call that
## made @var{R}, exactly.  Not otherwise: a zero weight can leave a region
## reversed by one rounding step, or a group of zero weights NaN limits,
## and the tree's search behind @var{A} then differs from the closed-box
## test that @var{S} follows.
##
## The work follows @var{m} log @var{m} plus the number of contacts, and so
## does the memory: there is no @var{m} x @var{m} scan.  @code{Parcelon}'s
## own regions are recognised in O(@var{m}*@var{dim}) and searched through
## the tree they hold, as are region matrices cut in any dimension order
## with the same halving of the region numbers; any other matrix through an
## index over its boxes.  The work over the regions may run in several
## threads (the environment variable @env{PARCELON_THREADS} sets their
## number, from 1 to 256, 1 for none; any other value gets one warning,
## @code{parcelon:threads}, and the default); the answer never depends on
## it.
##
## Errors: the call stops with a message, before any output is made, when
## it gets fewer than two inputs, when more than two outputs are requested,
## when @var{R} is not a real full double matrix of 2 columns, when
## @var{dim} is not a positive integer-valued real scalar, when
## @code{rows (@var{R})} is zero or not a multiple of @var{dim}, when
## @var{m} reaches 3037000500 (an @var{m} x @var{m} matrix would have 2^63
## elements or more), and when the options are not @code{"periodic"} and a
## 0/1 vector of @var{dim} elements, or a periodic dimension has no period.
##
## Example: the 6 x 4 field of the README shared by five agents with
## capacities 1, 2, 3, 1 and 1:
##
## @example
## @group
## R = Parcelon (5, [0 6; 0 4], [1 2 3 1 1]);
## [S, F] = parcelon_contacts (R, 2);
## full (S)
## @result{} ans =
##
##      1   1   1   0   0
##      1   1   1   1   0
##      1   1   1   1   1
##      0   1   1   1   1
##      0   0   1   1   1
##
## full (F)
## @result{} ans =
##
##           0   2.2500   1.3333        0        0
##      2.2500        0   1.0667   1.6000        0
##      1.3333   1.0667        0   1.8750   1.8750
##           0   1.6000   1.8750        0   1.6000
##           0        0   1.8750   1.6000        0
## @end group
## @end example
##
## Regions 1 ([0, 2.25] x [0, 1.3333]) and 2 ([0, 2.25] x [1.3333, 4])
## share the edge y = 1.3333 of length 2.25; regions 1 and 4 do not touch.
##
## The unit square cut once at x = 0.5, periodic in x: the two halves
## share the cut and, across the wrap, the faces x = 0 and x = 1; periodic
## in both, each half also shares its faces y = 0 and y = 1 with itself:
##
## @example
## @group
## [S, F] = parcelon_contacts ([0 0.5; 0 1; 0.5 1; 0 1], 2, "periodic", [1 0]);
## full (F)
## @result{} ans =
##
##      0   2
##      2   0
##
## [S, F] = parcelon_contacts ([0 0.5; 0 1; 0.5 1; 0 1], 2, "periodic", [1 1]);
## full (F)
## @result{} ans =
##
##      1   2
##      2   1
## @end group
## @end example
## @seealso{Parcelon, parcelon_locate, parcelon_near, parcelon_boxes}
## @end deftypefn

## The function itself is the compiled module beside this file; Octave runs
## it and reads only the help and the self-tests from here.

## The example of the help, as printed.
%!test
%! R = Parcelon (5, [0 6; 0 4], [1 2 3 1 1]);
%! [S, F] = parcelon_contacts (R, 2);
%! assert (full (S), [1 1 1 0 0; 1 1 1 1 0; 1 1 1 1 1; 0 1 1 1 1; 0 0 1 1 1]);
%! f = [0 2.25 4/3 0 0; 0 0 1.0666666666666667 1.6000000000000001 0;
%!      0 0 0 1.875 1.875; 0 0 0 0 1.6000000000000001; 0 0 0 0 0];
%! assert (full (F), f + f.');
%! printed = evalc ("full (F)");
%! assert (strtrim (regexprep (printed, '\s+', ' ')), ["ans = 0 2.2500 " ...
%!         "1.3333 0 0 2.2500 0 1.0667 1.6000 0 1.3333 1.0667 0 1.8750 " ...
%!         "1.8750 0 1.6000 1.8750 0 1.6000 0 0 1.8750 1.6000 0"]);

## Input checks, in the order they are made: the first failing one speaks.
%!error <Two inputs required: R and dim\.> parcelon_contacts ()
%!error <Two inputs required: R and dim\.> parcelon_contacts ([0 1])
%!error <Options come in pairs: an option name, then its value \(the option is "periodic"\)\.> parcelon_contacts ([0 1], 1, 1)
%!error <Two inputs required: R and dim\.> [a, b, c] = parcelon_contacts ([0 1])
%!error <Too many output arguments: the outputs are S and F\.> [a, b, c] = parcelon_contacts ([0 1], 1)
%!error <R must be a real full double matrix of 2 columns\.> parcelon_contacts ([0 1 2], 1)
%!error <R must be a real full double matrix of 2 columns\.> parcelon_contacts (int32 ([0 1]), 1)
%!error <R must be a real full double matrix of 2 columns\.> parcelon_contacts (sparse ([0 1]), 1)
%!error <R must be a real full double matrix of 2 columns\.> parcelon_contacts ("ab", 1)
%!error <R must be a real full double matrix of 2 columns\.> parcelon_contacts ([0 1] + 1i, 1)

%!test
%! ## dim: every bad value gets the same message.
%! for v = {0, -1, 0.5, 1.5, NaN, Inf, -Inf, [1 1], [], 1 + 1i, "a", true, ...
%!          {1}, struct("d", 1), @sin, 2^64}
%!   try
%!     parcelon_contacts ([0 1; 0 1], v{1});
%!     error ("accepted dim = %s", disp (v{1}));
%!   catch err
%!     assert (err.message, ...
%!             "parcelon_contacts: dim must be a positive integer-valued real scalar.");
%!   end_try_catch
%! endfor

%!test
%! ## Any real numeric class holding an integer is a dim.
%! for v = {int8(2), uint64(2), single(2), 2}
%!   assert (full (parcelon_contacts ([0 1; 0 1; 1 2; 0 1], v{1})), ones (2));
%! endfor

%!error <rows \(R\) must be a positive multiple of dim\.> parcelon_contacts (zeros (0, 2), 1)
%!error <rows \(R\) must be a positive multiple of dim\.> parcelon_contacts ([0 1; 0 1; 0 1], 2)
%!error <rows \(R\) must be a positive multiple of dim\.> parcelon_contacts ([0 1; 0 1], 3)

## The rules, pair by pair, for any R: S by the closed-box test, F by the
## overlaps.
%!function [S, F] = rule_contacts (R, dim)
%!  lo = reshape (R(:, 1), dim, []);
%!  hi = reshape (R(:, 2), dim, []);
%!  m = columns (lo);
%!  S = eye (m);
%!  F = zeros (m);
%!  for i = 1:m
%!    for j = [1:i-1, i+1:m]
%!      if (! any (lo(:, j) > hi(:, i) | lo(:, i) > hi(:, j)))
%!        S(j, i) = 1;
%!        o = min (hi(:, i), hi(:, j)) - max (lo(:, i), lo(:, j));
%!        if (sum (o == 0) == 1 && all (o(o != 0) > 0))
%!          F(j, i) = prod (o(o != 0));
%!        endif
%!      endif
%!    endfor
%!  endfor
%!endfunction

%!test
%! ## Random partitions in 1-D to 4-D, as Parcelon makes them and edited
%! ## into overlapping, reversed and NaN boxes, against the rules; and
%! ## S == sparse (A) where every region is finite with low <= high.
%! rand ("seed", 12);
%! for dim = 1:4
%!   for m = [1 2 9 60]
%!     w = randi (4, 1, m) - 1 + (m == 1);
%!     [R, A] = Parcelon (m, repmat ([0 1], dim, 1), w);
%!     [S, F] = parcelon_contacts (R, dim);
%!     [S0, F0] = rule_contacts (R, dim);
%!     assert (issparse (S) && issparse (F));
%!     assert (full (S), S0);
%!     assert (full (F), F0);
%!     assert (nnz (F), nnz (F0));
%!     assert (isequal (F, F.'));
%!     if (all (isfinite (R(:))) && all (R(:, 1) <= R(:, 2)))
%!       assert (isequal (S, sparse (A)));
%!     endif
%!     R2 = R;
%!     R2(1:2:end, 2) += 0.05;               # overlapping
%!     R2(end, :) = R2(end, [2 1]);          # reversed
%!     R2(1, 1) = NaN;
%!     [S, F] = parcelon_contacts (R2, dim);
%!     [S0, F0] = rule_contacts (R2, dim);
%!     assert (full (S), S0);
%!     assert (full (F), F0);
%!   endfor
%! endfor

%!test
%! ## Faces, edges, corners and overlaps: a table of two boxes in 2-D and
%! ## 3-D, [S(2,1) F(2,1)].
%! cases = {[0 1; 0 1; 1 2; 0 1], [1 1];           # a face of length 1
%!          [0 1; 0 1; 1 2; 0.5 3], [1 0.5];       # part of a face
%!          [0 1; 0 1; 1 2; 1 2], [1 0];           # a corner
%!          [0 1; 0 1; 0.5 2; 0.5 2], [1 0];       # overlapping
%!          [0 1; 0 1; 1.5 2; 0 1], [0 0];         # a gap
%!          [0 1; 0 1; 1 1; 0 1], [1 1];           # a region of zero width
%!          [0 2; 0 3; 0 5; 2 4; 0 3; 0 1], [1 3]; # 3-D: a face of area 3
%!          [0 1; 0 1; 0 1; 1 2; 1 2; 0 1], [1 0]}; # 3-D: an edge
%! for k = 1:rows (cases)
%!   R = cases{k, 1};
%!   dim = rows (R) / 2;
%!   [S, F] = parcelon_contacts (R, dim);
%!   assert ([S(2, 1) F(2, 1)], sparse (cases{k, 2}));
%!   assert (full (F(1, 2)), cases{k, 2}(2));
%! endfor

%!test
%! ## A face whose measure underflows is no entry of F, through the images
%! ## too, while S keeps the contact; a region that spans a periodic
%! ## dimension shares faces of 1e-200 with itself across it.
%! R = [0 1e-200; 0 1e-200; 0 1; 0 1e-200; 0 1e-200; 1 2];
%! for c = {[0 0 0], zeros(2); [0 0 1], zeros(2); [1 0 0], 2e-200 * eye(2);
%!          [1 1 1], 4e-200 * eye(2)}.'
%!   [S, F] = parcelon_contacts (R, 3, "periodic", c{1});
%!   assert (full (S), ones (2));
%!   assert (full (F), c{2});
%!   assert (nnz (F), nnz (c{2}));
%!   assert (all (nonzeros (F)));
%! endfor
%! [~, F] = parcelon_contacts (R, 3);
%! assert (nnz (F), 0);

%!test
%! ## 1-D slabs: the shared face is a point, of measure 1.
%! [S, F] = parcelon_contacts (Parcelon (3, [0 3], [1 1 1]), 1);
%! assert (full (S), [1 1 0; 1 1 1; 0 1 1]);
%! assert (full (F), [0 1 0; 1 0 1; 0 1 0]);

%!test
%! ## One region: S is 1 and F empty, one output as well as two.
%! [S, F] = parcelon_contacts ([0 1; 0 1], 2);
%! assert (full (S), 1);
%! assert (nnz (F), 0);
%! assert (size (F), [1 1]);
%! assert (full (parcelon_contacts ([2 1], 1)), 1);  # reversed: still itself

%!test
%! ## The answer does not depend on the number of threads.
%! R = Parcelon (5000, [0 1; 0 1; 0 1], 1 + rand (1, 5000));
%! old = getenv ("PARCELON_THREADS");
%! unwind_protect
%!   setenv ("PARCELON_THREADS", "1");
%!   [S1, F1] = parcelon_contacts (R, 3);
%!   setenv ("PARCELON_THREADS", "4");
%!   [S4, F4] = parcelon_contacts (R, 3);
%! unwind_protect_cleanup
%!   setenv ("PARCELON_THREADS", old);
%! end_unwind_protect
%! assert (isequal (S4, S1) && isequal (F4, F1));
%! [~, A] = Parcelon (5000, [0 1; 0 1; 0 1], ones (1, 5000));
%! assert (isequal (parcelon_contacts (Parcelon (5000, [0 1; 0 1; 0 1], ones (1, 5000)), 3), sparse (A)));

## The periodic example of the help, as printed.
%!test
%! R = [0 0.5; 0 1; 0.5 1; 0 1];
%! [S, F] = parcelon_contacts (R, 2, "periodic", [1 0]);
%! assert (full (S), ones (2));
%! printed = evalc ("full (F)");
%! assert (strtrim (regexprep (printed, '\s+', ' ')), "ans = 0 2 2 0");
%! [S, F] = parcelon_contacts (R, 2, "periodic", [1 1]);
%! assert (full (F), [1 2; 2 1]);

## The options' checks, after those of R and dim.
%!error <An option name must be a string; the option is "periodic"\.> parcelon_contacts ([0 1], 1, {1}, 1)
%!error <Unknown option name: the option is "periodic"\.> parcelon_contacts ([0 1], 1, "cut", 1)
%!error <The value of "periodic" must be a logical or 0/1 vector of dim elements, one per dimension\.> parcelon_contacts ([0 1; 0 1], 2, "periodic", 1)
%!error <The value of "periodic" must be a logical or 0/1 vector of dim elements, one per dimension\.> parcelon_contacts ([0 1; 0 1], 2, "periodic", [0.5 1])
%!error <Periodic dimension 1 has no period> parcelon_contacts ([0 NaN], 1, "periodic", 1)

## "periodic" of another real class is read by its class (the check is the
## one of parcelon_near, whose tests go through every class).
%!assert (full (nthargout (2, @parcelon_contacts, [0 0.5; 0 1; 0.5 1; 0 1], 2, "periodic", int16 ([1; 0]))), [0 2; 2 0])
%!error <The value of "periodic" must be a logical or 0/1 vector of dim elements, one per dimension\.> parcelon_contacts ([0 0.5; 0 1; 0.5 1; 0 1], 2, "periodic", complex ([1 0]))
%!error <Periodic dimension 2 has no period> parcelon_contacts ([0 1; 0 Inf], 2, "periodic", [1 1])

## The periodic rules, pair by pair: for i < j region i stays and region j
## is seen through its images; F sums the faces over the images.
%!function [S, F] = rule_periodic (R, dim, P)
%!  lo = reshape (R(:, 1), dim, []);
%!  hi = reshape (R(:, 2), dim, []);
%!  m = columns (lo);
%!  a = min (lo, [], 2);
%!  b = max (hi, [], 2);
%!  L = b - a;
%!  shifts = {0};
%!  for d = 1:dim
%!    s = {};
%!    for k = 1:numel (shifts)
%!      for t = ifelse_shifts (P(d))
%!        s{end+1} = [shifts{k}(1:d-1), t];
%!      endfor
%!    endfor
%!    shifts = s;
%!  endfor
%!  S = eye (m);
%!  F = zeros (m);
%!  for i = 1:m
%!    for j = i:m
%!      meets = true;
%!      for d = 1:dim
%!        any_image = false;
%!        for t = ifelse_shifts (P(d))
%!          [l, h] = image (lo(d, j), hi(d, j), t, a(d), b(d), L(d));
%!          any_image = any_image || ! (l > hi(d, i) || lo(d, i) > h);
%!        endfor
%!        meets = meets && any_image;
%!      endfor
%!      if (i != j)
%!        S(i, j) = S(j, i) = meets;
%!      endif
%!      if (! meets)
%!        continue;    # a face needs a meeting image
%!      endif
%!      total = 0;
%!      shared = false;
%!      for k = 1:numel (shifts)
%!        t = shifts{k};
%!        if (i == j && ! any (t))
%!          continue;
%!        endif
%!        o = zeros (dim, 1);
%!        for d = 1:dim
%!          [l, h] = image (lo(d, j), hi(d, j), t(d), a(d), b(d), L(d));
%!          o(d) = min (hi(d, i), h) - max (lo(d, i), l);
%!        endfor
%!        if (sum (o == 0) == 1 && all (o(o != 0) > 0))
%!          area = 1;
%!          for d = find (o.' != 0)
%!            area = area * o(d);
%!          endfor
%!          total = total + area;
%!          shared = true;
%!        endif
%!      endfor
%!      if (shared)
%!        F(i, j) = F(j, i) = total;
%!      endif
%!    endfor
%!  endfor
%!endfunction
%!function t = ifelse_shifts (wraps)
%!  t = 0;
%!  if (wraps)
%!    t = [-1 0 1];
%!  endif
%!endfunction
%!function [l, h] = image (l, h, t, a, b, L)
%!  if (t > 0)
%!    l = ifelse (l == a, b, l + L);
%!    h = ifelse (h == a, b, h + L);
%!  elseif (t < 0)
%!    l = ifelse (l == b, a, l - L);
%!    h = ifelse (h == b, a, h - L);
%!  endif
%!endfunction
%!function y = ifelse (c, p, q)
%!  if (c)
%!    y = p;
%!  else
%!    y = q;
%!  endif
%!endfunction

%!test
%! ## Random partitions in 1-D to 3-D, as Parcelon makes them and edited
%! ## into overlapping boxes, against the rules under every periodic mask;
%! ## S and F symmetric bit for bit; P all false is no option at all.
%! rand ("seed", 23);
%! for dim = 1:3
%!   for m = [1 2 12]
%!     w = randi (4, 1, m) - 1 + (m == 1);
%!     R = Parcelon (m, repmat ([0 1], dim, 1), w);
%!     R(1:4:end, 2) += 0.05 * (m > 2);
%!     for mask = 0:2^dim - 1
%!       P = bitget (mask, 1:dim);
%!       [S, F] = parcelon_contacts (R, dim, "periodic", P);
%!       [S0, F0] = rule_periodic (R, dim, P);
%!       assert (full (S), S0);
%!       assert (full (F), F0);
%!       assert (nnz (F), nnz (F0));
%!       assert (isequal (S, S.') && isequal (F, F.'));
%!     endfor
%!     [S, F] = parcelon_contacts (R, dim, "periodic", false (dim, 1));
%!     [S1, F1] = parcelon_contacts (R, dim);
%!     assert (isequal (S, S1) && isequal (F, F1));
%!   endfor
%! endfor
