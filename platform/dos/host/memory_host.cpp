// DOS memory over the host's heap, with the alloc fault of faults.h. Near and far blocks are
// both plain memory here; a far block keeps the DOS limit of 65,520 bytes only where the
// caller asks for it, since far pointers are wider on a host.
#include <cstdlib>
#include <cstring>

#include "platform/dos/fault_check.h"
#include "platform/dos/memory.h"

namespace dos {

void* Allocate(std::uint32_t bytes) {
  std::uint16_t error = 0;
  if (faults::Check(faults::Kind::kAlloc, error) == faults::Outcome::kFail) return nullptr;
  // A request of 0 bytes still gives a block of its own.
  return std::malloc(bytes == 0 ? 1 : bytes);
}

void Release(void* block) {
  std::free(block);
}

FarPointer FarAllocate(std::uint32_t bytes) {
  return Allocate(bytes);
}

FarPointer FarReallocate(FarPointer block, std::uint32_t kept, std::uint32_t bytes) {
  void* grown = Allocate(bytes);
  if (grown == nullptr) return nullptr;
  if (kept != 0) std::memcpy(grown, static_cast<const void*>(block), kept);
  Release(static_cast<void*>(block));
  return grown;
}

void FarRelease(FarPointer block) {
  Release(static_cast<void*>(block));
}

void FarRead(FarPointer from, void* to, std::uint16_t count) {
  if (count != 0) std::memcpy(to, static_cast<const void*>(from), count);
}

void FarWrite(FarPointer to, const void* from, std::uint16_t count) {
  if (count != 0) std::memcpy(static_cast<void*>(to), from, count);
}

void FarMove(FarPointer to, FarPointer from, std::uint16_t count) {
  if (count != 0) std::memmove(static_cast<void*>(to), static_cast<const void*>(from), count);
}

FarPointer FarFromNear(void* object) {
  return object;
}

void* NearFromFar(FarPointer address) {
  return static_cast<void*>(address);
}

}  // namespace dos
