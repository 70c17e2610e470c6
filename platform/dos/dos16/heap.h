// The heap of the 16-bit DOS build: first fit over one range of memory, with free neighbours
// merged again on release. Freestanding; the host tests run the same code over a buffer.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dos16 {

class Heap {
 public:
  // Every block starts on this boundary; the block header takes one unit.
  static constexpr std::size_t kAlign = 2 * sizeof(void*);

  // Takes over [base, base + bytes) as one free block. A range too small for one block leaves
  // the heap empty: every Allocate then fails.
  void Init(void* base, std::size_t bytes);

  // The first free block that fits `bytes` (0 counts as 1), split if the rest can hold a block
  // of its own; null when none fits.
  void* Allocate(std::size_t bytes);

  // Gives a block back and merges it with free neighbours. Null, a pointer outside the heap and
  // a block already free (a second release) are ignored; any other pointer must come from
  // Allocate.
  void Release(void* block);

  // The bytes in free blocks and the largest request that would succeed now.
  std::size_t FreeBytes() const;
  std::size_t LargestFree() const;

 private:
  struct Block {
    std::size_t size;  // of the whole block, header included; a multiple of kAlign
    Block* next_free;  // only meaningful while the block is free
    bool used() const { return (size & 1) != 0; }
    std::size_t bytes() const { return size & ~static_cast<std::size_t>(1); }
  };

  bool Owns(const Block* block) const;

  unsigned char* begin_ = nullptr;
  unsigned char* end_ = nullptr;
  Block* free_ = nullptr;  // free blocks in address order
};

}  // namespace dos16
