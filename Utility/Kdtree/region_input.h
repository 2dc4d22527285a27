// SPDX-License-Identifier: BSD-3-Clause
//
// Input checks shared by the query modules (parcelon_locate,
// parcelon_contacts), which take a region matrix R as Parcelon returns it.
// Every failure ends the call through mexErrMsgTxt, which prefixes the
// module's name and does not return; no C++ object with a destructor is
// alive in these checks.
#ifndef PARCELON_REGION_INPUT_H
#define PARCELON_REGION_INPUT_H

#include <cstddef>

#include "mex.h"

namespace parcelon {

// A real, full, two-dimensional double array: data readable as doubles.
inline bool isRealFullDoubleMatrix(const mxArray* array) {
  return mxIsDouble(array) && !mxIsSparse(array) && !mxIsComplex(array) &&
         mxGetNumberOfDimensions(array) == 2;
}

inline void checkRegionMatrix(const mxArray* regions) {
  if (!isRealFullDoubleMatrix(regions) || mxGetN(regions) != 2) {
    mexErrMsgTxt("R must be a real full double matrix of 2 columns.");
  }
}

// The region count m = rows (R) / dim, for dim >= 1; message when rows (R)
// is zero or not a multiple of dim.
inline std::size_t checkedRegionCount(const mxArray* regions,
                                      const std::size_t dim,
                                      const char* message) {
  const std::size_t rows = mxGetM(regions);
  if (rows == 0 || rows % dim != 0) {
    mexErrMsgTxt(message);
  }
  return rows / dim;
}

}  // namespace parcelon

#endif  // PARCELON_REGION_INPUT_H
