// SPDX-License-Identifier: BSD-3-Clause
//
// Shares eight particles in a 6 x 4 box among three workers, the middle one
// twice as fast, and prints each worker's box and the particles it gets.
#include <cstddef>
#include <cstdio>
#include <vector>

#include "parcelon/balance/balance.h"

int main() {
  const std::vector<double> speeds{1, 2, 1};
  const std::size_t workers = speeds.size();
  const std::size_t dim = 2;
  const double lows[] = {0, 0};
  const double highs[] = {6, 4};
  const KDTreeSpace::BoxBounds box{lows, highs, dim};
  // Column-major, as Octave stores an N x dim matrix: all x, then all y.
  const std::vector<double> particles{1,   2,   2.5, 3,   4, 5,   5.5, 1.5,
                                      1,   1.5, 3,   0.5, 2, 3.5, 1,   3.5};
  const std::size_t count = particles.size() / dim;

  std::vector<double> regions(2 * workers * dim);
  std::vector<std::size_t> owners(count);
  // nullptr: every particle carries a load of 1. Throws
  // std::invalid_argument on input it refuses (a NaN bound, say).
  KDTreeSpace::balanceLoad(workers, box, speeds.data(), particles.data(),
                           count, nullptr, regions.data(), owners.data());

  // Region i belongs to worker i, laid out like KDTreeSpace::RegionArray.
  const KDTreeSpace::RegionArray<double> r(regions.data(), workers, dim);
  for (std::size_t i = 0; i < workers; ++i) {
    std::printf("worker %zu: x [%g, %g], y [%g, %g], particles", i, r.low(i, 0),
                r.high(i, 0), r.low(i, 1), r.high(i, 1));
    for (std::size_t j = 0; j < count; ++j) {
      if (owners[j] == i) {
        std::printf(" %zu", j);
      }
    }
    std::printf("\n");
  }
  return 0;
}
