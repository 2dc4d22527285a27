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
## its share of the drawn volume otherwise.  A colour bar, labelled
## @qcode{"share"} below it (where no title can run into the label), gives
## the scale.
##
## When the contact matrix @var{A} is given and not empty, the contact graph
## is drawn on top: a line between the centres of every two regions that
## touch.  @var{A} may be full or sparse; only its entries off the diagonal
## are read.  Pass @code{[]} for @var{A} to shade by @var{weights} without
## the graph.
##
## Property/value pairs after the positional inputs (names in any case;
## the last value of a name counts):
##
## @table @asis
## @item @qcode{"labels"}
## @code{true} labels every region in view with its number at its centre,
## @code{false} none; @qcode{"auto"} (the default) labels them while there
## are at most 50, beyond which the numbers no longer fit, and in a 3-D
## view leaves out each label that would cover one drawn before it (the
## centres of boxes behind one another meet on the screen).  @code{true} is
## refused for more than 1000 regions in view: gnuplot makes an object of
## each label and takes minutes over 10^4 of them.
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
## (see below) or not in view.  Owners that touch get colours that differ
## plainly: a greedy colouring of the contact graph of the regions that own
## points in view, in region order, gives each the first of eight palette
## colours that none of its neighbours has (or, when all eight are taken,
## the one fewest of them have).  The graph is @var{A} when given;
## otherwise that of @code{parcelon_contacts (@var{R}, @var{dim})}, where
## boxes that meet at a face, an edge or a corner touch, or with
## @qcode{"periodic"} that of @code{parcelon_contacts (@var{R}, @var{dim},
## "periodic", @var{P})}, so that regions that touch across the wrap differ
## too; and, without that module on the path, the colours go round the
## palette in region order.
##
## @item @qcode{"markersize"}
## The dots' size in points, from above 0 to 1000 (larger dots would cover
## any figure, and gnuplot takes minutes or hangs printing dots of 10^8
## points and more), or @qcode{"auto"} (the default): 3 up to 1000 points
## drawn, then shrinking as the inverse square root of their number down to
## 0.5 from 36000 on, so that dense clusters still show their density.
##
## @item @qcode{"periodic"}
## @var{P}, a logical or 0/1 vector of @var{dim} elements, true where the
## domain wraps, with the hull of the regions drawn as its period @var{L}
## (the greatest upper limit less the least lower one, as for
## @code{parcelon_near}; 0 where it does not wrap), which must have a
## positive width.  Owners are coloured from the periodic contacts (see
## @qcode{"owner"}), the ghosts' images are placed with @var{L}, and the
## contact graph leaves out the pairs of @var{A} that touch only across the
## wrap: their lines would cross the whole picture (with 64 regions in 3-D
## they hide everything).  The colours still keep such pairs apart.
##
## @item @qcode{"slice"}
## @code{[@var{d}, @var{v}]}: draw the cross-section of the partition at the
## plane x_@var{d} = @var{v} (@var{dim} 2 or 3): the regions whose closed
## interval in dimension @var{d} holds @var{v}, as rectangles (bands when
## @var{dim} is 2) in the other dimensions, with the axes labelled by those
## dimensions.  The points drawn are those of the slab
## @code{abs (@var{X}(:, @var{d}) - @var{v}) <= @var{slab}} about the plane,
## projected onto it, as the layer of a particle simulation that the plane
## cuts; a point whose owner the plane misses is grey.  The shades, colour
## range and contact lines are those of the whole partition, so slices at
## different planes compare.  The slab does not wrap.  The title says where
## the slice lies.
##
## @item @qcode{"slab"}
## The slab's half-thickness, >= 0 (@code{Inf} projects every point); a
## fortieth of the regions' hull in dimension @var{d} by default.  Needs
## @qcode{"slice"}.  The ghosts' cut-off as the slab shows every particle
## within the cut-off of the plane.
##
## @item @qcode{"worker"}
## @var{w}, a region number: draw the picture around worker @var{w}, its
## region outlined in thick black, its own points (owner @var{w}) in the
## palette's first colour, which no other owner then takes, and every other
## point grey, with a title that counts them.  With a slice, the plane must
## meet region @var{w}.
##
## @item @qcode{"ghosts"}
## @code{@{@var{I}, @var{J}, @var{S}@}}, the outputs of @code{[@var{I},
## @var{J}, @var{S}] = parcelon_ghosts (@var{R}, @var{X}, @var{cutoff},
## @var{owner})}: row @var{k} says worker @code{@var{J}(@var{k})} needs a
## copy of point @code{@var{I}(@var{k})} at @code{@var{X}(@var{I}(@var{k}),
## :) + @var{S}(@var{k}, :) .* @var{L}}, @var{S} holding -1, 0 and +1 (0
## where the domain does not wrap, so give @qcode{"periodic"} when it
## does).  Needs @qcode{"points"} and @qcode{"worker"}: worker @var{w}'s
## ghosts (the rows with @var{J} == @var{w}) are drawn at their image
## positions as rings in the colours of their points' owners, over the
## dots, so that a ghost shows as a ring around its grey point, or alone
## beyond the domain where it comes across the wrap; the axes take them in.
##
## @item @qcode{"colorbar"}
## @code{true} (the default) or @code{false}: whether to draw the colour bar.
## @end table
##
## What is drawn: the regions whose limits are all finite and at most
## @code{1e150} in magnitude (beyond, the spans of the axes would leave
## Octave no finite camera position), and the points likewise.  The other
## regions are left out, with their labels, their lines of the contact graph
## and their owners' colours, and so are the other points; when no region is
## left, the call stops with an error.  The axes get equal data aspect and
## the limits of what is drawn, ghosts included.  An axis narrower than
## gnuplot can show (below @code{1e-7}, below @code{1e-12} of its
## magnitude, or below a hundredth of the widest axis, where gnuplot prints
## an empty picture) is widened about its middle to the widest axis's width
## (1 when every axis is flat), or to that least width where it is more: a
## flat partition shows as a line in a square, a microscopic one as a speck
## in its place; draw it scaled up (@code{@var{R} * 1e9}) to see it.  The
## axes are @var{hax} when given, the current axes otherwise (cleared
## unless @code{hold} is on).  A title of two lines (a worker's view of a
## slice) takes the second line's height off the top of the axes.
##
## The output @var{h} is a struct of graphics handles: @code{h.axes};
## @code{h.regions}, one patch of the faces of all bands or rectangles, or
## for boxes one line of edges per shade in use (one line for equal shares,
## or with @qcode{"edgecolor"}; none with @qcode{"none"}); @code{h.edges},
## one line of all the bands' or rectangles' outlines, drawn over the
## points (empty for boxes and with @qcode{"none"}); @code{h.worker}, the
## thick outline of the worker's region (empty without one);
## @code{h.labels}, one text per labelled region; @code{h.contacts}, one
## line holding the whole graph, empty without @var{A}; @code{h.points}, one
## line of dots per colour in use, empty without points; @code{h.ghosts},
## one line of rings per colour in use, empty without ghosts in view; and
## @code{h.colorbar}, empty with @code{"colorbar", false}.  A patch or line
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
## A periodic particle simulation in 3-D, sliced at z = 5, with the ghosts
## within the cut-off r = 0.3 of the worker at the corner (0, 0, 5), some
## of them across the wrap; the slab is r thick either side, so that every
## ghost drawn is within r of the plane:
##
## @example
## @group
## X = 10 * rand (1e5, 3);
## [R, owner] = parcelon_balance (64, [0 10; 0 10; 0 10], ones (1, 64), X);
## P = [1 1 1];
## [I, J, S] = parcelon_ghosts (R, X, 0.3, owner, "periodic", P);
## j = parcelon_locate (R, [0 0 5]);
## parcelon_plot (R, 3, "points", X, "owner", owner, "periodic", P,
##                "slice", [3 5], "slab", 0.3,
##                "worker", j, "ghosts", @{I, J, S@});
## @end group
## @end example
##
## Without a display, use the gnuplot toolkit and a Cairo device:
## @code{graphics_toolkit gnuplot; print -dpngcairo partition.png}.
## @seealso{Parcelon, parcelon_balance, parcelon_contacts, parcelon_ghosts}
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
  scene = drawn_scene (R, dim, A, weights, opts);
  h = draw_scene (hax, scene, opts);

