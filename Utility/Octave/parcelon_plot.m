## SPDX-License-Identifier: BSD-3-Clause

## -*- texinfo -*-
## @deftypefn  {} {@var{h} =} parcelon_plot (@var{R}, @var{dim})
## @deftypefnx {} {@var{h} =} parcelon_plot (@var{R}, @var{dim}, @var{A})
## @deftypefnx {} {@var{h} =} parcelon_plot (@var{R}, @var{dim}, @var{A}, @var{weights})
## @deftypefnx {} {@var{h} =} parcelon_plot (@dots{}, @var{property}, @var{value}, @dots{})
## @deftypefnx {} {@var{h} =} parcelon_plot (@var{hax}, @dots{})
## Draw the regions of the region matrix @var{R} in @var{dim} dimensions.
##
## @var{R} is an (@var{m}*@var{dim}) x 2 real matrix, row
## @code{(@var{i}-1)*@var{dim} + @var{d}} holding @code{[low, high]} of
## region @var{i} in dimension @var{d}: the @var{R} of @code{Parcelon} or of
## @code{parcelon_balance}, or any boxes laid out the same way (full or
## sparse, of any numeric class).  @var{dim} is 1, 2 or 3.  Each region is
## drawn as a band over its segment (@var{dim} = 1), a rectangle (2) or the
## twelve edges of its box (3), shaded by its share:
## @code{@var{weights}(i) / sum (@var{weights})} when @var{weights} is given,
## its share of the drawn volume otherwise.  A colour bar gives the scale.
##
## When the contact matrix @var{A} is given and not empty, the contact graph
## is drawn on top: a line between the centres of every two regions that
## touch.  @var{A} may be full or sparse; only its entries off the diagonal
## are read.  Pass @code{[]} for @var{A} to shade by @var{weights} without
## the graph.
##
## Property/value pairs after the positional inputs (names in any case):
##
## @table @asis
## @item @qcode{"labels"}
## @code{true} labels every region with its number at its centre,
## @code{false} none; @qcode{"auto"} (the default) labels them while there
## are at most 50, beyond which the numbers no longer fit.
##
## @item @qcode{"edgecolor"}
## The colour of the regions' edges: a colour name (@qcode{"k"},
## @qcode{"black"}, @qcode{"r"}, @qcode{"red"} and so on), an RGB triplet or
## @qcode{"none"}.  Dark grey by default for bands and rectangles; boxes
## (@var{dim} = 3) are drawn in their shades unless it is given, and not at
## all with @qcode{"none"}.
##
## @item @qcode{"colormap"}
## A @var{k} x 3 colour map for the shares, from the smallest share to the
## largest (pale to mid blue by default).
##
## @item @qcode{"points"}
## @var{X}, an @var{N} x @var{dim} real matrix of points, drawn as dots over
## the regions' faces and under their edges, so that every boundary stays
## in sight however dense the points.
##
## @item @qcode{"owner"}
## @var{N} region numbers, one per point.  A point takes its owner's colour,
## or grey where its owner is 0 (none, the default) or a region left out
## (see below).  Owners that touch get colours that differ plainly: a greedy
## colouring of the contact graph of the regions that own points, in region
## order, gives each the first of eight palette colours that none of its
## neighbours has (or, when all eight are taken, the one fewest of them
## have).  The graph is @var{A} when given; otherwise that of
## @code{parcelon_contacts (@var{R}, @var{dim})}, where boxes that meet at a
## face, an edge or a corner touch; and, without that module on the path,
## the colours go round the palette in region order.
##
## @item @qcode{"markersize"}
## The dots' size in points, or @qcode{"auto"} (the default): 3 up to 1000
## points, then shrinking as the inverse square root of @var{N} down to 0.5
## from 36000 points on, so that dense clusters still show their density.
## @end table
##
## What is drawn: the regions whose limits are all finite and at most
## @code{1e150} in magnitude (beyond, the spans of the axes would leave
## Octave no finite camera position), and the points likewise.  The other
## regions are left out, with their labels, their lines of the contact graph
## and their owners' colours, and so are the other points; when no region is
## left, the call stops with an error.  The axes get equal data aspect and
## the limits of what is drawn.  An axis narrower than gnuplot can show
## (below @code{1e-7}, below @code{1e-12} of its magnitude, or below a
## hundredth of the widest axis, where gnuplot prints an empty picture) is
## widened about its middle to the widest axis's width (1 when every axis is
## flat), or to that least width where it is more: a flat partition shows
## as a line in a square, a microscopic one as a speck in its place; draw
## it scaled up (@code{@var{R} * 1e9}) to see it.  The axes are @var{hax}
## when given, the current axes otherwise (cleared unless @code{hold} is
## on).
##
## The output @var{h} is a struct of graphics handles: @code{h.axes};
## @code{h.regions}, one patch of the faces of all bands or rectangles, or
## for boxes one line of edges per shade in use (one line for equal shares,
## or with @qcode{"edgecolor"}; none with @qcode{"none"}); @code{h.edges},
## one line of all the bands' or rectangles' outlines, drawn over the
## points (empty for boxes and with @qcode{"none"}); @code{h.labels}, one
## text per labelled region; @code{h.contacts}, one line holding the whole
## graph, empty without @var{A}; @code{h.points}, one line of dots per colour
## in use, empty without points; and @code{h.colorbar}.  A patch or line
## that holds many regions draws thousands of them in about a second with
## gnuplot, where an object per region would take minutes.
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
## A balanced point set, each point in its worker's colour:
##
## @example
## @group
## X = rand (10000, 2) .^ 2;
## [R, owner] = parcelon_balance (16, [0 1; 0 1], ones (1, 16), X);
## parcelon_plot (R, 2, "points", X, "owner", owner);
## @end group
## @end example
##
## Without a display, use the gnuplot toolkit and a Cairo device:
## @code{graphics_toolkit gnuplot; print -dpngcairo partition.png}.
## @seealso{Parcelon, parcelon_balance, parcelon_contacts}
## @end deftypefn

