// The far heap of the 16-bit DOS build: blocks anywhere in conventional memory, each inside one
// segment, addressed as segment:offset (segment in the high word). Freestanding; the host tests
// run the same code over simulated segments.
//
// DOS itself hands out memory in paragraphs, each block behind a 16-byte control block, so a
// content row of a few bytes would cost 32 or more. The heap therefore takes arenas of 16 KB
// from DOS and cuts small blocks out of them; large requests get a DOS block of their own.
//
//   arena (one DOS block, one segment)        large block (one DOS block)
//   +--------+------+------+------+----       +---------------------------+
//   | header | used | free | used | ...       | the request, at offset 0  |
//   +--------+------+------+------+----       +---------------------------+
//   offset 0   16 ...
//
// Arena header (words): next arena's segment (0 ends the list), first free block's offset
// (0: none), the arena's size in bytes, the number of blocks in use. Block header (words): the
// block's size in bytes with its header, bit 0 set while in use; the next free block's offset
// (free blocks only). Free blocks are kept in address order and merged with free neighbours;
// an arena whose last block is released goes back to DOS. A block's offset is never 0, which
// tells the two kinds apart on release.
#pragma once

#include <cstdint>

namespace dos16 {

// `Memory` supplies word access to segment:offset and DOS memory in paragraphs:
//   std::uint16_t ReadWord(std::uint16_t segment, std::uint16_t offset);
//   void WriteWord(std::uint16_t segment, std::uint16_t offset, std::uint16_t value);
//   std::uint16_t AllocateParagraphs(std::uint16_t paragraphs, bool from_top);  // segment or 0
//   bool ResizeParagraphs(std::uint16_t segment, std::uint16_t paragraphs);  // in place
//   void ReleaseParagraphs(std::uint16_t segment);
//   std::uint16_t LargestParagraphs();  // the largest block DOS could give now
// Large blocks are taken from the bottom of memory and arenas from the top, so that a large
// block (the list of an article's rows) can grow where it lies, into the free memory between.
template <class Memory>
class FarHeap {
 public:
  // Requests up to this size are cut from arenas; larger ones get a DOS block of their own.
  static constexpr std::uint32_t kSmallLimit = 1024;
  static constexpr std::uint16_t kArenaParagraphs = 1024;  // 16 KB
  static constexpr std::uint32_t kMaxBlock = 65520;

  explicit FarHeap(Memory& memory) : memory_(memory) {}

  // The far address (segment << 16 | offset) of a new block, or 0 when DOS has no memory left
  // for it or it is larger than 65,520 bytes.
  std::uint32_t Allocate(std::uint32_t bytes) {
    if (bytes > kMaxBlock) return 0;
    if (bytes > kSmallLimit) {
      const auto paragraphs = static_cast<std::uint16_t>((bytes + 15) / 16);
      const std::uint16_t segment = memory_.AllocateParagraphs(paragraphs, false);
      return static_cast<std::uint32_t>(segment) << 16;
    }
    const auto need = static_cast<std::uint16_t>(((bytes + 3) & ~3u) + kBlockHeader);
    for (std::uint16_t arena = arenas_; arena != 0; arena = memory_.ReadWord(arena, kNextArena)) {
      const std::uint16_t offset = TakeFrom(arena, need);
      if (offset != 0) return Address(arena, offset);
    }
    const std::uint16_t arena = NewArena(need);
    if (arena == 0) return 0;
    return Address(arena, TakeFrom(arena, need));
  }

  // Makes the large block at `address` `bytes` long where it lies; false (nothing changed) for
  // a small block, a size for the arenas, or when the memory behind it is not free.
  bool ResizeInPlace(std::uint32_t address, std::uint32_t bytes) {
    if (address == 0 || (address & 0xFFFF) != 0 || bytes <= kSmallLimit || bytes > kMaxBlock) {
      return false;
    }
    return memory_.ResizeParagraphs(static_cast<std::uint16_t>(address >> 16),
                                    static_cast<std::uint16_t>((bytes + 15) / 16));
  }

  // Gives a block back; 0 is ignored. An arena left without blocks in use goes back to DOS.
  void Release(std::uint32_t address) {
    if (address == 0) return;
    const auto segment = static_cast<std::uint16_t>(address >> 16);
    const auto payload = static_cast<std::uint16_t>(address & 0xFFFF);
    if (payload == 0) {
      memory_.ReleaseParagraphs(segment);
      return;
    }
    const auto block = static_cast<std::uint16_t>(payload - kBlockHeader);
    std::uint16_t size = memory_.ReadWord(segment, block);
    if ((size & 1) == 0) return;  // already free
    size = static_cast<std::uint16_t>(size & ~1u);
    // Insert in address order, then merge with the following and the preceding free block.
    std::uint16_t previous = 0;
    std::uint16_t next = memory_.ReadWord(segment, kFirstFree);
    while (next != 0 && next < block) {
      previous = next;
      next = memory_.ReadWord(segment, static_cast<std::uint16_t>(next + 2));
    }
    if (next != 0 && block + size == next) {
      size = static_cast<std::uint16_t>(size + memory_.ReadWord(segment, next));
      next = memory_.ReadWord(segment, static_cast<std::uint16_t>(next + 2));
    }
    memory_.WriteWord(segment, block, size);
    memory_.WriteWord(segment, static_cast<std::uint16_t>(block + 2), next);
    if (previous == 0) {
      memory_.WriteWord(segment, kFirstFree, block);
    } else if (previous + memory_.ReadWord(segment, previous) == block) {
      memory_.WriteWord(segment, previous,
                        static_cast<std::uint16_t>(memory_.ReadWord(segment, previous) + size));
      memory_.WriteWord(segment, static_cast<std::uint16_t>(previous + 2), next);
    } else {
      memory_.WriteWord(segment, static_cast<std::uint16_t>(previous + 2), block);
    }
    const auto in_use = static_cast<std::uint16_t>(memory_.ReadWord(segment, kInUse) - 1);
    memory_.WriteWord(segment, kInUse, in_use);
    if (in_use == 0) DropArena(segment);
  }

