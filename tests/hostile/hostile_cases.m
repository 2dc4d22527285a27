## SPDX-License-Identifier: BSD-3-Clause

## cases = hostile_cases (fn, half)
## The table of hostile calls of the entry FN, or its first or second HALF
## (1 or 2: every other case; 0, the default, is the whole table).  For
## Parcelon: every hostile value at every input position with 0 to 2
## outputs, every count of inputs (0 to 4) and outputs (0 to 3), and the
## calls at the limits of the outputs' 32-bit indexing; for the queries
## (parcelon_locate, parcelon_contacts, parcelon_near, parcelon_ghosts,
## parcelon_boxes),
## every hostile value at every input position, the "periodic" option's
## name and value included, with all their outputs, and every count of
## inputs and outputs; for
## parcelon_balance, the table of hostile_balance_cases.  An entry without
## a table is an error: every entry of the package is swept.  Each case is
## a struct with fields
##   fn       the function called
##   texts    the inputs as text, for reports (see hostile_label)
##   args     the inputs
##   nout     how many outputs are requested
##   m        the region count the outputs must have if the call returns;
##            NaN where the first input is no count, so the call must fail
##            (Parcelon only; the queries' outputs follow from the inputs)
##   allowed  a pattern the error message must match: the messages that
##            blame the input at fault
##   must     "error", "return" or "either"

function cases = hostile_cases (fn = "Parcelon", half = 0)

  switch (fn)
    case "Parcelon"
      cases = parcelon_cases (hostile_values ());
    case {"parcelon_locate", "parcelon_contacts", "parcelon_near", ...
          "parcelon_ghosts", "parcelon_boxes"}
      cases = query_cases (hostile_values (), fn);
    case "parcelon_balance"
      cases = hostile_balance_cases ();
    otherwise
      error ("hostile_cases: no hostile calls of %s", fn);
  endswitch
  if (half != 0)
    cases = cases(half:2:end);
  endif

endfunction

## Parcelon's cases.
function cases = parcelon_cases (values)

  base = {2, [0 1; 0 1], [1 1]};
  base_text = {"2", "[0 1; 0 1]", "[1 1]"};
  first = ["Input must be an int scalar\\." ...
           "|The first input must be more than 0\\."];
  second = ["The columns of the second input must be 2\\." ...
            "|The second input must be a full double matrix\\."];
  third = "The third input must be a double array of length m\\.";
  norows = "The second input has no rows";
  mdim = "Too many regions: m times the rows of the second input";
  mm = "Too many regions for the adjacency matrix";
  ## A hostile first input may still be a count that the weights do not fit.
  blame = {[first "|" third], [second "|" norows "|" mdim], third};
  any_input = strjoin (blame, "|");
  arity = "Three inputs required\\.";
  too_many = "Too many output arguments$";

  cases = struct ("fn", {}, "texts", {}, "args", {}, "nout", {}, "m", {}, ...
                  "allowed", {}, "must", {});

  ## Counts of inputs and outputs around a sound call.
  for nargs = 0:4
    for nout = 0:3
      args = [base, {[1 1]}](1:nargs);
      texts = [base_text, {"[1 1]"}](1:nargs);
      if (nargs != 3)
        cases(end+1) = make_case (args, texts, nout, 2, arity, "error");
      elseif (nout > 2)
        cases(end+1) = make_case (args, texts, nout, 2, too_many, "error");
      else
        cases(end+1) = make_case (args, texts, nout, 2, "", "return");
      endif
    endfor
  endfor

  ## Each value's cases form a block of their own, joined once at the end:
  ## appending to one long struct array copies it every time.
  blocks = cell (1, numel (values));
  for k = 1:numel (values)
    v = values(k).value;
    t = values(k).text;
    ## The counts are tested before any input is looked at.
    block = make_case ({v}, {t}, 1, NaN, arity, "error");
    block(end+1) = make_case ({v, v, v, v}, {t, t, t, t}, 2, NaN, arity, ...
                              "error");
    block(end+1) = make_case ({v, v, v}, {t, t, t}, 3, NaN, too_many, "error");
    block(end+1) = make_case ({v, v, v}, {t, t, t}, 1, NaN, any_input, ...
                              "either");

    ## One hostile input at a time; the others sound.
    for pos = 1:3
      args = base;
      texts = base_text;
      args{pos} = v;
      texts{pos} = t;
      m = 2;
      if (pos == 1)
        m = region_count (v);
        if (isfinite (m) && m <= 1e4)
          args{3} = ones (1, m);
          texts{3} = sprintf ("ones (1, %d)", m);
        endif
      endif
      for nout = 0:2
        block(end+1) = make_case (args, texts, nout, m, blame{pos}, "either");
      endfor
    endfor
    blocks{k} = block;
  endfor
  cases = [cases, blocks{:}];

  ## The limits: m*m >= 2^31 needs two outputs, m*dim >= 2^31 one; a box
  ## with no rows can hold one region but cannot be cut.
  big = 46341;
  cases(end+1) = make_case ({big, [0 1], ones(1, big)}, ...
                            {"46341", "[0 1]", "ones (1, 46341)"}, ...
                            2, big, mm, "error");
  cases(end+1) = make_case ({big, [0 1], ones(1, big)}, ...
                            {"46341", "[0 1]", "ones (1, 46341)"}, ...
                            1, big, "", "return");
  for nout = 1:2
    cases(end+1) = make_case ({2^16, repmat([0 1], 2^15, 1), ones(1, 2^16)}, ...
                              {"2^16", "repmat ([0 1], 2^15, 1)", ...
                               "ones (1, 2^16)"}, nout, 2^16, mdim, "error");
  endfor
  for m = [2 3 1000]
    for nout = 0:2
      cases(end+1) = make_case ({m, zeros(0, 2), ones(1, m)}, ...
                                {num2str(m), "zeros (0, 2)", ...
                                 sprintf("ones (1, %d)", m)}, ...
                                nout, m, norows, "error");
    endfor
  endfor
  for nout = 0:2
    cases(end+1) = make_case ({1, zeros(0, 2), 1}, ...
                              {"1", "zeros (0, 2)", "1"}, nout, 1, "", ...
                              "return");
  endfor

