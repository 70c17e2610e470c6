// Far memory of platform/dos/memory.h over DOS: the far heap's arenas and large blocks come from
// int 21h function 48h and go back with 49h; at start the program's own block is cut to what it
// uses with 4Ah, so the rest of conventional memory is DOS's to give.
#include "platform/dos/dos16/far_memory.h"

#include <cstddef>
#include <cstdint>

#include "platform/dos/dos16/far_heap.h"
#include "platform/dos/fault_check.h"
#include "platform/dos/dos16/interrupt.h"
#include "platform/dos/memory.h"

namespace dos16 {
namespace {

// Function AH with ES = `segment` and BX = `bx`; the carry flag on return.
bool CallWithEs(std::uint16_t function, std::uint16_t segment, std::uint32_t& bx) {
  std::uint32_t ax = static_cast<std::uint32_t>(function) << 8;
  bool carry;
  asm volatile(
      "pushw %%es\n\t"
      "movw %w[seg], %%es\n\t"
      "int $0x21\n\t"
      "popw %%es"
      : "+a"(ax), "+b"(bx), "=@ccc"(carry)
      : [seg] "d"(segment)
      : "memory", "cc");
  return !carry;
}

struct DosMemory {
  std::uint16_t ReadWord(std::uint16_t segment, std::uint16_t offset) {
    return FarReadWord(segment, offset);
  }
  void WriteWord(std::uint16_t segment, std::uint16_t offset, std::uint16_t value) {
    FarWriteWord(segment, offset, value);
  }
  std::uint16_t AllocateParagraphs(std::uint16_t paragraphs, bool from_top) {
    // Function 5800h/5801h: DOS's allocation strategy, last fit for a block from the top, and
    // given back as found.
    Registers get;
    get.ax = 0x5800;
    Interrupt<0x21>(get);
    if (from_top) SetStrategy(2);
    Registers r;
    r.ax = 0x4800;
    r.bx = paragraphs;
    Interrupt<0x21>(r);
    if (from_top && !get.carry) SetStrategy(static_cast<std::uint16_t>(get.ax & 0xFFFF));
    return r.carry ? 0 : static_cast<std::uint16_t>(r.ax);
  }
  std::uint16_t LargestParagraphs() {
    Registers r;
    r.ax = 0x4800;
    r.bx = 0xFFFF;
    Interrupt<0x21>(r);
    return r.carry ? static_cast<std::uint16_t>(r.bx) : 0;
  }
  static void SetStrategy(std::uint16_t strategy) {
    Registers r;
    r.ax = 0x5801;
    r.bx = strategy;
    Interrupt<0x21>(r);
  }
  bool ResizeParagraphs(std::uint16_t segment, std::uint16_t paragraphs) {
    std::uint32_t bx = paragraphs;
    return CallWithEs(0x4A, segment, bx);
  }
  void ReleaseParagraphs(std::uint16_t segment) {
    std::uint32_t bx = 0;
    CallWithEs(0x49, segment, bx);
  }
};

DosMemory dos_memory;
FarHeap<DosMemory> far_heap(dos_memory);

std::uint16_t Segment(dos::FarPointer p) {
  return static_cast<std::uint16_t>(p.Bits() >> 16);
}
std::uint16_t OffsetOf(dos::FarPointer p) {
  return static_cast<std::uint16_t>(p.Bits() & 0xFFFF);
}

}  // namespace

std::uint16_t DataSegment() {
  std::uint16_t ds;
  asm volatile("movw %%ds, %w0" : "=r"(ds));
  return ds;
}

void ShrinkProgramBlock(std::uint16_t psp) {
  // The block runs from the PSP to the end of the 64 KB data segment, where the stack lies.
  std::uint32_t paragraphs = static_cast<std::uint32_t>(DataSegment()) + 0x1000u - psp;
  CallWithEs(0x4A, psp, paragraphs);
}

}  // namespace dos16

namespace dos {

FarPointer FarAllocate(std::uint32_t bytes) {
  if (dos::faults::Trip(faults::Kind::kAlloc)) return nullptr;
  return FarPointer::FromBits(dos16::far_heap.Allocate(bytes));
}

FarPointer FarReallocate(FarPointer block, std::uint32_t kept, std::uint32_t bytes) {
  if (dos::faults::Trip(faults::Kind::kAlloc)) return nullptr;
  if (dos16::far_heap.ResizeInPlace(static_cast<std::uint32_t>(block.Bits()), bytes)) return block;
  const FarPointer grown = FarPointer::FromBits(dos16::far_heap.Allocate(bytes));
  if (grown.IsNull()) return grown;
  FarMove(grown, block, static_cast<std::uint16_t>(kept));
  FarRelease(block);
  return grown;
}

void FarRelease(FarPointer block) {
  if (block.IsNull()) return;
  if (dos16::Segment(block) == dos16::DataSegment()) {
    Release(NearFromFar(block));
    return;
  }
  dos16::far_heap.Release(static_cast<std::uint32_t>(block.Bits()));
}

void FarRead(FarPointer from, void* to, std::uint16_t count) {
  dos16::FarCopyFrom(dos16::Segment(from), dos16::OffsetOf(from), to, count);
}

void FarWrite(FarPointer to, const void* from, std::uint16_t count) {
  dos16::FarCopyTo(dos16::Segment(to), dos16::OffsetOf(to), from, count);
}

void FarMove(FarPointer to, FarPointer from, std::uint16_t count) {
  if (count == 0) return;
  std::uint32_t source = dos16::OffsetOf(from);
  std::uint32_t target = dos16::OffsetOf(to);
  std::uint32_t n = count;
  // From the end when the target lies above the source, so overlapping ranges come out right.
  const bool backwards = dos16::Segment(to) == dos16::Segment(from) && target > source;
  if (backwards) {
    source += n - 1;
    target += n - 1;
  }
  asm volatile(
      "pushw %%ds\n\t"
      "pushw %%es\n\t"
      "movw %w[to_seg], %%es\n\t"
      "movw %w[from_seg], %%ds\n\t"
      "testb %b[back], %b[back]\n\t"
      "jz 1f\n\t"
      "std\n"
      "1:\n\t"
      "addr32 rep movsb\n\t"
      "cld\n\t"
      "popw %%es\n\t"
      "popw %%ds"
      : "+S"(source), "+D"(target), "+c"(n)
      : [to_seg] "a"(dos16::Segment(to)), [from_seg] "d"(dos16::Segment(from)),
        [back] "b"(static_cast<std::uint8_t>(backwards ? 1 : 0))
      : "memory", "cc");
}

FarPointer FarFromNear(void* object) {
  if (object == nullptr) return nullptr;
  return FarPointer::FromBits((static_cast<std::uintptr_t>(dos16::DataSegment()) << 16) |
                              dos16::Offset(object));
}

void* NearFromFar(FarPointer address) {
  if (address.IsNull() || dos16::Segment(address) != dos16::DataSegment()) return nullptr;
  return reinterpret_cast<void*>(static_cast<std::uintptr_t>(dos16::OffsetOf(address)));
}

}  // namespace dos
