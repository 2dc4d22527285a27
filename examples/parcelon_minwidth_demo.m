## SPDX-License-Identifier: BSD-3-Clause

## -*- texinfo -*-
## @deftypefn  {} {} parcelon_minwidth_demo ()
## @deftypefnx {} {} parcelon_minwidth_demo (@var{png_file})
## Balance 20000 clustered particles over 48 workers of a short-range code
## with cut-off 0.3 twice: without a least width, and with
## @qcode{"minwidth"} 0.45 (the cut-off and a skin), print the narrowest
## region and the imbalance of each, and draw both side by side (regions
## narrower than the width in red) into
## @var{png_file} (@file{parcelon_minwidth_demo.png} in the current folder
## by default).
## @end deftypefn

function parcelon_minwidth_demo (png_file = "parcelon_minwidth_demo.png")

  m = 48;
  width = 0.45;
  bounds = [0 10; 0 10];
  X = particles (20000, bounds);
  w = ones (m, 1);
  [R0, ~, plain] = parcelon_balance (m, bounds, w, X);
  [Rw, ~, wide] = parcelon_balance (m, bounds, w, X, "minwidth", width);

  captions = {sprintf("no least width: narrowest %.2f, imbalance %.2f", ...
                      narrowest (R0), plain.imbalance), ...
              sprintf("minwidth %.2f: narrowest %.2f, imbalance %.2f", ...
                      width, narrowest (Rw), wide.imbalance)};
  printf ("%s\n", captions{:});

  hf = figure ("visible", "off");
  unwind_protect
    regions = {R0, Rw};
    for k = 1:2
      subplot (1, 2, k);
      draw_balance (regions{k}, X, m, width);
      set (gca (), "fontsize", 8);
      parts = strsplit (captions{k}, ": ");
      title (parts{1}, "fontsize", 9);
      xlabel (parts{2}, "fontsize", 9);
    endfor
    print_png (hf, png_file, "-S1100,560");
  unwind_protect_cleanup
    close (hf);
  end_unwind_protect
  printf ("wrote the picture to %s\n", make_absolute_filename (png_file));

endfunction

## The least width of any region of R (m*dim x 2) in any dimension.
function w = narrowest (R)
  w = min (R(:, 2) - R(:, 1));
endfunction

## The particles, and the regions of R as outlines; those narrower than
## width in either dimension filled in red.
function draw_balance (R, X, m, width)
  plot (X(:, 1), X(:, 2), ".", "color", [0.45 0.55 0.75], "markersize", 1);
  hold on;
  for i = 1:m
    lo = R(2*i-1:2*i, 1);
    hi = R(2*i-1:2*i, 2);
    if (any (hi - lo < width))
      patch ([lo(1) hi(1) hi(1) lo(1)], [lo(2) lo(2) hi(2) hi(2)], ...
             [0.9 0.3 0.25], "facealpha", 0.6, "edgecolor", "none");
    endif
    plot ([lo(1) hi(1) hi(1) lo(1) lo(1)], [lo(2) lo(2) hi(2) hi(2) lo(2)], ...
          "k-", "linewidth", 0.8);
  endfor
  hold off;
  axis ("equal", [0 10 0 10]);
endfunction

## A fixed set: two tight clusters and a sprinkle over the whole box.
function X = particles (n, bounds)
  rand ("state", 7);
  randn ("state", 7);
  k = round (0.4 * n);
  X = [[3 3.5] + 0.7 * randn(k, 2); [7 6.5] + 1.0 * randn(k, 2); ...
       10 * rand(n - 2 * k, 2)];
  X = min (max (X, bounds(:, 1).'), bounds(:, 2).');
endfunction
