## SPDX-License-Identifier: BSD-3-Clause

## -*- texinfo -*-
## @deftypefn  {} {} parcelon_halo_demo ()
## @deftypefnx {} {} parcelon_halo_demo (@var{png_file})
## Share 3000 clustered particles among 16 workers, find with
## @code{parcelon_near} the particles that each worker needs from its
## neighbours within a cutoff of 0.04, print how many each worker owns and
## needs, and draw one worker's region with its own particles and its halo
## into @var{png_file} (@file{parcelon_halo_demo.png} in the current folder
## by default).
## @end deftypefn

function parcelon_halo_demo (png_file = "parcelon_halo_demo.png")

  m = 16;
  cutoff = 0.04;
  X = particles (3000);
  [R, owner] = parcelon_balance (m, [0 1; 0 1], ones (1, m), X);
  H = parcelon_near (R, X, cutoff);

  for j = 1:m
    printf ("worker %2d: owns %3d particles, needs %3d more from its neighbours\n",
            j, nnz (owner == j), nnz (H(:, j)) - nnz (owner == j));
  endfor

  ## The worker whose region holds the point nearest the densest spot.
  j = parcelon_locate (R, [0.38 0.55]);
  write_picture (R, X, owner, H, j, cutoff, png_file);
  printf ("wrote the picture of worker %d's halo to %s\n", j,
          make_absolute_filename (png_file));

endfunction

## A fixed set: a Gaussian cluster, a smaller one and a sprinkle.
function X = particles (n)
  rand ("state", 18);
  randn ("state", 18);
  X = rand (n, 2);
  blob = rand (n, 1) < 0.75;
  X(blob, :) = [0.4 0.55] + 0.12 * randn (nnz (blob), 2);
  small = ! blob & rand (n, 1) < 0.5;
  X(small, :) = [0.78 0.22] + 0.05 * randn (nnz (small), 2);
  X = min (max (X, 0), 1);
endfunction

function write_picture (R, X, owner, H, j, cutoff, png_file)
  ## Worker j's particles in its colour, its halo in the colours of the
  ## neighbours that own them, every other particle grey.
  mine = owner == j;
  halo = H(:, j) != 0 & ! mine;
  shown = zeros (rows (X), 1);
  shown(mine | halo) = owner(mine | halo);
  hf = figure ("visible", "off");
  unwind_protect
    parcelon_plot (R, 2, "points", X, "owner", shown, "markersize", 3,
                   "labels", false);
    hold on;
    ## The reach of the cutoff around region j: its box grown by the cutoff,
    ## corners rounded.
    lo = R((j - 1) * 2 + (1:2), 1).';
    hi = R((j - 1) * 2 + (1:2), 2).';
    a = linspace (0, pi / 2, 16);
    arc = cutoff * [cos(a); sin(a)].';
    outline = [hi + arc; [lo(1) hi(2)] + arc * [-1 0; 0 1]; ...
               [lo(1) lo(2)] - arc; [hi(1) lo(2)] + arc * [1 0; 0 -1]];
    outline = outline([1:16, 32:-1:17, 33:48, 64:-1:49, 1], :);
    plot (outline(:, 1), outline(:, 2), "--k", "linewidth", 1.5);
    hold off;
    ## Close up: the region, its halo and its neighbours, those in sight
    ## labelled.
    view = [lo(1) - 0.2, hi(1) + 0.2, lo(2) - 0.2, hi(2) + 0.2];
    axis (view);
    centres = [mean(reshape (R(1:2:end, :), [], 2), 2), ...
               mean(reshape (R(2:2:end, :), [], 2), 2)];
    for i = find (centres(:, 1) > view(1) & centres(:, 1) < view(2) &
                  centres(:, 2) > view(3) & centres(:, 2) < view(4)).'
      text (centres(i, 1), centres(i, 2), num2str (i), "fontsize", 14,
            "horizontalalignment", "center");
    endfor
    title (sprintf ("worker %d: %d own particles, %d in its halo",
                    j, nnz (mine), nnz (halo)));
    print_png (hf, png_file, "-S800,700");
  unwind_protect_cleanup
    close (hf);
  end_unwind_protect
endfunction
