## SPDX-License-Identifier: BSD-3-Clause

## label = hostile_label (c)
## The call of case C of hostile_cases () as text, for reports.

function label = hostile_label (c)
  switch (c.fn)
    case "parcelon_balance"
      outs = {"", "R = ", "[R, owner] = ", "[R, owner, X] = "};
    case "parcelon_locate"
      outs = {"", "owner = ", "[owner, X] = "};
    case "parcelon_contacts"
      outs = {"", "S = ", "[S, F] = ", "[S, F, X] = "};
    case "parcelon_ghosts"
      outs = {"", "I = ", "[I, J] = ", "[I, J, S] = "};
    case {"parcelon_near", "parcelon_boxes"}
      outs = {"", "H = ", "[H, X] = ", "[H, X, Y] = "};
    otherwise
      outs = {"", "R = ", "[R, A] = ", "[R, A, X] = "};
  endswitch
  label = sprintf ("%s%s (%s)", outs{c.nout + 1}, c.fn, ...
                   strjoin (c.texts, ", "));
endfunction
