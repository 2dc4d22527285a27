## SPDX-License-Identifier: BSD-3-Clause

## -*- texinfo -*-
## @deftypefn  {} {@var{h} =} parcelon_plot (@var{R}, @var{dim})
## @deftypefnx {} {@var{h} =} parcelon_plot (@var{R}, @var{dim}, @var{A})
## @deftypefnx {} {@var{h} =} parcelon_plot (@var{R}, @var{dim}, @var{A}, @var{weights})
## @deftypefnx {} {@var{h} =} parcelon_plot (@var{hax}, @dots{})
## Draw the partition @var{R} made by @code{Parcelon} in @var{dim} dimensions.
##
## @var{R} is the (@var{m}*@var{dim}) x 2 region matrix of
## @code{[R, A] = Parcelon (m, bounds, weights)} and @var{dim} is 1, 2 or 3.
## Each region is drawn as a band over its segment (@var{dim} = 1), a
## rectangle (2) or the twelve edges of its box (3), labelled with its number
## at its centre and shaded by its share: @code{@var{weights}(i) / sum
## (@var{weights})} when @var{weights} is given, its share of the drawn
## volume otherwise.  A colour bar gives the scale.
##
## When the contact matrix @var{A} is given and not empty, the contact graph
## is drawn on top: a line between the centres of every two regions that
## touch.  Pass @code{[]} for @var{A} to shade by @var{weights} without the
## graph.
##
## The axes get equal data aspect and the limits of the regions' union; they
## are @var{hax} when given, the current axes otherwise (cleared unless
## @code{hold} is on).
##
## The output @var{h} is a struct of graphics handles: @code{h.axes};
## @code{h.regions}, one patch (rectangle, band) or line (box edges) per
## region; @code{h.labels}, one text per region; @code{h.contacts}, one line
## holding the whole graph, empty without @var{A}; and @code{h.colorbar}.
##
## Example:
##
## @example
## @group
## w = [1 2 3 1 1];
## [R, A] = Parcelon (5, [0 6; 0 4], w);
## parcelon_plot (R, 2, A, w);
## @end group
## @end example
##
## Without a display, use the gnuplot toolkit and a Cairo device:
## @code{graphics_toolkit gnuplot; print -dpngcairo partition.png}.
## @seealso{Parcelon}
## @end deftypefn

function h = parcelon_plot (varargin)

  [hax, args] = split_axes_argument (varargin);
  if (numel (args) < 2 || numel (args) > 4)
    print_usage ();
  endif
  args(end+1:4) = {[]};
  [R, dim, A, weights] = args{:};

  check_regions (R, dim);
  m = rows (R) / dim;
  check_contacts (A, m);
  check_weights (weights, m);

  lo = reshape (R(:, 1), dim, m);
  hi = reshape (R(:, 2), dim, m);
  shares = region_shares (lo, hi, weights);
  [lo, hi, limits] = drawn_boxes (lo, hi);
  centres = (lo + hi) / 2;

  if (isempty (hax))
    hax = newplot ();
  else
    hax = newplot (hax);
  endif
  cmap = share_colormap ();
  colormap (hax, cmap);
  shade_range = colour_range (shares);
  set (hax, "clim", shade_range);
  colours = share_colours (shares, shade_range, cmap);

  h.axes = hax;
  if (dim == 3)
    h.regions = draw_box_edges (hax, lo, hi, colours);
  else
    h.regions = draw_rectangles (hax, lo, hi, colours);
  endif
  h.contacts = draw_contact_graph (hax, centres, A);
  h.labels = draw_labels (hax, centres);
  h.colorbar = colorbar (hax);
  title (h.colorbar, "share");

  set_axes_view (hax, dim, limits);

endfunction

## A leading scalar axes handle selects the axes to draw in; R itself is
## never a scalar, as it has two columns.
function [hax, args] = split_axes_argument (args)
  hax = [];
  if (! isempty (args) && isscalar (args{1}) && isaxes (args{1}))
    hax = args{1};
    args(1) = [];
  endif
endfunction