endfunction

## The queries' cases: a sound call of each, on the three regions of
## Parcelon (3, [0 1; 0 1], [1 1 1]), with the "periodic" option where the
## query takes it, and one input at a time hostile.
function cases = query_cases (values, fn)
  shape = query_shape (fn);
  too_many = "Too many output arguments";
  any_input = strjoin (shape.blame, "|");

  cases = struct ("fn", {}, "texts", {}, "args", {}, "nout", {}, "m", {}, ...
                  "allowed", {}, "must", {});
  for nargs = 0:numel (shape.base) + 1
    for nout = 0:3
      args = [shape.base, {1}](1:nargs);
      texts = [shape.base_text, {"1"}](1:nargs);
      if (nargs < shape.inputs || (! shape.options && nargs != shape.inputs))
        cases(end+1) = query_case (fn, args, texts, nout, shape.arity, "error");
      elseif (nout > shape.max_out)
        cases(end+1) = query_case (fn, args, texts, nout, too_many, "error");
      elseif (mod (nargs - shape.inputs, 2) != 0)
        cases(end+1) = query_case (fn, args, texts, nout, ...
                                   "Options come in pairs", "error");
      else
        cases(end+1) = query_case (fn, args, texts, nout, "", "return");
      endif
    endfor
  endfor
  blocks = cell (1, numel (values));
  for k = 1:numel (values)
    v = values(k).value;
    t = values(k).text;
    all_hostile = repmat ({v}, 1, numel (shape.base));
    block = query_case (fn, all_hostile, repmat ({t}, 1, numel (shape.base)), ...
                        shape.max_out, any_input, "either");
    for pos = 1:numel (shape.base)
      args = shape.base;
      texts = shape.base_text;
      args{pos} = v;
      texts{pos} = t;
      ## Every output wanted: the other counts take the same checks, and
      ## the counts' own cases above run them on sound inputs.
      block(end+1) = query_case (fn, args, texts, shape.max_out, ...
                                 shape.blame{pos}, "either");
    endfor
    blocks{k} = block;
  endfor
  cases = [cases, blocks{:}];
  if (shape.options)
    cases = [cases, periodic_class_cases(fn, shape)];
  endif
endfunction

