## SPDX-License-Identifier: BSD-3-Clause

## -*- texinfo -*-
## @deftypefn  {} {[@var{I}, @var{J}, @var{S}] =} parcelon_ghosts (@var{R}, @var{X}, @var{r}, @var{owner})
## @deftypefnx {} {[@var{I}, @var{J}, @var{S}] =} parcelon_ghosts (@dots{}, "periodic", @var{P})
## List the ghosts of a partition: the copies of points that each region's
## worker needs from the others within reach, each with the image across a
## periodic wrap at which it needs it, worker by worker, ready to send.
##
## @var{R}, @var{X} and @var{r} are those of @code{parcelon_near}: a region
## matrix (@var{m}*@var{dim}) x 2, @var{N} points one per row, and a reach
## (a scalar or one value per point, each >= 0 and not NaN; @code{Inf}
## reaches every image of every region).  @var{owner} holds @var{N}
## values: the region of each point's own worker (as
## @code{parcelon_balance} or @code{parcelon_locate} gives it), or 0 for a
## point that no worker owns.
##
## Row @var{k} of the outputs says: worker @code{@var{J}(@var{k})} needs a
## copy of point @code{@var{I}(@var{k})}, placed at
## @code{@var{X}(@var{I}(@var{k}), :) + @var{S}(@var{k}, :) .* @var{L}},
## where @var{L} is the period (below; 0 in a dimension that does not
## wrap) and @code{@var{S}(@var{k}, :)} holds -1, 0 or +1 per dimension (0
## where the dimension does not wrap).  @var{I} and @var{J} are columns of
## doubles, @var{S} is @code{numel (@var{I})} x @var{dim}.  The rows are,
## exact to the bit:
##
## @itemize
## @item
## every image of every point near every region: point i moved by s
## periods is near region j when point i is near region j's image by -s by
## @code{parcelon_near}'s rule, the gap in each dimension taken to region
## j's interval moved by -s(d) periods with @code{parcelon_near}'s exact up
## and down maps (never to rounded coordinates of a moved point).  A point
## near a region through several images (a region that spans a whole
## period, or a reach large beside it) gives a row per image;
##
## @item
## but for the point's own copy: the row (i, @code{@var{owner}(i)}, 0) is
## left out, so a point is a ghost of its own worker only through another
## image;
##
## @item
## and no row for a point with a NaN coordinate.
## @end itemize
##
## So the pairs (@var{I}, @var{J}) are those of
## @code{parcelon_near (@var{R}, @var{X}, @var{r}, @dots{})} but for the
## own copies: each dimension's least gap makes the least sum.
##
## The rows come by @var{J}, then @var{I}, then image: the rows of
## @var{S}, the first dimension slowest, each in the order -1, 0, +1 (the
## order in which @code{parcelon_contacts} sums the images of its faces).
## So @code{@var{I}(@var{J} == j)} is worker j's receive list, in one
## block of rows.
##
## With @code{"periodic", @var{P}} (a logical or 0/1 vector of @var{dim}
## elements, true where dimension d wraps) the domain wraps as in
## @code{parcelon_near}: its period in d runs from the least lower to the
## greatest upper limit of the regions, and
##
## @example
## @var{L} = @var{P} .* (max (reshape (@var{R}(:, 2), @var{dim}, []), [], 2)
##            - min (reshape (@var{R}(:, 1), @var{dim}, []), [], 2))';
## @end example
##
## Without the option, or with @var{P} all false, every @var{S} is 0.
##
## The worker graph, who sends how many copies to whom, where every point
## has an owner (@code{@var{E}(a, b)} copies from worker a to worker b):
##
## @example
## E = sparse (owner(I), J, 1, m, m);
## @end example
##
## A full exchange step: each worker's own points and its ghosts at the
## places it needs them:
##
## @example
## @group
## [R, owner] = parcelon_balance (m, B, w, X);
## [I, J, S] = parcelon_ghosts (R, X, r, owner, "periodic", P);
## G = X(I, :) + S .* L;                 # every copy at its image
## last = cumsum (accumarray (J, 1, [m 1]));
## for j = 1:m                           # on worker j:
##   mine = X(owner == j, :);            #   its own points
##   rows = last(j) - nnz (J == j) + 1 : last(j);
##   halo = G(rows, :);                  #   the copies it receives
##   from = owner(I(rows));              #   and their senders
## endfor
## @end group
## @end example
##
## The work follows (@var{N} + @var{m}) log @var{m} plus the number of
## rows, and runs in threads as @code{parcelon_near}'s does (the
## environment variable @env{PARCELON_THREADS} sets their number, 1 for
## none); the answer never depends on it.
##
## Errors: the call stops with a message, before any output is made, when
## it gets fewer than four inputs or more than three outputs, when @var{R},
## @var{X}, @var{r} or the options are refused as @code{parcelon_near}
## refuses them, when @var{owner} is not a real full double vector of one
## value per point, or holds a value other than 0 and the region numbers 1
## to @var{m}, and when @var{m} * 4^p reaches 2^64 for p periodic
## dimensions (the images' codes would not fit).
##
## Example: the four quadrants of the unit square, the points of
## @code{parcelon_near}'s example and their owners, within 0.1, in a plain
## and a periodic domain:
##
## @example
## @group
## R = Parcelon (4, [0 1; 0 1], [1 1 1 1]);
## X = [0.25 0.25; 0.45 0.25; 0.45 0.55; 0.95 0.95; NaN 0.5];
## owner = parcelon_locate (R, X);
## [I, J, S] = parcelon_ghosts (R, X, 0.1, owner);
## [I, J, S]
## @result{} ans =
##
##      3   1   0   0
##      2   3   0   0
##      3   3   0   0
##      3   4   0   0
##
## [I, J, S] = parcelon_ghosts (R, X, 0.1, owner, "periodic", [true true]);
## [I, J, S]
## @result{} ans =
##
##      3   1   0   0
##      4   1  -1  -1
##      4   2  -1   0
##      2   3   0   0
##      3   3   0   0
##      4   3   0  -1
##      3   4   0   0
## @end group
## @end example
##
## Point 3, (0.45, 0.55), owned by region 2, is a ghost of the other three
## regions; point 4, (0.95, 0.95), owned by region 4, reaches regions 1, 2
## and 3 across the wrap, and worker 1 needs it at (-0.05, -0.05).
## @seealso{parcelon_near, parcelon_balance, parcelon_locate, parcelon_contacts}
## @end deftypefn

