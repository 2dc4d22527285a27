// SPDX-License-Identifier: BSD-3-Clause
//
// The timing helpers of every benchmark program: the one home for them.
#ifndef PARCELON_BENCHMARKS_TIMING_H
#define PARCELON_BENCHMARKS_TIMING_H

#include <algorithm>
#include <chrono>
#include <vector>

namespace bench {

// Returns the seconds that work() takes, on the steady clock.
template <typename Work>
double secondsOf(const Work& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() -
                                       start)
      .count();
}

// Returns the median of values (the upper one of an even count).
inline double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace bench

#endif  // PARCELON_BENCHMARKS_TIMING_H
