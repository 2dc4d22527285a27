## SPDX-License-Identifier: BSD-3-Clause

## label = hostile_label (c)
## The call of case C of hostile_cases () as text, for reports.

function label = hostile_label (c)
  if (strcmp (c.fn, "Parcelon"))
    outs = {"", "R = ", "[R, A] = ", "[R, A, X] = "};
  else
    outs = {"", "R = ", "[R, owner] = ", "[R, owner, X] = "};
  endif
  label = sprintf ("%s%s (%s)", outs{c.nout + 1}, c.fn, ...
                   strjoin (c.texts, ", "));
endfunction
