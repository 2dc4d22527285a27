// SPDX-License-Identifier: BSD-3-Clause
//
// Owners written in place over the parts that share their memory: every
// slot from its own part, whatever the count and the thread count.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "parcelon/balance/internal/owner_slots.h"

namespace {

using KDTreeSpace::detail::kNoPart;

std::uint32_t partOf(const std::size_t j) {
  return j % 5 == 3 ? kNoPart : static_cast<std::uint32_t>((j * 7) % 11);
}

double slotOf(const std::size_t owner) {
  return owner == KDTreeSpace::noRegion ? 0.0 : static_cast<double>(owner) + 1;
}

TEST(OwnerSlots, EverySlotComesFromItsOwnPart) {
  // Small counts meet the last rounds' edge cases; the large one has
  // rounds of several blocks, which run side by side.
  for (const std::size_t count :
       {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{4},
        std::size_t{5}, std::size_t{7}, std::size_t{8}, std::size_t{9},
        std::size_t{64}, std::size_t{65}, std::size_t{(1 << 19) + 3}}) {
    for (const unsigned threads : {1u, 3u, 8u}) {
      SCOPED_TRACE(std::to_string(count) + " slots, " +
                   std::to_string(threads) + " threads");
      std::vector<double> slots(count, -1.0);
      auto* bytes = reinterpret_cast<unsigned char*>(slots.data());
      for (std::size_t j = 0; j < count; ++j) {
        const std::uint32_t part = partOf(j);
        std::memcpy(bytes + 4 * (count + j), &part, sizeof part);
      }
      KDTreeSpace::detail::expandOwnerSlots(slots.data(), count, slotOf,
                                            {threads, nullptr, nullptr});
      for (std::size_t j = 0; j < count; ++j) {
        const std::uint32_t part = partOf(j);
        ASSERT_EQ(slots[j],
                  slotOf(part == kNoPart ? KDTreeSpace::noRegion : part))
            << "slot " << j;
      }
    }
  }
}

}  // namespace
