## SPDX-License-Identifier: BSD-3-Clause

## -*- texinfo -*-
## @deftypefn {} {@var{r} =} plot_bench (@var{out_dir})
## Time @code{parcelon_plot} with the gnuplot toolkit and no display: the
## partition of the unit square into 2000 regions and of the unit cube into
## 10^4, each with its contact graph, drawn into an invisible figure and
## printed to a PNG file in @var{out_dir} (look at them: a faster picture
## that is wrong is no gain).  Prints a line per case and returns the struct
## array @var{r} with fields @code{dim}, @code{m}, @code{drawn},
## @code{printed}, @code{seconds} (their sum) and @code{target}.
## @end deftypefn

function r = plot_bench (out_dir)

  warning ("off", "Octave:gnuplot-graphics", "local");
  ## Cairo draws the PNG in gnuplot; Ghostscript serves other devices only.
  warning ("off", "print:nogs", "local");
  graphics_toolkit ("gnuplot");

  r = struct ("dim", {2, 3}, "m", {2000, 1e4}, "drawn", 0, "printed", 0,
              "seconds", 0, "target", {5, 20});
  for k = 1:numel (r)
    dim = r(k).dim;
    m = r(k).m;
    [R, A] = Parcelon (m, repmat ([0 1], dim, 1), ones (1, m));
    file = fullfile (out_dir, sprintf ("plot_bench_%dd.png", dim));
    hf = figure ("visible", "off");
    unwind_protect
      t = tic ();
      parcelon_plot (R, dim, A);
      r(k).drawn = toc (t);
      t = tic ();
      print (hf, "-dpngcairo", "-S720,480", file);
      r(k).printed = toc (t);
    unwind_protect_cleanup
      close (hf);
    end_unwind_protect
    r(k).seconds = r(k).drawn + r(k).printed;
    verdict = "met";
    if (r(k).seconds > r(k).target)
      verdict = "NOT met";
    endif
    printf (["%d-D, m = %5d: drawn in %5.2f s, printed in %5.2f s, %5.2f s " ...
             "in all (target <= %g s: %s); %s\n"],
            dim, m, r(k).drawn, r(k).printed, r(k).seconds, r(k).target,
            verdict, file);
  endfor

endfunction
