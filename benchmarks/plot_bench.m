## SPDX-License-Identifier: BSD-3-Clause

## -*- texinfo -*-
## @deftypefn {} {@var{r} =} plot_bench (@var{out_dir})
## Time @code{parcelon_plot} with the gnuplot toolkit and no display: the
## partition of the unit square into 2000 regions and of the unit cube into
## 10^4, each with its contact graph, and 10^5 clustered points balanced
## over 200 regions of the square by @code{parcelon_balance}, drawn over
## them in their owners' colours; and a step of a periodic simulation, 10^6
## clustered points balanced over 64 regions of the cube, sliced at its
## middle with the points within 0.03 of the plane, and the same slice
## around one worker with its ghosts within 0.03 (from
## @code{parcelon_ghosts} where it is on the path; otherwise the worker's
## halo from @code{parcelon_near}, every ring at its own point, which draws
## as many).  Each is drawn into an invisible figure and printed to a PNG
## file in @var{out_dir} (look at them: a faster picture that is wrong is
## no gain).  Prints a line per case and returns the struct array @var{r}
## with fields @code{dim}, @code{m}, @code{points}, @code{view},
## @code{drawn}, @code{printed}, @code{seconds} (their sum) and
## @code{target}.
## @end deftypefn

function r = plot_bench (out_dir)

  warning ("off", "Octave:gnuplot-graphics", "local");
  ## Cairo draws the PNG in gnuplot; Ghostscript serves other devices only.
  warning ("off", "print:nogs", "local");
  graphics_toolkit ("gnuplot");

  r = struct ("dim", {2, 3, 2, 3, 3}, "m", {2000, 1e4, 200, 64, 64},
              "points", {0, 0, 1e5, 1e6, 1e6},
              "view", {"", "", "", "slice", "ghosts"}, "drawn", 0,
              "printed", 0, "seconds", 0, "target", {5, 20, 5, 5, 5});
  for k = 1:numel (r)
    [inputs, name] = plot_inputs (r(k));
    file = fullfile (out_dir, sprintf ("plot_bench_%s.png", name));
    hf = figure ("visible", "off");
    unwind_protect
      t = tic ();
      parcelon_plot (inputs{:});
      r(k).drawn = toc (t);
      t = tic ();
      print (hf, "-dpngcairo", "-S720,540", file);
      r(k).printed = toc (t);
    unwind_protect_cleanup
      close (hf);
    end_unwind_protect
    r(k).seconds = r(k).drawn + r(k).printed;
    verdict = "met";
    if (r(k).seconds > r(k).target)
      verdict = "NOT met";
    endif
    printf (["%d-D, m = %5d, %7d points%-8s: drawn in %5.2f s, printed " ...
             "in %5.2f s, %5.2f s in all (target <= %g s: %s); %s\n"],
            r(k).dim, r(k).m, r(k).points, [" " r(k).view], r(k).drawn,
            r(k).printed, r(k).seconds, r(k).target, verdict, file);
  endfor

endfunction

## The inputs of one case, and the name of its picture: Parcelon's equal
## regions with their contacts, a balance of seeded clustered points, or
## its slice at the middle of the periodic cube, with a worker's ghosts.
function [inputs, name] = plot_inputs (c)
  bounds = repmat ([0 1], c.dim, 1);
  if (c.points == 0)
    [R, A] = Parcelon (c.m, bounds, ones (1, c.m));
    inputs = {R, c.dim, A};
    name = sprintf ("%dd", c.dim);
    return;
  endif
  X = clustered_points (c.points, c.dim);
  [R, owner] = parcelon_balance (c.m, bounds, ones (1, c.m), X);
  inputs = {R, c.dim, "points", X, "owner", owner};
  name = sprintf ("%dd_points", c.dim);
  if (! isempty (c.view))
    cutoff = 0.03;
    periodic = true (1, c.dim);
    inputs(end+1:end+6) = {"periodic", periodic, "slice", [c.dim 0.5], ...
                           "slab", cutoff};
    name = sprintf ("%s_%s", name, c.view);
  endif
  if (strcmp (c.view, "ghosts"))
    j = parcelon_locate (R, [zeros(1, c.dim - 1), 0.5]);
    ghosts = ghost_list (R, X, cutoff, owner, periodic, j);
    inputs(end+1:end+4) = {"worker", j, "ghosts", ghosts};
  endif
endfunction

## {I, J, S} from parcelon_ghosts, or worker J's halo without its own
## points, each at its own place (S = 0).
function ghosts = ghost_list (R, X, cutoff, owner, periodic, j)
  if (exist ("parcelon_ghosts"))
    [I, J, S] = parcelon_ghosts (R, X, cutoff, owner, "periodic", periodic);
  else
    H = parcelon_near (R, X, cutoff, "periodic", periodic);
    I = find (H(:, j) & owner != j);
    J = repmat (j, size (I));
    S = zeros (numel (I), columns (X));
  endif
  ghosts = {I, J, S};
endfunction

## Three Gaussian clusters and a fifth of the points spread evenly, in the
## unit box.
function X = clustered_points (n, dim)
  rand ("state", 17);
  randn ("state", 17);
  centres = [0.3 0.7; 0.7 0.3; 0.55 0.6](:, 1:min (dim, 2));
  centres(:, end+1:dim) = 0.5;
  spread = [0.06; 0.1; 0.04];
  cluster = 1 + floor (3 * rand (n, 1));
  X = centres(cluster, :) + spread(cluster) .* randn (n, dim);
  even = rand (n, 1) < 0.2;
  X(even, :) = rand (nnz (even), dim);
  X = min (max (X, 0), 1);
endfunction