  // How many arenas the heap holds from DOS now.
  int ArenaCount() const {
    int n = 0;
    for (std::uint16_t a = arenas_; a != 0; a = memory_.ReadWord(a, kNextArena)) ++n;
    return n;
  }

 private:
  static constexpr std::uint16_t kNextArena = 0;
  static constexpr std::uint16_t kFirstFree = 2;
  static constexpr std::uint16_t kArenaBytes = 4;
  static constexpr std::uint16_t kInUse = 6;
  static constexpr std::uint16_t kArenaHeader = 16;
  static constexpr std::uint16_t kBlockHeader = 4;

  static std::uint32_t Address(std::uint16_t segment, std::uint16_t block) {
    return (static_cast<std::uint32_t>(segment) << 16) | static_cast<std::uint16_t>(block + 4);
  }

  // A new arena of 16 KB, or, when DOS has less, of all that it has left if `need` fits.
  std::uint16_t NewArena(std::uint16_t need) {
    std::uint16_t paragraphs = kArenaParagraphs;
    std::uint16_t segment = memory_.AllocateParagraphs(paragraphs, true);
    if (segment == 0) {
      paragraphs = memory_.LargestParagraphs();
      if (paragraphs * 16u < static_cast<std::uint32_t>(kArenaHeader + need)) return 0;
      segment = memory_.AllocateParagraphs(paragraphs, true);
      if (segment == 0) return 0;
    }
    const auto bytes = static_cast<std::uint16_t>(paragraphs * 16);
    memory_.WriteWord(segment, kNextArena, arenas_);
    memory_.WriteWord(segment, kFirstFree, kArenaHeader);
    memory_.WriteWord(segment, kArenaBytes, bytes);
    memory_.WriteWord(segment, kInUse, 0);
    memory_.WriteWord(segment, kArenaHeader, static_cast<std::uint16_t>(bytes - kArenaHeader));
    memory_.WriteWord(segment, kArenaHeader + 2, 0);
    arenas_ = segment;
    return segment;
  }

  // The first free block of the arena that holds `need` bytes, split when the rest can stand
  // as a block of its own; its offset, or 0.
  std::uint16_t TakeFrom(std::uint16_t arena, std::uint16_t need) {
    std::uint16_t link = kFirstFree;  // the word that points at `block`
    for (std::uint16_t block = memory_.ReadWord(arena, kFirstFree); block != 0;
         link = static_cast<std::uint16_t>(block + 2),
                       block = memory_.ReadWord(arena, static_cast<std::uint16_t>(block + 2))) {
      const std::uint16_t size = memory_.ReadWord(arena, block);
      if (size < need) continue;
      const std::uint16_t next = memory_.ReadWord(arena, static_cast<std::uint16_t>(block + 2));
      if (size - need >= kBlockHeader) {
        const auto rest = static_cast<std::uint16_t>(block + need);
        memory_.WriteWord(arena, rest, static_cast<std::uint16_t>(size - need));
        memory_.WriteWord(arena, static_cast<std::uint16_t>(rest + 2), next);
        memory_.WriteWord(arena, link, rest);
        memory_.WriteWord(arena, block, static_cast<std::uint16_t>(need | 1));
      } else {
        memory_.WriteWord(arena, link, next);
        memory_.WriteWord(arena, block, static_cast<std::uint16_t>(size | 1));
      }
      memory_.WriteWord(arena, kInUse,
                        static_cast<std::uint16_t>(memory_.ReadWord(arena, kInUse) + 1));
      return block;
    }
    return 0;
  }

  void DropArena(std::uint16_t segment) {
    const std::uint16_t next = memory_.ReadWord(segment, kNextArena);
    if (arenas_ == segment) {
      arenas_ = next;
    } else {
      for (std::uint16_t a = arenas_; a != 0; a = memory_.ReadWord(a, kNextArena)) {
        if (memory_.ReadWord(a, kNextArena) == segment) {
          memory_.WriteWord(a, kNextArena, next);
          break;
        }
      }
    }
    memory_.ReleaseParagraphs(segment);
  }

  Memory& memory_;
  std::uint16_t arenas_ = 0;  // the most recent arena first
};

}  // namespace dos16
