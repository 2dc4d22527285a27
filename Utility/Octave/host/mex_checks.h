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
#include <cstdio>
#include <cstring>
#include <vector>

#include "mex.h"
#include "parcelon/geometry/box.h"
#include "parcelon/geometry/periodic.h"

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

// dim, where an entry takes it as an input (parcelon_contacts,
// parcelon_boxes): a real numeric scalar of a whole value.
inline constexpr CountRule kDimensionRule{
    false, false, true, false, 0x1p63,
    "dim must be a positive integer-valued real scalar.",
    "dim must be a positive integer-valued real scalar."};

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

// A region matrix as the entries return it (R, or query boxes in its
// layout): a real full double matrix of 2 columns; message names it.
inline void checkRegionMatrix(
    const mxArray* regions,
    const char* message = "R must be a real full double matrix of 2 columns.") {
  require(isRealFullDoubleMatrix(regions) && mxGetN(regions) == 2, message);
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

// A region matrix R and points X (one per row), as the point queries take
// them: their dimension count (columns of X), m and the point count.
struct PointsInput {
  std::size_t dim;
  std::size_t m;
  std::size_t n;
};

inline PointsInput checkedPoints(const mxArray* regions, const mxArray* points) {
  checkRegionMatrix(regions);
  require(isRealFullDoubleMatrix(points), "X must be a real full double matrix.");
  const std::size_t dim = mxGetN(points);
  require(dim != 0, "X must have at least one column: dim = columns (X).");
  const std::size_t m = checkedRegionCount(
      regions, dim, "rows (R) must be a positive multiple of columns (X).");
  return {dim, m, mxGetM(points)};
}

// R and X as checkedPoints takes them, then r, the reach of the point
// queries: one value, or one per point, each >= 0 and not NaN.
inline PointsInput checkedPointsAndReach(const mxArray* regions,
                                         const mxArray* points,
                                         const mxArray* reach) {
  const PointsInput input = checkedPoints(regions, points);
  const std::size_t count = mxGetNumberOfElements(reach);
  require(isRealFullDouble(reach) && (count == 1 || count == input.n),
          "r must be a real full double scalar, or one value per row of X.");
  const double* r = mxGetPr(reach);
  for (std::size_t k = 0; k < count; ++k) {
    require(r[k] >= 0, "r must be non-negative and not NaN.");
  }
  return input;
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

// Ends the call unless an rows x columns sparse matrix has fewer than
// 2^63 elements, the most that Octave's 64-bit indices count.
inline void requireSparseSize(const std::uint64_t rows,
                              const std::uint64_t columns,
                              const char* message) {
  const std::uint64_t limit = std::uint64_t{1} << 63;
  require(columns == 0 || rows < limit / columns, message);
}

// True when array is a vector (or scalar) of count elements, logical or
// real full double, every element 0 or 1.
inline bool isZeroOneVector(const mxArray* array, const std::size_t count) {
  if (mxIsSparse(array) || mxGetNumberOfDimensions(array) != 2 ||
      mxGetNumberOfElements(array) != count ||
      (mxGetM(array) != 1 && mxGetN(array) != 1)) {
    return false;
  }
  if (mxIsLogical(array)) {
    return true;
  }
  if (!isRealFullDouble(array)) {
    return false;
  }
  const double* values = mxGetPr(array);
  for (std::size_t k = 0; k < count; ++k) {
    if (values[k] != 0 && values[k] != 1) {
      return false;
    }
  }
  return true;
}

// True where element d of a vector that isZeroOneVector accepts is 1.
inline bool isOneAt(const mxArray* array, const std::size_t d) {
  return mxIsLogical(array) ? mxGetLogicals(array)[d] : mxGetPr(array)[d] == 1;
}

// The queries' options after their inputs (options[0 .. count - 1]), as
// property/value pairs; the only one is "periodic", P: a logical or 0/1
// vector of dim elements, true where dimension d wraps (names in any case;
// given more than once, the last counts). Returns P, or null without the
// option. Every periodic dimension needs regions whose hull in it is finite
// with a positive width.
inline const mxArray* checkedPeriodic(const mxArray* const* options,
                                      const int count, const mxArray* regions,
                                      const std::size_t m,
                                      const std::size_t dim) {
  require(count % 2 == 0,
          "Options come in pairs: an option name, then its value (the option "
          "is \"periodic\").");
  const mxArray* periodic = nullptr;
  for (int k = 0; k < count; k += 2) {
    require(isWord(options[k]),
            "An option name must be a string; the option is \"periodic\".");
    require(spells(options[k], "periodic"),
            "Unknown option name: the option is \"periodic\".");
    require(isZeroOneVector(options[k + 1], dim),
            "The value of \"periodic\" must be a logical or 0/1 vector of dim "
            "elements, one per dimension.");
    periodic = options[k + 1];
  }
  if (periodic == nullptr) {
    return nullptr;
  }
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
  return periodic;
}

// The wrapping dimensions that checkedPeriodic returned (none for null).
// Allocates: call it where a std::bad_alloc is caught (EntryCall::run).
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

#endif  // PARCELON_MEX_CHECKS_H
