// SPDX-License-Identifier: BSD-3-Clause
//
// Times point-median builds of the tree over points read from a file, one
// build per line read from standard input, for benchmarks/scipy_peer.py,
// which times its peer in between.
//
//   kdtree_peer POINTS DIM
//
// POINTS holds N * DIM doubles, native byte order, point after point; the
// root box is the unit cube. For each input line, a fresh tree takes a copy
// of the points and is built, and one line is printed: the seconds of
// buildIndex alone, then those of the copy and the build together. The
// tree's destruction is not timed.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "kdtree_space.h"

namespace {

using Tree = KDTreeSpace::PartitioningKDTree<double>;
using Clock = std::chrono::steady_clock;

double secondsBetween(const Clock::time_point from, const Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

bool readPoints(const char* path, const std::size_t dims,
                std::vector<std::vector<double>>& points) {
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) {
    return false;
  }
  std::vector<double> point(dims);
  bool sound = true;
  for (;;) {
    const std::size_t got = std::fread(point.data(), sizeof(double), dims, file);
    if (got == 0) {
      break;
    }
    if (got != dims) {
      sound = false;  // a partial point at the end
      break;
    }
    points.push_back(point);
  }
  sound = sound && std::ferror(file) == 0;
  std::fclose(file);
  return sound;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: kdtree_peer POINTS DIM\n";
    return 2;
  }
  const int dim = std::atoi(argv[2]);
  std::vector<std::vector<double>> points;
  if (dim < 1 || !readPoints(argv[1], static_cast<std::size_t>(dim), points)) {
    std::cerr << "kdtree_peer: cannot read " << dim << "-D points from "
              << argv[1] << "\n";
    return 2;
  }
  const std::vector<std::vector<double>> unitCube(
      static_cast<std::size_t>(dim), std::vector<double>{0.0, 1.0});

  std::string line;
  while (std::getline(std::cin, line)) {
    double build = 0.0;
    double withCopy = 0.0;
    {
      Tree tree(1);
      tree.set_dim(dim);
      tree.setInitBox(unitCube);
      const Clock::time_point start = Clock::now();
      tree.inputPoints(points);
      const Clock::time_point copied = Clock::now();
      tree.buildIndex();
      const Clock::time_point built = Clock::now();
      build = secondsBetween(copied, built);
      withCopy = secondsBetween(start, built);
      if (tree.get_regions().size() != points.size() + 1) {
        std::cerr << "kdtree_peer: the build made a wrong region count\n";
        return 1;
      }
    }
    std::cout << build << ' ' << withCopy << std::endl;
  }
  return 0;
}
