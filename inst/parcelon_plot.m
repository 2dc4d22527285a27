## SPDX-License-Identifier: BSD-3-Clause

## -*- texinfo -*-
## @deftypefn  {} {@var{h} =} parcelon_plot (@var{R}, @var{dim})
## @deftypefnx {} {@var{h} =} parcelon_plot (@var{R}, @var{dim}, @var{A})
## @deftypefnx {} {@var{h} =} parcelon_plot (@var{R}, @var{dim}, @var{A}, @var{weights})
## @deftypefnx {} {@var{h} =} parcelon_plot (@dots{}, @var{property}, @var{value}, @dots{})
## @deftypefnx {} {@var{h} =} parcelon_plot (@var{hax}, @dots{})
## Draw the partition @var{R} made by @code{Parcelon} in @var{dim} dimensions.
##
## @var{R} is the (@var{m}*@var{dim}) x 2 region matrix of
## @code{[R, A] = Parcelon (m, bounds, weights)} and @var{dim} is 1, 2 or 3.
## Each region is drawn as a band over its segment (@var{dim} = 1), a
## rectangle (2) or the twelve edges of its box (3), shaded by its share:
## @code{@var{weights}(i) / sum (@var{weights})} when @var{weights} is given,
## its share of the drawn volume otherwise.  A colour bar gives the scale.
##
## When the contact matrix @var{A} is given and not empty, the contact graph
## is drawn on top: a line between the centres of every two regions that
## touch.  @var{A} may be full or sparse; only its entries off the diagonal
## are read.  Pass @code{[]} for @var{A} to shade by @var{weights} without
## the graph.
##
## Property/value pairs after the positional inputs:
##
## @table @asis
## @item @qcode{"labels"}
## @code{true} labels every region with its number at its centre,
## @code{false} none; @qcode{"auto"} (the default) labels them while there
## are at most 50, beyond which the numbers no longer fit.
##
## @item @qcode{"edgecolor"}
## The colour of the regions' edges: a colour name, an RGB triplet or
## @qcode{"none"}.  Dark grey by default for bands and rectangles; boxes
## (@var{dim} = 3) are drawn in their shades unless it is given.
##
## @item @qcode{"colormap"}
## A @var{k} x 3 colour map for the shares, from the smallest share to the
## largest (pale to mid blue by default).
##
## @item @qcode{"points"}
## @var{X}, an @var{N} x @var{dim} matrix of points drawn on top of the
## regions.
##
## @item @qcode{"owner"}
## @var{N} region numbers, one per point: a point is drawn in a dark tone of
## its owner's shade (so that it shows on its owner), or in grey where its
## owner is 0 (none, the default).
## @end table
##
## The axes get equal data aspect and the limits of the regions and the
## points; they are @var{hax} when given, the current axes otherwise
## (cleared unless @code{hold} is on).
##
## The output @var{h} is a struct of graphics handles: @code{h.axes};
## @code{h.regions}, one patch of all bands or rectangles, or for boxes one
## line of edges per shade in use (one line for equal shares, or with
## @qcode{"edgecolor"}); @code{h.labels}, one text per labelled region;
## @code{h.contacts}, one line holding the whole graph, empty without
## @var{A}; @code{h.points}, one line of markers per colour in use, empty
## without points; and @code{h.colorbar}.  A patch or line that holds many
## regions draws thousands of them in about a second with gnuplot, where an
## object per region would take minutes.
##
## Example:
##
## @example
## @group
## w = [1 2 3 1 1];
## [R, A] = Parcelon (5, [0 6; 0 4], w);
## parcelon_plot (R, 2, A, w);
## X = [1 1; 3 3; 5 1];
## parcelon_plot (R, 2, A, w, "points", X, "owner", [1 2 3], "labels", false);
## @end group
## @end example
##
## Without a display, use the gnuplot toolkit and a Cairo device:
## @code{graphics_toolkit gnuplot; print -dpngcairo partition.png}.
## @seealso{Parcelon}
## @end deftypefn

