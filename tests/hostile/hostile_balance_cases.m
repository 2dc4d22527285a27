## SPDX-License-Identifier: BSD-3-Clause

## cases = hostile_balance_cases ()
## The table of hostile calls of parcelon_balance, in the form of
## hostile_cases: every hostile value at each of the input positions of
## parcelon_balance (m, bounds, weights, X, load, "cut", rule, "previous",
## R0, "tolerance", t) but the option names after the first, with 0 to 2
## outputs (1 and 2 for the load, 1 for the options), every count of inputs
## (0 to 12) and outputs (0 to 4), option names and values with an embedded
## NUL, and the calls at the limits of R's 32-bit indexing.

function cases = hostile_balance_cases ()

  values = hostile_values ();
  ## R0 is the balance of the base call: it halves x at 0.5.
  base = {2, [0 1; 0 1], [1 1], [0.25 0.5; 0.75 0.5], [1 1], "cut", "cycle", ...
          "previous", [0 0.5; 0 1; 0.5 1; 0 1], "tolerance", 0.05};
  base_text = {"2", "[0 1; 0 1]", "[1 1]", "[0.25 0.5; 0.75 0.5]", ...
               "[1 1]", "\"cut\"", "\"cycle\"", "\"previous\"", ...
               "[0 0.5; 0 1; 0.5 1; 0 1]", "\"tolerance\"", "0.05"};
  first = "m must be a real numeric scalar\\.|m must be a whole number";
  second = ["bounds must be a real full double matrix|bounds has no rows" ...
            "|bounds must be finite|Too many regions"];
  third = "weights must ";
  fourth = "X must be a real full double matrix";
  fifth = "load must ";
  options = ["Options come in pairs|An option name must be a string" ...
             "|Unknown option name|The value of \"cut\" must be"];
  previous = "The value of \"previous\" must ";
  tolerance = "The value of \"tolerance\" must ";
  ## A hostile value may pass its own check and upset a later one: a count
  ## that the weights do not fit, that m*dim exceeds or that R0 is not of, a
  ## box whose rows X does not match or that R0 does not span, points whose
  ## number the loads do not match, a load that is a string (then the
  ## options are odd).
  blame = {[first "|Too many regions|" third "|" previous], ...
           [second "|" fourth "|" previous], third, [fourth "|" fifth], ...
           [fifth "|" options], options, options, options, previous, ...
           options, tolerance};
  any_input = strjoin (blame, "|");
  arity = "At least four inputs required";
  too_many = "Too many outputs";

  cases = struct ("fn", {}, "texts", {}, "args", {}, "nout", {}, "m", {}, ...
                  "allowed", {}, "must", {});

  ## Counts of inputs and outputs around a sound call: an even count from
  ## six on leaves an option without its value, twelve repeat the value of
  ## "cut" as a name.
  for nargs = 0:12
    for nout = 0:4
      args = [base, {"cycle"}](1:nargs);
      texts = [base_text, {"\"cycle\""}](1:nargs);
      if (nargs < 4)
        cases(end+1) = make_case (args, texts, nout, 2, arity, "error");
      elseif (nout > 3)
        cases(end+1) = make_case (args, texts, nout, 2, too_many, "error");
      elseif (nargs >= 6 && mod (nargs, 2) == 0)
        cases(end+1) = make_case (args, texts, nout, 2, options, "error");
      else
        cases(end+1) = make_case (args, texts, nout, 2, "", "return");
      endif
    endfor
  endfor

  ## Option names and values compared over their whole length: an embedded
  ## NUL is another word.
  nul = char (0);
  words = {{["cut" nul], "cycle"}, {["cut" nul "zzz"], "cycle"}, ...
           {"cut", ["cycle" nul]}, {["previous" nul], base{9}}, ...
           {"previous", base{9}, ["tolerance" nul "x"], 0.05}};
  words_text = {{"[\"cut\" char(0)]", "\"cycle\""}, ...
                {"[\"cut\" char(0) \"zzz\"]", "\"cycle\""}, ...
                {"\"cut\"", "[\"cycle\" char(0)]"}, ...
                {"[\"previous\" char(0)]", base_text{9}}, ...
                {"\"previous\"", base_text{9}, ...
                 "[\"tolerance\" char(0) \"x\"]", "0.05"}};
  for k = 1:numel (words)
    cases(end+1) = make_case ([base(1:5), words{k}], ...
                              [base_text(1:5), words_text{k}], 1, 2, ...
                              options, "error");
  endfor

  outputs = {0:2, 0:2, 0:2, 0:2, 1:2, 1, 1, [], 1, [], 1};

  ## Each value's cases form a block of their own, joined once at the end.
  blocks = cell (1, numel (values));
  for k = 1:numel (values)
    v = values(k).value;
    t = values(k).text;
    block = make_case ({v}, {t}, 1, NaN, arity, "error");
    block(end+1) = make_case ({v, v, v, v}, {t, t, t, t}, 4, NaN, too_many, ...
                              "error");
    block(end+1) = make_case ({v, v, v, v}, {t, t, t, t}, 2, NaN, ...
                              any_input, "either");

    ## One hostile input at a time; the others sound. The option names
    ## after the first are checked as the first is.
    for pos = [1:7, 9, 11]
      args = base;
      texts = base_text;
      args{pos} = v;
      texts{pos} = t;
      m = 2;
      if (pos == 1)
        m = part_count (v);
        if (isfinite (m) && m <= 1e4)
          args{3} = ones (1, m);
          texts{3} = sprintf ("ones (1, %d)", m);
        endif
      endif
      ## The options are read before any output exists, whatever the count.
      for nout = outputs{pos}
        block(end+1) = make_case (args, texts, nout, m, blame{pos}, "either");
      endfor
    endfor
    blocks{k} = block;
  endfor
  cases = [cases, blocks{:}];

  ## The limits: m*dim >= 2^31; a box with no rows holds one region but
  ## cannot be cut.
  mdim = "Too many regions: m times the rows of bounds";
  norows = "bounds has no rows";
  limits = 1:2;
  for nout = limits
    cases(end+1) = make_case ({2^16, repmat([0 1], 2^15, 1), ones(1, 2^16), ...
                               zeros(0, 2^15)}, ...
                              {"2^16", "repmat ([0 1], 2^15, 1)", ...
                               "ones (1, 2^16)", "zeros (0, 2^15)"}, ...
                              nout, 2^16, mdim, "error");
    cases(end+1) = make_case ({3, zeros(0, 2), ones(1, 3), zeros(2, 0)}, ...
                              {"3", "zeros (0, 2)", "ones (1, 3)", ...
                               "zeros (2, 0)"}, nout, 3, norows, "error");
    cases(end+1) = make_case ({1, zeros(0, 2), 1, zeros(2, 0)}, ...
                              {"1", "zeros (0, 2)", "1", "zeros (2, 0)"}, ...
                              nout, 1, "", "return");
  endfor

endfunction

## The part count a first input stands for, or NaN where it stands for none:
## a real numeric full scalar holding a whole number in [1, 2^31).
function m = part_count (v)
  m = NaN;
  if (numel (v) == 1 && isnumeric (v) && isreal (v) && ! issparse (v))
    x = double (v);
    if (x >= 1 && x < 2^31 && x == fix (x))
      m = x;
    endif
  endif
endfunction

function c = make_case (args, texts, nout, m, allowed, must)
  c.fn = "parcelon_balance";
  c.texts = texts;
  c.args = args;
  c.nout = nout;
  c.m = m;
  c.allowed = allowed;
  c.must = must;
endfunction
