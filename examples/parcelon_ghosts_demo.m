## SPDX-License-Identifier: BSD-3-Clause

## -*- texinfo -*-
## @deftypefn  {} {} parcelon_ghosts_demo ()
## @deftypefnx {} {} parcelon_ghosts_demo (@var{slice_png}, @var{ghosts_png})
## @deftypefnx {} {} parcelon_ghosts_demo (@var{slice_png}, @var{ghosts_png}, @var{n})
## A step of a periodic particle simulation in pictures: @var{n} particles
## (10^6 by default) in the box [0, 10]^3, two Gaussian blobs over a
## uniform background, balanced over 64 workers; the partition sliced at
## the plane z = 5 with the particles within the cut-off 0.3 of it in
## their owners' colours, into @var{slice_png} (@file{parcelon_slice.png}
## by default); and, close up, the worker at the corner (0, 0, 5) sliced
## through its middle, with its own particles and the ghosts it needs
## within the cut-off, across the wrap too, in the slab of half the
## cut-off about the plane, into @var{ghosts_png}
## (@file{parcelon_ghosts.png}).  Prints the worker's counts.
##
## The ghosts come from @code{parcelon_ghosts} where it is on the path,
## from a brute force over the 27 images of every particle otherwise.  The
## particles are seeded, so the pictures are the same on every run.
## @end deftypefn

function parcelon_ghosts_demo (slice_png = "parcelon_slice.png",
                               ghosts_png = "parcelon_ghosts.png", n = 1e6)

  bounds = [0 10; 0 10; 0 10];
  m = 64;
  cutoff = 0.3;
  periodic = [1 1 1];
  plane = [3 5];
  X = particles (n, bounds);
  [R, owner] = parcelon_balance (m, bounds, ones (1, m), X);
  j = parcelon_locate (R, [0 0 plane(2)]);
  [I, J, S] = ghost_list (R, X, cutoff, owner, periodic, j);
  printf ("worker %d: %d own particles, %d ghosts (%d across the wrap)\n",
          j, nnz (owner == j), nnz (J == j), nnz (any (S(J == j, :), 2)));

  common = {"points", X, "owner", owner, "periodic", periodic};
  write_picture (slice_png, R, [], common{:}, "slice", plane, "slab", cutoff);
  ## Through the middle of the worker's box, where its ghosts are those
  ## that reach it sideways, and close up: the box and its reach.
  lo = R((j - 1) * 3 + (1:3), 1);
  hi = R((j - 1) * 3 + (1:3), 2);
  middle = round (50 * (lo(3) + hi(3))) / 100;
  view = reshape ([lo(1:2), hi(1:2)].', 1, 4) + [-1 1 -1 1];
  write_picture (ghosts_png, R, view, common{:}, "slice", [3 middle],
                 "slab", cutoff / 2, "worker", j, "ghosts", {I, J, S});
  printf ("wrote %s and %s\n", make_absolute_filename (slice_png),
          make_absolute_filename (ghosts_png));

endfunction

## A fixed set in the periodic box: a wide blob in the middle, a tight one
## across the wall x = 10, and a fifth of the particles spread evenly.
function X = particles (n, bounds)
  rand ("state", 26);
  randn ("state", 26);
  width = (bounds(:, 2) - bounds(:, 1)).';
  centres = [4 4 5; 9.6 7.5 4.5];
  spread = [1.2; 0.7];
  blob = 1 + (rand (n, 1) < 0.4);
  X = centres(blob, :) + spread(blob) .* randn (n, 3);
  even = rand (n, 1) < 0.2;
  X(even, :) = rand (nnz (even), 3) .* width;
  ## Wrapped into [low, high): mod can round up to the width itself.
  X = mod (X - bounds(:, 1).', width);
  X(X == width) = 0;
  X += bounds(:, 1).';
endfunction

## Worker J's ghosts, from parcelon_ghosts when it is there.
function [I, J, S] = ghost_list (R, X, cutoff, owner, periodic, j)
  if (exist ("parcelon_ghosts"))
    [I, J, S] = parcelon_ghosts (R, X, cutoff, owner, "periodic", periodic);
  else
    [I, J, S] = brute_force_ghosts (R, X, cutoff, owner, periodic, j);
  endif
endfunction

## Every image X(i, :) + s .* L, s in {-1, 0, 1}^dim (0 where the domain
## does not wrap), within CUTOFF of worker J's box, by the squared gaps;
## the particle's own copy (s = 0, owner J) left out.  Rows by particle,
## then by image, the lowest dimension slowest.
function [I, J, S] = brute_force_ghosts (R, X, cutoff, owner, periodic, j)
  dim = columns (X);
  lo = R((j - 1) * dim + (1:dim), 1).';
  hi = R((j - 1) * dim + (1:dim), 2).';
  L = (max (reshape (R(:, 2), dim, []), [], 2)
       - min (reshape (R(:, 1), dim, []), [], 2)).' .* periodic;
  images = dec2base (0:3^dim - 1, 3) - "1";
  images = images(all (images == 0 | periodic, 2), :);
  I = zeros (0, 1);
  S = zeros (0, dim);
  for k = 1:rows (images)
    s = images(k, :);
    Y = X + s .* L;
    gap = max (max (lo - Y, Y - hi), 0);
    near = find (sum (gap .^ 2, 2) <= cutoff ^ 2);
    if (! any (s))
      near = near(owner(near) != j);
    endif
    I = [I; near];
    S = [S; repmat(s, numel (near), 1)];
  endfor
  [~, order] = sortrows ([I, S + 1]);
  I = I(order);
  S = S(order, :);
  J = repmat (j, numel (I), 1);
endfunction

## The picture of parcelon_plot (R, 3, ...), within the axis limits VIEW
## unless empty.
function write_picture (png_file, R, view, varargin)
  hf = figure ("visible", "off");
  unwind_protect
    h = parcelon_plot (R, 3, varargin{:});
    if (! isempty (view))
      axis (view);
      ## gnuplot draws text beyond the axes too.
      at = get (h.labels, {"position"});
      at = vertcat (at{:});
      delete (h.labels(any (at(:, 1:2) < view([1 3]), 2)
                       | any (at(:, 1:2) > view([2 4]), 2)));
    endif
    print_png (hf, png_file, "-S800,600");
  unwind_protect_cleanup
    close (hf);
  end_unwind_protect
endfunction
