## SPDX-License-Identifier: BSD-3-Clause

## Octave reads the help and the self-tests of a MEX function from the .m
## file beside it, but pkg install puts .m files and compiled modules in
## different folders: move each module's .m next to its .mex.
function post_install (desc)
  for module = {"Parcelon", "parcelon_locate", "parcelon_contacts", "parcelon_balance"}
    name = module{1};
    mex_file = glob (fullfile (desc.archprefix, "*", [name ".mex"]));
    if (numel (mex_file) != 1)
      error ("parcelon: expected one installed %s.mex under %s", name,
             desc.archprefix);
    endif
    [status, msg] = movefile (fullfile (desc.dir, [name ".m"]),
                              fileparts (mex_file{1}));
    if (! status)
      error ("parcelon: could not move %s.m beside the module: %s", name, msg);
    endif
  endfor
endfunction
