// SPDX-License-Identifier: BSD-3-Clause
//
// The input checks of the Octave entries, each written once; where entries
// differ, the entry's rule is the check's parameter. Every check reads an
// input's data only after its class and shape are known. Every failure ends
// the call through mexErrMsgTxt, which prefixes the entry's name and does
// not return; no C++ object with a destructor is alive in these checks.
#ifndef PARCELON_MEX_CHECKS_H
#define PARCELON_MEX_CHECKS_H

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "mex.h"

namespace parcelon {

// Ends the call with message unless holds.
inline void require(const bool holds, const char* message) {
  if (!holds) {
    mexErrMsgTxt(message);
  }
}

// A double array without sparse storage: its data readable as doubles.
inline bool isFullDouble(const mxArray* array) {
  return mxIsDouble(array) && !mxIsSparse(array);
}

// A real double array without sparse storage.
inline bool isRealFullDouble(const mxArray* array) {
  return isFullDouble(array) && !mxIsComplex(array);
}

// A real, full, two-dimensional double array.
inline bool isRealFullDoubleMatrix(const mxArray* array) {
  return isRealFullDouble(array) && mxGetNumberOfDimensions(array) == 2;
}

// The outputs are indexed with 32-bit signed counts on the host side.
constexpr std::uint64_t kIndexLimit = std::uint64_t{1} << 31;

// How an entry reads a count (m, dim) from a scalar input.
struct CountRule {
  bool logical;   // a logical scalar counts
  bool complex;   // a complex scalar counts, by its real part
  bool sparse;    // a scalar with sparse storage counts
  bool truncate;  // a fraction is truncated toward zero, else refused
  double limit;   // the count must be below limit
  const char* notScalar;   // for anything but a scalar of those classes
  const char* outOfRange;  // for below 1, limit or more, NaN (or a fraction)
};

// Returns the count that array holds by rule.
inline std::uint64_t checkedCount(const mxArray* array, const CountRule& rule) {
  const bool scalar =
      mxGetNumberOfElements(array) == 1 &&
      (mxIsNumeric(array) || (rule.logical && mxIsLogical(array))) &&
      (rule.complex || !mxIsComplex(array)) &&
      (rule.sparse || !mxIsSparse(array));
  require(scalar, rule.notScalar);
  // mxGetScalar converts from any numeric class; NaN fails the range test.
  const double v = mxGetScalar(array);
  require(v >= 1.0 && v < rule.limit && (rule.truncate || std::floor(v) == v),
          rule.outOfRange);
  return static_cast<std::uint64_t>(v);
}

// Ends the call with message when more than one region is asked for in no
// dimension: there is nothing to cut.
inline void requireDimensionToCut(const std::uint64_t m, const std::size_t dim,
                                  const char* message) {
  require(dim != 0 || m < 2, message);
}

// Ends the call with message unless the m * dim rows of a region matrix
// stay below 2^31. Both factors are tested first, so that the product of
// two numbers below 2^31 cannot overflow.
inline void requireIndexableRegions(const std::uint64_t m,
                                    const std::size_t dim,
                                    const char* message) {
  require(m < kIndexLimit && dim < kIndexLimit && m * dim < kIndexLimit,
          message);
}

// A region matrix R as the entries return it: a real full double matrix of
// 2 columns.
inline void checkRegionMatrix(const mxArray* regions) {
  require(isRealFullDoubleMatrix(regions) && mxGetN(regions) == 2,
          "R must be a real full double matrix of 2 columns.");
}

// Returns the region count m = rows (R) / dim, for dim >= 1; message when
// rows (R) is zero or not a multiple of dim.
inline std::size_t checkedRegionCount(const mxArray* regions,
                                      const std::size_t dim,
                                      const char* message) {
  const std::size_t rows = mxGetM(regions);
  require(rows != 0 && rows % dim == 0, message);
  return rows / dim;
}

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

}  // namespace parcelon

#endif  // PARCELON_MEX_CHECKS_H
