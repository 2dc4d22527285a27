## SPDX-License-Identifier: BSD-3-Clause

## calls = bits_mex_calls ()
## The MEX entries whose outputs must be the same bits from any build, one
## row each: the entry, built from Utility/Kdtree/<entry>.cpp; how many
## outputs to ask for (each is compared); and its inputs as a function of a
## case of bits_cases.

function calls = bits_mex_calls ()
  calls = {
    "Parcelon", 2, @(c) {c.m, c.bounds, c.weights}
    "parcelon_locate", 1, @(c) {Parcelon(c.m, c.bounds, c.weights), c.points}
    "parcelon_contacts", 2, @(c) {Parcelon(c.m, c.bounds, c.weights), ...
                                  rows(c.bounds)}
    "parcelon_balance", 2, @(c) {c.m, c.bounds, c.weights, c.points}
    ## Loads that sum exactly, a rebalancing of another balance, the report.
    "parcelon_balance", 3, @(c) {c.m, c.bounds, c.weights, c.points, ...
                                 0.5 + abs(c.points(:, end)), "previous", ...
                                 parcelon_balance(c.m, c.bounds, c.weights, ...
                                                  c.points, 1 + abs(c.points(:, 1)))}
  };
endfunction
