## SPDX-License-Identifier: BSD-3-Clause

## -*- texinfo -*-
## @deftypefn  {} {@var{H} =} parcelon_boxes (@var{R}, @var{B}, @var{dim})
## @deftypefnx {} {@var{H} =} parcelon_boxes (@dots{}, "periodic", @var{P})
## Find the regions of a partition that each query box meets.
##
## @var{R} is a region matrix laid out as @code{Parcelon} returns it: an
## (@var{m}*@var{dim}) x 2 real full double matrix, row
## @code{(@var{j}-1)*@var{dim} + @var{d}} holding @code{[low, high]} of
## region @var{j} in dimension @var{d}; any region matrix will do.  @var{B}
## holds @var{K} query boxes in the same layout, a (@var{K}*@var{dim}) x 2
## real full double matrix (@var{K} may be 0).  @var{dim} is a positive
## integer-valued real scalar.
##
## @var{H} is a @var{K} x @var{m} sparse double matrix, 1 where query box
## @var{k} and region @var{j} are not separated, by exactly
## @code{parcelon_contacts}' rule: separated when, in some dimension d,
## @code{low_B(d) > high_j(d)} or @code{low_j(d) > high_B(d)}; a comparison
## with NaN is false, so NaN never separates.  So boxes that only touch
## meet, and for regions with finite limits and low <= high,
## @code{parcelon_boxes (@var{R}, @var{R}, @var{dim})} is the @var{S} of
## @code{parcelon_contacts (@var{R}, @var{dim})}.  A region's box grown by
## r in every direction gives the regions that a halo of width r can
## reach (@code{parcelon_near} gives the points themselves).
##
## With @code{"periodic", @var{P}} (a vector of @var{dim} elements, each 0
## or 1, logical or of any real numeric class, true where dimension d
## wraps) the domain wraps, with the hull of the regions as its period, as
## for @code{parcelon_near}: the query box stays as it is and region j is
## seen through its images.  They meet when, in every dimension, the
## query's interval meets the region's or, where d wraps, one of its images
## [up(a), up(b)] and [down(a), down(b)], by the same separation test.
## With @var{P} all false the answer is that of the call without the
## option.
##
## The work follows (@var{K} + @var{m}) log @var{m} plus the number of
## pairs: there is no @var{K} x @var{m} scan.  The work over the boxes runs
## in threads (the environment variable @env{PARCELON_THREADS} sets their
## number, from 1 to 256, 1 for none; any other value gets one warning,
## @code{parcelon:threads}, and the default); the answer never depends on
## it.
##
## Errors: the call stops with a message, before any output is made, when
## it gets fewer than three inputs or more than one output, when @var{R} or
## @var{B} is not a real full double matrix of 2 columns, when @var{dim} is
## not a positive integer-valued real scalar, when @code{rows (@var{R})} is
## zero or not a multiple of @var{dim}, when @code{rows (@var{B})} is not a
## multiple of @var{dim}, when @var{K} * @var{m} reaches 2^63, and when the
## options are not @code{"periodic"} and a 0/1 vector of @var{dim}
## elements, or a periodic dimension has no period.
##
## Example: the four quadrants of the unit square and two query boxes,
## [0.4, 0.6] x [0.1, 0.2] and [0.9, 1] x [0.9, 1]:
##
## @example
## @group
## R = Parcelon (4, [0 1; 0 1], [1 1 1 1]);
## B = [0.4 0.6; 0.1 0.2; 0.9 1; 0.9 1];
## full (parcelon_boxes (R, B, 2))
## @result{} ans =
##
##      1   0   1   0
##      0   0   0   1
##
## full (parcelon_boxes (R, B, 2, "periodic", [1 1]))
## @result{} ans =
##
##      1   0   1   0
##      1   1   1   1
## @end group
## @end example
##
## The first box straddles the cut x = 0.5 below y = 0.5: regions 1 and 3.
## The second lies in region 4, and touches the domain's upper faces, which
## in the periodic square meet the lower ones: it meets every region.
## @seealso{parcelon_near, parcelon_contacts, parcelon_locate}
## @end deftypefn

## The function itself is the compiled module beside this file; Octave runs
## it and reads only the help and the self-tests from here.

## The example of the help, as printed.
%!test
%! R = Parcelon (4, [0 1; 0 1], [1 1 1 1]);
%! B = [0.4 0.6; 0.1 0.2; 0.9 1; 0.9 1];
%! H = parcelon_boxes (R, B, 2);
%! assert (issparse (H) && isequal (size (H), [2 4]));
%! assert (full (H), [1 0 1 0; 0 0 0 1]);
%! printed = evalc ("full (parcelon_boxes (R, B, 2, 'periodic', [1 1]))");
%! assert (strtrim (regexprep (printed, '\s+', ' ')), "ans = 1 0 1 0 1 1 1 1");

