// DOS memory blocks over the host's heap, with the alloc fault of faults.h.
#include <cstdlib>

#include "platform/dos/host/fault_check.h"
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

}  // namespace dos
