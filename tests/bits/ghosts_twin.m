## SPDX-License-Identifier: BSD-3-Clause

## ghosts_twin (file)
## Calls parcelon_ghosts on every case of bits_cases, each under another
## periodic mask, with per-point reaches (a zero and, where the regions are
## few, an infinity among them) and owners located or none, and writes
## each call's inputs and outputs to FILE as doubles, for ghosts_twin.cpp
## to hold the C++ ghostsOf to the same answer.  Per call: m, dim, N, the
## number of reaches and of rows, then R, X, r, owner, P, I, J and S.

function ghosts_twin (file)
  rand ("state", 2026);
  fid = fopen (file, "w");
  if (fid < 0)
    error ("ghosts_twin: cannot open %s", file);
  endif
  unwind_protect
    k = 0;
    for c = bits_cases ()
      k += 1;
      dim = rows (c.bounds);
      R = Parcelon (c.m, c.bounds, c.weights);
      X = c.points;
      r = 0.2 * min (diff (c.bounds, 1, 2)) * rand (rows (X), 1);
      r(1) = 0;
      if (c.m <= 8)
        r(2) = Inf;
      endif
      owner = parcelon_locate (R, X);
      if (mod (k, 3) == 0)
        owner(:) = 0;
      endif
      P = bitget (k, 1:dim);
      [I, J, S] = parcelon_ghosts (R, X, r, owner, "periodic", P);
      fwrite (fid, [c.m, dim, rows(X), numel(r), numel(I)], "double");
      fwrite (fid, [R(:); X(:); r(:); owner(:); P(:); I; J; S(:)], "double");
    endfor
  unwind_protect_cleanup
    fclose (fid);
  end_unwind_protect
endfunction
