// Heap memory from DOS for the programs' far heaps. Freestanding-ready.
#pragma once

#include <cstdint>

namespace dos {

// A block of `bytes` bytes, or null when memory is exhausted. A request of 0 bytes gives a valid
// block of its own.
void* Allocate(std::uint32_t bytes);

// Gives a block back; null is ignored.
void Release(void* block);

}  // namespace dos
