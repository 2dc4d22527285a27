// SPDX-License-Identifier: BSD-3-Clause
//
// The balance's owners written into an array of 8-byte slots (Octave's
// doubles, or part numbers), whose memory the division borrows first.
//
// Below 2^32 points the division's two index arrays take 4 bytes a point
// each: exactly the owner array's 8. So they live in it, and the owners
// are written once the division has ended: first each point's part, as 4
// bytes in the upper half of the memory, then, in place, each slot from
// its part (expandOwnerSlots). Beyond the outputs the division then holds
// O(m) values only.
//
// Header-only and host-free.
#ifndef PARCELON_BALANCE_INTERNAL_OWNER_SLOTS_H
#define PARCELON_BALANCE_INTERNAL_OWNER_SLOTS_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

#include "parcelon/threads/threads.h"
#include "parcelon/tree/descent.h"

namespace KDTreeSpace {
namespace detail {

// The owners of count points, written into count slots: slotOf(owner),
// owner a part or noRegion. Also a writer of single owners, for calls
// whose index arrays do not fit in the slots.
template <typename Slot, typename SlotOf>
struct OwnerSlots {
  static_assert(std::is_trivially_copyable<Slot>::value,
                "a slot is written byte for byte");

  Slot* slots;
  SlotOf slotOf;

  void operator()(const std::size_t point, const std::size_t owner) const {
    slots[point] = slotOf(owner);
  }
};

template <typename WriteOwner>
struct IsOwnerSlots : std::false_type {};
template <typename Slot, typename SlotOf>
struct IsOwnerSlots<OwnerSlots<Slot, SlotOf>> : std::true_type {};

// Whether a division with Index indices may keep both its index arrays,
// of count indices each, in the memory of the slots of WriteOwner.
template <typename WriteOwner, typename Index>
constexpr bool borrowsOwnerSlots() {
  if constexpr (IsOwnerSlots<WriteOwner>::value) {
    using Slot = std::remove_pointer_t<decltype(WriteOwner::slots)>;
    return std::is_same<Index, std::uint32_t>::value &&
           sizeof(Slot) == 2 * sizeof(Index);
  } else {
    return false;
  }
}

// The 4-byte part of a point that no region holds.
constexpr std::uint32_t kNoPart = std::numeric_limits<std::uint32_t>::max();

// Returns the memory of count slots as 2 * count indices: the first count
// for the division's index array, the others for its scratch and then the
// points' parts.
template <typename Slot>
std::uint32_t* borrowSlots(Slot* slots, const std::size_t count) {
  static_assert(sizeof(Slot) == 2 * sizeof(std::uint32_t),
                "two indices a slot");
  return ::new (static_cast<void*>(slots)) std::uint32_t[2 * count];
}

// Writes slot j = slotOf(part j) for every j below count, part j the 4
// bytes at 4 * (count + j) of the slots' memory (kNoPart: noRegion).
//
// Slot j covers bytes [8j, 8j + 8), the parts of j' = 2j - count and
// 2j - count + 1. Slots go in rounds [low, high), high the largest with
// 2 * high <= count + low: a round then overwrites only parts that an
// earlier one read, and reads none that it writes, so each runs on any
// number of threads. The last slot, which covers its own part, is a round
// of its own, and reads before it writes.
template <typename Slot, typename SlotOf>
void expandOwnerSlots(Slot* slots, const std::size_t count,
                      const SlotOf& slotOf, const Parallel& parallel) {
  static_assert(sizeof(Slot) == 2 * sizeof(std::uint32_t),
                "two parts a slot");
  // Bytes, not typed access: a slot's bytes held parts a moment before.
  auto* const bytes = reinterpret_cast<unsigned char*>(slots);
  const unsigned char* const parts = bytes + count * sizeof(std::uint32_t);
  std::size_t low = 0;
  while (low < count) {
    const std::size_t high = std::max(low + 1, (count + low) / 2);
    forEachBlock(high - low, std::size_t{1} << 16, parallel,
                 [&](const std::size_t begin, const std::size_t end) {
                   for (std::size_t j = low + begin; j < low + end; ++j) {
                     std::uint32_t part = 0;
                     std::memcpy(&part, parts + j * sizeof part, sizeof part);
                     const Slot slot = slotOf(
                         part == kNoPart ? noRegion : std::size_t{part});
                     std::memcpy(bytes + j * sizeof slot, &slot, sizeof slot);
                   }
                 });
    low = high;
  }
}

}  // namespace detail
}  // namespace KDTreeSpace

#endif  // PARCELON_BALANCE_INTERNAL_OWNER_SLOTS_H
