// SPDX-License-Identifier: BSD-3-Clause
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <limits>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "kdtree_space.h"

namespace {

using KDTreeSpace::BLOCKSIZE;
using KDTreeSpace::PooledAllocator;
using KDTreeSpace::WORDSIZE;

// Checks a pool that serves requests from larger blocks, each starting with a link word that
// points to the block before it. Requests are rounded up to whole words and placed one after
// another; one that does not fit opens a new block. usedMemory adds up the rounded sizes, and
// wastedMemory the rest of each block given up. free_all resets both, and a request that cannot be
// met returns null and prints a message. kPayload is what a block has left after its link word.
const std::size_t kPayload = BLOCKSIZE - sizeof(void*);

TEST(PooledAllocator, FreshPoolCountsNothing) {
  PooledAllocator pool;
  EXPECT_EQ(pool.usedMemory, 0u);
  EXPECT_EQ(pool.wastedMemory, 0u);
}

TEST(PooledAllocator, RoundsRequestsToWordSize) {
  struct Case {
    std::size_t request;
    std::size_t rounded;
  };
  const Case cases[] = {{1, 16}, {16, 16}, {17, 32}, {72, 80}, {80, 80}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    PooledAllocator pool;
    char* first = static_cast<char*>(pool.malloc(c.request));
    // The one-byte request marks where the first one ended, so the distance between the two is the
    // first one's rounded size. It takes a full word itself.
    char* second = static_cast<char*>(pool.malloc(1));
    EXPECT_EQ(second - first, static_cast<std::ptrdiff_t>(c.rounded));
    EXPECT_EQ(pool.usedMemory, c.rounded + WORDSIZE);
    EXPECT_EQ(pool.wastedMemory, 0u);
  }
}

TEST(PooledAllocator, StorageStartsRightAfterTheLinkWord) {
  PooledAllocator pool;
  char* first = static_cast<char*>(pool.malloc(16));
  // The link word of the first block is null: no older block exists.
  void* link = *reinterpret_cast<void**>(first - sizeof(void*));
  EXPECT_EQ(link, nullptr);
}

TEST(PooledAllocator, RequestThatFitsIsServedFromTheCurrentBlock) {
  PooledAllocator pool;
  char* first = static_cast<char*>(pool.malloc(16));
  // The payload is 8 bytes short of a multiple of WORDSIZE, so 8 bytes are
  // the least a block can have left.
  const std::size_t fits = kPayload - 16 - 8;
  char* rest = static_cast<char*>(pool.malloc(fits));
  EXPECT_EQ(rest, first + 16);
  EXPECT_EQ(pool.wastedMemory, 0u);
  // One byte rounds up to 16, more than the 8 left, so a new block opens and those 8 count as
  // wasted.
  pool.malloc(1);
  EXPECT_EQ(pool.wastedMemory, 8u);
}

TEST(PooledAllocator, NewBlockChainsToTheOldOneAndCountsItsRest) {
  PooledAllocator pool;
  char* first = static_cast<char*>(pool.malloc(16));
  const std::size_t filler = kPayload - 16 - 40;  // leaves 40 bytes
  pool.malloc(filler);
  // 48 bytes do not fit in the remaining 40.
  char* next = static_cast<char*>(pool.malloc(48));
  EXPECT_EQ(pool.wastedMemory, 40u);
  EXPECT_EQ(pool.usedMemory, 16 + filler + 48);
  void* link = *reinterpret_cast<void**>(next - sizeof(void*));
  // The link holds the start of the older block, which is where that block's own link word lies.
  EXPECT_EQ(link, first - sizeof(void*));
}

TEST(PooledAllocator, NodeSizedRequestsFillBlocksWithoutOverlap) {
  PooledAllocator pool;
  std::set<std::uintptr_t> seen;
  const std::size_t nodes = 1000;  // spans several blocks
  for (std::size_t i = 0; i < nodes; ++i) {
    auto* p = static_cast<char*>(pool.malloc(72));
    ASSERT_NE(p, nullptr);
    std::fill(p, p + 72, static_cast<char>(i));
    seen.insert(reinterpret_cast<std::uintptr_t>(p));
  }
  // A start address handed out twice would make the set smaller than the number of requests.
  EXPECT_EQ(seen.size(), nodes);
  EXPECT_EQ(pool.usedMemory, nodes * 80);
  const std::size_t perBlock = kPayload / 80;
  // A block's rest is counted when the next block opens, so the last, partly filled block adds
  // nothing.
  const std::size_t fullBlocks = nodes / perBlock;
  EXPECT_EQ(pool.wastedMemory, fullBlocks * (kPayload - perBlock * 80));
}

TEST(PooledAllocator, FreeAllResetsAndCanBeRepeated) {
  PooledAllocator pool;
  // Resetting a pool that has no blocks yet must do no harm, and neither must the second of the
  // two resets below.
  pool.free_all();
  EXPECT_EQ(pool.usedMemory, 0u);
  for (int i = 0; i < 500; ++i) {
    pool.malloc(80);
  }
  pool.free_all();
  pool.free_all();
  EXPECT_EQ(pool.usedMemory, 0u);
  EXPECT_EQ(pool.wastedMemory, 0u);
  // The first request after a reset opens a block and wastes nothing.
  EXPECT_NE(pool.malloc(80), nullptr);
  EXPECT_EQ(pool.wastedMemory, 0u);
  EXPECT_EQ(pool.usedMemory, 80u);
}

TEST(PooledAllocator, OversizedRequestGetsABlockOfItsOwn) {
  PooledAllocator pool;
  auto* big = static_cast<char*>(pool.malloc(3 * BLOCKSIZE));
  ASSERT_NE(big, nullptr);
  // Writing every byte shows, above all under a sanitizer, that the block was sized for the
  // request and not for BLOCKSIZE.
  std::fill(big, big + 3 * BLOCKSIZE, 'x');
  EXPECT_EQ(pool.usedMemory, 3 * BLOCKSIZE);
}

TEST(PooledAllocator, RefusedBlockReportsAndLeavesTheChainIntact) {
  PooledAllocator pool;
  char* first = static_cast<char*>(pool.malloc(16));
  testing::internal::CaptureStderr();
  // 2^62 is already a multiple of the word size, so rounding cannot overflow and the refusal comes
  // from the allocation itself.
  void* refused = pool.malloc(std::size_t{1} << 62);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(refused, nullptr);
  // A sanitizer's allocator may warn first; the pool's line comes last.
  const std::string message = "Failed to allocate memory.\n";
  ASSERT_GE(err.size(), message.size());
  EXPECT_EQ(err.substr(err.size() - message.size()), message);
  // The open block's rest was counted as given up, yet it still serves.
  EXPECT_EQ(pool.wastedMemory, kPayload - 16);
  EXPECT_EQ(pool.malloc(16), first + 16);
}

TEST(PooledAllocator, RequestsThatOverflowTheRoundingAreRefused) {
  PooledAllocator pool;
  testing::internal::CaptureStderr();
  // Rounding up the largest size would wrap around to 0 and look like a tiny request. With 64-bit
  // sizes, that many doubles wrap to 2^64 - 8 bytes, which rounding would wrap again.
  EXPECT_EQ(pool.malloc(std::numeric_limits<std::size_t>::max()), nullptr);
  EXPECT_EQ(pool.allocate<double>(std::numeric_limits<std::size_t>::max()),
            nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Failed to allocate memory.\nFailed to allocate memory.\n");
}

}  // namespace