function check_regions (R, dim)
  if (! (isscalar (dim) && isnumeric (dim) && any (dim == [1 2 3])))
    error ("parcelon_plot: DIM must be 1, 2 or 3");
  endif
  if (! (isnumeric (R) && isreal (R) && columns (R) == 2 && rows (R) > 0
         && mod (rows (R), dim) == 0))
    error ("parcelon_plot: R must be a real (m*DIM) x 2 matrix with m >= 1");
  endif
  if (! all (isfinite (R(:))))
    error ("parcelon_plot: R must hold finite limits only");
  endif
endfunction

function check_contacts (A, m)
  if (isempty (A))
    return;
  endif
  if (! ((isnumeric (A) || islogical (A)) && isequal (size (A), [m m])))
    error ("parcelon_plot: A must be empty or an m x m matrix, m = %d", m);
  endif
endfunction

function check_weights (weights, m)
  if (! isempty (weights)
      && ! (isnumeric (weights) && isreal (weights) && numel (weights) == m))
    error ("parcelon_plot: WEIGHTS must be empty or m = %d real numbers", m);
  endif
endfunction

## Share of each region, as a column: its weight over the weights' sum, or
## without weights its volume over the regions' total volume. Shares that
## cannot be formed (a zero sum) are drawn as 0.
function shares = region_shares (lo, hi, weights)
  if (isempty (weights))
    parts = prod (hi - lo, 1).';
  else
    parts = double (weights(:));
  endif
  shares = parts / sum (parts);
  shares(! isfinite (shares)) = 0;
endfunction

## The boxes as drawn: a band of height a third of the length for one
## dimension, so that equal aspect still shows it; and axis limits that keep
## a flat extent visible.
function [lo, hi, limits] = drawn_boxes (lo, hi)
  if (rows (lo) == 1)
    height = (max (hi) - min (lo)) / 3;
    if (height == 0)
      height = 1;
    endif
    lo(2, :) = 0;
    hi(2, :) = height;
  endif
  limits = [min(lo, [], 2), max(hi, [], 2)];
  flat = limits(:, 1) == limits(:, 2);
  limits(flat, :) += [-0.5, 0.5];
endfunction

## From pale to mid blue, light enough for black labels at the dark end and
## dark enough at the pale end for box edges on white.
function cmap = share_colormap ()
  pale = [0.86 0.92 1.00];
  dark = [0.30 0.50 0.90];
  t = linspace (0, 1, 64).';
  cmap = (1 - t) * pale + t * dark;
endfunction

## Colour limits from 0 (or the smallest share, when negative) to the largest.
function range = colour_range (shares)
  range = [min([0; shares]), max([0; shares])];
  if (range(1) == range(2))
    range(2) = range(1) + 1;
  endif
endfunction

## The colormap row of each share, as the axes would map it.
function colours = share_colours (shares, range, cmap)
  n = rows (cmap);
  idx = 1 + round ((shares - range(1)) / (range(2) - range(1)) * (n - 1));
  colours = cmap(idx, :);
endfunction

function handles = draw_rectangles (hax, lo, hi, colours)
  m = columns (lo);
  handles = zeros (m, 1);
  for i = 1:m
    x = [lo(1, i), hi(1, i), hi(1, i), lo(1, i)];
    y = [lo(2, i), lo(2, i), hi(2, i), hi(2, i)];
    handles(i) = patch (hax, x, y, colours(i, :), "edgecolor", [0.2 0.2 0.2]);
  endfor
endfunction

