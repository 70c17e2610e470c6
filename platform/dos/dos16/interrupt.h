// Real-mode software interrupts and far memory for the 16-bit DOS build.
//
// The compiler's code runs with DS = ES = SS and never touches FS or GS, so far data (video
// memory, the BIOS data area, the environment block) is reached through FS only, inside the
// tiny helpers below.
#pragma once

#include <cstdint>

namespace dos16 {

// The general registers handed to and taken back from an interrupt. Only the low 16 bits mean
// anything to DOS and the BIOS; `carry` is the carry flag on return (set on a DOS error).
struct Registers {
  std::uint32_t ax = 0;
  std::uint32_t bx = 0;
  std::uint32_t cx = 0;
  std::uint32_t dx = 0;
  std::uint32_t si = 0;
  std::uint32_t di = 0;
  bool carry = false;
};

// Raises software interrupt `N` with `r` loaded and stores the registers back. Every general
// register is handed over, so whatever a BIOS leaves in the upper halves is never trusted; BP
// is saved around the call because some video BIOSes destroy it while scrolling.
template <std::uint8_t N>
inline void Interrupt(Registers& r) {
  asm volatile(
      "pushl %%ebp\n\t"
      "int %[n]\n\t"
      "popl %%ebp"
      : "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx), "+S"(r.si), "+D"(r.di), "=@ccc"(r.carry)
      : [n] "i"(N)
      : "memory", "cc");
}

// The low and high byte of a register value, and a register built from two bytes.
inline std::uint8_t Low(std::uint32_t value) {
  return static_cast<std::uint8_t>(value & 0xFF);
}
inline std::uint8_t High(std::uint32_t value) {
  return static_cast<std::uint8_t>((value >> 8) & 0xFF);
}
inline std::uint32_t Word(std::uint8_t high, std::uint8_t low) {
  return (static_cast<std::uint32_t>(high) << 8) | low;
}

// A near pointer as the 16-bit offset DOS expects in DX, SI or DI. Every object of the small
// model lies below 64 KB, so the upper half is always zero.
inline std::uint32_t Offset(const void* pointer) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(pointer)) & 0xFFFF;
}

// One byte or word at segment:offset.
inline std::uint8_t FarReadByte(std::uint16_t segment, std::uint16_t offset) {
  std::uint8_t value;
  std::uint32_t at = offset;
  asm volatile("mov %w[seg], %%fs\n\tmovb %%fs:(%[at]), %[value]"
               : [value] "=q"(value)
               : [seg] "r"(segment), [at] "r"(at)
               : "memory");
  return value;
}

inline std::uint16_t FarReadWord(std::uint16_t segment, std::uint16_t offset) {
  std::uint16_t value;
  std::uint32_t at = offset;
  asm volatile("mov %w[seg], %%fs\n\tmovw %%fs:(%[at]), %[value]"
               : [value] "=r"(value)
               : [seg] "r"(segment), [at] "r"(at)
               : "memory");
  return value;
}

inline void FarWriteWord(std::uint16_t segment, std::uint16_t offset, std::uint16_t value) {
  std::uint32_t at = offset;
  asm volatile("mov %w[seg], %%fs\n\tmovw %[value], %%fs:(%[at])"
               :
               : [seg] "r"(segment), [at] "r"(at), [value] "r"(value)
               : "memory");
}

// Copies `count` bytes to segment:offset, or from it. The caller keeps the range inside the
// 64 KB of the segment.
inline void FarCopyTo(std::uint16_t segment, std::uint16_t offset, const void* source,
                      std::uint16_t count) {
  std::uint32_t from = Offset(source);
  std::uint32_t to = offset;
  std::uint32_t n = count;
  asm volatile(
      "pushw %%es\n\t"
      "mov %w[seg], %%es\n\t"
      "cld\n\t"
      "addr32 rep movsb\n\t"
      "popw %%es"
      : "+S"(from), "+D"(to), "+c"(n)
      : [seg] "r"(segment)
      : "memory");
}

inline void FarCopyFrom(std::uint16_t segment, std::uint16_t offset, void* destination,
                        std::uint16_t count) {
  std::uint32_t from = offset;
  std::uint32_t to = Offset(destination);
  std::uint32_t n = count;
  asm volatile(
      "pushw %%ds\n\t"
      "mov %w[seg], %%ds\n\t"
      "cld\n\t"
      "addr32 rep movsb\n\t"
      "popw %%ds"
      : "+S"(from), "+D"(to), "+c"(n)
      : [seg] "r"(segment)
      : "memory");
}

// The segment of the program segment prefix, kept by the start-up code.
std::uint16_t PspSegment();

}  // namespace dos16