endfunction

## What is drawn, with every check that needs the regions made: the regions
## in view (all, or those the slice meets) in the dimensions shown, their
## shades, contact lines and labels; the points and the worker's ghosts in
## view, with their palette colours.  Regions are handled as the columns of
## the drawable ones; owners name columns, 0 for none.
function s = drawn_scene (R, dim, A, weights, opts)
  m = rows (R) / dim;
  [lo, hi, ids] = drawn_regions (R, dim);
  if (! isempty (A) && numel (ids) < m)
    A = A(ids, ids);    # a copy that Parcelon's m x m A cannot always afford
  endif
  period = region_periods (lo, hi, opts.periodic);
  worker = worker_column (opts.worker, ids);
  owner = drawn_owner (opts.owner, ids, m);
  [ghosts, ghost_owner] = worker_ghosts (opts.ghosts, opts.worker,
                                         opts.points, owner, period);
  [cut, in_slab, ghost_in_slab, slab] = slice_selection (lo, hi, opts,
                                                         ghosts);
  check_worker_in_slice (opts.slice, opts.worker, worker, cut, lo, hi);
  s.dims = shown_dimensions (dim, opts.slice);
  s.labels = labels_to_draw (opts.labels, nnz (cut), numel (s.dims) == 3);

  shown = all (is_drawable (opts.points), 2) & in_slab;
  ## A point whose owner the slice misses lies in another region's
  ## rectangle, or in none: grey.  A ghost always belongs elsewhere, so its
  ## ring keeps its owner's colour.
  owner = owner_in_slice (owner(shown), cut);
  ghost_owner = ghost_owner(ghost_in_slab);
  own = false (size (owner));
  if (! isempty (worker))
    own = owner == worker;
    owner(! own) = 0;    # beside a worker's own points and ghosts, grey
  endif
  s.palette_slot = owner_palette_slots (lo, hi, A, [owner; ghost_owner],
                                        opts.periodic, worker);
  shares = region_shares (lo, hi, weights, ids);
  s.shade_range = colour_range (shares);
  s.colours = share_colours (shares(cut), s.shade_range, opts.colormap);
  s.graph = drawn_graph (A, lo, hi, cut, opts.periodic);
  s.caption = scene_title (opts.slice, slab, rows (opts.points) > 0,
                           opts.worker, nnz (own), ! isempty (opts.ghosts),
                           nnz (ghost_in_slab));

  ## From here on only what is in view, in the dimensions shown.
  s.ids = ids(cut);
  s.worker = [];
  if (! isempty (worker))
    s.worker = nnz (cut(1:worker));    # its column among those in view
  endif
  points = opts.points(shown, s.dims);
  ghosts = ghosts(ghost_in_slab, s.dims);
  [s.lo, s.hi, seen, s.limits] = drawn_boxes (lo(s.dims, cut),
                                              hi(s.dims, cut),
                                              [points; ghosts]);
  s.points = seen(1:rows (points), :);
  s.owner = owner;
  s.ghosts = seen(rows (points)+1:end, :);
  s.ghost_owner = ghost_owner;
  s.markersize = opts.markersize;
  if (ischar (s.markersize))
    s.markersize = auto_marker_size (rows (points));
  endif
endfunction

## Draws the scene into HAX (or the current axes): faces first, then the
## points and ghosts, then every line and text over them.
function h = draw_scene (hax, s, opts)
  if (isempty (hax))
    hax = newplot ();
  else
    hax = newplot (hax);
  endif
  make_room (hax, numel (s.dims) == 3, numel (s.caption));
  colormap (hax, opts.colormap);
  set (hax, "clim", s.shade_range);
  ## Limits first: axes that took them from tiny data would get an infinite
  ## aspect ratio as the first object is made.
  set_axes_view (hax, s.dims, s.limits);

  h.axes = hax;
  boxes = numel (s.dims) == 3;
  if (! boxes)
    h.regions = draw_faces (hax, s.lo, s.hi, s.colours);
  endif
  h.points = draw_points (hax, s.points, s.owner, s.palette_slot,
                          s.markersize, "filled");
  h.ghosts = draw_points (hax, s.ghosts, s.ghost_owner, s.palette_slot,
                          ghost_marker_size (s.markersize), "hollow");
  if (boxes)
    h.regions = draw_box_edges (hax, s.lo, s.hi, s.colours, opts.edgecolor,
                                1.5);
    h.edges = [];
  else
    h.edges = draw_outlines (hax, s.lo, s.hi, opts.edgecolor, 0.5);
  endif
  h.worker = draw_worker (hax, s.lo(:, s.worker), s.hi(:, s.worker));
  centres = (s.lo + s.hi) / 2;
  h.contacts = draw_contact_graph (hax, centres, s.graph);
  h.labels = zeros (0, 1);
  if (strcmp (s.labels, "apart"))
    apart = labels_apart (hax, centres, s.ids);
    h.labels = draw_labels (hax, centres(:, apart), s.ids(apart));
  elseif (strcmp (s.labels, "all"))
    h.labels = draw_labels (hax, centres, s.ids);
  endif
  if (! isempty (s.caption))
    set_title (hax, s.caption);
  endif
  h.colorbar = [];
  if (opts.colorbar)
    ## Its label below it, where no title of the axes can run into it (a
    ## label at its side falls off the figure in a print with -S).
    h.colorbar = colorbar (hax);
    xlabel (h.colorbar, "share");
  endif
endfunction

## A leading scalar axes handle selects the axes to draw in; R itself is
## never a scalar, as it has two columns.  Another handle where the axes or
## R belong is named here, since the checks of R and DIM would misname it.
function [hax, args] = split_axes_argument (args)
  hax = [];
  if (isempty (args) || ! is_object_handle (args{1}))
    return;
  elseif (! isaxes (args{1}))
    error (["parcelon_plot: the first input is %s handle: give an axes " ...
            "handle (gca (hf) for a figure hf) or R first"],
           object_kind (args{1}));
  endif
  hax = args{1};
  args(1) = [];
  if (! isempty (args) && is_object_handle (args{1}))
    error (["parcelon_plot: the first input is an axes handle, so R must " ...
            "come next; the second input is %s handle"],
           object_kind (args{1}));
  endif
endfunction

## A double scalar that names a graphics object; the root (0) is left to
## the check of R, as a zero is more likely a value than a handle.
function tf = is_object_handle (x)
  tf = (isa (x, "double") && isscalar (x) && isreal (x) && x != 0
        && ishghandle (x));
endfunction

## The type of a graphics object with its article: "an axes", "a figure".
function kind = object_kind (handle)
  type = get (handle, "type");
  article = "a";
  if (any (type(1) == "aeiou"))
    article = "an";
  endif
  kind = [article " " type];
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