## The function itself is the compiled module beside this file; Octave runs
## it and reads only the help and the self-tests from here.

## The example of the help, as printed.
%!test
%! R = Parcelon (4, [0 1; 0 1], [1 1 1 1]);
%! X = [0.25 0.25; 0.45 0.25; 0.45 0.55; 0.95 0.95; NaN 0.5];
%! owner = parcelon_locate (R, X);
%! [I, J, S] = parcelon_ghosts (R, X, 0.1, owner);
%! assert ([I, J, S], [3 1 0 0; 2 3 0 0; 3 3 0 0; 3 4 0 0]);
%! [I, J, S] = parcelon_ghosts (R, X, 0.1, owner, "periodic", [true true]);
%! printed = evalc ("[I, J, S]");
%! assert (strtrim (regexprep (printed, '\s+', ' ')),
%!         "ans = 3 1 0 0 4 1 -1 -1 4 2 -1 0 2 3 0 0 3 3 0 0 4 3 0 -1 3 4 0 0");

## Input checks, in the order they are made: the first failing one speaks.
%!error <Four inputs required: R, X, r and owner\.> parcelon_ghosts ()
%!error <Four inputs required: R, X, r and owner\.> parcelon_ghosts ([0 1], 0.5, 0)
%!error <Too many output arguments: the outputs are I, J and S\.> [a, b, c, d] = parcelon_ghosts ([0 1], 0.5, 0, 1)
%!error <R must be a real full double matrix of 2 columns\.> parcelon_ghosts ([0 1 2], 0.5, 0, 1)
%!error <X must be a real full double matrix\.> parcelon_ghosts ([0 1], int8 (0), 0, 1)
%!error <X must have at least one column: dim = columns \(X\)\.> parcelon_ghosts ([0 1], zeros (3, 0), 0, 1)
%!error <rows \(R\) must be a positive multiple of columns \(X\)\.> parcelon_ghosts ([0 1; 0 1; 0 1], [0.5 0.5], 0, 1)
%!error <r must be a real full double scalar, or one value per row of X\.> parcelon_ghosts ([0 1], [0.5; 0.7], [0 0 0], [1 1])
%!error <r must be non-negative and not NaN\.> parcelon_ghosts ([0 1], 0.5, -1, 1)
%!error <owner must be a real full double vector of one value per row of X\.> parcelon_ghosts ([0 1], [0.5; 0.7], 0, 1)
%!error <owner must be a real full double vector of one value per row of X\.> parcelon_ghosts ([0 1], [0.5; 0.7], 0, int8 ([1 1]))
%!error <owner must be a real full double vector of one value per row of X\.> parcelon_ghosts ([0 1], [0.5; 0.7], 0, [1 1] * i)
%!error <owner must be a real full double vector of one value per row of X\.> parcelon_ghosts ([0 1], 0.5 * ones (4, 1), 0, ones (2))
%!error <owner must hold 0 \(no owner\) or region numbers from 1 to m, integer-valued\.> parcelon_ghosts ([0 1], [0.5; 0.7], 0, [1 2])
%!error <owner must hold 0 \(no owner\) or region numbers from 1 to m, integer-valued\.> parcelon_ghosts ([0 1], [0.5; 0.7], 0, [1 0.5])
%!error <owner must hold 0 \(no owner\) or region numbers from 1 to m, integer-valued\.> parcelon_ghosts ([0 1], [0.5; 0.7], 0, [-1 1])
%!error <owner must hold 0 \(no owner\) or region numbers from 1 to m, integer-valued\.> parcelon_ghosts ([0 1], [0.5; 0.7], 0, [NaN 1])
%!error <Options come in pairs: an option name, then its value \(the option is "periodic"\)\.> parcelon_ghosts ([0 1], 0.5, 0, 1, "periodic")
%!error <Unknown option name: the option is "periodic"\.> parcelon_ghosts ([0 1], 0.5, 0, 1, "periodicity", 1)
%!error <The value of "periodic" must be a logical or 0/1 vector of dim elements, one per dimension\.> parcelon_ghosts ([0 1], 0.5, 0, 1, "periodic", [1 1])
%!error <Periodic dimension 2 has no period> parcelon_ghosts ([0 1; 0 0], [0.5 0], 0, 1, "periodic", [0 1])
%!error <Too many periodic dimensions for the image codes: m \* 4\^p, p periodic dimensions, must stay below 2\^64\.> parcelon_ghosts (repmat ([0 1], 32, 1), 0.5 * ones (1, 32), 0, 1, "periodic", true (1, 32))

