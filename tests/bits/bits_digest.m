## SPDX-License-Identifier: BSD-3-Clause

## d = bits_digest (x)
## The MD5 of the exact bytes of an entry's output: a struct's fields in
## order, a sparse matrix's rows, columns and values, as doubles.

function d = bits_digest (x)
  if (isstruct (x))  # its fields, each as a double column, in order
    x = cell2mat (cellfun (@(f) double (f(:)), struct2cell (x), ...
                           "UniformOutput", false));
  endif
  if (issparse (x))
    [i, j, v] = find (x);
    x = [i; j; v];
  endif
  if (islogical (x) || ischar (x))
    x = uint8 (x);
  endif
  if (iscomplex (x))
    x = [real(x(:)); imag(x(:))];
  endif
  bytes = typecast (x(:), "uint8");
  d = hash ("md5", char (bytes(:)'));
endfunction
