// Puts keystrokes into the BIOS keyboard buffer and ends, so that the next program started by
// the batch file reads them through int 16h as if they had been typed: the keyboard path of
// a run without ORVEN_KEYS. The keys come from the file named by STUFF_KEYS, two bytes each
// (character code, scan code); the buffer holds at most 15. Whatever waits there already is
// dropped first, so that the program gets these keys alone, as after a fresh boot.
#include <cstdint>

#include "platform/dos/dos.h"
#include "platform/dos/dos16/interrupt.h"

int ProgramMain();

int ProgramMain() {
  const char* name = dos::GetEnvironment("STUFF_KEYS");
  dos::Handle handle;
  std::uint16_t error;
  if (name == nullptr || !dos::Open(name, dos::Access::kRead, handle, error)) return 1;
  std::uint8_t keys[64];
  std::uint16_t count = 0;
  // A short read leaves `count` short, which the stuffing below respects.
  static_cast<void>(dos::Read(handle, keys, sizeof(keys), count, error));
  static_cast<void>(dos::Close(handle, error));

  constexpr std::uint16_t kBiosData = 0x40;
  const std::uint16_t start = dos16::FarReadWord(kBiosData, 0x80);  // buffer bounds, offsets
  const std::uint16_t end = dos16::FarReadWord(kBiosData, 0x82);    // in the BIOS data segment
  asm volatile("cli");
  const std::uint16_t head = dos16::FarReadWord(kBiosData, 0x1A);
  std::uint16_t tail = head;
  for (std::uint16_t i = 0; i + 1 < count; i += 2) {
    std::uint16_t next = static_cast<std::uint16_t>(tail + 2);
    if (next >= end) next = start;
    if (next == head) break;  // full
    dos16::FarWriteWord(kBiosData, tail, static_cast<std::uint16_t>(keys[i] | (keys[i + 1] << 8)));
    tail = next;
  }
  dos16::FarWriteWord(kBiosData, 0x1C, tail);
  asm volatile("sti");
  return 0;
}