function h = parcelon_plot (varargin)

  [hax, args] = split_axes_argument (varargin);
  [args, pairs] = split_options (args);
  if (numel (args) < 2 || numel (args) > 4)
    print_usage ();
  endif
  args(end+1:4) = {[]};
  [R, dim, A, weights] = args{:};

  dim = check_dim (dim);
  R = check_regions (R, dim);
  m = rows (R) / dim;
  check_contacts (A, m);
  weights = check_weights (weights, m);
  opts = check_options (pairs, m, dim);

  [lo, hi, ids] = drawn_regions (R, dim);
  if (! isempty (A) && numel (ids) < m)
    A = A(ids, ids);    # a copy that Parcelon's m x m A cannot always afford
  endif
  shown = all (is_drawable (opts.points), 2);
  points = opts.points(shown, :);
  owner = drawn_owner (opts.owner(shown), ids, m);
  palette_slot = owner_palette_slots (lo, hi, A, owner);
  shares = region_shares (lo, hi, weights, ids);
  [lo, hi, points, limits] = drawn_boxes (lo, hi, points);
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
  ## Limits first: axes that took them from tiny data would get an infinite
  ## aspect ratio as the first object is made.
  set_axes_view (hax, dim, limits);

  ## Faces first, then the points, then every line and text over them.
  h.axes = hax;
  if (dim < 3)
    h.regions = draw_faces (hax, lo, hi, colours);
    h.points = draw_points (hax, points, owner, palette_slot, opts.markersize);
    h.edges = draw_outlines (hax, lo, hi, opts.edgecolor);
  else
    h.points = draw_points (hax, points, owner, palette_slot, opts.markersize);
    h.regions = draw_box_edges (hax, lo, hi, colours, opts.edgecolor);
    h.edges = [];
  endif
  h.contacts = draw_contact_graph (hax, centres, A);
  h.labels = zeros (0, 1);
  if (opts.labels)
    h.labels = draw_labels (hax, centres, ids);
  endif
  h.colorbar = colorbar (hax);
  title (h.colorbar, "share");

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
function [args, pairs] = split_options (args)
  first = find (cellfun (@ischar, args), 1);
  if (isempty (first))
    pairs = {};
  else
    pairs = args(first:end);
    args = args(1:first-1);
  endif
endfunction

## DIM as a double, so that no integer class saturates the arithmetic on it.
function dim = check_dim (dim)
  if (! (isnumeric (dim) && isreal (dim) && isscalar (dim)
         && any (dim == [1 2 3])))
    error ("parcelon_plot: DIM must be 1, 2 or 3");
  endif
  dim = double (full (dim));
endfunction

## R as a full double matrix; its limits are sorted out when drawn.
function R = check_regions (R, dim)
  if (! (isnumeric (R) && isreal (R) && ismatrix (R) && columns (R) == 2
         && rows (R) > 0 && mod (rows (R), dim) == 0))
    error ("parcelon_plot: R must be a real (m*DIM) x 2 matrix with m >= 1");
  endif
  R = double (full (R));
endfunction

function check_contacts (A, m)
  if (! isempty (A)
      && ! ((isnumeric (A) || islogical (A)) && isequal (size (A), [m m])))
    error ("parcelon_plot: A must be empty or an m x m matrix, m = %d", m);
  endif
endfunction

function weights = check_weights (weights, m)
  if (! isempty (weights)
      && ! (isnumeric (weights) && isreal (weights) && numel (weights) == m))
    error ("parcelon_plot: WEIGHTS must be empty or m = %d real numbers", m);
  endif
  weights = double (full (weights(:)));
endfunction

## The property/value pairs, checked, with the defaults for those not given:
## labels become true or false, the edge colour [], "none" or an RGB row,
## the points a full N x DIM double matrix, the owners a column.
function opts = check_options (pairs, m, dim)
  opts = struct ("labels", "auto", "edgecolor", [], "colormap", [],
                 "points", [], "owner", [], "markersize", "auto");
  if (mod (numel (pairs), 2) != 0)
    error ("parcelon_plot: options must come in property/value pairs");
  endif
  for k = 1:2:numel (pairs)
    name = pairs{k};
    if (! (ischar (name) && isfield (opts, lower (name))))
      error (["parcelon_plot: unknown option; the options are \"labels\", " ...
              "\"edgecolor\", \"colormap\", \"points\", \"owner\" and " ...
              "\"markersize\""]);
    endif
    opts.(lower (name)) = pairs{k+1};
  endfor
  opts.labels = check_labels (opts.labels, m);
  opts.edgecolor = check_edge_colour (opts.edgecolor);
  opts.colormap = check_colormap (opts.colormap);
  opts.points = check_points (opts.points, dim);
  opts.owner = check_owner (opts.owner, rows (opts.points), m);
  opts.markersize = check_marker_size (opts.markersize, rows (opts.points));
endfunction

function labels = check_labels (labels, m)
  if (ischar (labels) && strcmpi (labels, "auto"))
    labels = m <= 50;
  elseif ((islogical (labels) || isnumeric (labels)) && isscalar (labels)
          && any (labels == [0 1]))
    labels = logical (labels);
  else
    error ("parcelon_plot: LABELS must be true, false or \"auto\"");
  endif
endfunction

