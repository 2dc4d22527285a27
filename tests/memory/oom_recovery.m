## SPDX-License-Identifier: BSD-3-Clause

## oom_recovery ()
## Run by oom_recovery.sh in an interpreter whose address space has a
## headroom of about 768 MB.  Calls too large for it must end with one clean
## error that says memory ran out, wherever it runs out: creating the region
## matrix, creating the contact matrix after the region matrix exists, or
## in parcelon_contacts or parcelon_balance, on their threads (at the
## default count, as a user runs them), on one thread or on four, and in
## the halo queries.
## (The division itself keeps one cell of dim pairs besides its outputs, so
## it has no large allocation of its own to fail.)  Afterwards the same interpreter must still run a call that
## needs most of the headroom (so the failed calls gave their memory back)
## and a small call with exact results.

function oom_recovery ()

  wide = @(rows) repmat ([0 1], rows, 1);
  ## 2^30 x 2 doubles: 16 GB for the region matrix alone.
  expect_out_of_memory ("region matrix", "Parcelon", ...
                        @() Parcelon (2^20, wide (2^10), ones (1, 2^20)));
  ## A small region matrix, then 46000^2 doubles (17 GB) of contacts.
  expect_out_of_memory ("contact matrix", "Parcelon", @() two_outputs (46000));
  ## 40000 identical boxes: 1.6e9 sparse contacts, which run out of memory
  ## in the search's buffers.
  expect_out_of_memory ("sparse contacts", "parcelon_contacts", @big_contacts);
  ## 3e7 points in 2-D (480 MB), which fit, and their owners (240 MB): no
  ## room is left for the division's own buffers.
  X = rand (3e7, 2);
  expect_out_of_memory ("balance", "parcelon_balance", @() balance_owners (X));
  clear X;
  ## A 256 MB region matrix of 2^24 [low, high] pairs, a third of the
  ## headroom (it went back without a copy).
  R = Parcelon (2^12, wide (2^12), ones (1, 2^12));
  assert (size (R), [2^24, 2]);
  assert (all (R(:, 1) <= R(:, 2)));

  [R, A] = Parcelon (4, [0 1; 0 1], [1 1 1 1]);
  assert (R, [0 0.5; 0 0.5; 0 0.5; 0.5 1; 0.5 1; 0 0.5; 0.5 1; 0.5 1]);
  assert (A, ones (4));
  assert (isequal (parcelon_contacts (R, 2), sparse (A)));

  ## Running out of memory on the worker threads is as clean.
  setenv ("PARCELON_THREADS", "4");
  expect_out_of_memory ("sparse contacts in threads", "parcelon_contacts", ...
                        @big_contacts);
  ## The halo queries, on all their threads: every point near every region,
  ## every box meeting every region.
  setenv ("PARCELON_THREADS", "");
  expect_out_of_memory ("near pairs in threads", "parcelon_near", ...
                        @() parcelon_near (repmat ([0 1], 40000, 1), ...
                                           rand (40000, 1), Inf));
  expect_out_of_memory ("ghosts in threads", "parcelon_ghosts", ...
                        @() parcelon_ghosts (repmat ([0 1], 40000, 1), ...
                                             rand (40000, 1), Inf, ...
                                             zeros (40000, 1)));
  expect_out_of_memory ("box pairs in threads", "parcelon_boxes", ...
                        @() parcelon_boxes (repmat ([0 1], 40000, 1), ...
                                            repmat ([0 1], 40000, 1), 1));
  assert (isequal (parcelon_near ([0 1; 1 2], [0.5; 1], 0), sparse ([1 0; 1 1])));
  printf ("out of memory: nine clean errors, the interpreter works\n");

endfunction

## CALL must end with one clean error of FN that says memory ran out: one
## prefix, for the host's own out-of-memory error must not be re-raised with
## a second one.
function expect_out_of_memory (where, fn, call)
  try
    call ();
  catch err
    printf ("%s: %s\n", where, err.message);
    says_so = ["^" fn ": (?!" fn ": ).*(out of memory|failed to allocate)"];
    if (isempty (regexp (err.message, says_so, "once", "ignorecase")))
      error ("oom_recovery: %s: unclear out-of-memory error: %s", where, ...
             err.message);
    endif
    return;
  end_try_catch
  error ("oom_recovery: %s: the call returned within the limit", where);
endfunction

## A small region matrix, then m^2 doubles of contacts.
function two_outputs (m)
  [R, A] = Parcelon (m, [0 1], ones (1, m));
endfunction

function balance_owners (X)
  [R, owner] = parcelon_balance (1000, [0 1; 0 1], ones (1, 1000), X);
endfunction

## 40000 overlapping boxes: every pair is a contact.
function big_contacts ()
  S = parcelon_contacts (repmat ([0 1], 40000, 1), 1);
endfunction
