## SPDX-License-Identifier: BSD-3-Clause

## calls = bits_mex_calls ()
## The MEX entries whose outputs must be the same bits from any build, one
## row per call (an entry may have several): the entry, built from
## Utility/Kdtree/<entry>.cpp; how many outputs to ask for (each is
## compared); and its inputs as a function of a case of bits_cases.

function calls = bits_mex_calls ()
  calls = {
    "Parcelon", 2, @(c) {c.m, c.bounds, c.weights}
    "parcelon_locate", 1, @(c) {Parcelon(c.m, c.bounds, c.weights), c.points}
    "parcelon_contacts", 2, @(c) {Parcelon(c.m, c.bounds, c.weights), ...
                                  rows(c.bounds)}
    "parcelon_contacts", 2, @(c) {Parcelon(c.m, c.bounds, c.weights), ...
                                  rows(c.bounds), "periodic", true(1, rows (c.bounds))}
    "parcelon_near", 1, @(c) {Parcelon(c.m, c.bounds, c.weights), c.points, ...
                              reach(c), "periodic", true(1, rows (c.bounds))}
    "parcelon_ghosts", 3, @(c) {Parcelon(c.m, c.bounds, c.weights), c.points, ...
                                reach(c), owners(c), "periodic", ...
                                true(1, rows (c.bounds))}
    "parcelon_boxes", 1, @(c) {Parcelon(c.m, c.bounds, c.weights), ...
                               around(c), rows(c.bounds)}
    "parcelon_balance", 2, @(c) {c.m, c.bounds, c.weights, c.points}
    ## Loads that sum exactly, a rebalancing of another balance, the report.
    "parcelon_balance", 3, @(c) {c.m, c.bounds, c.weights, c.points, ...
                                 0.5 + abs(c.points(:, end)), "previous", ...
                                 parcelon_balance(c.m, c.bounds, c.weights, ...
                                                  c.points, 1 + abs(c.points(:, 1)))}
    ## Two loads a point: the blend, its shares and the report by criterion.
    "parcelon_balance", 3, @(c) {c.m, c.bounds, c.weights, c.points, ...
                                 [ones(rows (c.points), 1), ...
                                  1 + floor(4 * abs(c.points(:, 1)))]}
  };
endfunction

## A reach of a tenth of the box's narrowest side, so that the halos'
## squared gaps add up in every dimension.
function r = reach (c)
  r = 0.1 * min (diff (c.bounds, 1, 2));
endfunction

## Each point's region in Parcelon's regions of the case.
function owner = owners (c)
  owner = parcelon_locate (Parcelon (c.m, c.bounds, c.weights), c.points);
endfunction

## A box about each point, in R's layout.
function B = around (c)
  h = reach (c);
  centres = c.points.';
  B = [centres(:) - h, centres(:) + h];
endfunction