## Input checks, in the order they are made: the first failing one speaks.
%!error <Three inputs required: R, B and dim\.> parcelon_boxes ()
%!error <Three inputs required: R, B and dim\.> parcelon_boxes ([0 1], [0 1])
%!error <Too many output arguments: the one output is H\.> [a, b] = parcelon_boxes ([0 1], [0 1], 1)
%!error <R must be a real full double matrix of 2 columns\.> parcelon_boxes ([0 1 2], [0 1], 1)
%!error <B must be a real full double matrix of 2 columns\.> parcelon_boxes ([0 1], [0 1 2], 1)
%!error <B must be a real full double matrix of 2 columns\.> parcelon_boxes ([0 1], sparse ([0 1]), 1)
%!error <B must be a real full double matrix of 2 columns\.> parcelon_boxes ([0 1], int8 ([0 1]), 1)
%!error <dim must be a positive integer-valued real scalar\.> parcelon_boxes ([0 1], [0 1], 0)
%!error <dim must be a positive integer-valued real scalar\.> parcelon_boxes ([0 1], [0 1], 1.5)
%!error <dim must be a positive integer-valued real scalar\.> parcelon_boxes ([0 1], [0 1], "a")
%!error <rows \(R\) must be a positive multiple of dim\.> parcelon_boxes (zeros (0, 2), [0 1], 1)
%!error <rows \(R\) must be a positive multiple of dim\.> parcelon_boxes ([0 1; 0 1; 0 1], [0 1; 0 1], 2)
%!error <rows \(B\) must be a multiple of dim\.> parcelon_boxes ([0 1; 0 1], [0 1], 2)
%!error <Options come in pairs: an option name, then its value \(the option is "periodic"\)\.> parcelon_boxes ([0 1], [0 1], 1, "periodic")
%!error <Unknown option name: the option is "periodic"\.> parcelon_boxes ([0 1], [0 1], 1, "per", 1)
%!error <The value of "periodic" must be a logical or 0/1 vector of dim elements, one per dimension\.> parcelon_boxes ([0 1], [0 1], 1, "periodic", sparse (1))
%!error <Periodic dimension 1 has no period> parcelon_boxes ([1 1], [0 1], 1, "periodic", 1)

## "periodic" of another real class is read by its class (the check is the
## one of parcelon_near, whose tests go through every class).
%!assert (isequal (parcelon_boxes ([0 0.5; 0 1; 0.5 1; 0 1], [0.95 1; 0.2 0.3], 2, "periodic", single ([1 0])), sparse ([1 1])))
%!error <The value of "periodic" must be a logical or 0/1 vector of dim elements, one per dimension\.> parcelon_boxes ([0 0.5; 0 1; 0.5 1; 0 1], [0.95 1; 0.2 0.3], 2, "periodic", sparse ([1 0]))

## The rule, box by box and region by region, images included.
%!function H = rule_boxes (R, B, dim, P)
%!  lo = reshape (R(:, 1), dim, []);
%!  hi = reshape (R(:, 2), dim, []);
%!  qlo = reshape (B(:, 1), dim, []);
%!  qhi = reshape (B(:, 2), dim, []);
%!  a = min (lo, [], 2);
%!  b = max (hi, [], 2);
%!  L = b - a;
%!  H = zeros (columns (qlo), columns (lo));
%!  for k = 1:columns (qlo)
%!    for j = 1:columns (lo)
%!      meets = true;
%!      for d = 1:dim
%!        ends = [lo(d, j) hi(d, j)];
%!        images = ends;
%!        if (P(d))
%!          up = ends + L(d);
%!          up(ends == a(d)) = b(d);
%!          down = ends - L(d);
%!          down(ends == b(d)) = a(d);
%!          images = [ends; up; down];
%!        endif
%!        meets = meets && any (! (images(:, 1) > qhi(d, k) | qlo(d, k) > images(:, 2)));
%!      endfor
%!      H(k, j) = meets;
%!    endfor
%!  endfor
%!endfunction

%!test
%! ## Partitions in 1-D to 3-D, edited into overlapping and NaN boxes, with
%! ## query boxes of every kind (their own regions, reversed, NaN, Inf),
%! ## against the rule under every periodic mask.
%! rand ("seed", 22);
%! for dim = 1:3
%!   for m = [1 4 16]
%!     w = randi (4, 1, m) - 1 + (m == 1);
%!     R = Parcelon (m, repmat ([0 1], dim, 1), w);
%!     R(1:3:end, 2) += 0.05 * (m > 1);
%!     low = rand (12 * dim, 1) * 1.2 - 0.1;
%!     B = [R; low, low + 0.2 * rand(12 * dim, 1)];
%!     B(end, :) = B(end, [2 1]);
%!     B(end - 1, 1) = NaN;
%!     B(end - 2, 2) = Inf;
%!     for mask = 0:2^dim - 1
%!       P = bitget (mask, 1:dim);
%!       assert (full (parcelon_boxes (R, B, dim, "periodic", P)),
%!               rule_boxes (R, B, dim, P));
%!     endfor
%!   endfor
%! endfor

%!test
%! ## The regions' own boxes give parcelon_contacts' S; no box gives 0 x m.
%! R = Parcelon (200, [0 1; 0 1; 0 1], 1 + rand (1, 200));
%! assert (isequal (parcelon_boxes (R, R, 3), parcelon_contacts (R, 3)));
%! assert (size (parcelon_boxes (R, zeros (0, 2), 3)), [0 200]);

%!test
%! ## The answer does not depend on the number of threads.
%! R = Parcelon (500, [0 1; 0 1; 0 1], 1 + rand (1, 500));
%! low = rand (3 * 20000, 1);
%! B = [low, low + 0.05];
%! old = getenv ("PARCELON_THREADS");
%! unwind_protect
%!   setenv ("PARCELON_THREADS", "1");
%!   one = parcelon_boxes (R, B, 3, "periodic", [1 1 1]);
%!   setenv ("PARCELON_THREADS", "4");
%!   four = parcelon_boxes (R, B, 3, "periodic", [1 1 1]);
%! unwind_protect_cleanup
%!   setenv ("PARCELON_THREADS", old);
%! end_unwind_protect
%! assert (isequal (one, four));