function h = parcelon_plot (varargin)

  [hax, args] = split_axes_argument (varargin);
  [args, opts] = split_options (args);
  if (numel (args) < 2 || numel (args) > 4)
    print_usage ();
  endif
  args(end+1:4) = {[]};
  [R, dim, A, weights] = args{:};

  check_regions (R, dim);
  m = rows (R) / dim;
  check_contacts (A, m);
  check_weights (weights, m);
  opts = check_options (opts, m, dim);

  lo = reshape (R(:, 1), dim, m);
  hi = reshape (R(:, 2), dim, m);
  shares = region_shares (lo, hi, weights);
  [lo, hi, points, limits] = drawn_boxes (lo, hi, opts.points);
  centres = (lo + hi) / 2;

  if (isempty (hax))
    hax = newplot ();
  else
    hax = newplot (hax);
  endif
  colormap (hax, opts.colormap);
  shade_range = colour_range (shares);
  set (hax, "clim", shade_range);
  colours = share_colours (shares, shade_range, opts.colormap);

  h.axes = hax;
  if (dim == 3)
    h.regions = draw_box_edges (hax, lo, hi, colours, opts.edgecolor);
  else
    h.regions = draw_rectangles (hax, lo, hi, colours, opts.edgecolor);
  endif
  marks = draw_points (hax, points, opts.owner, colours);
  h.contacts = draw_contact_graph (hax, centres, A);
  h.labels = zeros (0, 1);
  if (opts.labels)
    h.labels = draw_labels (hax, centres);
  endif
  h.colorbar = colorbar (hax);
  title (h.colorbar, "share");
  h.points = marks;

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

## The options start at the first text input: R, DIM, A and WEIGHTS are
## never text.
function [args, opts] = split_options (args)
  first = find (cellfun (@ischar, args), 1);
  if (isempty (first))
    opts = {};
  else
    opts = args(first:end);
    args = args(1:first-1);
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

## The property/value pairs, checked, with the defaults for those not given;
## labels become true or false.
function opts = check_options (pairs, m, dim)
  opts = struct ("labels", "auto", "edgecolor", [], "colormap", [],
                 "points", [], "owner", []);
  if (mod (numel (pairs), 2) != 0)
    error ("parcelon_plot: options must come in property/value pairs");
  endif
  for k = 1:2:numel (pairs)
    name = pairs{k};
    if (! (ischar (name) && isfield (opts, lower (name))))
      error (["parcelon_plot: unknown option; the options are \"labels\", "
              "\"edgecolor\", \"colormap\", \"points\" and \"owner\""]);
    endif
    opts.(lower (name)) = pairs{k+1};
  endfor

  labels = opts.labels;
  if (ischar (labels) && strcmpi (labels, "auto"))
    opts.labels = m <= 50;
  elseif ((islogical (labels) || isnumeric (labels)) && isscalar (labels)
          && any (labels == [0 1]))
    opts.labels = logical (labels);
  else
    error ("parcelon_plot: LABELS must be true, false or \"auto\"");
  endif

  colour = opts.edgecolor;
  if (! (isempty (colour) || (ischar (colour) && rows (colour) == 1)
         || (is_rgb (colour) && numel (colour) == 3)))
    error ("parcelon_plot: EDGECOLOR must be a colour name, \"none\" or an RGB triplet");
  endif

  if (isempty (opts.colormap))
    opts.colormap = share_colormap ();
  elseif (! (columns (opts.colormap) == 3 && is_rgb (opts.colormap)))
    error ("parcelon_plot: COLORMAP must be an n x 3 matrix of values in [0, 1]");
  endif

  X = opts.points;
  if (! (isempty (X) || (isnumeric (X) && isreal (X) && columns (X) == dim)))
    error ("parcelon_plot: POINTS must be an N x DIM real matrix, DIM = %d", dim);
  endif
  opts.points = full (double (X));
  n = rows (opts.points);
  owner = opts.owner;
  if (isempty (owner))
    opts.owner = zeros (n, 1);
  elseif (n == 0)
    error ("parcelon_plot: OWNER needs POINTS");
  elseif (! (isnumeric (owner) && isreal (owner) && numel (owner) == n
             && all (owner(:) == fix (owner(:))) && all (owner(:) >= 0)
             && all (owner(:) <= m)))
    error ("parcelon_plot: OWNER must hold N = %d region numbers from 0 to m = %d",
           n, m);
  else
    opts.owner = double (owner(:));
  endif
endfunction

