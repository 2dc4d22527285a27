// SPDX-License-Identifier: BSD-3-Clause
//
// The thread count from the environment: a whole number from 1 to 256, else
// the callee's default.
#include <string>

#include <gtest/gtest.h>

#include "parcelon/threads/environment.h"

namespace {

TEST(ThreadCountFrom, TakesWholeNumbersFromOneTo256) {
  const struct {
    const char* text;
    unsigned count;
  } cases[] = {
      {"1", 1},   {"4", 4},     {"256", 256}, {"0", 0},  {"257", 0},
      {"-1", 0},  {"3x", 0},    {"2.5", 0},   {"", 0},   {"four", 0},
      {"4 ", 0},  {"99999999999999999999", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("text \"") + c.text + "\"");
    EXPECT_EQ(KDTreeSpace::threadCountFrom(c.text), c.count);
  }
  EXPECT_EQ(KDTreeSpace::threadCountFrom(nullptr), 0u);
}

}  // namespace
