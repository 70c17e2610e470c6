// The far heap of the DOS build on the host, over simulated DOS memory: arenas cut into small
// blocks, large blocks of their own, every arena given back once empty, refusals when DOS has
// no more to give.
#include "platform/dos/dos16/far_heap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <vector>

namespace {

// DOS memory as a set of blocks of whole paragraphs with a limit on the paragraphs handed out.
struct FakeDos {
  std::map<std::uint16_t, std::vector<std::uint8_t>> blocks;
  std::uint32_t free_paragraphs = 0x8000;  // 512 KB
  std::uint16_t next_segment = 0x1000;
  int top_requests = 0;

  std::uint16_t ReadWord(std::uint16_t segment, std::uint16_t offset) {
    auto& b = Block(segment, offset);
    return static_cast<std::uint16_t>(b[offset] | (b[offset + 1u] << 8));
  }
  void WriteWord(std::uint16_t segment, std::uint16_t offset, std::uint16_t value) {
    auto& b = Block(segment, offset);
    b[offset] = static_cast<std::uint8_t>(value);
    b[offset + 1u] = static_cast<std::uint8_t>(value >> 8);
  }
  std::uint16_t LargestParagraphs() const {
    return static_cast<std::uint16_t>(free_paragraphs > 0xFFFF ? 0xFFFF : free_paragraphs);
  }
  bool ResizeParagraphs(std::uint16_t segment, std::uint16_t paragraphs) {
    auto& block = blocks.at(segment);
    const std::uint32_t now = static_cast<std::uint32_t>(block.size() / 16);
    if (paragraphs > now && paragraphs - now > free_paragraphs) return false;
    free_paragraphs = free_paragraphs + now - paragraphs;
    block.resize(std::size_t{paragraphs} * 16, 0xCC);
    return true;
  }
  std::uint16_t AllocateParagraphs(std::uint16_t paragraphs, bool from_top) {
    if (paragraphs > free_paragraphs) return 0;
    free_paragraphs -= paragraphs;
    top_requests += from_top ? 1 : 0;
    const std::uint16_t segment = next_segment;
    next_segment = static_cast<std::uint16_t>(next_segment + paragraphs + 1);
    blocks[segment].assign(std::size_t{paragraphs} * 16, 0xCC);
    return segment;
  }
  void ReleaseParagraphs(std::uint16_t segment) {
    auto it = blocks.find(segment);
    ASSERT_NE(it, blocks.end()) << "release of a segment DOS never gave";
    free_paragraphs += static_cast<std::uint32_t>(it->second.size() / 16);
    blocks.erase(it);
  }
  std::vector<std::uint8_t>& Block(std::uint16_t segment, std::uint16_t offset) {
    auto& b = blocks.at(segment);
    EXPECT_LT(offset + 1u, b.size()) << "access past the end of a DOS block";
    return b;
  }
};

using Heap = dos16::FarHeap<FakeDos>;

std::uint16_t SegmentOf(std::uint32_t address) {
  return static_cast<std::uint16_t>(address >> 16);
}

class FarHeapTest : public ::testing::Test {
 protected:
  FakeDos dos;
  Heap heap{dos};
};

TEST_F(FarHeapTest, SmallBlocksShareAnArenaAndStayApart) {
  std::vector<std::uint32_t> blocks;
  for (std::uint32_t size : {0u, 1u, 8u, 160u, 7u, 1024u}) {
    const std::uint32_t p = heap.Allocate(size);
    ASSERT_NE(p, 0u) << size;
    EXPECT_NE(p & 0xFFFF, 0u) << "a small block never starts its segment";
    for (std::uint32_t q : blocks) EXPECT_NE(p, q);
    // Filling the block must leave every other block's header intact (checked on release).
    for (std::uint32_t i = 0; i < size; i += 2) {
      dos.WriteWord(SegmentOf(p), static_cast<std::uint16_t>((p & 0xFFFF) + i), 0xEEEE);
    }
    blocks.push_back(p);
  }
  EXPECT_EQ(heap.ArenaCount(), 1);
  for (std::uint32_t p : blocks) EXPECT_EQ(SegmentOf(p), SegmentOf(blocks[0]));
  for (std::uint32_t p : blocks) heap.Release(p);
  EXPECT_EQ(heap.ArenaCount(), 0) << "an empty arena goes back to DOS";
  EXPECT_TRUE(dos.blocks.empty());
}

// Large blocks come from the bottom of memory and arenas from its top, so that a large block
// can grow where it lies; only a large block is resized in place.
TEST_F(FarHeapTest, LargeBlocksAreDosBlocksThatGrowInPlace) {
  const std::uint32_t p = heap.Allocate(2000);
  ASSERT_NE(p, 0u);
  EXPECT_EQ(p & 0xFFFF, 0u);
  EXPECT_EQ(dos.blocks.at(SegmentOf(p)).size(), 2000u);
  EXPECT_EQ(dos.top_requests, 0);
  EXPECT_TRUE(heap.ResizeInPlace(p, 65520));
  EXPECT_EQ(dos.blocks.at(SegmentOf(p)).size(), 65520u);
  EXPECT_FALSE(heap.ResizeInPlace(p, 65521)) << "no block passes one segment";
  EXPECT_FALSE(heap.ResizeInPlace(p, 1000)) << "a size for the arenas";
  EXPECT_EQ(heap.Allocate(65521), 0u);
  const std::uint32_t small = heap.Allocate(10);
  EXPECT_EQ(dos.top_requests, 1) << "the arena";
  EXPECT_FALSE(heap.ResizeInPlace(small, 2000)) << "a block of an arena";
  heap.Release(small);
  heap.Release(p);
  EXPECT_TRUE(dos.blocks.empty());
}

TEST_F(FarHeapTest, FreedSpaceIsMergedAndReused) {
  // Fill one arena with blocks of 100 bytes, free every one of them in a scattered order but
  // one, and the arena then takes a block of ten times the size.
  std::vector<std::uint32_t> blocks;
  while (true) {
    const std::uint32_t p = heap.Allocate(100);
    if (!blocks.empty() && SegmentOf(p) != SegmentOf(blocks[0])) {
      heap.Release(p);
      break;
    }
    blocks.push_back(p);
  }
  ASSERT_GT(blocks.size(), 100u);
  const std::uint32_t keep = blocks.back();
  blocks.pop_back();
  for (std::size_t i = 0; i < blocks.size(); i += 2) heap.Release(blocks[i]);
  for (std::size_t i = 1; i < blocks.size(); i += 2) heap.Release(blocks[i]);
  EXPECT_EQ(heap.ArenaCount(), 1);
  const std::uint32_t big = heap.Allocate(1000);
  EXPECT_EQ(SegmentOf(big), SegmentOf(keep));
  heap.Release(big);
  heap.Release(big);  // a second release changes nothing
  EXPECT_EQ(heap.Allocate(1000), big);
  heap.Release(big);
  heap.Release(keep);
  EXPECT_EQ(heap.ArenaCount(), 0);
}

TEST_F(FarHeapTest, ExhaustedDosMemoryRefusesAndTheLastBytesAreUsed) {
  dos.free_paragraphs = 1024 + 3;  // one arena and a little
  std::set<std::uint16_t> arenas;
  int blocks = 0;
  std::uint32_t p;
  while ((p = heap.Allocate(12)) != 0) {
    arenas.insert(SegmentOf(p));
    ++blocks;
  }
  EXPECT_EQ(arenas.size(), 2u) << "a small arena from what DOS has left";
  EXPECT_EQ(blocks, (16384 - 16) / 16 + (48 - 16) / 16);
  EXPECT_EQ(dos.free_paragraphs, 0u);
  EXPECT_EQ(heap.Allocate(2000), 0u);
}

}  // namespace
