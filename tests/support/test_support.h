// SPDX-License-Identifier: BSD-3-Clause
//
// What the C++ tests share: seeded random input whose seed a failure
// reports, and bit-for-bit comparison (same_bits.h).
#ifndef PARCELON_TESTS_TEST_SUPPORT_H
#define PARCELON_TESTS_TEST_SUPPORT_H

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "same_bits.h"

using test_bits::sameBits;
using test_bits::sameBitsAnyNaN;

// Seed for random input: PARCELON_TEST_SEED overrides the fixed default so
// that a failure can be replayed.
inline std::uint32_t testSeed() {
  const char* text = std::getenv("PARCELON_TEST_SEED");
  return text != nullptr
             ? static_cast<std::uint32_t>(std::strtoul(text, nullptr, 10))
             : 20261221u;
}

// A random engine seeded by testSeed(); every failure while it lives names
// the seed. Declare it first in a test: Seeded seeded; auto& rng = seeded.rng;
struct Seeded {
  Seeded()
      : seed(testSeed()),
        trace(__FILE__, __LINE__, "PARCELON_TEST_SEED=" + std::to_string(seed)),
        rng(seed) {}
  std::uint32_t seed;
  testing::ScopedTrace trace;
  std::mt19937 rng;
};

#endif  // PARCELON_TESTS_TEST_SUPPORT_H