## The rule, point by point, region by region and image by image.
%!function G = rule_ghosts (R, X, r, owner, P)
%!  dim = columns (X);
%!  lo = reshape (R(:, 1), dim, []);
%!  hi = reshape (R(:, 2), dim, []);
%!  a = min (lo, [], 2);
%!  b = max (hi, [], 2);
%!  L = b - a;
%!  r = r .* ones (rows (X), 1);
%!  ## Every combination of shifts of the point, the first dimension slowest.
%!  wraps = find (P(:).');
%!  shifts = zeros (3 ^ numel (wraps), dim);
%!  shifts(:, wraps) = dec2base (0:rows (shifts) - 1, 3, numel (wraps)) - "1";
%!  G = zeros (0, 3 + dim);
%!  for j = 1:columns (lo)
%!    for c = 1:rows (shifts)
%!      s = shifts(c, :);
%!      sum2 = zeros (rows (X), 1);
%!      for d = 1:dim
%!        ## The region's image by -s(d).
%!        [l, h] = deal (lo(d, j), hi(d, j));
%!        if (s(d) < 0)
%!          [l, h] = deal (ifelse (l == a(d), b(d), l + L(d)), ifelse (h == a(d), b(d), h + L(d)));
%!        elseif (s(d) > 0)
%!          [l, h] = deal (ifelse (l == b(d), a(d), l - L(d)), ifelse (h == b(d), a(d), h - L(d)));
%!        endif
%!        gap = max (max (l - X(:, d), X(:, d) - h), 0);
%!        sum2 += gap .^ 2;
%!      endfor
%!      k = find (sum2 <= r .^ 2 & ! any (isnan (X), 2) & ! (owner == j & ! any (s)));
%!      G = [G; j * ones(numel (k), 1), k, c * ones(numel (k), 1), repmat(s, numel (k), 1)];
%!    endfor
%!  endfor
%!  G = sortrows (G, [1 2 3]);
%!  G = [G(:, 2), G(:, 1), G(:, 4:end)];
%!endfunction
%!function y = ifelse (c, a, b)
%!  if (c)
%!    y = a;
%!  else
%!    y = b;
%!  endif
%!endfunction

%!test
%! ## Partitions in 1-D to 3-D, edited into overlapping boxes, with points
%! ## on the regions' limits, per-point reaches with zeros and Inf, owners
%! ## located, none and any, against the rule under every periodic mask.
%! rand ("seed", 26);
%! for dim = 1:3
%!   for m = [1 3 12]
%!     w = randi (4, 1, m) - 1 + (m == 1);
%!     R = Parcelon (m, repmat ([0 1], dim, 1), w);
%!     R(1:3:end, 2) += 0.05 * (m > 1);
%!     X = [rand(30, dim) * 1.2 - 0.1; reshape(R(randi (m * dim, 20 * dim, 1)), 20, dim)];
%!     X(2, 1) = NaN;
%!     r = 0.2 * rand (rows (X), 1);
%!     r(1:7:end) = 0;
%!     r(3) = Inf;
%!     owners = {parcelon_locate(R, X), zeros(rows (X), 1), randi([0 m], 1, rows (X))};
%!     for mask = 0:2^dim - 1
%!       P = bitget (mask, 1:dim);
%!       for o = owners
%!         [I, J, S] = parcelon_ghosts (R, X, r, o{1}, "periodic", P);
%!         assert ([I, J, S], rule_ghosts (R, X, r, o{1}(:), P));
%!       endfor
%!     endfor
%!   endfor
%! endfor

%!test
%! ## The pairs are parcelon_near's; each copy, placed at its image, lies
%! ## within reach of its region up to the rounding of the placement.
%! R = parcelon_balance (50, [0 2; 0 1; 0 1], ones (1, 50), rand (5000, 3));
%! X = rand (3000, 3) .* [2 1 1];
%! P = [true false true];
%! [I, J] = parcelon_ghosts (R, X, 0.1, zeros (3000, 1), "periodic", P);
%! [i, j] = find (parcelon_near (R, X, 0.1, "periodic", P));
%! assert (unique ([J, I], "rows"), sortrows ([j, i]));
%! [I, J, S] = parcelon_ghosts (R, X, 0.1, parcelon_locate (R, X), "periodic", P);
%! G = X(I, :) + S .* ([2 1 1] .* P);
%! H = parcelon_near (R, G, 0.1 + 1e-12);
%! assert (all (H(sub2ind (size (H), (1:numel (I))', J))));
%! assert (any (S(:) != 0) && ! any (S(:, 2)));

%!test
%! ## The answer does not depend on the number of threads; P all false is
%! ## no option at all; no point, or no output asked for, gives empty lists
%! ## and I alone.
%! R = Parcelon (500, [0 1; 0 1; 0 1], 1 + rand (1, 500));
%! X = rand (30000, 3);
%! owner = parcelon_locate (R, X);
%! old = getenv ("PARCELON_THREADS");
%! unwind_protect
%!   setenv ("PARCELON_THREADS", "1");
%!   [I1, J1, S1] = parcelon_ghosts (R, X, 0.05, owner, "periodic", [1 0 1]);
%!   setenv ("PARCELON_THREADS", "4");
%!   [I4, J4, S4] = parcelon_ghosts (R, X, 0.05, owner, "periodic", [1 0 1]);
%! unwind_protect_cleanup
%!   setenv ("PARCELON_THREADS", old);
%! end_unwind_protect
%! assert (isequal (I1, I4) && isequal (J1, J4) && isequal (S1, S4));
%! [I, J, S] = parcelon_ghosts (R, X, 0.05, owner, "PERIODIC", false (1, 3));
%! [I0, J0, S0] = parcelon_ghosts (R, X, 0.05, owner);
%! assert (isequal (I, I0) && isequal (J, J0) && isequal (S, S0) && ! any (S(:)));
%! [I, J, S] = parcelon_ghosts (R, zeros (0, 3), 1, zeros (0, 1));
%! assert (size (I), [0 1]);
%! assert (size (J), [0 1]);
%! assert (size (S), [0 3]);
%! parcelon_ghosts (R, X, 0.05, owner);
%! assert (isequal (ans, I0));