## The property/value pairs, checked in this order, with the defaults for
## those not given: labels true, false or "auto", the edge colour [],
## "none" or an RGB row, the points a full N x DIM double matrix, the owners
## a column, the periodic mask a logical column, the slice [] or [d, v],
## the slab [] (to be taken from the regions) or a half-thickness, the
## worker [] or a region number, the ghosts {} or {I, J, S} as full double
## columns and matrix, the colour bar true or false.
function opts = check_options (pairs, m, dim)
  opts = struct ("labels", "auto", "edgecolor", [], "colormap", [],
                 "points", [], "owner", [], "markersize", "auto",
                 "periodic", [], "slice", [], "slab", [], "worker", [],
                 "ghosts", [], "colorbar", true);
  if (mod (numel (pairs), 2) != 0)
    error ("parcelon_plot: options must come in property/value pairs");
  endif
  for k = 1:2:numel (pairs)
    name = pairs{k};
    if (! (ischar (name) && isfield (opts, lower (name))))
      error ("parcelon_plot: unknown option; the options are %s",
             quoted_list (fieldnames (opts)));
    endif
    opts.(lower (name)) = pairs{k+1};
  endfor
  opts.labels = check_labels (opts.labels);
  opts.edgecolor = check_edge_colour (opts.edgecolor);
  opts.colormap = check_colormap (opts.colormap);
  opts.points = check_points (opts.points, dim);
  n = rows (opts.points);
  opts.owner = check_owner (opts.owner, n, m);
  opts.markersize = check_marker_size (opts.markersize);
  opts.periodic = check_periodic (opts.periodic, dim);
  opts.slice = check_slice (opts.slice, dim);
  opts.slab = check_slab (opts.slab, opts.slice);
  opts.worker = check_worker (opts.worker, m);
  opts.ghosts = check_ghosts (opts.ghosts, n, m, dim, opts.periodic,
                              opts.worker);
  opts.colorbar = check_colorbar (opts.colorbar);
endfunction

