## SPDX-License-Identifier: BSD-3-Clause

## bits_dump (module_dir)
## Calls every entry of bits_mex_calls, as built in module_dir, on every case
## of bits_cases and prints one line per output: the call, the output's class
## and size, and the MD5 of its exact bytes.  Two builds give the same bits
## where they print the same lines.

function bits_dump (module_dir)
  addpath (module_dir);
  calls = bits_mex_calls ();
  cases = bits_cases ();
  for k = 1:rows (calls)
    [name, nout, inputs] = calls{k, :};
    ## The current folder comes before the path: make sure of the file.
    [found, ~, ext] = fileparts (which (name));
    if (! strcmp (canonicalize_file_name (found),
                  canonicalize_file_name (module_dir)) || ! strcmp (ext, ".mex"))
      error ("bits_dump: %s is not taken from %s/%s.mex", name, module_dir, name);
    endif
    for c = cases
      out = cell (1, nout);
      [out{:}] = feval (name, inputs (c){:});
      for i = 1:nout
        printf ("%s, %s: output %d, %s %s, %s\n", name, c.label, i, ...
                class (out{i}), mat2str (size (out{i})), bits_digest (out{i}));
      endfor
    endfor
  endfor
endfunction
