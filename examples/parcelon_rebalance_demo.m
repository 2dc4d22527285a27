## SPDX-License-Identifier: BSD-3-Clause

## -*- texinfo -*-
## @deftypefn  {} {} parcelon_rebalance_demo ()
## @deftypefnx {} {} parcelon_rebalance_demo (@var{png_file})
## Balance 3000 particles over eight workers, let them drift for a step,
## rebalance the first step's regions with @code{"previous"}, print what
## moved, and draw both steps side by side into @var{png_file}
## (@file{parcelon_rebalance_demo.png} in the current folder by default):
## each particle in its worker's colour, the first step's boundaries dashed
## over the second, and the particles that the rebalancing gave another
## worker ringed.
## @end deftypefn

function parcelon_rebalance_demo (png_file = "parcelon_rebalance_demo.png")

  m = 8;
  bounds = [0 8; 0 5];
  w = ones (1, m);
  [X0, X1] = particles (3000, bounds);
  [R0, owner0] = parcelon_balance (m, bounds, w, X0);
  [R1, owner1, info] = parcelon_balance (m, bounds, w, X1, "previous", R0);

  stayed = parcelon_locate (R0, X1);
  crossed = sum (stayed != owner0);
  printf (["step 2: %d particles crossed a boundary of step 1, the " ...
           "rebalancing moved %d more; imbalance %.3g, before %.3g\n"], ...
          crossed, info.moved, info.imbalance, imbalance_of (R0, X1, m));

  write_picture (R0, X0, owner0, R1, X1, owner1, owner1 != stayed, png_file);
  printf ("wrote the picture of the two steps to %s\n",
          make_absolute_filename (png_file));

endfunction

## Two Gaussian clusters and a sprinkle; the second step moves the first
## cluster to the right and every particle a little.
function [X0, X1] = particles (n, bounds)
  rand ("state", 7);
  randn ("state", 7);
  centres = [2.4 3.2; 5.6 1.6];
  spread = [0.55; 0.7];
  X0 = zeros (n, 2);
  cluster = zeros (n, 1);
  for j = 1:n
    cluster(j) = 1 + (rand () < 0.45);
    if (rand () < 0.2)
      X0(j, :) = bounds(:, 1).' + rand (1, 2) .* (bounds(:, 2) - bounds(:, 1)).';
      cluster(j) = 0;
    else
      X0(j, :) = centres(cluster(j), :) + spread(cluster(j)) * randn (1, 2);
    endif
  endfor
  X0 = clamp (X0, bounds);
  X1 = X0 + 0.02 * randn (n, 2);
  X1(cluster == 1, 1) += 0.15;
  X1 = clamp (X1, bounds);
endfunction

function X = clamp (X, bounds)
  X = min (max (X, bounds(:, 1).'), bounds(:, 2).');
endfunction

## The largest count over its share, minus 1, of the regions R on X.
function v = imbalance_of (R, X, m)
  counts = accumarray (parcelon_locate (R, X), 1, [m 1]);
  v = max (counts) / (rows (X) / m) - 1;
endfunction

function write_picture (R0, X0, owner0, R1, X1, owner1, moved, png_file)
  hf = figure ("visible", "off");
  unwind_protect
    subplot (2, 1, 1);
    panel (R0, X0, owner0);
    title ("step 1: a fresh balance of eight workers");
    subplot (2, 1, 2);
    panel (R1, X1, owner1);
    hold on;
    outlines (R0);
    plot (X1(moved, 1), X1(moved, 2), "ko", "markersize", 3);
    hold off;
    title (sprintf ("step 2: rebalanced, step 1 dashed, %d moved ringed", ...
                    sum (moved)));
    print_png (hf, png_file, "-S760,860", "-F:9");
  unwind_protect_cleanup
    close (hf);
  end_unwind_protect
endfunction

## The regions, and the particles in one colour per worker, the same in
## both steps.
function panel (R, X, owner)
  m = rows (R) / 2;
  h = parcelon_plot (R, 2, [], ones (1, m), "labels", false, ...
                     "colormap", [0.94 0.95 0.98]);
  delete (h.colorbar);  # the shares are equal
  hold on;
  colours = [0.85 0.33 0.10; 0.47 0.67 0.19; 0.64 0.08 0.18; ...
             0.93 0.69 0.13; 0.49 0.18 0.56; 0.30 0.30 0.30; ...
             0.00 0.45 0.74; 0.30 0.75 0.93];
  for i = 1:m
    mine = owner == i;
    plot (X(mine, 1), X(mine, 2), ".", "color", colours(i, :), "markersize", 3);
  endfor
  hold off;
endfunction

## The regions' outlines, dashed, as one line.
function outlines (R)
  m = rows (R) / 2;
  lo = reshape (R(:, 1), 2, m);
  hi = reshape (R(:, 2), 2, m);
  x = [lo(1, :); hi(1, :); hi(1, :); lo(1, :); lo(1, :); NaN(1, m)];
  y = [lo(2, :); lo(2, :); hi(2, :); hi(2, :); lo(2, :); NaN(1, m)];
  plot (x(:), y(:), "k--", "linewidth", 1);
endfunction