function tf = is_rgb (c)
  tf = (isnumeric (c) && isreal (c) && ! isempty (c)
        && all (c(:) >= 0 & c(:) <= 1));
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
## dimension, so that equal aspect still shows it, with the points on its
## middle line; and axis limits over the boxes and the points that keep a
## flat extent visible.
function [lo, hi, points, limits] = drawn_boxes (lo, hi, points)
  if (rows (lo) == 1)
    height = (max (hi) - min (lo)) / 3;
    if (height == 0)
      height = 1;
    endif
    lo(2, :) = 0;
    hi(2, :) = height;
    points(:, 2) = height / 2;
  endif
  limits = [min([lo, points.'], [], 2), max([hi, points.'], [], 2)];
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

## One patch for all regions, a face of four corners each, in its own colour.
function handle = draw_rectangles (hax, lo, hi, colours, edgecolor)
  m = columns (lo);
  if (isempty (edgecolor))
    edgecolor = [0.2 0.2 0.2];
  endif
  ## Corners counter-clockwise from (low, low); vertex 4*(i-1) + c is
  ## corner c of region i.
  x = [lo(1, :); hi(1, :); hi(1, :); lo(1, :)];
  y = [lo(2, :); lo(2, :); hi(2, :); hi(2, :)];
  faces = reshape (1:4*m, 4, m).';
  handle = patch (hax, "faces", faces, "vertices", [x(:), y(:)],
                  "facevertexcdata", colours, "facecolor", "flat",
                  "edgecolor", edgecolor);
endfunction

## Twelve edges per box, separated by NaN, in one line per shade; a line
## takes a single colour, and gnuplot draws one line of many segments about
## as fast as one segment.
function handles = draw_box_edges (hax, lo, hi, colours, edgecolor)
  ## Corner c (1..8) takes the upper limit in dimension d when bit d-1 of
  ## c-1 is set; each edge joins two corners that differ in one bit.
  edges = [1 2; 3 4; 5 6; 7 8; 1 3; 2 4; 5 7; 6 8; 1 5; 2 6; 3 7; 4 8];
  upper = dec2bin (0:7, 3)(:, end:-1:1) == "1";
  m = columns (lo);
  corners = zeros (8, m, 3);
  for d = 1:3
    c = repmat (lo(d, :), 8, 1);
    c(upper(:, d), :) = repmat (hi(d, :), 4, 1);
    corners(:, :, d) = c;
  endfor
  ## path(k, e, i, :) is point k of edge e of box i; k = 3 is the break.
  path = NaN (3, rows (edges), m, 3);
  path(1, :, :, :) = corners(edges(:, 1), :, :);
  path(2, :, :, :) = corners(edges(:, 2), :, :);
  path = reshape (path, [], m, 3);

  if (isempty (edgecolor))
    [shades, ~, shade_of] = unique (colours, "rows");
  else
    shades = edgecolor;
    shade_of = ones (m, 1);
  endif
  handles = zeros (rows (shades), 1);
  for s = 1:rows (shades)
    p = reshape (path(:, shade_of == s, :), [], 3);
    handles(s) = line (hax, p(:, 1), p(:, 2), p(:, 3),
                       "color", shades(s, :), "linewidth", 1.5);
  endfor
endfunction

## The points as markers, one line per colour: a dark tone of the owner's
## colour, grey without an owner. One object per point would draw a few
## thousand points a second with gnuplot; per-point colours in one object
## it draws in one colour.
function handles = draw_points (hax, points, owner, colours)
  handles = zeros (0, 1);
  if (isempty (points))
    return;
  endif
  tones = [0.6 0.6 0.6; 0.45 * colours];
  [shades, ~, shade_of] = unique (tones(owner + 1, :), "rows");
  handles = zeros (rows (shades), 1);
  for s = 1:rows (shades)
    p = num2cell (points(shade_of == s, :), 1);
    handles(s) = line (hax, p{:}, "linestyle", "none", "marker", "o",
                       "markersize", 3, "color", shades(s, :),
                       "markerfacecolor", shades(s, :));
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

%!demo
%! ## 400 particles shared among 16 regions; the first 40 have no owner.
%! X = rand (400, 2);
%! [R, A] = Parcelon (16, [0 1; 0 1], ones (1, 16));
%! owner = zeros (rows (X), 1);
%! for i = 1:16
%!   box = R(2*i - 1:2*i, :);
%!   owner(all (X >= box(:, 1).' & X < box(:, 2).', 2)) = i;
%! endfor
%! owner(1:40) = 0;
%! parcelon_plot (R, 2, A, "points", X, "owner", owner);