## The sound call with its periodic mask [1 0] in every class, read by its
## class: every real numeric class and logical must return, the arrays of
## other layouts fail on the option's value.
function cases = periodic_class_cases (fn, shape)
  cases = struct ("fn", {}, "texts", {}, "args", {}, "nout", {}, "m", {}, ...
                  "allowed", {}, "must", {});
  mask = [1 0];
  real_masks = {double(mask), single(mask), int8(mask), uint8(mask), ...
                int16(mask), uint16(mask), int32(mask), uint32(mask), ...
                int64(mask), uint64(mask), logical(mask), mask.'};
  other_masks = {char(mask), complex(mask), complex(single(mask)), ...
                 sparse(mask), sparse(logical(mask)), num2cell(mask)};
  value = "The value of \"periodic\" must be";
  for k = 1:numel (real_masks) + numel (other_masks)
    args = shape.base;
    texts = shape.base_text;
    if (k <= numel (real_masks))
      args{end} = real_masks{k};
      must = "return";
    else
      args{end} = other_masks{k - numel(real_masks)};
      must = "error";
    endif
    texts{end} = sprintf ("%s %s [1 0]", class (args{end}), ...
                          mat2str (size (args{end})));
    cases(end+1) = query_case (fn, args, texts, shape.max_out, value, must);
  endfor
endfunction

## What a query takes: its sound inputs (base, base_text), how many come
## before the options (inputs) and whether options follow, its most
## outputs, and for each input the messages that may blame it.
function shape = query_shape (fn)
  R = [0 0.5; 0 1; 0.5 1; 0 0.5; 0.5 1; 0.5 1];
  regions = ["R must be a real full double matrix of 2 columns\\." ...
             "|rows \\(R\\) must be a positive multiple" ...
             "|Periodic dimension [0-9]+ has no period"];
  options = ["Options come in pairs|An option name must be a string" ...
             "|Unknown option name|The value of \"periodic\" must be" ...
             "|Periodic dimension [0-9]+ has no period"];
  dim = ["dim must be a positive integer-valued real scalar\\." ...
         "|rows \\(R\\) must be a positive multiple of dim\\."];
  shape.options = true;
  switch (fn)
    case "parcelon_locate"
      shape.base = {R, [0.5 0.5; 0 1; NaN 0], "periodic", [1 0]};
      shape.base_text = {"R", "[0.5 0.5; 0 1; NaN 0]", "\"periodic\"", "[1 0]"};
      shape.blame = {regions, ["X must be a real full double matrix\\." ...
                              "|X must have at least one column" ...
                              "|rows \\(R\\) must be a positive multiple of columns" ...
                              "|" options], options, options};
      shape.arity = "Two inputs required: R and X\\.";
      shape.inputs = 2;
      shape.max_out = 1;
    case "parcelon_contacts"
      shape.base = {R, 2, "periodic", [1 0]};
      shape.base_text = {"R", "2", "\"periodic\"", "[1 0]"};
      shape.blame = {regions, [dim "|" options], options, options};
      shape.arity = "Two inputs required: R and dim\\.";
      shape.inputs = 2;
      shape.max_out = 2;
    case "parcelon_near"
      shape.base = {R, [0.5 0.5; 0 1; NaN 0], 0.1, "periodic", [1 0]};
      shape.base_text = {"R", "[0.5 0.5; 0 1; NaN 0]", "0.1", "\"periodic\"", ...
                        "[1 0]"};
      reach = ["r must be a real full double scalar, or one value per row" ...
               "|r must be non-negative and not NaN\\."];
      shape.blame = {regions, ["X must be a real full double matrix\\." ...
                              "|X must have at least one column" ...
                              "|rows \\(R\\) must be a positive multiple of columns" ...
                              "|" reach "|" options], ...
                    reach, options, options};
      shape.arity = "Three inputs required: R, X and r\\.";
      shape.inputs = 3;
      shape.max_out = 1;
    case "parcelon_ghosts"
      shape.base = {R, [0.5 0.5; 0 1; NaN 0], 0.1, [1; 3; 0], "periodic", ...
                    [1 0]};
      shape.base_text = {"R", "[0.5 0.5; 0 1; NaN 0]", "0.1", "[1; 3; 0]", ...
                        "\"periodic\"", "[1 0]"};
      reach = ["r must be a real full double scalar, or one value per row" ...
               "|r must be non-negative and not NaN\\."];
      ## R and X decide m and N, which owner must fit.
      owner = ["owner must be a real full double vector of one value per row" ...
               "|owner must hold 0 \\(no owner\\) or region numbers"];
      shape.blame = {[regions "|" owner], ...
                     ["X must be a real full double matrix\\." ...
                      "|X must have at least one column" ...
                      "|rows \\(R\\) must be a positive multiple of columns" ...
                      "|" reach "|" owner "|" options], ...
                     reach, owner, options, options};
      shape.arity = "Four inputs required: R, X, r and owner\\.";
      shape.inputs = 4;
      shape.max_out = 3;
    case "parcelon_boxes"
      shape.base = {R, [0.2 0.6; 0.1 0.2; 0.9 1; 0.9 1], 2, "periodic", [1 0]};
      shape.base_text = {"R", "[0.2 0.6; 0.1 0.2; 0.9 1; 0.9 1]", "2", ...
                        "\"periodic\"", "[1 0]"};
      boxes = ["B must be a real full double matrix of 2 columns\\." ...
               "|rows \\(B\\) must be a multiple of dim\\."];
      shape.blame = {regions, boxes, [dim "|" boxes "|" options], options, ...
                    options};
      shape.arity = "Three inputs required: R, B and dim\\.";
      shape.inputs = 3;
      shape.max_out = 1;
  endswitch
endfunction

function c = query_case (fn, args, texts, nout, allowed, must)
  c = make_case (args, texts, nout, NaN, allowed, must);
  c.fn = fn;
endfunction

## The region count a first input stands for, or NaN where it stands for
## none: the module reads the real part of the one element and truncates it.
function m = region_count (v)
  m = NaN;
  if (numel (v) == 1 && (isnumeric (v) || islogical (v)))
    x = fix (double (real (full (v))));
    if (x >= 1 && x < 2^31)
      m = x;
    endif
  endif
endfunction

function c = make_case (args, texts, nout, m, allowed, must)
  c.fn = "Parcelon";
  c.texts = texts;
  c.args = args;
  c.nout = nout;
  c.m = m;
  c.allowed = allowed;
  c.must = must;
endfunction
