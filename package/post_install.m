## SPDX-License-Identifier: BSD-3-Clause

## Octave reads the help and the self-tests of a MEX function from the .m
## file beside it, but pkg install puts .m files and compiled modules in
## different folders: move Parcelon.m next to Parcelon.mex.
function post_install (desc)
  mex_file = glob (fullfile (desc.archprefix, "*", "Parcelon.mex"));
  if (numel (mex_file) != 1)
    error ("parcelon: expected one installed Parcelon.mex under %s",
           desc.archprefix);
  endif
  [status, msg] = movefile (fullfile (desc.dir, "Parcelon.m"),
                            fileparts (mex_file{1}));
  if (! status)
    error ("parcelon: could not move Parcelon.m beside the module: %s", msg);
  endif
endfunction
