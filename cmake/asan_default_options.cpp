// SPDX-License-Identifier: BSD-3-Clause
//
// Linked into every program of a sanitized build: ASan reads its defaults
// from here before main. The node pool reports a heap that refuses a block
// instead of failing, and the tests ask for 2^62 bytes to see that, so a
// refused allocation must return null rather than end the program.
extern "C" const char* __asan_default_options() {
  return "allocator_may_return_null=1";
}
