/*
 * Carves one range of memory into blocks that lie end to end, each with its size in a header just
 * before the payload. Init must run first; Allocate then takes blocks off the free list and
 * Release puts them back in address order, the order that lets it find both neighbours in one
 * walk. Blocks in use are on no list and are known only by the low bit of their size.
 */
#include "platform/dos/dos16/heap.h"

namespace dos16 {
namespace {

constexpr std::size_t kHeader = Heap::kAlign;  // the payload starts one unit into the block

std::size_t RoundUp(std::size_t n) {
  return (n + Heap::kAlign - 1) & ~(Heap::kAlign - 1);
}

}  // namespace

void Heap::Init(void* base, std::size_t bytes) {
  auto start = reinterpret_cast<std::uintptr_t>(base);
  std::uintptr_t aligned = (start + kAlign - 1) & ~static_cast<std::uintptr_t>(kAlign - 1);
  free_ = nullptr;
  begin_ = end_ = nullptr;
  // Two units are the smallest block, one for the header and one for payload, after the bytes lost
  // to aligning the base.
  if (bytes < aligned - start + 2 * kAlign) return;
  std::size_t usable = (bytes - (aligned - start)) & ~(kAlign - 1);
  begin_ = reinterpret_cast<unsigned char*>(aligned);
  end_ = begin_ + usable;
  free_ = reinterpret_cast<Block*>(begin_);
  free_->size = usable;
  free_->next_free = nullptr;
}

void* Heap::Allocate(std::size_t bytes) {
  if (bytes == 0) bytes = 1;
  // A request beyond the whole heap would overflow the rounding below.
  if (bytes > static_cast<std::size_t>(end_ - begin_)) return nullptr;
  std::size_t need = RoundUp(bytes) + kHeader;
  Block** link = &free_;
  for (Block* b = free_; b != nullptr; link = &b->next_free, b = b->next_free) {
    if (b->size < need) continue;
    // With kAlign 8, a request for 13 bytes needs 24: a block of 40 leaves 16 and is split, one of
    // 32 leaves 8 and goes out whole, its size still 32.
    if (b->size - need >= 2 * kAlign) {
      auto* rest = reinterpret_cast<Block*>(reinterpret_cast<unsigned char*>(b) + need);
      rest->size = b->size - need;
      rest->next_free = b->next_free;
      *link = rest;
      b->size = need;
    } else {
      *link = b->next_free;
    }
    // Sizes are multiples of kAlign, so the low bit is free to mark use.
    b->size |= 1;
    return reinterpret_cast<unsigned char*>(b) + kHeader;
  }
  return nullptr;
}

bool Heap::Owns(const Block* block) const {
  auto* p = reinterpret_cast<const unsigned char*>(block);
  if (p < begin_ || p + 2 * kAlign > end_) return false;
  return ((p - begin_) & (kAlign - 1)) == 0;
}

void Heap::Release(void* pointer) {
  if (pointer == nullptr) return;
  auto* block = reinterpret_cast<Block*>(static_cast<unsigned char*>(pointer) - kHeader);
  if (!Owns(block) || !block->used()) return;
  block->size = block->bytes();
  // Insert in address order, then merge with the following and the preceding free block.
  Block* previous = nullptr;
  Block* next = free_;
  while (next != nullptr && next < block) {
    previous = next;
    next = next->next_free;
  }
  block->next_free = next;
  // The following block is merged first, so that the preceding one below takes over the final size
  // and link.
  if (next != nullptr && reinterpret_cast<unsigned char*>(block) + block->size ==
                             reinterpret_cast<unsigned char*>(next)) {
    block->size += next->size;
    block->next_free = next->next_free;
  }
  if (previous == nullptr) {
    free_ = block;
  } else if (reinterpret_cast<unsigned char*>(previous) + previous->size ==
             reinterpret_cast<unsigned char*>(block)) {
    previous->size += block->size;
    previous->next_free = block->next_free;
  } else {
    previous->next_free = block;
  }
}

std::size_t Heap::FreeBytes() const {
  std::size_t total = 0;
  for (const Block* b = free_; b != nullptr; b = b->next_free) total += b->size - kHeader;
  return total;
}

std::size_t Heap::LargestFree() const {
  std::size_t largest = 0;
  for (const Block* b = free_; b != nullptr; b = b->next_free) {
    // Less the header, the size is still a multiple of kAlign, so Allocate's rounding adds nothing
    // to it.
    if (b->size - kHeader > largest) largest = b->size - kHeader;
  }
  return largest;
}

}  // namespace dos16