## Twelve edges per box in one line object, separated by NaN.
function handles = draw_box_edges (hax, lo, hi, colours)
  ## Corner c (1..8) takes the upper limit in dimension d when bit d-1 of
  ## c-1 is set; each edge joins two corners that differ in one bit.
  edges = [1 2; 3 4; 5 6; 7 8; 1 3; 2 4; 5 7; 6 8; 1 5; 2 6; 3 7; 4 8];
  bits = dec2bin (0:7, 3)(:, end:-1:1) == "1";
  m = columns (lo);
  handles = zeros (m, 1);
  for i = 1:m
    corners = repmat (lo(:, i).', 8, 1);
    upper = repmat (hi(:, i).', 8, 1);
    corners(bits) = upper(bits);
    path = NaN (3 * rows (edges), 3);
    path(1:3:end, :) = corners(edges(:, 1), :);
    path(2:3:end, :) = corners(edges(:, 2), :);
    handles(i) = line (hax, path(:, 1), path(:, 2), path(:, 3),
                       "color", colours(i, :), "linewidth", 1.5);
  endfor
endfunction

## One line object for the whole graph: every touching pair i < j once.
function handle = draw_contact_graph (hax, centres, A)
  handle = [];
  if (isempty (A))
    return;
  endif
  [j, i] = find (triu (A != 0, 1).');
  path = NaN (3 * numel (i), rows (centres));
  path(1:3:end, :) = centres(:, i).';
  path(2:3:end, :) = centres(:, j).';
  if (isempty (path))
    path = NaN (1, rows (centres));
  endif
  coords = num2cell (path, 1);
  handle = line (hax, coords{:}, "color", [0.75 0.1 0.1], "linestyle", "--",
                 "linewidth", 1);
endfunction

function handles = draw_labels (hax, centres)
  coords = num2cell (centres.', 1);
  names = arrayfun (@num2str, 1:columns (centres), "uniformoutput", false);
  handles = text (hax, coords{:}, names, "horizontalalignment", "center",
                  "verticalalignment", "middle");
  handles = handles(:);
endfunction

function set_axes_view (hax, dim, limits)
  set (hax, "box", "on", "xlim", limits(1, :), "ylim", limits(2, :));
  ## gnuplot draws an equal-aspect 3-D view at a fraction of the axes' size.
  toolkit = get (ancestor (hax, "figure"), "__graphics_toolkit__");
  if (dim < 3 || ! strcmp (toolkit, "gnuplot"))
    set (hax, "dataaspectratio", [1 1 1]);
  endif
  xlabel (hax, "dimension 1");
  if (dim == 1)
    set (hax, "ytick", []);
  else
    ylabel (hax, "dimension 2");
  endif
  if (dim == 3)
    set (hax, "zlim", limits(3, :));
    zlabel (hax, "dimension 3");
    view (hax, 3);
  endif
endfunction

%!demo
%! ## Five agents share a 6 x 4 field by capacity.
%! w = [1 2 3 1 1];
%! [R, A] = Parcelon (numel (w), [0 6; 0 4], w);
%! parcelon_plot (R, 2, A, w);

%!demo
%! ## Eight regions of a 2 x 1 x 1 box, with their contacts.
%! w = 1:8;
%! [R, A] = Parcelon (numel (w), [0 2; 0 1; 0 1], w);
%! parcelon_plot (R, 3, A, w);

## The tests draw into invisible figures; run them with the gnuplot toolkit
## when there is no display.

%!test
%! ## Two dimensions: one rectangle and one centred label per region, in the
%! ## given axes, with the union's limits and equal aspect.
%! R = [0 1; 0 2; 1 3; 0 1; 1 3; 1 2];
%! hf = figure ("visible", "off");
%! unwind_protect
%!   hax = axes (hf);
%!   h = parcelon_plot (hax, R, 2);
%!   assert (h.axes, hax);
%!   assert (numel (h.regions), 3);
%!   assert (numel (h.labels), 3);
%!   for i = 1:3
%!     box = R(2*i - 1:2*i, :);
%!     v = get (h.regions(i), "vertices");
%!     assert ([min(v); max(v)].', box);
%!     assert (get (h.labels(i), "string"), num2str (i));
%!     assert (get (h.labels(i), "position")(1:2), mean (box, 2).');
%!   endfor
%!   assert (get (hax, "xlim"), [0 3]);
%!   assert (get (hax, "ylim"), [0 2]);
%!   assert (get (hax, "dataaspectratio"), [1 1 1]);
%!   assert (isempty (h.contacts));
%! unwind_protect_cleanup
%!   close (hf);
%! end_unwind_protect

%!test
%! ## Shades follow the shares: by the weights when given, by the regions'
%! ## volumes otherwise; the largest share takes the darkest colour.
%! R = [0 1; 1 4];
%! hf = figure ("visible", "off");
%! unwind_protect
%!   h = parcelon_plot (R, 1, [], [3 1]);
%!   cmap = get (h.axes, "colormap");
%!   assert (get (h.axes, "clim"), [0 0.75]);
%!   assert (get (h.regions(1), "facecolor"), cmap(end, :));
%!   assert (get (h.regions(2), "facecolor"), cmap(22, :));
%!   clf (hf);
%!   h = parcelon_plot (R, 1);
%!   assert (get (h.regions(1), "facecolor"), cmap(22, :));
%!   assert (get (h.regions(2), "facecolor"), cmap(end, :));
%! unwind_protect_cleanup
%!   close (hf);
%! end_unwind_protect

%!test
%! ## The contact graph joins the centres of the touching pairs, once each.
%! R = [0 1; 1 2; 2 3];
%! A = [1 1 0; 1 1 1; 0 1 1];
%! hf = figure ("visible", "off");
%! unwind_protect
%!   h = parcelon_plot (R, 1, A);
%!   x = get (h.contacts, "xdata");
%!   assert (x, [0.5 1.5 NaN 1.5 2.5 NaN]);
%! unwind_protect_cleanup
%!   close (hf);
%! end_unwind_protect

%!test
%! ## Three dimensions: twelve edges per box, each along one axis between
%! ## two of the box's corners, in a 3-D view.
%! R = [0 1; 0 2; 0 3; 1 2; 0 2; 0 3];
%! hf = figure ("visible", "off");
%! unwind_protect
%!   h = parcelon_plot (R, 3);
%!   for i = 1:2
%!     box = R(3*i - 2:3*i, :);
%!     p = [get(h.regions(i), "xdata")(:), get(h.regions(i), "ydata")(:), ...
%!          get(h.regions(i), "zdata")(:)];
%!     assert (all (isnan (p(3:3:end, :))(:)));
%!     from = p(1:3:end, :);
%!     to = p(2:3:end, :);
%!     assert (rows (unique ([from, to], "rows")), 12);
%!     assert (sum (from != to, 2), ones (12, 1));
%!     assert (all (from == box(:, 1).' | from == box(:, 2).')(:));
%!     assert (all (to == box(:, 1).' | to == box(:, 2).')(:));
%!   endfor
%!   assert (get (h.axes, "zlim"), [0 3]);
%!   assert (get (h.axes, "view"), [-37.5 30]);
%! unwind_protect_cleanup
%!   close (hf);
%! end_unwind_protect

%!test
%! ## The picture can be written without a display.
%! R = [0 1; 0 1; 1 2; 0 1];
%! hf = figure ("visible", "off");
%! file = [tempname() ".png"];
%! unwind_protect
%!   parcelon_plot (R, 2, ones (2));
%!   if (strcmp (graphics_toolkit (hf), "gnuplot"))
%!     warning ("off", "print:nogs", "local");  # Cairo needs no Ghostscript
%!     print (hf, "-dpngcairo", file);
%!   else
%!     print (hf, "-dpng", file);
%!   endif
%!   fid = fopen (file, "rb");
%!   magic = fread (fid, 8, "uint8=>uint8").';
%!   fclose (fid);
%!   assert (magic, uint8 ([137 80 78 71 13 10 26 10]));
%! unwind_protect_cleanup
%!   close (hf);
%!   unlink (file);
%! end_unwind_protect

%!error <Invalid call> parcelon_plot ([0 1])
%!error <DIM must be 1, 2 or 3> parcelon_plot ([0 1; 0 1], 4)
%!error <DIM must be 1, 2 or 3> parcelon_plot ([0 1; 0 1], [1 2])
%!error <R must be a real \(m\*DIM\) x 2 matrix> parcelon_plot ([0 1; 0 1; 0 1], 2)
%!error <R must be a real \(m\*DIM\) x 2 matrix> parcelon_plot ([0 1 2], 1)
%!error <R must be a real \(m\*DIM\) x 2 matrix> parcelon_plot (zeros (0, 2), 1)
%!error <R must hold finite limits only> parcelon_plot ([0 NaN], 1)
%!error <A must be empty or an m x m matrix, m = 2> parcelon_plot ([0 1; 1 2], 1, 1)
%!error <WEIGHTS must be empty or m = 2 real numbers> parcelon_plot ([0 1; 1 2], 1, [], [1 2 3])
