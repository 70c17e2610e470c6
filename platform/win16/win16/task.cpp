// The task as the program sees it: the C side of the start-up in task.asm, the call of WinMain
// and the event log.
#include "platform/win16/win16/task.h"

#include <cstddef>
#include <cstdint>

#include "platform/dos/dos.h"
#include "platform/dos/dos16/interrupt.h"
#include "platform/win16/win16/far_call.h"
#include "platform/win16/windows.h"

extern "C" {
using Constructor = void (*)();
extern Constructor __init_array_start[];
extern Constructor __init_array_end[];
}

namespace win16 {
namespace {

std::uint16_t g_instance = 0;

// The command tail, copied out of the program segment prefix so that the program can alter it
// in place through a near pointer.
char g_command_line[128] = "";

// The value of ORVEN_EVENTS, copied out of the environment at start.
char g_events_path[128] = "";

// One byte at the far address segment:offset held in one 32-bit value.
std::uint8_t FarByte(std::uint32_t far_pointer) {
  return dos16::FarReadByte(static_cast<std::uint16_t>(far_pointer >> 16),
                            static_cast<std::uint16_t>(far_pointer & 0xFFFF));
}

// Copies the tail up to its zero or carriage return, at most 127 bytes.
void CopyCommandTail(std::uint16_t segment, std::uint16_t offset) {
  const std::uint32_t tail = (std::uint32_t{segment} << 16) | offset;
  std::size_t n = 0;
  for (; n + 1 < sizeof g_command_line && offset + n <= 0xFFFF; ++n) {
    const std::uint8_t c = FarByte(tail + static_cast<std::uint32_t>(n));
    if (c == 0 || c == '\r') break;
    g_command_line[n] = static_cast<char>(c);
  }
  g_command_line[n] = '\0';
}

}  // namespace

void CopyVariable(const char* name, char* value, std::size_t capacity) {
  value[0] = '\0';
  const std::uint32_t block = PascalCall().Call(win16_import_GetDOSEnvironment);
  if ((block >> 16) == 0) return;
  std::uint32_t at = block;
  for (unsigned strings = 0; strings < 512 && FarByte(at) != 0; ++strings) {
    std::size_t i = 0;
    while (name[i] != '\0' && FarByte(at + static_cast<std::uint32_t>(i)) == name[i]) ++i;
    const bool match = name[i] == '\0' && FarByte(at + static_cast<std::uint32_t>(i)) == '=';
    if (match) {
      at += static_cast<std::uint32_t>(i) + 1;
      std::size_t n = 0;
      for (; n + 1 < capacity && FarByte(at) != 0; ++n, ++at)
        value[n] = static_cast<char>(FarByte(at));
      value[n] = '\0';
      return;
    }
    while (FarByte(at) != 0 && (at & 0xFFFF) != 0xFFFF) ++at;
    ++at;
  }
}

std::uint16_t ThisInstance() {
  return g_instance;
}

void LogEvent(const char* line) {
  if (g_events_path[0] == '\0') return;
  // Opened for every line and closed again, so that the file is whole whenever the task ends;
  // the loader and the installer it starts append to the same file.
  std::uint16_t error = 0;
  dos::Handle file = 0;
  if (!dos::Open(g_events_path, dos::Access::kWrite, file, error) &&
      !dos::Create(g_events_path, file, error)) {
    return;
  }
  std::uint32_t end = 0;
  // The event log is best effort: a lost line must not change the run.
  static_cast<void>(dos::Seek(file, 0, dos::Origin::kEnd, end, error));
  char text[700];
  std::size_t n = 0;
  for (const char* at = line; *at != '\0' && n + 3 < sizeof text; ++at) {
    if (*at == '\n') {
      text[n++] = '\\';
      text[n++] = 'n';
    } else {
      text[n++] = *at;
    }
  }
  text[n++] = '\n';
  std::uint16_t done = 0;
  static_cast<void>(dos::Write(file, text, static_cast<std::uint16_t>(n), done, error));
  static_cast<void>(dos::Close(file, error));
}

EventLine& EventLine::Text(const char* text) {
  for (; text != nullptr && *text != '\0' && length_ + 1 < kSize; ++text) text_[length_++] = *text;
  text_[length_] = '\0';
  return *this;
}

EventLine& EventLine::Number(std::int32_t value) {
  char digits[12];
  int n = 0;
  std::uint32_t magnitude =
      value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
  do {
    digits[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) digits[n++] = '-';
  char text[12];
  for (int i = 0; i < n; ++i) text[i] = digits[n - 1 - i];
  text[n] = '\0';
  return Text(text);
}

EventLine& EventLine::Hex(std::uint32_t value) {
  char text[12] = "0x";
  int n = 2;
  bool started = false;
  for (int shift = 28; shift >= 0; shift -= 4) {
    const unsigned digit = (value >> shift) & 0xF;
    if (digit == 0 && !started && shift != 0) continue;
    started = true;
    text[n++] = "0123456789ABCDEF"[digit];
  }
  text[n] = '\0';
  return Text(text);
}

}  // namespace win16

// Called by task.asm once INITTASK, WAITEVENT and INITAPP have run and the zeroed data is zero.
extern "C" std::uint32_t win16_main(std::uint32_t instance, std::uint32_t previous,
                                    std::uint32_t tail_segment, std::uint32_t tail_offset,
                                    std::uint32_t show) {
  win16::g_instance = static_cast<std::uint16_t>(instance);
  for (Constructor* c = __init_array_start; c != __init_array_end; ++c) (*c)();
  win16::CopyCommandTail(static_cast<std::uint16_t>(tail_segment),
                         static_cast<std::uint16_t>(tail_offset));
  win16::CopyVariable("ORVEN_EVENTS", win16::g_events_path, sizeof win16::g_events_path);
  const int status = WinMain(static_cast<HINSTANCE>(instance), static_cast<HINSTANCE>(previous),
                             win16::g_command_line, static_cast<int>(show & 0xFFFF));
  // The log ends as the host build's does: the text cursor of the PC screen, which a Windows
  // program never moves, then the exit status.
  win16::EventLine().Text("cursor 1 1").Log();
  win16::EventLine().Text("exit ").Number(status & 0xFF).Log();
  return static_cast<std::uint32_t>(status & 0xFF);
}
