// SPDX-License-Identifier: BSD-3-Clause
//
// The options of the Octave entries: property/value pairs after the
// positional inputs, read one way for every entry. Names are compared in
// any case over their whole length (an embedded NUL makes another word).
// Every name is checked first, in order; then an option given more than
// once counts by its last value, and only that value is read and checked,
// by the entry. Every failure ends the call through mexErrMsgTxt, which
// prefixes the entry's name and does not return.
#ifndef PARCELON_MEX_OPTIONS_H
#define PARCELON_MEX_OPTIONS_H

#include <array>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <vector>

#include "mex.h"
#include "mex_checks.h"
#include "parcelon/geometry/box.h"
#include "parcelon/geometry/periodic.h"

namespace parcelon {

// A word of an option (a name or a value): a char row, or an empty char
// array.
inline bool isWord(const mxArray* array) {
  return mxIsChar(array) && mxGetNumberOfDimensions(array) == 2 &&
         (mxGetM(array) == 1 || mxGetNumberOfElements(array) == 0);
}

// True when array is a word that spells word (lower case) over its whole
// length, in any case: a character past the word, an embedded NUL among
// them, fails.
inline bool spells(const mxArray* array, const char* word) {
  const std::size_t length = std::strlen(word);
  if (!isWord(array) || mxGetNumberOfElements(array) != length) {
    return false;
  }
  const mxChar* chars = mxGetChars(array);
  for (std::size_t k = 0; k < length; ++k) {
    const char c = static_cast<char>(chars[k]);
    const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a')
                                            : c;
    if (lower != word[k]) {
      return false;
    }
  }
  return true;
}

// Writes the list of an entry's option names as its messages name them:
// `the option is "a"`, or `the options are "a", "b" and "c"`.
template <std::size_t N>
void writeOptionList(char* text, const std::size_t size,
                     const std::array<const char*, N>& names) {
  static_assert(N > 0, "an entry with options names them");
  std::size_t at = static_cast<std::size_t>(
      std::snprintf(text, size, N == 1 ? "the option is " : "the options are "));
  for (std::size_t k = 0; k < N && at < size; ++k) {
    const char* glue = k == 0 ? "" : (k + 1 == N ? " and " : ", ");
    at += static_cast<std::size_t>(
        std::snprintf(text + at, size - at, "%s\"%s\"", glue, names[k]));
  }
}

// Returns the last value of each option of names in options[0 .. count - 1]
// (null where one is not given), after checking that the options come in
// pairs of a known name and a value. nameHint follows the list in the
// message for a name that is not a string (where the entry's options start,
// say), or is empty.
template <std::size_t N>
std::array<const mxArray*, N> optionValues(
    const mxArray* const* options, const int count,
    const std::array<const char*, N>& names, const char* nameHint = "") {
  char list[256];
  writeOptionList(list, sizeof list, names);
  char message[512];
  if (count % 2 != 0) {
    std::snprintf(message, sizeof message,
                  "Options come in pairs: an option name, then its value (%s).",
                  list);
    mexErrMsgTxt(message);
  }
  std::array<const mxArray*, N> values{};
  for (int k = 0; k < count; k += 2) {
    if (!isWord(options[k])) {
      std::snprintf(message, sizeof message,
                    "An option name must be a string; %s%s.", list, nameHint);
      mexErrMsgTxt(message);
    }
    std::size_t which = N;
    for (std::size_t n = 0; n < N && which == N; ++n) {
      which = spells(options[k], names[n]) ? n : N;
    }
    if (which == N) {
      std::snprintf(message, sizeof message, "Unknown option name: %s.", list);
      mexErrMsgTxt(message);
    }
    values[which] = options[k + 1];
  }
  return values;
}

// The value of "periodic" (P): a logical or 0/1 vector of dim elements,
// true where dimension d wraps.
inline void checkPeriodicValue(const mxArray* value, const std::size_t dim) {
  require(isZeroOneVector(value, dim),
          "The value of \"periodic\" must be a logical or 0/1 vector of dim "
          "elements, one per dimension.");
}

// Ends the call unless the regions' hull is finite with a positive width in
// every dimension where periodic is 1: the queries' period.
inline void checkRegionsWrap(const mxArray* periodic, const mxArray* regions,
                             const std::size_t m, const std::size_t dim) {
  const KDTreeSpace::RegionArray<double> view(mxGetPr(regions), m, dim);
  for (std::size_t d = 0; d < dim; ++d) {
    if (isOneAt(periodic, d) && !KDTreeSpace::periodOf(view, d).wraps()) {
      char message[200];
      std::snprintf(message, sizeof message,
                    "Periodic dimension %zu has no period: the regions' hull "
                    "in it, from the least low to the greatest high limit, "
                    "must be finite with a positive width.",
                    d + 1);
      mexErrMsgTxt(message);
    }
  }
}

// The queries' options after their inputs (options[0 .. count - 1]): the
// only one is "periodic", P. Returns P, or null without the option.
inline const mxArray* checkedPeriodic(const mxArray* const* options,
                                      const int count, const mxArray* regions,
                                      const std::size_t m,
                                      const std::size_t dim) {
  const mxArray* periodic =
      optionValues(options, count, std::array<const char*, 1>{"periodic"})[0];
  if (periodic != nullptr) {
    checkPeriodicValue(periodic, dim);
    checkRegionsWrap(periodic, regions, m, dim);
  }
  return periodic;
}

// The wrapping dimensions of a value that checkPeriodicValue accepted (none
// for null). Allocates: call it where a std::bad_alloc is caught
// (EntryCall::run).
inline std::vector<bool> wrapsOf(const mxArray* periodic, const std::size_t dim) {
  std::vector<bool> wraps;
  if (periodic != nullptr) {
    wraps.resize(dim);
    for (std::size_t d = 0; d < dim; ++d) {
      wraps[d] = isOneAt(periodic, d);
    }
  }
  return wraps;
}

}  // namespace parcelon

#endif  // PARCELON_MEX_OPTIONS_H
