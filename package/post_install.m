## SPDX-License-Identifier: BSD-3-Clause

## Octave reads the help and the self-tests of a MEX function from the .m
## file beside it, but pkg install puts .m files and compiled modules in
## different folders: move each module's .m next to its .mex.
function post_install (desc)
  modules = glob (fullfile (desc.archprefix, "*", "*.mex"));
  if (isempty (modules))
    error ("parcelon: no installed module under %s", desc.archprefix);
  endif
  for k = 1:numel (modules)
    [folder, name] = fileparts (modules{k});
    [status, msg] = movefile (fullfile (desc.dir, [name ".m"]), folder);
    if (! status)
      error ("parcelon: could not move %s.m beside the module: %s", name, msg);
    endif
  endfor
endfunction
