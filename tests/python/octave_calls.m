## SPDX-License-Identifier: BSD-3-Clause

## octave_calls (inputs, outputs)
## Makes the calls that the MAT file INPUTS holds (a cell of structs with
## fields entry, nout and args, written by test_same_bits_as_octave.py) and
## saves their outputs to the MAT file OUTPUTS, as the cell "results" of
## one cell of outputs per call.

function octave_calls (inputs, outputs)
  data = load (inputs);
  calls = data.calls;
  results = cell (1, numel (calls));
  for k = 1:numel (calls)
    c = calls{k};
    out = cell (1, double (c.nout));
    [out{:}] = feval (c.entry, c.args{:});
    results{k} = out;
  endfor
  save ("-v6", outputs, "results");
endfunction