## The tests draw into invisible figures; run them with the gnuplot toolkit
## when there is no display.

%!test
%! ## Two dimensions: one patch with a face per region over its box, and a
%! ## centred label per region, in the given axes, with the union's limits
%! ## and equal aspect.
%! R = [0 1; 0 2; 1 3; 0 1; 1 3; 1 2];
%! hf = figure ("visible", "off");
%! unwind_protect
%!   hax = axes (hf);
%!   h = parcelon_plot (hax, R, 2);
%!   assert (h.axes, hax);
%!   assert (numel (h.regions), 1);
%!   assert (numel (h.labels), 3);
%!   faces = get (h.regions, "faces");
%!   vertices = get (h.regions, "vertices");
%!   assert (size (faces), [3 4]);
%!   for i = 1:3
%!     box = R(2*i - 1:2*i, :);
%!     corners = vertices(faces(i, :), :);
%!     assert (rows (unique (corners, "rows")), 4);
%!     assert ([min(corners); max(corners)].', box);
%!     assert (get (h.labels(i), "string"), num2str (i));
%!     assert (get (h.labels(i), "position")(1:2), mean (box, 2).');
%!   endfor
%!   assert (get (hax, "xlim"), [0 3]);
%!   assert (get (hax, "ylim"), [0 2]);
%!   assert (get (hax, "dataaspectratio"), [1 1 1]);
%!   assert (isempty (h.contacts));
%!   assert (isempty (h.points));
%! unwind_protect_cleanup
%!   close (hf);
%! end_unwind_protect

%!test
%! ## Shades follow the shares, by the weights when given and by the
%! ## regions' volumes otherwise, through the given colour map: the largest
%! ## share takes its last row. Boxes take their shade as edge colour.
%! R1 = [0 1; 1 4];
%! R3 = [0 1; 0 1; 0 1; 1 4; 0 1; 0 1];
%! grey = [0 0 0; 0.5 0.5 0.5; 1 1 1];
%! ## dim, R, further inputs, colour map rows of regions 1 and 2
%! cases = {
%!   1, R1, {[], [3 1]},                  [64 22]
%!   1, R1, {},                           [22 64]
%!   1, R1, {[], [3 1], "colormap", grey}, [3 2]
%!   3, R3, {[], [3 1]},                  [64 22]
%!   3, R3, {"colormap", grey},           [2 3]
%! };
%! hf = figure ("visible", "off");
%! unwind_protect
%!   for c = 1:rows (cases)
%!     [dim, R, more, rows_of] = cases{c, :};
%!     clf (hf);
%!     h = parcelon_plot (R, dim, more{:});
%!     cmap = get (h.axes, "colormap");
%!     if (dim < 3)
%!       drawn = get (h.regions, "facevertexcdata");
%!       assert (get (h.regions, "facecolor"), "flat");
%!     else
%!       ## One line per shade; find each box's line by its first corner.
%!       drawn = zeros (2, 3);
%!       for k = 1:numel (h.regions)
%!         x = get (h.regions(k), "xdata");
%!         drawn(1 + (x(1) == 1), :) = get (h.regions(k), "color");
%!       endfor
%!     endif
%!     assert (isequal (drawn, cmap(rows_of, :)), "case %d: wrong shades", c);
%!     if (any (strcmp (more, "colormap")))
%!       assert (cmap, grey);
%!     endif
%!     assert (get (h.axes, "clim"), [0 0.75]);
%!   endfor
%! unwind_protect_cleanup
%!   close (hf);
%! end_unwind_protect

%!test
%! ## The contact graph joins the centres of the touching pairs, once each,
%! ## from a full, logical or sparse A; the diagonal is not drawn.
%! R = [0 1; 1 2; 2 3];
%! A = [1 1 0; 1 1 1; 0 1 1];
%! hf = figure ("visible", "off");
%! unwind_protect
%!   for given = {A, A != 0, sparse(A), sparse(A != 0)}
%!     clf (hf);
%!     h = parcelon_plot (R, 1, given{1});
%!     assert (get (h.contacts, "xdata"), [0.5 1.5 NaN 1.5 2.5 NaN]);
%!   endfor
%! unwind_protect_cleanup
%!   close (hf);
%! end_unwind_protect

%!test
%! ## Three dimensions: twelve edges per box, each along one axis between
%! ## two of the box's corners, in a 3-D view; one line per shade, or a
%! ## single line in the edge colour given.
%! R = [0 1; 0 2; 0 3; 1 2; 0 2; 0 3];
%! ## further inputs, lines, colour of the lines (empty: the shades)
%! cases = {
%!   {},                         1, []
%!   {[], [1 3]},                2, []
%!   {[], [1 3], "edgecolor", "k"}, 1, [0 0 0]
%! };
%! hf = figure ("visible", "off");
%! unwind_protect
%!   for c = 1:rows (cases)
%!     [more, lines, colour] = cases{c, :};
%!     clf (hf);
%!     h = parcelon_plot (R, 3, more{:});
%!     assert (numel (h.regions) == lines, "case %d: %d lines", c,
%!             numel (h.regions));
%!     p = zeros (0, 3);
%!     for k = 1:lines
%!       p = [p; get(h.regions(k), "xdata")(:), ...
%!            get(h.regions(k), "ydata")(:), get(h.regions(k), "zdata")(:)];
%!       if (! isempty (colour))
%!         assert (get (h.regions(k), "color"), colour);
%!       endif
%!     endfor
%!     assert (all (isnan (p(3:3:end, :))(:)));
%!     from = p(1:3:end, :);
%!     to = p(2:3:end, :);
%!     assert (sum (from != to, 2), ones (24, 1));
%!     for i = 1:2
%!       box = R(3*i - 2:3*i, :);
%!       in_box = all (from >= box(:, 1).' & from <= box(:, 2).', 2) ...
%!                & all (to >= box(:, 1).' & to <= box(:, 2).', 2);
%!       edges = [from(in_box, :), to(in_box, :)];
%!       assert (rows (unique (edges, "rows")), 12);
%!       assert (all (edges == repmat (box(:, 1).', 1, 2)
%!                    | edges == repmat (box(:, 2).', 1, 2))(:));
%!     endfor
%!     assert (get (h.axes, "zlim"), [0 3]);
%!     assert (get (h.axes, "view"), [-37.5 30]);
%!   endfor
%! unwind_protect_cleanup
%!   close (hf);
%! end_unwind_protect

%!test
%! ## Labels: by default while there are at most 50 regions, or as asked.
%! ## regions, further inputs, labels drawn
%! cases = {
%!   50, {},                          50
%!   51, {},                          0
%!   51, {"labels", "auto"},          0
%!   60, {"Labels", true},            60
%!   3,  {[], [], "labels", false},   0
%!   3,  {"edgecolor", "none"},       3
%! };
%! hf = figure ("visible", "off");
%! unwind_protect
%!   for c = 1:rows (cases)
%!     [m, more, labels] = cases{c, :};
%!     clf (hf);
%!     h = parcelon_plot ([(0:m-1).', (1:m).'], 1, more{:});
%!     assert (numel (h.labels) == labels, "case %d: %d labels", c,
%!             numel (h.labels));
%!     assert (numel (h.regions), 1);
%!   endfor
%!   assert (get (h.regions, "edgecolor"), "none");
%! unwind_protect_cleanup
%!   close (hf);
%! end_unwind_protect

%!test
%! ## Points: one line of markers per colour, a dark tone of the owner's
%! ## shade or grey without an owner; the limits take in every point. In
%! ## one dimension the points lie on the middle of the band.
%! R2 = [0 1; 0 1; 1 4; 0 1];
%! X2 = [0.5 0.5; 2 0.5; 3 0.2; 5 2];
%! R1 = [0 1; 1 4];
%! X1 = [0.5; 2; 5];
%! ## dim, R, points, owners, limits
%! cases = {
%!   2, R2, X2, [1 2 2 0], [0 5; 0 2]
%!   1, R1, X1, [1 2 0],   [0 5; 0 4/3]
%! };
%! hf = figure ("visible", "off");
%! unwind_protect
%!   for c = 1:rows (cases)
%!     [dim, R, X, owner, limits] = cases{c, :};
%!     clf (hf);
%!     h = parcelon_plot (R, dim, "points", X, "owner", owner);
%!     cmap = get (h.axes, "colormap");
%!     expected = {[0.6 0.6 0.6], 0.45 * cmap(22, :), 0.45 * cmap(end, :)};
%!     assert (numel (h.points) == 3, "case %d: %d lines", c,
%!             numel (h.points));
%!     for k = 1:3
%!       colour = get (h.points(k), "markerfacecolor");
%!       mine = find (cellfun (@(e) isequal (e, colour), expected)) - 1;
%!       assert (numel (mine), 1);
%!       assert (get (h.points(k), "xdata")(:), X(owner == mine, 1));
%!       y = get (h.points(k), "ydata")(:);
%!       if (dim == 1)
%!         assert (y, repmat (mean (limits(2, :)), nnz (owner == mine), 1));
%!       else
%!         assert (y, X(owner == mine, 2));
%!       endif
%!       assert (get (h.points(k), "linestyle"), "none");
%!     endfor
%!     assert ([get(h.axes, "xlim"); get(h.axes, "ylim")], limits, eps);
%!   endfor
%!   clf (hf);
%!   h = parcelon_plot (R2, 2, "points", X2);
%!   assert (get (h.points, "markerfacecolor"), [0.6 0.6 0.6]);
%! unwind_protect_cleanup
%!   close (hf);
%! end_unwind_protect

%!test
%! ## The picture can be written without a display.
%! R = [0 1; 0 1; 1 2; 0 1];
%! hf = figure ("visible", "off");
%! file = [tempname() ".png"];
%! unwind_protect
%!   parcelon_plot (R, 2, ones (2), "points", [0.5 0.5; 1.5 0.5], "owner", [1 2]);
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
%!error <Invalid call> parcelon_plot ([0 1], "labels", true)
%!error <DIM must be 1, 2 or 3> parcelon_plot ([0 1; 0 1], 4)
%!error <DIM must be 1, 2 or 3> parcelon_plot ([0 1; 0 1], [1 2])
%!error <R must be a real \(m\*DIM\) x 2 matrix> parcelon_plot ([0 1; 0 1; 0 1], 2)
%!error <R must be a real \(m\*DIM\) x 2 matrix> parcelon_plot ([0 1 2], 1)
%!error <R must be a real \(m\*DIM\) x 2 matrix> parcelon_plot (zeros (0, 2), 1)
%!error <R must hold finite limits only> parcelon_plot ([0 NaN], 1)
%!error <A must be empty or an m x m matrix, m = 2> parcelon_plot ([0 1; 1 2], 1, 1)
%!error <A must be empty or an m x m matrix, m = 2> parcelon_plot ([0 1; 1 2], 1, sparse (3, 3))
%!error <WEIGHTS must be empty or m = 2 real numbers> parcelon_plot ([0 1; 1 2], 1, [], [1 2 3])
%!error <options must come in property/value pairs> parcelon_plot ([0 1], 1, "labels")
%!error <unknown option; the options are "labels"> parcelon_plot ([0 1], 1, "colour", "r")
%!error <unknown option> parcelon_plot ([0 1], 1, "labels", true, 3, 4)
%!error <LABELS must be true, false or "auto"> parcelon_plot ([0 1], 1, "labels", "yes")
%!error <LABELS must be true, false or "auto"> parcelon_plot ([0 1], 1, "labels", [1 1])
%!error <EDGECOLOR must be a colour name, "none" or an RGB triplet> parcelon_plot ([0 1], 1, "edgecolor", [0 0 2])
%!error <EDGECOLOR must be a colour name> parcelon_plot ([0 1], 1, "edgecolor", [0 0 0; 1 1 1])
%!error <COLORMAP must be an n x 3 matrix of values in \[0, 1\]> parcelon_plot ([0 1], 1, "colormap", [0 1])
%!error <COLORMAP must be an n x 3 matrix> parcelon_plot ([0 1], 1, "colormap", "jet")
%!error <POINTS must be an N x DIM real matrix, DIM = 2> parcelon_plot ([0 1; 0 1], 2, "points", [1 2 3])
%!error <OWNER needs POINTS> parcelon_plot ([0 1], 1, "owner", 1)
%!error <OWNER must hold N = 2 region numbers from 0 to m = 1> parcelon_plot ([0 1], 1, "points", [0; 1], "owner", [1 2])
%!error <OWNER must hold N = 2 region numbers from 0 to m = 1> parcelon_plot ([0 1], 1, "points", [0; 1], "owner", 1)
%!error <OWNER must hold N = 2 region numbers from 0 to m = 1> parcelon_plot ([0 1], 1, "points", [0; 1], "owner", [0.5 1])
