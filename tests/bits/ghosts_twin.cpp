// SPDX-License-Identifier: BSD-3-Clause
//
// ghosts_twin <file>: reads the calls of parcelon_ghosts that ghosts_twin.m
// wrote, makes each again with the C++ ghostsOf on the same inputs, and
// requires the same I, J and S bit for bit: the Octave entry adds nothing
// to the core's answer and leaves nothing out. Exits non-zero at the first
// difference, naming the call.
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "parcelon/queries/ghosts.h"
#include "same_bits.h"

namespace {

// The next count doubles of file, or false at its end.
bool readDoubles(std::FILE* file, const std::size_t count,
                 std::vector<double>& out) {
  out.resize(count);
  return std::fread(out.data(), sizeof(double), count, file) == count;
}

// Empty when the C++ answer to one call is the Octave one.
std::string difference(const std::vector<double>& header,
                       const std::vector<double>& data) {
  const auto m = static_cast<std::size_t>(header[0]);
  const auto dim = static_cast<std::size_t>(header[1]);
  const auto n = static_cast<std::size_t>(header[2]);
  const auto reaches = static_cast<std::size_t>(header[3]);
  const auto rows = static_cast<std::size_t>(header[4]);
  const double* regions = data.data();
  const double* points = regions + 2 * m * dim;
  const double* radii = points + n * dim;
  const double* owner = radii + reaches;
  const double* periodic = owner + n;
  const double* octave = periodic + dim;
  std::vector<std::size_t> owners(n);
  for (std::size_t p = 0; p < n; ++p) {
    owners[p] = owner[p] == 0 ? KDTreeSpace::noRegion
                              : static_cast<std::size_t>(owner[p]) - 1;
  }
  std::vector<bool> wraps(dim);
  for (std::size_t d = 0; d < dim; ++d) {
    wraps[d] = periodic[d] != 0;
  }
  // R is (m * dim) x 2, column-major: the lows, then the highs, as a
  // region array holds them.
  const KDTreeSpace::GhostAnswer answer = KDTreeSpace::ghostsOf(
      KDTreeSpace::RegionArray<double>(regions, m, dim), points, n, radii,
      reaches, owners.data(), wraps, KDTreeSpace::Parallel{3});
  if (answer.size() != rows) {
    return std::to_string(answer.size()) + " rows, Octave " +
           std::to_string(rows);
  }
  std::vector<double> cpp(rows * (2 + dim));
  KDTreeSpace::GhostOutput<double, double> out;
  out.first = 1;
  out.points = cpp.data();
  out.regions = cpp.data() + rows;
  out.shifts = cpp.data() + 2 * rows;
  answer.write(out, KDTreeSpace::Parallel{3});
  for (std::size_t k = 0; k < cpp.size(); ++k) {
    if (!test_bits::sameBits(cpp[k], octave[k])) {
      return "element " + std::to_string(k) + " of [I; J; S(:)]";
    }
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: ghosts_twin <file>\n");
    return 2;
  }
  std::FILE* file = std::fopen(argv[1], "rb");
  if (file == nullptr) {
    std::fprintf(stderr, "ghosts_twin: cannot open %s\n", argv[1]);
    return 2;
  }
  std::vector<double> header;
  std::vector<double> data;
  std::size_t calls = 0;
  int status = 0;
  while (readDoubles(file, 5, header)) {
    const auto m = static_cast<std::size_t>(header[0]);
    const auto dim = static_cast<std::size_t>(header[1]);
    const auto n = static_cast<std::size_t>(header[2]);
    const auto rows = static_cast<std::size_t>(header[4]);
    const std::size_t count = 2 * m * dim + n * dim + static_cast<std::size_t>(header[3]) +
                              n + dim + rows * (2 + dim);
    if (!readDoubles(file, count, data)) {
      std::fprintf(stderr, "FAIL: call %zu is cut short\n", calls + 1);
      status = 1;
      break;
    }
    ++calls;
    const std::string wrong = difference(header, data);
    if (!wrong.empty()) {
      std::fprintf(stderr, "FAIL: call %zu (m %zu, dim %zu): %s\n", calls, m,
                   dim, wrong.c_str());
      status = 1;
    }
  }
  std::fclose(file);
  if (calls == 0) {
    std::fprintf(stderr, "FAIL: no call in %s\n", argv[1]);
    return 1;
  }
  std::printf("%zu calls of parcelon_ghosts: %s\n", calls,
              status == 0 ? "the C++ answer is Octave's, bit for bit"
                          : "differences above");
  return status;
}
