## SPDX-License-Identifier: BSD-3-Clause

## Octave reads the help and the self-tests of a MEX function from the .m
## file beside it, but pkg install puts .m files and compiled modules in
## different folders: move each module's .m next to its .mex.
function post_install (desc)
  for name = {"Parcelon", "parcelon_balance"}
    mex_file = glob (fullfile (desc.archprefix, "*", [name{1} ".mex"]));
    if (numel (mex_file) != 1)
      error ("parcelon: expected one installed %s.mex under %s", name{1},
             desc.archprefix);
    endif
    [status, msg] = movefile (fullfile (desc.dir, [name{1} ".m"]),
                              fileparts (mex_file{1}));
    if (! status)
      error ("parcelon: could not move %s.m beside the module: %s", name{1},
             msg);
    endif
  endfor
endfunction