## The names that Octave's colour properties take, with their RGB values.
function colour = check_edge_colour (colour)
  names = {"k", "black", "w", "white", "r", "red", "g", "green", ...
           "b", "blue", "c", "cyan", "m", "magenta", "y", "yellow"};
  values = kron ([0 0 0; 1 1 1; 1 0 0; 0 1 0; 0 0 1; 0 1 1; 1 0 1; 1 1 0], ...
                 [1; 1]);
  if (isempty (colour) || (ischar (colour) && strcmpi (colour, "none")))
    colour = lower (colour);
  elseif (ischar (colour) && any (strcmpi (colour, names)))
    colour = values(strcmpi (colour, names), :);
  elseif (is_rgb (colour) && isvector (colour) && numel (colour) == 3)
    colour = double (full (colour(:).'));
  else
    error (["parcelon_plot: EDGECOLOR must be a colour name, \"none\" or an " ...
            "RGB triplet"]);
  endif
endfunction

function cmap = check_colormap (cmap)
  if (isempty (cmap))
    cmap = share_colormap ();
  elseif (is_rgb (cmap) && ismatrix (cmap) && columns (cmap) == 3)
    cmap = double (full (cmap));
  else
    error ("parcelon_plot: COLORMAP must be an n x 3 matrix of values in [0, 1]");
  endif
endfunction

function X = check_points (X, dim)
  if (isempty (X))
    X = zeros (0, dim);
  elseif (isnumeric (X) && isreal (X) && ismatrix (X) && columns (X) == dim)
    X = double (full (X));
  else
    error ("parcelon_plot: POINTS must be an N x DIM real matrix, DIM = %d", dim);
  endif
endfunction

function owner = check_owner (owner, n, m)
  if (isempty (owner))
    owner = zeros (n, 1);
  elseif (n == 0)
    error ("parcelon_plot: OWNER needs POINTS");
  elseif (isnumeric (owner) && isreal (owner) && numel (owner) == n
          && all (owner(:) == fix (owner(:))) && all (owner(:) >= 0)
          && all (owner(:) <= m))
    owner = double (full (owner(:)));
  else
    error ("parcelon_plot: OWNER must hold N = %d region numbers from 0 to m = %d",
           n, m);
  endif
endfunction

function points = check_marker_size (points, n)
  if (ischar (points) && strcmpi (points, "auto"))
    points = auto_marker_size (n);
  elseif (! (isnumeric (points) && isreal (points) && isscalar (points)
             && points > 0 && isfinite (points)))
    error ("parcelon_plot: MARKERSIZE must be \"auto\" or a positive number of points");
  endif
  points = double (points);
endfunction

## 3 points for up to 1000 dots; beyond, the dots' total area stays that of
## 1000 dots of 3 points, down to 0.5 points (from 36000 dots), at which
## 10^5 clustered dots still show their density and the boundaries.
function points = auto_marker_size (n)
  points = min (3, max (0.5, 3 * sqrt (1000 / max (n, 1))));
endfunction

function tf = is_rgb (c)
  tf = (isnumeric (c) && isreal (c) && ! isempty (c)
        && all (c(:) >= 0 & c(:) <= 1));
endfunction

## A coordinate is drawn when finite and at most 1e150 in magnitude: from
## spans of about sqrt (realmax) on, Octave's camera position overflows.
function tf = is_drawable (x)
  tf = isfinite (x) & abs (x) <= 1e150;
endfunction

## The lower and upper limits of the regions that can be drawn, one column
## per region, and the regions' numbers.
function [lo, hi, ids] = drawn_regions (R, dim)
  lo = reshape (R(:, 1), dim, []);
  hi = reshape (R(:, 2), dim, []);
  ids = find (all (is_drawable (lo) & is_drawable (hi), 1));
  if (isempty (ids))
    error (["parcelon_plot: R has no region to draw: every one has a limit " ...
            "that is not finite or beyond 1e150 in magnitude"]);
  endif
  lo = lo(:, ids);
  hi = hi(:, ids);
endfunction

## Each point's owner as a column of the drawn regions, 0 where it has none
## or its owner is left out.
function owner = drawn_owner (owner, ids, m)
  column_of = zeros (m + 1, 1);
  column_of(ids + 1) = 1:numel (ids);
  owner = column_of(owner + 1);
endfunction

## The palette colour of each drawn region that owns a point, 0 for the
## others: neighbours in the contact graph get different colours wherever
## the palette has enough of them.
function slot = owner_palette_slots (lo, hi, A, owner)
  slot = zeros (columns (lo), 1);
  owners = unique (owner(owner > 0));
  if (isempty (owners))
    return;
  endif
  count = rows (owner_palette ());
  if (! isempty (A))
    if (numel (owners) < columns (A))
      A = A(owners, owners);
    endif
    touching = sparse (A != 0);
  elseif (exist ("parcelon_contacts") == 3)
    boxes = [reshape(lo(:, owners), [], 1), reshape(hi(:, owners), [], 1)];
    touching = parcelon_contacts (boxes, rows (lo)) != 0;
  else
    slot(owners) = mod (owners - 1, count) + 1;
    return;
  endif
  slot(owners) = greedy_colouring (touching | touching.', count);
endfunction

## Region by region, the first colour that no coloured neighbour has, or
## when each is taken the one fewest of them have.  The diagonal does no
## harm: a region is uncoloured (0) while its colour is chosen.
function colour = greedy_colouring (touching, count)
  n = rows (touching);
  [neighbour, column] = find (touching);
  last = cumsum (accumarray (column, 1, [n 1]));
  first = [1; last(1:end-1) + 1];
  colour = zeros (n, 1);
  palette = 1:count;
  for i = 1:n
    near = colour(neighbour(first(i):last(i)));
    [~, colour(i)] = min (sum (near == palette, 1));
  endfor
endfunction

## Eight colours that tell apart on white and on the pale to mid blue
## faces, and from the grey of points without an owner; the first ones,
## which the colouring uses most, differ the most.
function palette = owner_palette ()
  palette = [0.85 0.15 0.10    # red
             0.10 0.55 0.15    # green
             0.95 0.65 0.00    # amber
             0.45 0.15 0.65    # purple
             0.00 0.65 0.75    # teal
             0.55 0.30 0.05    # brown
             0.95 0.40 0.70    # pink
             0.10 0.10 0.10];  # black
endfunction

## Share of each drawn region, as a column: its weight over the weights'
## sum, or without weights its volume over the drawn regions' volume.  Both
## are scaled first, so that no sum or product overflows or underflows on
## the way; shares that cannot be formed (a zero sum) are drawn as 0.
function shares = region_shares (lo, hi, weights, ids)
  if (isempty (weights))
    sides = hi - lo;
    scale = max (abs (sides), [], 2);
    scale(scale == 0) = 1;
    parts = prod (sides ./ scale, 1).';
    shares = parts / sum (parts);
  else
    parts = weights / max (abs (weights));
    shares = parts(ids) / sum (parts);
  endif
  shares(! isfinite (shares)) = 0;
endfunction

## The boxes as drawn: a band of height a third of the length for one
## dimension, so that equal aspect still shows it, with the points on its
## middle line; and the axis limits over the boxes and the points.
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
  limits = axis_limits ([min([lo, hi, points.'], [], 2), ...
                         max([lo, hi, points.'], [], 2)]);
endfunction

## Each axis as wide as gnuplot can show: it takes a range narrower than
## 1e-8 for empty, gets the limits with 16 digits, and warns of an extreme
## aspect ratio below about 1/100, printing an empty file further down.  A
## narrower axis is widened about its middle to the widest axis's width (1
## when every axis is flat), or to the least width it needs where that is
## more, so that a flat extent shows as a line in a box of its own.
function limits = axis_limits (limits)
  width = limits(:, 2) - limits(:, 1);
  widest = max (width);
  magnitude = max (abs (limits), [], 2);
  least = max (max (1e-7, 1e-12 * magnitude), 1e-2 * widest);
  narrow = width < least;
  if (widest == 0)
    widest = 1;
  endif
  half = max (least(narrow), widest) / 2;
  middle = (limits(narrow, 1) + limits(narrow, 2)) / 2;
  limits(narrow, :) = middle + [-half, half];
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

## Corners counter-clockwise from (low, low), one column per region.
function [x, y] = rectangle_corners (lo, hi)
  x = [lo(1, :); hi(1, :); hi(1, :); lo(1, :)];
  y = [lo(2, :); lo(2, :); hi(2, :); hi(2, :)];
endfunction

## One patch for all faces, four corners each, in its own colour and without
## edges: gnuplot draws a patch's edges face by face, at twice the time of
## the whole outline as one line.
function handle = draw_faces (hax, lo, hi, colours)
  [x, y] = rectangle_corners (lo, hi);
  faces = reshape (1:numel (x), 4, columns (lo)).';
  handle = patch (hax, "faces", faces, "vertices", [x(:), y(:)],
                  "facevertexcdata", colours, "facecolor", "flat",
                  "edgecolor", "none");
endfunction

## Every outline closed and separated from the next by NaN, in one line.
function handle = draw_outlines (hax, lo, hi, edgecolor)
  handle = [];
  if (strcmp (edgecolor, "none"))
    return;
  elseif (isempty (edgecolor))
    edgecolor = [0.2 0.2 0.2];
  endif
  [x, y] = rectangle_corners (lo, hi);
  x = [x; x(1, :); NaN(1, columns (x))];
  y = [y; y(1, :); NaN(1, columns (y))];
  handle = line (hax, x(:), y(:), "color", edgecolor);
endfunction

## Twelve edges per box, separated by NaN, in one line per shade; a line
## takes a single colour, and gnuplot draws one line of many segments about
## as fast as one segment.
function handles = draw_box_edges (hax, lo, hi, colours, edgecolor)
  handles = zeros (0, 1);
  if (strcmp (edgecolor, "none"))
    return;
  endif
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

## The points as filled dots, one line per colour: the palette colour of
## the owner, grey without one.  One object per point would draw a few
## thousand points a second with gnuplot; per-point colours in one object
## it draws in one colour.
function handles = draw_points (hax, points, owner, palette_slot, diameter)
  handles = zeros (0, 1);
  if (isempty (points))
    return;
  endif
  tones = [0.6 0.6 0.6; owner_palette()];
  tone = ones (rows (points), 1);
  owned = owner > 0;
  tone(owned) = 1 + palette_slot(owner(owned));
  [used, ~, line_of] = unique (tone);
  handles = zeros (numel (used), 1);
  for s = 1:numel (used)
    colour = tones(used(s), :);
    p = num2cell (points(line_of == s, :), 1);
    handles(s) = line (hax, p{:}, "linestyle", "none", "marker", "o",
                       "markersize", diameter, "color", colour,
                       "markerfacecolor", colour);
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

## Each drawn region's number at its centre.
function handles = draw_labels (hax, centres, ids)
  coords = num2cell (centres.', 1);
  names = arrayfun (@num2str, ids, "uniformoutput", false);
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
%! owner = parcelon_locate (R, X);
%! owner(1:40) = 0;
%! parcelon_plot (R, 2, A, "points", X, "owner", owner);

%!demo
%! ## 10^5 clustered particles balanced over 200 workers: touching workers
%! ## never share a colour, and the dots stay small enough to show the
%! ## density and every boundary.
%! randn ("state", 1);
%! X = min (max ([0.3 0.7] + 0.08 * randn (1e5, 2), 0), 1);
%! X(1:5:end, :) = rand (rows (X(1:5:end, :)), 2);
%! [R, owner] = parcelon_balance (200, [0 1; 0 1], ones (1, 200), X);
%! parcelon_plot (R, 2, "points", X, "owner", owner);

## The tests draw into invisible figures; run them with the gnuplot toolkit
## when there is no display.

## The colour of each point as drawn, in the order of X, from the lines of
## h.points; the points must be distinct.
%!function colours = point_colours (h, X)
%!  colours = NaN (rows (X), 3);
%!  for k = 1:numel (h.points)
%!    drawn = [get(h.points(k), "xdata")(:), get(h.points(k), "ydata")(:)];
%!    [~, at] = ismember (drawn, X(:, 1:2), "rows");
%!    colours(at, :) = repmat (get (h.points(k), "markerfacecolor"), numel (at), 1);
%!  endfor
%!endfunction

## Closed boxes meet where no dimension separates them: the contact rule,
## the slow way.
%!function A = brute_contacts (R, dim)
%!  lo = reshape (R(:, 1), dim, []);
%!  hi = reshape (R(:, 2), dim, []);
%!  m = columns (lo);
%!  A = zeros (m);
%!  for i = 1:m
%!    A(:, i) = all (lo <= hi(:, i) & lo(:, i) <= hi, 1).';
%!  endfor
%!endfunction

%!test
%! ## Two dimensions: one patch with a face per region over its box, one
%! ## line of closed outlines, and a centred label per region, in the given
%! ## axes, with the union's limits and equal aspect.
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
%!   assert (get (h.regions, "edgecolor"), "none");
%!   outline = reshape ([get(h.edges, "xdata")(:), get(h.edges, "ydata")(:)],
%!                      6, 3, 2);
%!   assert (all (isnan (outline(6, :, :))(:)));
%!   assert (outline(5, :, :), outline(1, :, :));
%!   assert (get (h.edges, "color"), [0.2 0.2 0.2]);
%!   for i = 1:3
%!     box = R(2*i - 1:2*i, :);
%!     corners = vertices(faces(i, :), :);
%!     assert (rows (unique (corners, "rows")), 4);
%!     assert ([min(corners); max(corners)].', box);
%!     assert (squeeze (outline(1:4, i, :)), corners);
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
%! ## Weights near realmax and boxes near 1e150 still give their shares.
%! R1 = [0 1; 1 4];
%! R3 = [0 1; 0 1; 0 1; 1 4; 0 1; 0 1];
%! grey = [0 0 0; 0.5 0.5 0.5; 1 1 1];
%! ## dim, R, further inputs, colour map rows of regions 1 and 2
%! cases = {
%!   1, R1, {[], [3 1]},                  [64 22]
%!   1, R1, {},                           [22 64]
%!   1, R1, {[], [3 1], "colormap", grey}, [3 2]
%!   1, R1, {[], [3 1] * 5e307},          [64 22]
%!   3, R3, {[], [3 1]},                  [64 22]
%!   3, R3, {"colormap", grey},           [2 3]
%!   3, R3 * 1e149,                   {}, [22 64]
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
%!         drawn(1 + (x(1) > 0), :) = get (h.regions(k), "color");
%!       endfor
%!     endif
%!     assert (isequal (drawn, cmap(rows_of, :)), "case %d: wrong shades", c);
%!     if (any (strcmp (more, "colormap")))
%!       assert (cmap, grey);
%!     endif
%!     assert (get (h.axes, "clim"), [0 0.75], eps);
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
%! ## single line in the edge colour given, or none.
%! R = [0 1; 0 2; 0 3; 1 2; 0 2; 0 3];
%! ## further inputs, lines, colour of the lines (empty: the shades)
%! cases = {
%!   {},                              1, []
%!   {[], [1 3]},                     2, []
%!   {[], [1 3], "edgecolor", "k"},   1, [0 0 0]
%!   {"edgecolor", [0.5; 0.25; 1]},   1, [0.5 0.25 1]
%!   {"edgecolor", "none"},           0, []
%! };
%! hf = figure ("visible", "off");
%! unwind_protect
%!   for c = 1:rows (cases)
%!     [more, lines, colour] = cases{c, :};
%!     clf (hf);
%!     h = parcelon_plot (R, 3, more{:});
%!     assert (numel (h.regions) == lines, "case %d: %d lines", c,
%!             numel (h.regions));
%!     assert (isempty (h.edges));
%!     assert (get (h.axes, "zlim"), [0 3]);
%!     assert (get (h.axes, "view"), [-37.5 30]);
%!     if (lines == 0)
%!       continue;
%!     endif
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
%!   endfor
%! unwind_protect_cleanup
%!   close (hf);
%! end_unwind_protect

%!test
%! ## Labels: by default while there are at most 50 regions, or as asked;
%! ## outlines in the edge colour by name or triplet, or none.
%! ## regions, further inputs, labels drawn, outline colour ([]: none)
%! cases = {
%!   50, {},                          50, [0.2 0.2 0.2]
%!   51, {},                          0,  [0.2 0.2 0.2]
%!   51, {"labels", "auto"},          0,  [0.2 0.2 0.2]
%!   60, {"Labels", true},            60, [0.2 0.2 0.2]
%!   3,  {[], [], "labels", false},   0,  [0.2 0.2 0.2]
%!   3,  {"edgecolor", "none"},       3,  []
%!   3,  {"EdgeColor", "Red"},        3,  [1 0 0]
%!   3,  {"edgecolor", "c"},          3,  [0 1 1]
%!   3,  {"edgecolor", single([0 0.5 1])}, 3, [0 0.5 1]
%! };
%! hf = figure ("visible", "off");
%! unwind_protect
%!   for c = 1:rows (cases)
%!     [m, more, labels, outline] = cases{c, :};
%!     clf (hf);
%!     h = parcelon_plot ([(0:m-1).', (1:m).'], 1, more{:});
%!     assert (numel (h.labels) == labels, "case %d: %d labels", c,
%!             numel (h.labels));
%!     assert (numel (h.regions), 1);
%!     if (isempty (outline))
%!       assert (isempty (h.edges), "case %d: outlines drawn", c);
%!     else
%!       assert (get (h.edges, "color"), outline, eps ("single"));
%!     endif
%!   endfor
%! unwind_protect_cleanup
%!   close (hf);
%! end_unwind_protect

%!test
%! ## Points: one line of filled dots per colour, drawn over the faces and
%! ## under the outlines, contact graph and labels; grey without an owner;
%! ## the limits take in every point. In one dimension the points lie on the
%! ## middle of the band.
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
%!     h = parcelon_plot (R, dim, ones (2), "points", X, "owner", owner);
%!     assert (numel (h.points) == 3, "case %d: %d lines", c,
%!             numel (h.points));
%!     for k = 1:3
%!       colour = get (h.points(k), "markerfacecolor");
%!       assert (get (h.points(k), "color"), colour);
%!       x = get (h.points(k), "xdata")(:);
%!       mine = owner(ismember (X(:, 1), x));
%!       assert (all (mine == mine(1)));
%!       assert (x, X(owner == mine(1), 1));
%!       assert (isequal (colour, [0.6 0.6 0.6]), mine(1) == 0);
%!       y = get (h.points(k), "ydata")(:);
%!       if (dim == 1)
%!         assert (y, repmat (mean (limits(2, :)), numel (x), 1));
%!       else
%!         assert (y, X(owner == mine(1), 2));
%!       endif
%!       assert (get (h.points(k), "linestyle"), "none");
%!       assert (get (h.points(k), "marker"), "o");
%!     endfor
%!     assert ([get(h.axes, "xlim"); get(h.axes, "ylim")], limits, eps);
%!     ## Children run from the last drawn to the first.
%!     order = [h.regions; h.points(:); h.edges; h.contacts; h.labels];
%!     assert (get (h.axes, "children"), flipud (order));
%!   endfor
%!   clf (hf);
%!   h = parcelon_plot (R2, 2, "points", X2);
%!   assert (get (h.points, "markerfacecolor"), [0.6 0.6 0.6]);
%! unwind_protect_cleanup
%!   close (hf);
%! end_unwind_protect

%!test
%! ## Owners' colours: touching owners never share one, whether the contacts
%! ## come from A or from the boxes; corners count. A 3 x 3 grid needs four
%! ## colours around its centre, a long chain two; ten owners that all
%! ## touch use the eight colours, the last two taking the first ones again.
%! [gx, gy] = ndgrid (0:2);
%! grid = reshape ([gx(:), gx(:) + 1, gy(:), gy(:) + 1].', 2, []).';
%! chain = [(0:11).', (1:12).'];
%! ## dim, R, A given, colours at least, colours at most, neighbours differ
%! cases = {
%!   2, grid,  true,  4, 8, true
%!   1, chain, true,  2, 2, true
%!   1, [zeros(10, 1), ones(10, 1)], true, 8, 8, false
%! };
%! if (exist ("parcelon_contacts") == 3)
%!   cases(end+1:end+2, :) = {2, grid, false, 4, 8, true
%!                            1, chain, false, 2, 2, true};
%! endif
%! hf = figure ("visible", "off");
%! unwind_protect
%!   for c = 1:rows (cases)
%!     [dim, R, given, fewest, most, apart] = cases{c, :};
%!     clf (hf);
%!     A = brute_contacts (R, dim);
%!     m = rows (A);
%!     centres = reshape (mean (R, 2), dim, m).';
%!     X = centres;
%!     X(:, 1) += (1:m).' / (4 * m);
%!     if (given)
%!       h = parcelon_plot (R, dim, A, "points", X, "owner", 1:m);
%!     else
%!       h = parcelon_plot (R, dim, "points", X, "owner", 1:m);
%!     endif
%!     if (dim == 1)
%!       X(:, 2) = get (h.points(1), "ydata")(1);
%!     endif
%!     colours = point_colours (h, X);
%!     [~, ~, colour] = unique (colours, "rows");
%!     [j, i] = find (triu (A, 1));
%!     assert (! apart || all (colour(i) != colour(j)),
%!             "case %d: neighbours share a colour", c);
%!     assert (fewest <= max (colour) && max (colour) <= most, "case %d", c);
%!     assert (! any (ismember (colours, [0.6 0.6 0.6], "rows")));
%!     if (! apart)
%!       assert (colour(9:10), colour(1:2));
%!     endif
%!   endfor
%! unwind_protect_cleanup
%!   close (hf);
%! end_unwind_protect

%!testif ; exist ("parcelon_contacts") == 3
%! ## Without A and without parcelon_contacts on the path the colours go
%! ## round the palette in region order, and 9 meets 1 again.
%! [gx, gy] = ndgrid (0:2);
%! R = reshape ([gx(:), gx(:) + 1, gy(:), gy(:) + 1].', 2, []).';
%! X = reshape (mean (R, 2), 2, 9).';
%! folder = canonicalize_file_name (fileparts (which ("parcelon_contacts")));
%! entries = strsplit (path (), pathsep ());
%! entries = entries(strcmp (cellfun (@canonicalize_file_name, entries,
%!                                    "uniformoutput", false), folder));
%! ## This function stays on the path from a folder of its own.
%! own = tempname ();
%! mkdir (own);
%! copyfile (which ("parcelon_plot"), own);
%! addpath (own);
%! hf = figure ("visible", "off");
%! rmpath (entries{:});
%! unwind_protect
%!   assert (exist ("parcelon_contacts"), 0);
%!   h = parcelon_plot (R, 2, "points", X, "owner", 1:9);
%!   colours = point_colours (h, X);
%!   assert (rows (unique (colours(1:8, :), "rows")), 8);
%!   assert (colours(9, :), colours(1, :));
%! unwind_protect_cleanup
%!   addpath (entries{:});
%!   rmpath (own);
%!   confirm_recursive_rmdir (false, "local");
%!   rmdir (own, "s");
%!   close (hf);
%! end_unwind_protect

%!test
%! ## Dot size: 3 points up to 1000 dots, down as 1/sqrt(N) to 0.5 from
%! ## 36000, or as given.
%! ## points, further inputs, size
%! cases = {
%!   10,    {},                          3
%!   1000,  {},                          3
%!   4000,  {},                          1.5
%!   1e5,   {},                          0.5
%!   1e5,   {"MarkerSize", 4},           4
%!   10,    {"markersize", "AUTO"},      3
%!   10,    {"markersize", int8(2)},     2
%! };
%! hf = figure ("visible", "off");
%! unwind_protect
%!   for c = 1:rows (cases)
%!     [n, more, size] = cases{c, :};
%!     clf (hf);
%!     h = parcelon_plot ([0 1], 1, "points", linspace (0, 1, n).', more{:});
%!     assert (get (h.points, "markersize"), size, 1e-12);
%!   endfor
%! unwind_protect_cleanup
%!   close (hf);
%! end_unwind_protect

%!test
%! ## Regions and points with a limit that is not finite or beyond 1e150
%! ## are left out, with their labels, contact lines and owners' colours;
%! ## the rest keep their numbers and the limits are theirs alone.
%! R = [0 1; 0 1;  NaN 1; 0 1;  1 2; 0 1;  1 2; 1 Inf;  0 1; 1 2e150;  1 2; 1 2];
%! X = [0.5 0.5; 1.5 0.5; 1.5 1.5; NaN 0; 0.5 -1e200; 3 0.5];
%! owner = [1 3 6 1 1 2];
%! A = ones (6);
%! hf = figure ("visible", "off");
%! unwind_protect
%!   h = parcelon_plot (R, 2, A, "points", X, "owner", owner);
%!   assert (rows (get (h.regions, "faces")), 3);
%!   assert (get (h.labels, "string"), {"1"; "3"; "6"});
%!   assert (numel (get (h.contacts, "xdata")), 9);
%!   colours = point_colours (h, X([1:3 6], :));
%!   assert (colours(4, :), [0.6 0.6 0.6]);
%!   assert (rows (unique (colours(1:3, :), "rows")), 3);
%!   assert (get (h.axes, "xlim"), [0 3]);
%!   assert (get (h.axes, "ylim"), [0 2]);
%! unwind_protect_cleanup
%!   close (hf);
%! end_unwind_protect

%!test
%! ## Axes that gnuplot can show: an axis narrower than 1e-7, than 1e-12 of
%! ## its magnitude or than a hundredth of the widest is widened about its
%! ## middle to the widest axis's width (1 when all are flat), or to the
%! ## least width it needs where that is more.
%! ## R, x limits, y limits
%! cases = {
%!   [0 6; 2 2],             [0 6],          [-1 5]
%!   [2 2; 3 3],             [1.5 2.5],      [2.5 3.5]
%!   [0 1; 0 1e-5],          [0 1],          5e-6 + [-0.5 0.5]
%!   [0 1; 0 1] * 1e-310,    5e-311 + [-5e-8 5e-8], 5e-311 + [-5e-8 5e-8]
%!   [0 1e-9; 0 1e-9],       5e-10 + [-5e-8 5e-8], 5e-10 + [-5e-8 5e-8]
%!   [1 1+1e-10; 0 1e-10],   1 + 5e-11 + [-5e-8 5e-8], 5e-11 + [-5e-8 5e-8]
%!   [1e15 1e15+1; 0 1],     1e15 + 0.5 + [-500 500], [0 1]
%!   [0 1e150; 0 1],         [0 1e150],      0.5 + [-5e149 5e149]
%! };
%! hf = figure ("visible", "off");
%! unwind_protect
%!   for c = 1:rows (cases)
%!     [R, xlim, ylim] = cases{c, :};
%!     clf (hf);
%!     h = parcelon_plot (R, 2);
%!     assert (get (h.axes, "xlim"), xlim, 4 * eps (max (abs (xlim))));
%!     assert (get (h.axes, "ylim"), ylim, 4 * eps (max (abs (ylim))));
%!   endfor
%! unwind_protect_cleanup
%!   close (hf);
%! end_unwind_protect

%!test
%! ## Input that is not double or not full is drawn as its doubles: sparse
%! ## or single R, DIM of an integer class (which would saturate as the
%! ## rows are counted), integer weights and points.
%! R = repmat ([0 1], 600, 1);
%! hf = figure ("visible", "off");
%! unwind_protect
%!   h = parcelon_plot (R, int8 (2), "labels", false);
%!   assert (rows (get (h.regions, "faces")), 300);
%!   clf (hf);
%!   h = parcelon_plot (sparse ([0 1; 0 1]), 2, [], int32 (5), "points",
%!                      sparse ([0.5 0.5]), "owner", int8 (1));
%!   assert (get (h.regions, "vertices"), [0 0; 1 0; 1 1; 0 1]);
%!   assert (get (h.points, "xdata"), 0.5);
%!   clf (hf);
%!   h = parcelon_plot (single ([0 1; 1 3]), 1, [], uint8 ([1 3]));
%!   assert (get (h.regions, "facevertexcdata"),
%!           get (h.axes, "colormap")([22 64], :));
%! unwind_protect_cleanup
%!   close (hf);
%! end_unwind_protect

%!test
%! ## The picture can be written without a display, also where the input
%! ## is at the edge of what can be drawn: boxes without edges, subnormal
%! ## regions, a sliver (which gnuplot would print as an empty file).
%! ## R, dim, further inputs
%! cases = {
%!   [0 1; 0 1; 1 2; 0 1],       2, {ones(2), "points", [0.5 0.5; 1.5 0.5], "owner", [1 2]}
%!   [0 1; 0 1; 0 1; 1 2; 0 1; 0 1], 3, {"edgecolor", "none", "points", [0.5 0.5 0.5]}
%!   [0 1; 0 1] * 1e-310,        2, {}
%!   [0 1; 0 1e-5],              2, {}
%! };
%! hf = figure ("visible", "off");
%! file = [tempname() ".png"];
%! unwind_protect
%!   for c = 1:rows (cases)
%!     [R, dim, more] = cases{c, :};
%!     clf (hf);
%!     parcelon_plot (R, dim, more{:});
%!     if (strcmp (graphics_toolkit (hf), "gnuplot"))
%!       warning ("off", "print:nogs", "local");  # Cairo needs no Ghostscript
%!       print (hf, "-dpngcairo", file);
%!     else
%!       print (hf, "-dpng", file);
%!     endif
%!     fid = fopen (file, "rb");
%!     magic = fread (fid, 8, "uint8=>uint8").';
%!     fclose (fid);
%!     unlink (file);
%!     assert (isequal (magic, uint8 ([137 80 78 71 13 10 26 10])), "case %d", c);
%!   endfor
%! unwind_protect_cleanup
%!   close (hf);
%!   if (exist (file, "file"))
%!     unlink (file);
%!   endif
%! end_unwind_protect

%!error <Invalid call> parcelon_plot ([0 1])
%!error <Invalid call> parcelon_plot ([0 1], "labels", true)
%!error <Invalid call> parcelon_plot ([0 1], 1, [], [], 5)

%!test
%! ## Each bad input, with the message that names it, before anything is
%! ## drawn.
%! ## inputs, message after "parcelon_plot: "
%! cases = {
%!   {[0 1; 0 1], 4},              "DIM must be 1, 2 or 3"
%!   {[0 1; 0 1], [1 2]},          "DIM must be 1, 2 or 3"
%!   {[0 1; 0 1], 2i},             "DIM must be 1, 2 or 3"
%!   {[0 1; 0 1], true},           "DIM must be 1, 2 or 3"
%!   {[0 1; 0 1; 0 1], 2},         "R must be a real (m*DIM) x 2 matrix with m >= 1"
%!   {[0 1 2], 1},                 "R must be a real (m*DIM) x 2 matrix with m >= 1"
%!   {zeros(0, 2), 1},             "R must be a real (m*DIM) x 2 matrix with m >= 1"
%!   {cat(3, [0 1; 0 1], [5 6; 5 6]), 2}, "R must be a real (m*DIM) x 2 matrix with m >= 1"
%!   {[0 1i], 1},                  "R must be a real (m*DIM) x 2 matrix with m >= 1"
%!   {[false true], 1},            "R must be a real (m*DIM) x 2 matrix with m >= 1"
%!   {{0, 1}, 1},                  "R must be a real (m*DIM) x 2 matrix with m >= 1"
%!   {[0 NaN], 1},                 "R has no region to draw: every one has a limit that is not finite or beyond 1e150 in magnitude"
%!   {[0 1; -Inf 1], 2},           "R has no region to draw: every one has a limit that is not finite or beyond 1e150 in magnitude"
%!   {[0 2e150], 1},               "R has no region to draw: every one has a limit that is not finite or beyond 1e150 in magnitude"
%!   {[0 1; 1 2], 1, 1},           "A must be empty or an m x m matrix, m = 2"
%!   {[0 1; 1 2], 1, sparse(3, 3)}, "A must be empty or an m x m matrix, m = 2"
%!   {[0 1; 1 2], 1, {1, 1; 1, 1}}, "A must be empty or an m x m matrix, m = 2"
%!   {[0 1; 1 2], 1, [], [1 2 3]}, "WEIGHTS must be empty or m = 2 real numbers"
%!   {[0 1; 1 2], 1, [], [1 1i]},  "WEIGHTS must be empty or m = 2 real numbers"
%!   {[0 1; 1 2], 1, [], {1, 2}},  "WEIGHTS must be empty or m = 2 real numbers"
%!   {[0 1], 1, "labels"},         "options must come in property/value pairs"
%!   {[0 1], 1, "colour", "r"},    "unknown option; the options are \"labels\", \"edgecolor\", \"colormap\", \"points\", \"owner\" and \"markersize\""
%!   {[0 1], 1, "labels", true, 3, 4}, "unknown option; the options are \"labels\", \"edgecolor\", \"colormap\", \"points\", \"owner\" and \"markersize\""
%!   {[0 1], 1, "labels", "yes"},  "LABELS must be true, false or \"auto\""
%!   {[0 1], 1, "labels", [1 1]},  "LABELS must be true, false or \"auto\""
%!   {[0 1], 1, "labels", NaN},    "LABELS must be true, false or \"auto\""
%!   {[0 1], 1, "edgecolor", [0 0 2]}, "EDGECOLOR must be a colour name, \"none\" or an RGB triplet"
%!   {[0 1], 1, "edgecolor", [0 0 0; 1 1 1]}, "EDGECOLOR must be a colour name, \"none\" or an RGB triplet"
%!   {[0 1], 1, "edgecolor", zeros(1, 1, 3)}, "EDGECOLOR must be a colour name, \"none\" or an RGB triplet"
%!   {[0 1], 1, "edgecolor", "blurple"}, "EDGECOLOR must be a colour name, \"none\" or an RGB triplet"
%!   {[0 1], 1, "edgecolor", 5},   "EDGECOLOR must be a colour name, \"none\" or an RGB triplet"
%!   {[0 1], 1, "colormap", [0 1]}, "COLORMAP must be an n x 3 matrix of values in [0, 1]"
%!   {[0 1], 1, "colormap", "jet"}, "COLORMAP must be an n x 3 matrix of values in [0, 1]"
%!   {[0 1], 1, "colormap", ones(2, 3, 2)}, "COLORMAP must be an n x 3 matrix of values in [0, 1]"
%!   {[0 1], 1, "colormap", [NaN 0 0]}, "COLORMAP must be an n x 3 matrix of values in [0, 1]"
%!   {[0 1; 0 1], 2, "points", [1 2 3]}, "POINTS must be an N x DIM real matrix, DIM = 2"
%!   {[0 1; 0 1], 2, "points", ones(2, 2, 2)}, "POINTS must be an N x DIM real matrix, DIM = 2"
%!   {[0 1; 0 1], 2, "points", [1i 1]}, "POINTS must be an N x DIM real matrix, DIM = 2"
%!   {[0 1; 0 1], 2, "points", "ab"}, "POINTS must be an N x DIM real matrix, DIM = 2"
%!   {[0 1; 0 1], 2, "points", {1, 2}}, "POINTS must be an N x DIM real matrix, DIM = 2"
%!   {[0 1], 1, "owner", 1},       "OWNER needs POINTS"
%!   {[0 1], 1, "points", [0; 1], "owner", [1 2]}, "OWNER must hold N = 2 region numbers from 0 to m = 1"
%!   {[0 1], 1, "points", [0; 1], "owner", 1}, "OWNER must hold N = 2 region numbers from 0 to m = 1"
%!   {[0 1], 1, "points", [0; 1], "owner", [0.5 1]}, "OWNER must hold N = 2 region numbers from 0 to m = 1"
%!   {[0 1], 1, "points", [0; 1], "owner", [-1 1]}, "OWNER must hold N = 2 region numbers from 0 to m = 1"
%!   {[0 1], 1, "points", [0; 1], "owner", [NaN 1]}, "OWNER must hold N = 2 region numbers from 0 to m = 1"
%!   {[0 1], 1, "points", [0; 1], "owner", [true true]}, "OWNER must hold N = 2 region numbers from 0 to m = 1"
%!   {[0 1], 1, "markersize", 0},  "MARKERSIZE must be \"auto\" or a positive number of points"
%!   {[0 1], 1, "markersize", Inf}, "MARKERSIZE must be \"auto\" or a positive number of points"
%!   {[0 1], 1, "markersize", NaN}, "MARKERSIZE must be \"auto\" or a positive number of points"
%!   {[0 1], 1, "markersize", [1 2]}, "MARKERSIZE must be \"auto\" or a positive number of points"
%!   {[0 1], 1, "markersize", "big"}, "MARKERSIZE must be \"auto\" or a positive number of points"
%!   {[0 1], 1, "markersize", 2i}, "MARKERSIZE must be \"auto\" or a positive number of points"
%! };
%! hf = figure ("visible", "off");
%! unwind_protect
%!   for c = 1:rows (cases)
%!     clf (hf);
%!     message = "accepted";
%!     try
%!       parcelon_plot (cases{c, 1}{:});
%!     catch err
%!       message = err.message;
%!     end_try_catch
%!     assert (message, ["parcelon_plot: " cases{c, 2}]);
%!     assert (isempty (get (hf, "children")), "case %d drew", c);
%!   endfor
%! unwind_protect_cleanup
%!   close (hf);
%! end_unwind_protect