## "a", "b" and "c".
function text = quoted_list (names)
  quoted = strcat ("\"", names(:).', "\"");
  text = [strjoin(quoted(1:end-1), ", ") " and " quoted{end}];
endfunction

function tf = is_true_or_false (x)
  tf = ((islogical (x) || isnumeric (x)) && isscalar (x)
        && any (x == [0 1]));
endfunction

## A real vector (or empty) of whole numbers from LOW to HIGH.
function tf = is_whole_in (x, low, high)
  tf = (isnumeric (x) && isreal (x) && (isvector (x) || isempty (x))
        && all (x(:) == fix (x(:))) && all (x(:) >= low)
        && all (x(:) <= high));
endfunction

function labels = check_labels (labels)
  if (ischar (labels) && strcmpi (labels, "auto"))
    labels = "auto";
  elseif (is_true_or_false (labels))
    labels = logical (labels);
  else
    error ("parcelon_plot: LABELS must be true, false or \"auto\"");
  endif
endfunction

## Which of the N regions in view to label: "none", "all", or in a 3-D
## view "apart" (those whose labels do not cover one another on the
## screen).  "auto" labels while at most 50, beyond which the numbers no
## longer fit; gnuplot takes about 3 s over 1000 labels and 100 s over 10^4
## (each is an object of its own), so more are refused.
function labels = labels_to_draw (labels, n, boxes)
  most = 1000;
  if (ischar (labels) && n > 50)
    labels = "none";
  elseif (ischar (labels) && boxes)
    labels = "apart";
  elseif (ischar (labels) || labels)
    labels = "all";
  else
    labels = "none";
  endif
  if (n > most && strcmp (labels, "all"))
    error (["parcelon_plot: LABELS: true labels at most %d regions, and " ...
            "%d are in view (gnuplot would take minutes over them)"],
           most, n);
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
  elseif (numel (owner) == n && is_whole_in (owner, 0, m))
    owner = double (full (owner(:)));
  else
    error ("parcelon_plot: OWNER must hold N = %d region numbers from 0 to m = %d",
           n, m);
  endif
endfunction

## At most 1000 points, wider than any figure: gnuplot prints 10^5 dots of
## 10^7 points in 1.5 s, but 1000 dots of 10^8 points take 6 s and of 10^9
## 27 s, and far larger ones never finish.
function points = check_marker_size (points)
  if (ischar (points) && strcmpi (points, "auto"))
    points = "auto";
  elseif (isnumeric (points) && isreal (points) && isscalar (points)
          && points > 0 && points <= 1000)
    points = double (points);
  else
    error (["parcelon_plot: MARKERSIZE must be \"auto\" or a number of " ...
            "points > 0 and <= 1000"]);
  endif
endfunction

function periodic = check_periodic (periodic, dim)
  if (isempty (periodic))
    periodic = false (dim, 1);
  elseif ((isnumeric (periodic) || islogical (periodic)) && isreal (periodic)
          && isvector (periodic) && numel (periodic) == dim
          && all (periodic(:) == 0 | periodic(:) == 1))
    periodic = logical (full (periodic(:)));
  else
    error (["parcelon_plot: PERIODIC must be a logical or 0/1 vector of " ...
            "DIM = %d elements"], dim);
  endif
endfunction

function slice = check_slice (slice, dim)
  if (isempty (slice))
    slice = [];
  elseif (dim == 1)
    error ("parcelon_plot: SLICE needs DIM = 2 or 3");
  elseif (isnumeric (slice) && isreal (slice) && numel (slice) == 2
          && is_whole_in (slice(1), 1, dim) && isfinite (slice(2)))
    slice = double (full (slice(:).'));
  else
    error (["parcelon_plot: SLICE must be [d, v]: a dimension d from 1 to " ...
            "DIM = %d and a finite coordinate v"], dim);
  endif
endfunction

function slab = check_slab (slab, slice)
  if (isempty (slab))
    slab = [];
  elseif (isempty (slice))
    error ("parcelon_plot: SLAB needs SLICE");
  elseif (isnumeric (slab) && isreal (slab) && isscalar (slab) && slab >= 0)
    slab = double (slab);
  else
    error (["parcelon_plot: SLAB must be a real number >= 0 (Inf for every " ...
            "point): the half-thickness of the slab of points drawn"]);
  endif
endfunction

function worker = check_worker (worker, m)
  if (isempty (worker))
    worker = [];
  elseif (isscalar (worker) && is_whole_in (worker, 1, m))
    worker = double (worker);
  else
    error ("parcelon_plot: WORKER must be a region number from 1 to m = %d",
           m);
  endif
endfunction

## {I, J, S} as parcelon_ghosts returns them: row k puts a copy of point
## I(k) for worker J(k) at X(I(k), :) + S(k, :) .* L.
function ghosts = check_ghosts (ghosts, n, m, dim, periodic, worker)
  if (isempty (ghosts))
    ghosts = {};
    return;
  elseif (! (iscell (ghosts) && numel (ghosts) == 3))
    error (["parcelon_plot: GHOSTS must be a cell {I, J, S}, as " ...
            "parcelon_ghosts returns them"]);
  elseif (n == 0)
    error ("parcelon_plot: GHOSTS needs POINTS: I numbers their rows");
  elseif (isempty (worker))
    error (["parcelon_plot: GHOSTS needs WORKER: the worker whose ghosts " ...
            "are drawn"]);
  endif
  [I, J, S] = ghosts{:};
  k = numel (I);
  if (! is_whole_in (I, 1, n))
    error ("parcelon_plot: GHOSTS: I must hold point numbers from 1 to N = %d",
           n);
  elseif (! (numel (J) == k && is_whole_in (J, 1, m)))
    error (["parcelon_plot: GHOSTS: J must hold K = %d region numbers from " ...
            "1 to m = %d, one per row of I"], k, m);
  elseif (! (isnumeric (S) && isreal (S) && isequal (size (S), [k dim])
             && all (S(:) == -1 | S(:) == 0 | S(:) == 1)))
    error (["parcelon_plot: GHOSTS: S must be a K x DIM matrix of -1, 0 " ...
            "and 1, K = %d, DIM = %d"], k, dim);
  endif
  flat = find (any (S != 0, 1).' & ! periodic, 1);
  if (! isempty (flat))
    error (["parcelon_plot: GHOSTS: S shifts dimension %d, which does not " ...
            "wrap: give \"periodic\""], flat);
  endif
  ghosts = {double(full (I(:))), double(full (J(:))), double(full (S))};
endfunction

function colorbar = check_colorbar (colorbar)
  if (! is_true_or_false (colorbar))
    error ("parcelon_plot: COLORBAR must be true or false");
  endif
  colorbar = logical (colorbar);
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

## The period of each dimension, as a column: the drawn regions' hull (the
## greatest upper limit less the least lower one) where it wraps, 0 where
## it does not; the L of the ghosts' images.
function period = region_periods (lo, hi, periodic)
  period = zeros (rows (lo), 1);
  period(periodic) = (max (hi(periodic, :), [], 2)
                      - min (lo(periodic, :), [], 2));
  flat = find (periodic & ! (period > 0), 1);
  if (! isempty (flat))
    error (["parcelon_plot: PERIODIC: dimension %d wraps, but the hull of " ...
            "the regions drawn has no width in it"], flat);
  endif
endfunction

## The worker's column among the drawn regions, [] without a worker.
function column = worker_column (worker, ids)
  column = [];
  if (isempty (worker))
    return;
  endif
  column = find (ids == worker);
  if (isempty (column))
    error (["parcelon_plot: WORKER: region %d cannot be drawn: it has a " ...
            "limit that is not finite or beyond 1e150 in magnitude"], worker);
  endif
endfunction

## Worker J's ghosts: the images X(I, :) + S .* L of the rows with J == J
## that can be drawn, and the columns of their points' owners.
function [images, owner_of] = worker_ghosts (ghosts, j, X, owner, period)
  images = zeros (0, columns (X));
  owner_of = zeros (0, 1);
  if (isempty (ghosts))
    return;
  endif
  [I, J, S] = ghosts{:};
  I = I(J == j);
  images = X(I, :) + S(J == j, :) .* period.';
  drawable = all (is_drawable (images), 2);
  images = images(drawable, :);
  owner_of = owner(I(drawable));
endfunction

## The regions that the plane x_d = v of the slice meets (their closed
## interval in d holds v), as a logical column over the drawn ones, and
## the points and ghosts within the slab of half-thickness SLAB about it
## (a fortieth of the regions' hull in d unless given).  Without a slice,
## everything.
function [cut, in_slab, ghost_in_slab, slab] = slice_selection (lo, hi,
                                                               opts, ghosts)
  cut = true (columns (lo), 1);
  in_slab = true (rows (opts.points), 1);
  ghost_in_slab = true (rows (ghosts), 1);
  slab = [];
  if (isempty (opts.slice))
    return;
  endif
  d = opts.slice(1);
  v = opts.slice(2);
  cut = (lo(d, :) <= v & v <= hi(d, :)).';
  if (! any (cut))
    error (["parcelon_plot: SLICE: the plane at dimension %d = %g meets no " ...
            "region to draw; they span [%g, %g] in it"],
           d, v, min (lo(d, :)), max (hi(d, :)));
  endif
  slab = opts.slab;
  if (isempty (slab))
    slab = (max (hi(d, :)) - min (lo(d, :))) / 40;
  endif
  in_slab = abs (opts.points(:, d) - v) <= slab;
  ghost_in_slab = abs (ghosts(:, d) - v) <= slab;
endfunction

function check_worker_in_slice (slice, worker, column, cut, lo, hi)
  if (! isempty (slice) && ! isempty (column) && ! cut(column))
    d = slice(1);
    error (["parcelon_plot: WORKER: the slice at dimension %d = %g misses " ...
            "region %d, which spans [%g, %g] in it"],
           d, slice(2), worker, lo(d, column), hi(d, column));
  endif
endfunction

## Owners outside the slice become 0.
function owner = owner_in_slice (owner, cut)
  owned = find (owner > 0);
  owner(owned(! cut(owner(owned)))) = 0;
endfunction

## The dimensions drawn: all but the slice's.
function dims = shown_dimensions (dim, slice)
  dims = 1:dim;
  if (! isempty (slice))
    dims(slice(1)) = [];
  endif
endfunction

## The contact graph among the regions in view.  With "periodic", only the
## pairs whose boxes touch as they lie: a line to a region at the far wall
## crosses the whole picture and hides more than it tells.
function graph = drawn_graph (A, lo, hi, cut, periodic)
  graph = A;
  if (isempty (A))
    return;
  elseif (! all (cut))
    graph = A(cut, cut);
    lo = lo(:, cut);
    hi = hi(:, cut);
  endif
  if (any (periodic))
    [i, j] = find (graph);
    apart = any (lo(:, i) > hi(:, j) | lo(:, j) > hi(:, i), 1).';
    graph = sparse (i(! apart), j(! apart), 1, rows (graph), columns (graph));
  endif
endfunction

## The title of a slice or of a worker's view, with what it shows; empty
## for neither.
function caption = scene_title (slice, slab, points, worker, own, ghosts,
                                seen)
  caption = {};
  if (! isempty (worker))
    caption{end+1} = sprintf ("worker %d: %s", worker,
                              counted (own, "own point"));
    if (ghosts)
      caption{end} = sprintf ("%s, %s", caption{end}, counted (seen, "ghost"));
    endif
  endif
  if (! isempty (slice))
    caption{end+1} = sprintf ("slice at dimension %d = %g", slice(1),
                              slice(2));
    if (points)
      caption{end} = sprintf ("%s +/- %g", caption{end}, slab);
    endif
  endif
endfunction

## "1 ghost", "2 ghosts".
function text = counted (n, noun)
  text = sprintf ("%d %s", n, noun);
  if (n != 1)
    text(end+1) = "s";
  endif
endfunction

## A title of one line or two: gnuplot takes two lines as one text with
## the escape \n (a cell of lines breaks its command), the other toolkits
## as a cell.
function set_title (hax, caption)
  toolkit = get (ancestor (hax, "figure"), "__graphics_toolkit__");
  if (strcmp (toolkit, "gnuplot"))
    caption = sprintf ('%s\\n', caption{:})(1:end-2);    # strjoin unescapes
  endif
  title (hax, caption);
endfunction

## Room around the axes for the text that a print with -S still fits: it
## draws text 1.3 times larger against the picture than the default print
## (more in a wider figure).  The figure's default axes get 0.03 of its
## height more below them and above them, for the label of dimension 1
## and the title about a plot box as tall as the axes (gnuplot leaves out
## a title that does not fit); a 3-D view 0.04 of its width more on the
## left, for the label of dimension 3; each line of the title past the
## first 0.07 of its height off the top (two lines of the title's 11
## points in the default figure of 420 pixels).  Each call starts from the
## place the axes had before the first, so that drawing again does not
## shrink them again; the colour bar then takes its height from theirs.
function make_room (hax, boxes, title_lines)
  if (! strcmp (get (hax, "units"), "normalized"))
    return;
  elseif (! isappdata (hax, "parcelon_plot_position"))
    setappdata (hax, "parcelon_plot_position", get (hax, "position"));
  endif
  position = getappdata (hax, "parcelon_plot_position");
  figure_default = get (ancestor (hax, "figure"), "defaultaxesposition");
  if (isequal (position, figure_default))
    position += [0 0.03 0 -0.06];
  endif
  position += [0.04 0 -0.04 0] * boxes;
  position(4) -= 0.07 * max (title_lines - 1, 0);
  set (hax, "position", position);
endfunction

## The palette colour of each drawn region that owns a point, 0 for the
## others: neighbours in the contact graph get different colours wherever
## the palette has enough of them.  The HUB (the worker, [] for none) takes
## the first colour and no other owner does, so that its own points stand
## apart from every ghost.
function slot = owner_palette_slots (lo, hi, A, owner, periodic, hub)
  slot = zeros (columns (lo), 1);
  owners = unique (owner(owner > 0));
  if (isempty (owners))
    return;
  endif
  if (! isempty (A))
    if (numel (owners) < columns (A))
      A = A(owners, owners);
    endif
    touching = sparse (A != 0);
  elseif (exist ("parcelon_contacts") == 3 && any (periodic))
    ## Every drawn region goes in, as the hull of all is the period.
    touching = parcelon_contacts ([lo(:), hi(:)], rows (lo), "periodic",
                                  periodic) != 0;
    touching = touching(owners, owners);
  elseif (exist ("parcelon_contacts") == 3)
    boxes = [reshape(lo(:, owners), [], 1), reshape(hi(:, owners), [], 1)];
    touching = parcelon_contacts (boxes, rows (lo)) != 0;
  else
    touching = [];    # round the palette
  endif
  taken = 0;
  rest = true (size (owners));
  if (! isempty (hub) && any (owners == hub))
    slot(hub) = 1;
    taken = 1;
    rest = owners != hub;
  endif
  count = rows (owner_palette ()) - taken;
  if (isempty (touching))
    slot(owners(rest)) = taken + mod (owners(rest) - 1, count) + 1;
  else
    touching = touching(rest, rest);
    slot(owners(rest)) = taken + greedy_colouring (touching | touching.',
                                                   count);
  endif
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
function handle = draw_outlines (hax, lo, hi, edgecolor, width)
  handle = [];
  if (strcmp (edgecolor, "none"))
    return;
  elseif (isempty (edgecolor))
    edgecolor = [0.2 0.2 0.2];
  endif
  [x, y] = rectangle_corners (lo, hi);
  x = [x; x(1, :); NaN(1, columns (x))];
  y = [y; y(1, :); NaN(1, columns (y))];
  handle = line (hax, x(:), y(:), "color", edgecolor, "linewidth", width);
endfunction

## Twelve edges per box, separated by NaN, in one line per shade; a line
## takes a single colour, and gnuplot draws one line of many segments about
## as fast as one segment.
function handles = draw_box_edges (hax, lo, hi, colours, edgecolor, width)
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
                       "color", shades(s, :), "linewidth", width);
  endfor
endfunction

## The points as dots ("filled") or rings ("hollow"), one line per colour:
## the palette colour of the owner, grey without one.  One object per point
## would draw a few thousand points a second with gnuplot; per-point
## colours in one object it draws in one colour.
function handles = draw_points (hax, points, owner, palette_slot, diameter,
                                style)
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
    face = colour;
    if (strcmp (style, "hollow"))
      face = "none";
    endif
    p = num2cell (points(line_of == s, :), 1);
    handles(s) = line (hax, p{:}, "linestyle", "none", "marker", "o",
                       "markersize", diameter, "color", colour,
                       "markerfacecolor", face);
  endfor
endfunction

## Ghosts as rings twice the dots' width, at least 3 points, so that they
## show over dots of any colour.
function points = ghost_marker_size (dot)
  points = min (max (2 * dot, 3), 1000);
endfunction

## Worker's region in thick black over every edge; nothing without one.
function handle = draw_worker (hax, lo, hi)
  handle = [];
  if (isempty (lo))
    return;
  elseif (rows (lo) < 3)
    handle = draw_outlines (hax, lo, hi, [0 0 0], 2.5);
  else
    handle = draw_box_edges (hax, lo, hi, [], [0 0 0], 2.5);
  endif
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

## In a 3-D view, centres far apart in space can meet on the screen: the
## labels that, in region order, cover none placed before them.  Sizes in
## points, estimated: a digit 0.6 of the font size wide and a line 1.4
## high; gnuplot spreads the view's unit cube over the axes' width and
## four fifths of their height.
function apart = labels_apart (hax, centres, ids)
  [az, el] = view (hax);
  ## The screen's x and y of a point, as the camera at azimuth AZ and
  ## elevation EL (degrees) sees it.
  turn = [cosd(az), sind(az), 0
          -sind(el) * sind(az), sind(el) * cosd(az), cosd(el)];
  limits = [get(hax, "xlim"); get(hax, "ylim"); get(hax, "zlim")];
  unit = (centres - limits(:, 1)) ./ (limits(:, 2) - limits(:, 1));
  corners = turn * (dec2bin (0:7, 3).' == "1");
  span = max (corners, [], 2) - min (corners, [], 2);
  units = get (hax, "units");
  set (hax, "units", "points");
  size = get (hax, "position")(3:4).';
  set (hax, "units", units);
  at = (size .* [1; 0.8] ./ span) .* (turn * unit);
  fontsize = get (hax, "fontsize");
  half_width = 0.3 * fontsize * (floor (log10 (ids(:))) + 1);
  height = 1.4 * fontsize;
  apart = false (numel (ids), 1);
  for i = 1:numel (ids)
    placed = find (apart(1:i-1));
    across = abs (at(1, placed) - at(1, i)).';
    up = abs (at(2, placed) - at(2, i)).';
    clash = across < half_width(placed) + half_width(i) & up < height;
    apart(i) = ! any (clash);
  endfor
endfunction

## Each drawn region's number at its centre.
function handles = draw_labels (hax, centres, ids)
  coords = num2cell (centres.', 1);
  names = arrayfun (@num2str, ids, "uniformoutput", false);
  handles = text (hax, coords{:}, names, "horizontalalignment", "center",
                  "verticalalignment", "middle");
  handles = handles(:);
endfunction

## The axes labelled with the dimensions DIMS that they show.
function set_axes_view (hax, dims, limits)
  set (hax, "box", "on", "xlim", limits(1, :), "ylim", limits(2, :));
  ## gnuplot draws an equal-aspect 3-D view at a fraction of the axes' size.
  toolkit = get (ancestor (hax, "figure"), "__graphics_toolkit__");
  if (numel (dims) < 3 || ! strcmp (toolkit, "gnuplot"))
    set (hax, "dataaspectratio", [1 1 1]);
  endif
  name = @(d) sprintf ("dimension %d", d);
  xlabel (hax, name (dims(1)));
  if (numel (dims) == 1)
    set (hax, "ytick", []);
  else
    ylabel (hax, name (dims(2)));
  endif
  if (numel (dims) == 3)
    set (hax, "zlim", limits(3, :));
    zlabel (hax, name (dims(3)));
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
%!   10,    {"markersize", 1000},        1000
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
%!   [0 1; 0 1; 0 1; 1 2; 0 1; 0 1], 3, {"slice", [3 0.5], "points", [0.5 0.5 0.5; 1.5 0.5 0.5], "owner", [1 2], "periodic", [1 0 0], "worker", 1, "ghosts", {2, 1, [-1 0 0]}, "colorbar", false}
%!   [0 1; 0 1],                 2, {"points", [0.5 0.5], "markersize", 1000}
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

%!test
%! ## A handle where the axes or R belong is named, not taken for R or DIM.
%! hf = figure ("visible", "off");
%! unwind_protect
%!   hax = axes (hf);
%!   hl = line (hax, 0, 0);
%!   ## inputs, message after "parcelon_plot: "
%!   cases = {
%!     {hf, [0 1; 0 1], 2},       "the first input is a figure handle: give an axes handle (gca (hf) for a figure hf) or R first"
%!     {hl, [0 1; 0 1], 2},       "the first input is a line handle: give an axes handle (gca (hf) for a figure hf) or R first"
%!     {hax, hax, [0 1; 0 1], 2}, "the first input is an axes handle, so R must come next; the second input is an axes handle"
%!     {hax, hf, [0 1; 0 1], 2},  "the first input is an axes handle, so R must come next; the second input is a figure handle"
%!   };
%!   for c = 1:rows (cases)
%!     message = "accepted";
%!     try
%!       parcelon_plot (cases{c, 1}{:});
%!     catch err
%!       message = err.message;
%!     end_try_catch
%!     assert (message, ["parcelon_plot: " cases{c, 2}]);
%!     assert (isequal (get (hax, "children"), hl), "case %d drew", c);
%!   endfor
%!   ## The root's handle 0 is taken for R, as a zero is more likely a value.
%!   fail ("parcelon_plot (0, 1)", "R must be a real");
%! unwind_protect_cleanup
%!   close (hf);
%! end_unwind_protect

%!test
%! ## A slice draws the regions whose closed interval in d holds v, in the
%! ## other dimensions, with the points of the slab about the plane; a point
%! ## whose owner the plane misses is grey.  Four boxes of [0,2]x[0,1]x[0,2];
%! ## a 2-D slice gives bands.
%! R = [0 1; 0 1; 0 1;  1 2; 0 1; 0 1;  0 1; 0 1; 1 2;  1 2; 0 1; 1 2];
%! X = [0.5 0.5 0.47; 1.5 0.2 0.53; 0.5 0.5 0.8; 1.5 0.7 1.02; 0.2 0.3 1.5];
%! owner = [1 2 1 4 3];
%! grey = [0.6 0.6 0.6];
%! ## dim, R, further inputs, regions drawn, axis names, points drawn (as
%! ## rows of X), of them grey, title
%! cases = {
%!   3, R, {"slice", [3 0.5], "slab", 0.1}, [1 2], {"dimension 1", "dimension 2"}, [1 2], [], "slice at dimension 3 = 0.5 +/- 0.1"
%!   3, R, {"slice", [3 0.5]},              [1 2], {"dimension 1", "dimension 2"}, [1 2], [], "slice at dimension 3 = 0.5 +/- 0.05"
%!   3, R, {"slice", [3 1], "slab", 0.05},  1:4,   {"dimension 1", "dimension 2"}, 4,     [], "slice at dimension 3 = 1 +/- 0.05"
%!   3, R, {"slice", [3 0.95], "slab", 0.1}, [1 2], {"dimension 1", "dimension 2"}, 4,    4,  "slice at dimension 3 = 0.95 +/- 0.1"
%!   3, R, {"slice", [1 1.5], "slab", 0.1}, [2 4], {"dimension 2", "dimension 3"}, [2 4], [], "slice at dimension 1 = 1.5 +/- 0.1"
%!   3, R, {"slice", [2 0.5], "slab", Inf}, 1:4,   {"dimension 1", "dimension 3"}, 1:5,   [], "slice at dimension 2 = 0.5 +/- Inf"
%!   2, [0 1; 0 1; 1 2; 0 1], {"slice", [2 0.5]}, [1 2], {"dimension 1", ""},    [],    [], "slice at dimension 2 = 0.5"
%!   2, [0 1; 0 1; 1 2; 0 2], {"slice", [2 1.5]}, 2,     {"dimension 1", ""},    [],    [], "slice at dimension 2 = 1.5"
%! };
%! hf = figure ("visible", "off");
%! unwind_protect
%!   for c = 1:rows (cases)
%!     [dim, R, more, drawn, names, seen, greyed, caption] = cases{c, :};
%!     clf (hf);
%!     if (dim == 3)
%!       more = [more, {"points", X, "owner", owner}];
%!     endif
%!     h = parcelon_plot (R, dim, more{:});
%!     d = more{2}(1);
%!     kept = setdiff (1:dim, d);
%!     lo = reshape (R(:, 1), dim, [])(kept, drawn);
%!     hi = reshape (R(:, 2), dim, [])(kept, drawn);
%!     faces = get (h.regions, "faces");
%!     vertices = get (h.regions, "vertices");
%!     assert (rows (faces) == numel (drawn), "case %d", c);
%!     for i = 1:numel (drawn)
%!       corners = vertices(faces(i, :), :);
%!       if (numel (kept) == 2)
%!         assert ([min(corners); max(corners)].', [lo(:, i), hi(:, i)]);
%!       else
%!         assert ([min(corners(:, 1)), max(corners(:, 1))], [lo(i), hi(i)]);
%!       endif
%!     endfor
%!     assert (cellstr (get (h.labels, "string")),
%!             arrayfun (@num2str, drawn(:), "uniformoutput", false));
%!     assert (get (get (h.axes, "xlabel"), "string"), names{1});
%!     if (numel (kept) == 2)
%!       assert (get (get (h.axes, "ylabel"), "string"), names{2});
%!     endif
%!     assert (strcmp (get (get (h.axes, "title"), "string"), caption), "case %d", c);
%!     points = zeros (0, 2);
%!     for k = 1:numel (h.points)
%!       p = [get(h.points(k), "xdata")(:), get(h.points(k), "ydata")(:)];
%!       points = [points; p];
%!       is_grey = isequal (get (h.points(k), "markerfacecolor"), grey);
%!       assert (all (ismember (p, X(greyed, kept), "rows") == is_grey),
%!               "case %d", c);
%!     endfor
%!     if (isempty (seen))
%!       assert (isempty (h.points));
%!     else
%!       assert (isequal (sortrows (points), sortrows (X(seen, kept))),
%!               "case %d", c);
%!     endif
%!   endfor
%! unwind_protect_cleanup
%!   close (hf);
%! end_unwind_protect

%!test
%! ## A worker's view: its region outlined in thick black, its own points in
%! ## its colour and the others grey, and its ghosts (the rows of J == j) as
%! ## rings at X(I, :) + S .* L in their owners' colours, the axes taking
%! ## them in; no other owner shares the worker's colour.  With a slice,
%! ## only those of the slab.  Four squares of [0,4] x [0,1], periodic in
%! ## x and y (L = [4 1]).
%! R = [0 1; 0 1;  1 2; 0 1;  2 3; 0 1;  3 4; 0 1];
%! R3 = [0 1; 0 1; 0 1;  1 2; 0 1; 0 1;  2 3; 0 1; 0 1;  3 4; 0 1; 0 1];
%! X = [0.5 0.5; 3.9 0.5; 1.1 0.5; 0.5 0.95; 2.5 0.5];
%! X3 = [X, [0.5; 0.5; 0.5; 0.9; 0.5]];
%! owner = [1 4 2 1 3];
%! ## Rows for worker 1 across x, inside, its own point across y, and from
%! ## region 3 (not a neighbour, so the contacts alone would give it worker
%! ## 1's colour); one row for worker 2, which is not drawn.
%! I = [2; 3; 4; 5; 1];
%! J = [1; 1; 1; 1; 2];
%! S = [-1 0; 0 0; 0 -1; 0 0; 0 0];
%! images = X(I(1:4), :) + S(1:4, :) .* [4 1];    # as the user places them
%! ## dim, R, X, further inputs, ghosts drawn (rows of images), own points
%! ## drawn, other points drawn, title
%! cases = {
%!   2, R,  X,  {},                              1:4,     [1 4], [2 3 5], "worker 1: 2 own points, 4 ghosts"
%!   3, R3, X3, {"slice", [3 0.5], "slab", 0.2}, [1 2 4], 1,     [2 3 5], "worker 1: 1 own point, 3 ghosts"
%! };
%! hf = figure ("visible", "off");
%! unwind_protect
%!   for c = 1:rows (cases)
%!     [dim, R, X, more, drawn, own, others, caption] = cases{c, :};
%!     clf (hf);
%!     periodic = [1 1 zeros(1, dim - 2)];
%!     shifts = [S, zeros(5, dim - 2)];
%!     h = parcelon_plot (R, dim, "points", X, "owner", owner, "worker", 1,
%!                        "periodic", periodic, "ghosts", {I, J, shifts},
%!                        more{:});
%!     colours = point_colours (h, X);
%!     mine = colours(own(1), :);
%!     assert (colours(own, :), repmat (mine, numel (own), 1));
%!     assert (colours(others, :), repmat ([0.6 0.6 0.6], numel (others), 1));
%!     rings = 0;
%!     for k = 1:numel (h.ghosts)
%!       assert (get (h.ghosts(k), "marker"), "o");
%!       assert (get (h.ghosts(k), "markerfacecolor"), "none");
%!       assert (get (h.ghosts(k), "markersize"), 6);
%!       p = [get(h.ghosts(k), "xdata")(:), get(h.ghosts(k), "ydata")(:)];
%!       [~, at] = ismember (p, images, "rows");
%!       assert (all (ismember (at, drawn)), "case %d", c);
%!       from_worker = owner(I(at)) == 1;
%!       assert (all (from_worker == isequal (get (h.ghosts(k), "color"), mine)));
%!       rings += rows (p);
%!     endfor
%!     assert (rings == numel (drawn), "case %d", c);
%!     assert (get (h.worker, "color"), [0 0 0]);
%!     assert (get (h.worker, "linewidth"), 2.5);
%!     assert ([get(h.worker, "xdata")(1:5).', get(h.worker, "ydata")(1:5).'],
%!             [0 0; 1 0; 1 1; 0 1; 0 0]);
%!     assert (get (h.axes, "xlim")(1), images(1, 1));
%!     assert (get (h.axes, "ylim")(1), min ([0; images(drawn, 2)]));
%!     title_text = get (get (h.axes, "title"), "string");
%!     assert (strncmp (title_text, caption, numel (caption)), "case %d", c);
%!   endfor
%! unwind_protect_cleanup
%!   close (hf);
%! end_unwind_protect

%!test
%! ## The worker's colour stays its own when its ghosts' owners, all
%! ## touching one another, outnumber the palette: ten bands over one
%! ## segment, worker 1 with a ghost from each of the others.
%! R = repmat ([0 1], 10, 1);
%! X = (0.05:0.1:0.95).';
%! hf = figure ("visible", "off");
%! unwind_protect
%!   h = parcelon_plot (R, 1, ones (10), "points", X, "owner", 1:10,
%!                      "worker", 1,
%!                      "ghosts", {(2:10).', ones(9, 1), zeros(9, 1)});
%!   mine = get (h.points(end), "markerfacecolor");
%!   assert (get (h.points(end), "xdata"), 0.05);
%!   for k = 1:numel (h.ghosts)
%!     assert (! isequal (get (h.ghosts(k), "color"), mine));
%!   endfor
%! unwind_protect_cleanup
%!   close (hf);
%! end_unwind_protect

%!testif ; exist ("parcelon_contacts") == 3
%! ## "periodic": owners that touch across the wrap get different colours,
%! ## and the contact graph leaves out the pairs that touch only there.
%! R = [0 1; 1 2; 2 3];
%! X = [0.5; 1.5; 2.5];
%! A = ones (3);
%! ## further inputs, distinct colours, lines drawn
%! cases = {
%!   {},                   2, [0.5 1.5 NaN 0.5 2.5 NaN 1.5 2.5 NaN]
%!   {"periodic", true},   3, [0.5 1.5 NaN 1.5 2.5 NaN]
%!   {"periodic", int8(1)}, 3, [0.5 1.5 NaN 1.5 2.5 NaN]
%! };
%! hf = figure ("visible", "off");
%! unwind_protect
%!   for c = 1:rows (cases)
%!     clf (hf);
%!     h = parcelon_plot (R, 1, "points", X, "owner", 1:3, cases{c, 1}{:});
%!     X2 = [X, repmat(get (h.points(1), "ydata")(1), 3, 1)];
%!     colours = point_colours (h, X2);
%!     assert (rows (unique (colours, "rows")) == cases{c, 2}, "case %d", c);
%!     clf (hf);
%!     h = parcelon_plot (R, 1, A, cases{c, 1}{:});
%!     assert (isequaln (get (h.contacts, "xdata"), cases{c, 3}), "case %d", c);
%!   endfor
%! unwind_protect_cleanup
%!   close (hf);
%! end_unwind_protect

%!test
%! ## Layout: the colour bar's label "share" lies below the bar, where no
%! ## title of the axes can run into it; a title of two lines takes its
%! ## second line's height off the top of the axes, and the bar follows;
%! ## "colorbar", false draws none.  In 3-D, "auto" leaves out a label that
%! ## would cover one drawn before it on the screen.
%! R = [0 1; 0 1; 0 1; 1 2; 0 1; 0 1];
%! X = [0.5 0.5 0.5; 1.5 0.5 0.5];
%! hf = figure ("visible", "off");
%! unwind_protect
%!   h = parcelon_plot (R, 3, "slice", [3 0.5]);
%!   assert (get (get (h.colorbar, "xlabel"), "string"), "share");
%!   assert (isempty (get (get (h.colorbar, "title"), "string")));
%!   one = get (h.axes, "position");
%!   clf (hf);
%!   h = parcelon_plot (R, 3, "slice", [3 0.5], "points", X, "owner", [1 2],
%!                      "worker", 1);
%!   two = get (h.axes, "position");
%!   assert (two, one - [0 0 0 0.07], 1e-12);
%!   ## Drawing again starts from the same place.
%!   h = parcelon_plot (R, 3, "slice", [3 0.5], "points", X, "owner", [1 2],
%!                      "worker", 1);
%!   assert (get (h.axes, "position"), two);
%!   bar = get (h.colorbar, "position");
%!   assert (bar(2) + bar(4) <= two(2) + two(4) + 1e-12);
%!   clf (hf);
%!   h = parcelon_plot (R, 3, "colorbar", false);
%!   assert (isempty (h.colorbar));
%!   assert (numel (findobj (hf, "type", "axes")), 1);
%!   ## Two boxes about one centre: one label under "auto", two as asked.
%!   nested = [0 1; 0 1; 0 1; 0.25 0.75; 0.25 0.75; 0.25 0.75];
%!   for given = {{{}, 1}, {{"labels", "auto"}, 1}, {{"labels", true}, 2}}
%!     [more, labels] = given{1}{:};
%!     clf (hf);
%!     h = parcelon_plot (nested, 3, more{:});
%!     assert (numel (h.labels), labels);
%!   endfor
%! unwind_protect_cleanup
%!   close (hf);
%! end_unwind_protect

%!error <Invalid call> parcelon_plot ([0 1])
%!error <Invalid call> parcelon_plot ([0 1], "labels", true)
%!error <Invalid call> parcelon_plot ([0 1], 1, [], [], 5)

%!test
%! ## Each bad input, with the message that names it, before anything is
%! ## drawn.
%! unknown = ["unknown option; the options are \"labels\", \"edgecolor\", " ...
%!            "\"colormap\", \"points\", \"owner\", \"markersize\", " ...
%!            "\"periodic\", \"slice\", \"slab\", \"worker\", \"ghosts\" " ...
%!            "and \"colorbar\""];
%! periodic = "PERIODIC must be a logical or 0/1 vector of DIM = 2 elements";
%! slice = ["SLICE must be [d, v]: a dimension d from 1 to DIM = 3 and a " ...
%!          "finite coordinate v"];
%! slab = ["SLAB must be a real number >= 0 (Inf for every point): the " ...
%!         "half-thickness of the slab of points drawn"];
%! worker = "WORKER must be a region number from 1 to m = 2";
%! cell_of_three = "GHOSTS must be a cell {I, J, S}, as parcelon_ghosts returns them";
%! point_numbers = "GHOSTS: I must hold point numbers from 1 to N = 2";
%! region_numbers = ["GHOSTS: J must hold K = 1 region numbers from 1 to m = 2, " ...
%!                   "one per row of I"];
%! shifts = "GHOSTS: S must be a K x DIM matrix of -1, 0 and 1, K = 1, DIM = 2";
%! marker = "MARKERSIZE must be \"auto\" or a number of points > 0 and <= 1000";
%! R2 = [0 1; 0 1; 1 2; 0 1];
%! R3 = [0 1; 0 1; 0 1; 1 2; 0 1; 0 1];
%! X2 = [0.5 0.5; 1.5 0.5];
%! at = {R2, 2, "points", X2, "worker", 1};   # where ghosts can be given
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
%!   {[0 1], 1, "colour", "r"},    unknown
%!   {[0 1], 1, "labels", true, 3, 4}, unknown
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
%!   {[0 1], 1, "markersize", 0},  "MARKERSIZE must be \"auto\" or a number of points > 0 and <= 1000"
%!   {[0 1], 1, "markersize", Inf}, "MARKERSIZE must be \"auto\" or a number of points > 0 and <= 1000"
%!   {[0 1], 1, "markersize", NaN}, "MARKERSIZE must be \"auto\" or a number of points > 0 and <= 1000"
%!   {[0 1], 1, "markersize", [1 2]}, "MARKERSIZE must be \"auto\" or a number of points > 0 and <= 1000"
%!   {[0 1], 1, "markersize", "big"}, "MARKERSIZE must be \"auto\" or a number of points > 0 and <= 1000"
%!   {[0 1], 1, "markersize", 2i}, marker
%!   {[0 1], 1, "markersize", 1001}, marker
%!   {[0 1], 1, "markersize", 1e30}, marker
%!   {repmat([0 1], 1001, 1), 1, "labels", true}, "LABELS: true labels at most 1000 regions, and 1001 are in view (gnuplot would take minutes over them)"
%!   {R2, 2, "periodic", [1 1 1]}, periodic
%!   {R2, 2, "periodic", [0.5 1]}, periodic
%!   {R2, 2, "periodic", "ab"},    periodic
%!   {R2, 2, "periodic", {1, 1}},  periodic
%!   {R2, 2, "periodic", [1i 1]},  periodic
%!   {[0 1; 0 0], 2, "periodic", [0 1]}, "PERIODIC: dimension 2 wraps, but the hull of the regions drawn has no width in it"
%!   {[0 1], 1, "slice", [1 0.5]}, "SLICE needs DIM = 2 or 3"
%!   {R3, 3, "slice", [4 0.5]},    slice
%!   {R3, 3, "slice", [1.5 0.5]},  slice
%!   {R3, 3, "slice", [1 NaN]},    slice
%!   {R3, 3, "slice", [1 Inf]},    slice
%!   {R3, 3, "slice", 1},          slice
%!   {R3, 3, "slice", [1 0.5 1]},  slice
%!   {R3, 3, "slice", "ab"},       slice
%!   {R3, 3, "slice", [1 0.5i]},   slice
%!   {R3, 3, "slice", [1 5]},      "SLICE: the plane at dimension 1 = 5 meets no region to draw; they span [0, 2] in it"
%!   {R3, 3, "slab", 0.1},         "SLAB needs SLICE"
%!   {R3, 3, "slice", [1 0.5], "slab", -1}, slab
%!   {R3, 3, "slice", [1 0.5], "slab", NaN}, slab
%!   {R3, 3, "slice", [1 0.5], "slab", [1 2]}, slab
%!   {R3, 3, "slice", [1 0.5], "slab", "a"}, slab
%!   {R2, 2, "worker", 3},         worker
%!   {R2, 2, "worker", 0},         worker
%!   {R2, 2, "worker", 1.5},       worker
%!   {R2, 2, "worker", [1 2]},     worker
%!   {R2, 2, "worker", "1"},       worker
%!   {[0 1; NaN 2], 1, "worker", 2}, "WORKER: region 2 cannot be drawn: it has a limit that is not finite or beyond 1e150 in magnitude"
%!   {R3, 3, "slice", [1 0.5], "worker", 2}, "WORKER: the slice at dimension 1 = 0.5 misses region 2, which spans [1, 2] in it"
%!   {at{:}, "ghosts", {1, 1}},   cell_of_three
%!   {at{:}, "ghosts", [1 1 0]},  cell_of_three
%!   {R2, 2, "worker", 1, "ghosts", {1, 1, [0 0]}}, "GHOSTS needs POINTS: I numbers their rows"
%!   {R2, 2, "points", X2, "ghosts", {1, 1, [0 0]}}, "GHOSTS needs WORKER: the worker whose ghosts are drawn"
%!   {at{:}, "ghosts", {3, 1, [0 0]}}, point_numbers
%!   {at{:}, "ghosts", {0, 1, [0 0]}}, point_numbers
%!   {at{:}, "ghosts", {1.5, 1, [0 0]}}, point_numbers
%!   {at{:}, "ghosts", {NaN, 1, [0 0]}}, point_numbers
%!   {at{:}, "ghosts", {true, 1, [0 0]}}, point_numbers
%!   {at{:}, "ghosts", {1, 3, [0 0]}}, region_numbers
%!   {at{:}, "ghosts", {1, [1 1], [0 0]}}, region_numbers
%!   {at{:}, "ghosts", {1, 1, [0 0 0]}}, shifts
%!   {at{:}, "ghosts", {1, 1, [2 0]}}, shifts
%!   {at{:}, "ghosts", {1, 1, [0.5 0]}}, shifts
%!   {at{:}, "ghosts", {1, 1, [1i 0]}}, shifts
%!   {at{:}, "ghosts", {1, 1, [1 0]}}, "GHOSTS: S shifts dimension 1, which does not wrap: give \"periodic\""
%!   {at{:}, "periodic", [0 1], "ghosts", {1, 1, [-1 1]}}, "GHOSTS: S shifts dimension 1, which does not wrap: give \"periodic\""
%!   {[0 1], 1, "colorbar", 2},    "COLORBAR must be true or false"
%!   {[0 1], 1, "colorbar", "on"}, "COLORBAR must be true or false"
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
