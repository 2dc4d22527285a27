## SPDX-License-Identifier: BSD-3-Clause

## thread_setting_check (value, expected)
## Run in a fresh octave-cli whose PARCELON_THREADS is VALUE: calls every
## entry twice and checks what they printed.  EXPECTED is "warn" (the
## first call warns, once, with the identifier parcelon:threads, naming the
## variable, its value and the count used instead; no later call of any
## entry warns again), "silenced" (the same value with that warning turned
## off: nothing is printed) or "quiet" (a sound value: nothing is printed).
## Every call gives the answer it gives on one thread.

function thread_setting_check (value, expected)

  assert (getenv ("PARCELON_THREADS"), value);
  ## Inside a function a warning also prints where it was called from.
  warning ("off", "backtrace");
  if (strcmp (expected, "silenced"))
    warning ("off", "parcelon:threads");
  endif
  R = [0 0.5; 0 0.5; 0 0.5; 0.5 1; 0.5 1; 0 0.5; 0.5 1; 0.5 1];
  X = [0.25 0.25; 0.75 0.75];
  calls = {"Parcelon (4, [0 1; 0 1], ones (1, 4))", R;
           "parcelon_locate (R, X)", [1; 4];
           "parcelon_contacts (R, 2)", sparse(ones(4));
           "parcelon_near (R, X, 0)", sparse([1 0 0 0; 0 0 0 1]);
           "parcelon_boxes (R, R, 2)", sparse(ones(4));
           "parcelon_balance (4, [0 1; 0 1], ones (1, 4), X)", R};
  printed = "";
  lastwarn ("", "");
  for round = 1:2
    for k = 1:rows (calls)
      text = evalc (["answer = " calls{k, 1} ";"]);
      assert (isequal (answer, calls{k, 2}), "%s: a wrong answer", calls{k, 1});
      if (round == 1 && k == 1)
        first = text;
        [~, first_id] = lastwarn ();
      endif
      printed = [printed text];
    endfor
  endfor

  if (strcmp (expected, "warn"))
    says = ["^warning: Parcelon: PARCELON_THREADS is \"" ...
            regexptranslate("escape", value) "\", not a whole number from " ...
            "1 to 256: the default of [0-9]+ threads is used instead\\.\n$"];
    assert (! isempty (regexp (first, says, "once")), ...
            "the first call printed: %s", first);
    assert (first_id, "parcelon:threads");
    assert (printed, first, "a later call printed more");
  else
    assert (printed, "", "the calls printed something");
  endif
  printf ("PARCELON_THREADS=\"%s\": %s, as expected\n", value, expected);

endfunction
