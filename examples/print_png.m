## SPDX-License-Identifier: BSD-3-Clause

## -*- texinfo -*-
## @deftypefn {} {} print_png (@var{hf}, @var{png_file}, @var{option}, @dots{})
## Print the figure @var{hf} to the PNG file @var{png_file} without a
## display: through gnuplot's Cairo device with the gnuplot toolkit, with
## the print options @var{option}, @dots{} (such as @qcode{"-S800,600"});
## through the toolkit's own renderer at 96 dpi otherwise.  The examples
## write their pictures with it.
## @end deftypefn

function print_png (hf, png_file, varargin)
  if (strcmp (graphics_toolkit (hf), "gnuplot"))
    ## gnuplot draws the PNG itself: the Ghostscript that print warns about
    ## on its first call serves other devices only.
    warning ("off", "print:nogs", "local");
    print (hf, "-dpngcairo", varargin{:}, png_file);
  else
    print (hf, "-dpng", "-r96", png_file);
  endif
endfunction
