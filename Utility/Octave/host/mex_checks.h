// SPDX-License-Identifier: BSD-3-Clause
//
// The input checks of the Octave entries, each written once; where entries
// differ, the entry's rule is the check's parameter. Their options are
// mex_options.h's. Every check reads an
// input's data only after its class and shape are known. Every failure ends
// the call through mexErrMsgTxt, which prefixes the entry's name and does
// not return; no C++ object with a destructor is alive in these checks.
#ifndef PARCELON_MEX_CHECKS_H
#define PARCELON_MEX_CHECKS_H

#include <cmath>
#include <cstddef>
#include <cstdint>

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

// Ends the call unless an rows x columns sparse matrix has fewer than
// 2^63 elements, the most that Octave's 64-bit indices count.
inline void requireSparseSize(const std::uint64_t rows,
                              const std::uint64_t columns,
                              const char* message) {
  const std::uint64_t limit = std::uint64_t{1} << 63;
  require(columns == 0 || rows < limit / columns, message);
}

// Calls read with the data of array as a pointer to V, its class's own C
// type; returns true.
template <typename V, typename Read>
bool readAs(const mxArray* array, const Read& read) {
  read(static_cast<const V*>(mxGetData(array)));
  return true;
}

// Calls read(values) with the data of a logical or real numeric array (no
// complex part, no sparse storage) as a pointer to its class's own C type,
// and returns true; returns false, reading nothing, for any other array.
// The data is read only once its class is known.
template <typename Read>
bool readRealValues(const mxArray* array, const Read& read) {
  if (mxIsComplex(array) || mxIsSparse(array)) {
    return false;
  }
  switch (mxGetClassID(array)) {
    case mxLOGICAL_CLASS: return readAs<mxLogical>(array, read);
    case mxDOUBLE_CLASS: return readAs<double>(array, read);
    case mxSINGLE_CLASS: return readAs<float>(array, read);
    case mxINT8_CLASS: return readAs<std::int8_t>(array, read);
    case mxUINT8_CLASS: return readAs<std::uint8_t>(array, read);
    case mxINT16_CLASS: return readAs<std::int16_t>(array, read);
    case mxUINT16_CLASS: return readAs<std::uint16_t>(array, read);
    case mxINT32_CLASS: return readAs<std::int32_t>(array, read);
    case mxUINT32_CLASS: return readAs<std::uint32_t>(array, read);
    case mxINT64_CLASS: return readAs<std::int64_t>(array, read);
    case mxUINT64_CLASS: return readAs<std::uint64_t>(array, read);
    default: return false;
  }
}

// True when array is a vector (or scalar) of count elements, logical or
// real numeric of any class (readRealValues), every element 0 or 1.
inline bool isZeroOneVector(const mxArray* array, const std::size_t count) {
  if (mxGetNumberOfDimensions(array) != 2 ||
      mxGetNumberOfElements(array) != count ||
      (mxGetM(array) != 1 && mxGetN(array) != 1)) {
    return false;
  }
  bool zeroOne = true;
  const bool real = readRealValues(array, [&](const auto* values) {
    for (std::size_t k = 0; k < count; ++k) {
      zeroOne = zeroOne && (values[k] == 0 || values[k] == 1);
    }
  });
  return real && zeroOne;
}

// True where element d of a vector that isZeroOneVector accepts is 1.
inline bool isOneAt(const mxArray* array, const std::size_t d) {
  bool one = false;
  readRealValues(array, [&](const auto* values) { one = values[d] == 1; });
  return one;
}

}  // namespace parcelon

#endif  // PARCELON_MEX_CHECKS_H
