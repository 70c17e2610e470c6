// The DOS heap on the host: first fit, splitting, merging of free neighbours, refusals.
#include "platform/dos/dos16/heap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

namespace {

class HeapTest : public ::testing::Test {
 protected:
  void SetUp() override { heap.Init(memory.data(), memory.size()); }
  alignas(16) std::array<unsigned char, 4096> memory{};
  dos16::Heap heap;
};

TEST_F(HeapTest, BlocksAreAlignedDistinctAndInsideTheRange) {
  std::vector<unsigned char*> blocks;
  for (std::size_t size : {1u, 7u, 16u, 33u, 0u}) {
    auto* p = static_cast<unsigned char*>(heap.Allocate(size));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % dos16::Heap::kAlign, 0u);
    EXPECT_GE(p, memory.data());
    EXPECT_LE(p + size, memory.data() + memory.size());
    for (unsigned char* q : blocks) EXPECT_NE(p, q);
    std::fill(p, p + size, 0xEE);  // writing a block must not disturb the others' headers
    blocks.push_back(p);
  }
  for (unsigned char* p : blocks) heap.Release(p);
  EXPECT_EQ(heap.LargestFree(), heap.FreeBytes());  // everything merged back into one block
}

TEST_F(HeapTest, ExhaustionReturnsNullAndReleaseMakesRoomAgain) {
  std::vector<void*> blocks;
  for (void* p; (p = heap.Allocate(100)) != nullptr;) blocks.push_back(p);
  ASSERT_GT(blocks.size(), 10u);
  EXPECT_EQ(heap.Allocate(100), nullptr);
  heap.Release(blocks[3]);
  EXPECT_EQ(heap.Allocate(100), blocks[3]);  // first fit takes the hole
  EXPECT_EQ(heap.Allocate(memory.size() * 2), nullptr);
  EXPECT_EQ(heap.Allocate(static_cast<std::size_t>(-1)), nullptr);  // no rounding overflow
}

TEST_F(HeapTest, FreeNeighboursMergeOnBothSides) {
  void* a = heap.Allocate(500);
  void* b = heap.Allocate(500);
  void* c = heap.Allocate(500);
  void* guard = heap.Allocate(500);
  ASSERT_NE(guard, nullptr);
  // a and c free with b between them: no 1,500-byte hole at a yet.
  heap.Release(a);
  heap.Release(c);
  void* big = heap.Allocate(1500);
  EXPECT_NE(big, a);
  heap.Release(big);
  // Releasing b joins a, b and c into one block where a was.
  heap.Release(b);
  EXPECT_EQ(heap.Allocate(1500), a);
}

TEST_F(HeapTest, FirstFitPrefersTheLowestHoleThatFits) {
  void* small = heap.Allocate(64);
  void* fence1 = heap.Allocate(16);
  void* large = heap.Allocate(512);
  void* fence2 = heap.Allocate(16);
  ASSERT_NE(fence2, nullptr);
  heap.Release(small);
  heap.Release(large);
  EXPECT_EQ(heap.Allocate(200), large);  // the low hole is too small
  EXPECT_EQ(heap.Allocate(40), small);
  (void)fence1;
}

TEST_F(HeapTest, BadReleasesAreIgnored) {
  void* a = heap.Allocate(100);
  void* b = heap.Allocate(100);
  std::size_t free_before = heap.FreeBytes();
  heap.Release(nullptr);
  int outside = 0;
  heap.Release(&outside);
  EXPECT_EQ(heap.FreeBytes(), free_before);
  heap.Release(a);
  std::size_t after_one = heap.FreeBytes();
  heap.Release(a);  // a second release must not count the block twice
  EXPECT_EQ(heap.FreeBytes(), after_one);
  EXPECT_EQ(heap.Allocate(100), a);
  EXPECT_NE(heap.Allocate(100), b);
}

TEST(HeapRange, TooSmallARangeGivesAnEmptyHeap) {
  alignas(16) unsigned char tiny[8];
  dos16::Heap heap;
  heap.Init(tiny, sizeof(tiny));
  EXPECT_EQ(heap.Allocate(1), nullptr);
  EXPECT_EQ(heap.FreeBytes(), 0u);
}

TEST(HeapRange, AnUnalignedStartIsRoundedUp) {
  alignas(16) unsigned char memory[256];
  dos16::Heap heap;
  heap.Init(memory + 3, sizeof(memory) - 3);
  auto* p = static_cast<unsigned char*>(heap.Allocate(10));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % dos16::Heap::kAlign, 0u);
  EXPECT_GE(p, memory + 3);
}

}  // namespace
