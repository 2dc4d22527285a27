## SPDX-License-Identifier: BSD-3-Clause

## -*- texinfo -*-
## @deftypefn  {} {} parcelon_balance_demo ()
## @deftypefnx {} {} parcelon_balance_demo (@var{png_file})
## Share 2000 particles, most of them in two clusters, among six workers by
## their speeds, print how many each gets against its share, and draw the
## regions with the particles into @var{png_file}
## (@file{parcelon_balance_demo.png} in the current folder by default).
## @end deftypefn

function parcelon_balance_demo (png_file = "parcelon_balance_demo.png")

  speeds = [1 1 2 2 3 1];
  bounds = [0 8; 0 5];
  X = particles (2000, bounds);
  [R, owner] = parcelon_balance (numel (speeds), bounds, speeds, X);

  counts = accumarray (owner, 1, [numel(speeds), 1]);
  for i = 1:numel (speeds)
    printf ("worker %d (speed %d): %d particles, %.1f for its share\n", ...
            i, speeds(i), counts(i), rows (X) * speeds(i) / sum (speeds));
  endfor

  write_picture (R, X, owner, speeds, png_file);
  printf ("wrote the picture of the balance to %s\n",
          make_absolute_filename (png_file));

endfunction

## A fixed set: two Gaussian clusters and a sprinkle over the whole box.
function X = particles (n, bounds)
  rand ("state", 42);
  randn ("state", 42);
  centres = [2.2 3.4; 5.8 1.5];
  spread = [0.45; 0.7];
  X = zeros (n, 2);
  for j = 1:n
    c = 1 + (rand () < 0.4);
    if (rand () < 0.15)
      X(j, :) = bounds(:, 1).' + rand (1, 2) .* (bounds(:, 2) - bounds(:, 1)).';
    else
      X(j, :) = centres(c, :) + spread(c) * randn (1, 2);
    endif
  endfor
  X = min (max (X, bounds(:, 1).'), bounds(:, 2).');
endfunction

function write_picture (R, X, owner, speeds, png_file)
  hf = figure ("visible", "off");
  unwind_protect
    parcelon_plot (R, 2, [], speeds);
    hold on;
    ## The particles, in one colour per worker that owns them.
    colours = [0.85 0.33 0.10; 0.47 0.67 0.19; 0.64 0.08 0.18; ...
               0.93 0.69 0.13; 0.49 0.18 0.56; 0.30 0.30 0.30];
    for i = 1:numel (speeds)
      mine = owner == i;
      plot (X(mine, 1), X(mine, 2), ".", "color", colours(i, :), ...
            "markersize", 4);
    endfor
    hold off;
    title (sprintf ("speeds %s", mat2str (speeds)));
    print_png (hf, png_file, "-S800,520");
  unwind_protect_cleanup
    close (hf);
  end_unwind_protect
endfunction
