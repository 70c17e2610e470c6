// pc.h over the real PC: text memory at B800 and B000 through FS, the video BIOS (int 10h), the
// keyboard BIOS (int 16h), timer channel 2 and port 61h for the speaker, int 15h for pauses.
// With ORVEN_KEYS set in the DOS environment the keys come from that file and every sound and
// pause is logged to ORVEN_EVENTS instead of waited for, exactly as the host platform does.
#include "platform/pc/pc.h"

#include <cstddef>
#include <cstdint>

#include "platform/dos/dos.h"
#include "platform/dos/dos16/interrupt.h"
#include "platform/dos/dos16/run_hooks.h"
#include "platform/dos/fault_check.h"

extern "C" void dos16_ignore_break();

namespace {

using dos16::Interrupt;
using dos16::Registers;

constexpr std::uint16_t kNoFile = 0xFFFF;
constexpr std::uint8_t kExitKeysExhausted = 250;

struct Headless {
  bool on = false;
  dos::Handle keys = kNoFile;
  dos::Handle events = kNoFile;
  std::uint8_t key_buffer[128];
  std::uint16_t key_count = 0;
  std::uint16_t key_next = 0;
  char held[2048];
  std::uint16_t held_count = 0;
  std::uint8_t dos_break = 0;  // the DOS BREAK setting found at start, given back at the end
  // A message of the platform for standard error, written after the dumps so that it does not
  // land on the screen that is dumped.
  char message[160];
  std::uint16_t message_length = 0;
};

Headless headless;

// One event line (or a short message), built in place; text beyond the buffer is cut.
class EventLine {
 public:
  explicit EventLine(const char* word) { Text(word); }

  EventLine& Text(const char* text) {
    while (*text != 0 && length_ < sizeof(text_) - 1) text_[length_++] = *text++;
    return *this;
  }

  EventLine& Number(std::uint32_t value) {
    char digits[10];
    int n = 0;
    do {
      digits[n++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0);
    if (length_ < sizeof(text_) - 1) text_[length_++] = ' ';
    while (n > 0 && length_ < sizeof(text_) - 1) text_[length_++] = digits[--n];
    return *this;
  }

  void Log() {
    if (headless.events == kNoFile) return;
    text_[length_++] = '\n';
    WriteTo(headless.events);
  }

  void WriteTo(dos::Handle handle) {
    dos::faults::Quiet quiet;
    std::uint16_t done;
    std::uint16_t error;
    // The event log is best effort: a lost line must not change the run.
    static_cast<void>(dos::Write(handle, text_, length_, done, error));
  }

  void HoldAsMessage() {
    for (std::uint16_t i = 0; i < length_; ++i) headless.message[i] = text_[i];
    headless.message_length = length_;
  }

 private:
  char text_[160];
  std::uint16_t length_ = 0;
};

// The value of a decimal environment variable, or `fallback` when it is missing or not a
// number from 0 to 255.
std::uint8_t SmallNumber(const char* name, std::uint8_t fallback) {
  const char* text = dos::GetEnvironment(name);
  if (text == nullptr || *text == 0) return fallback;
  unsigned value = 0;
  for (; *text != 0; ++text) {
    if (*text < '0' || *text > '9') return fallback;
    value = value * 10 + static_cast<unsigned>(*text - '0');
    if (value > 255) return fallback;
  }
  return static_cast<std::uint8_t>(value);
}

std::uint8_t PortIn(std::uint16_t port) {
  std::uint8_t value;
  asm volatile("inb %w1, %0" : "=a"(value) : "Nd"(port));
  return value;
}

void PortOut(std::uint16_t port, std::uint8_t value) {
  asm volatile("outb %0, %w1" : : "a"(value), "Nd"(port));
}

// Turns DOS's own Ctrl-Break checking off (it would otherwise look for Ctrl-C at every DOS
// call and take it out of the keyboard buffer) and sets the Ctrl-C vector (int 23h) of the
// program to an IRET, so that a Ctrl-Break DOS still notices cannot end the program. DOS takes
// the old vector back from the program segment prefix when the program ends; the BREAK setting
// is given back by RestoreBreak.
void IgnoreBreak() {
  Registers get;
  get.ax = 0x3300;
  Interrupt<0x21>(get);
  headless.dos_break = dos16::Low(get.dx);
  Registers off;
  off.ax = 0x3301;
  off.dx = 0;
  Interrupt<0x21>(off);
  std::uint32_t handler =
      static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(&dos16_ignore_break)) & 0xFFFF;
  std::uint32_t function = 0x2523;
  asm volatile(
      "pushw %%ds\n\t"
      "pushw %%cs\n\t"
      "popw %%ds\n\t"
      "int $0x21\n\t"
      "popw %%ds"
      : "+a"(function)
      : "d"(handler)
      : "ebx", "ecx", "esi", "edi", "memory", "cc");
}

void RestoreBreak() {
  Registers r;
  r.ax = 0x3301;
  r.dx = headless.dos_break;
  Interrupt<0x21>(r);
}

bool NextScriptByte(std::uint8_t& byte) {
  if (headless.key_next == headless.key_count) {
    dos::faults::Quiet quiet;
    std::uint16_t error;
    if (headless.keys == kNoFile ||
        !dos::Read(headless.keys, headless.key_buffer, sizeof(headless.key_buffer),
                   headless.key_count, error) ||
        headless.key_count == 0) {
      headless.key_count = headless.key_next = 0;
      return false;
    }
    headless.key_next = 0;
  }
  byte = headless.key_buffer[headless.key_next++];
  return true;
}

// Writes the text buffer of the current video mode into the file `name`, a row at a time, so
// that an exit from deep inside the program needs little stack.
void DumpScreen(const char* name) {
  dos::Handle handle;
  std::uint16_t error;
  std::uint16_t done;
  if (!dos::Create(name, handle, error)) return;
  const std::uint16_t segment =
      pc::GetVideoMode() == pc::kModeMonoText ? pc::kMonoSegment : pc::kColourSegment;
  std::uint8_t row[pc::kRowBytes];
  for (std::uint16_t offset = 0; offset < pc::kTextBufferBytes; offset += pc::kRowBytes) {
    pc::VideoRead(segment, offset, row, pc::kRowBytes);
    if (!dos::Write(handle, row, pc::kRowBytes, done, error) || done != pc::kRowBytes) break;
  }
  static_cast<void>(dos::Close(handle, error));  // a short dump shows as one in the test
}

// The PC side's part in the run (see dos16::RunHook), registered by a static constructor.
//
// Start: DOS's Ctrl-Break checking is turned off and Ctrl-Break can no longer end the program;
// with ORVEN_KEYS set the keys come from that file and the video mode is set from
// ORVEN_VIDEO_MODE (default 3), which gives blank buffers and the cursor at (1, 1); ORVEN_EVENTS
// is created empty.
void Start() {
  dos::faults::Quiet quiet;  // the platform's own files are not counted
  IgnoreBreak();
  const char* keys = dos::GetEnvironment("ORVEN_KEYS");
  const char* events = dos::GetEnvironment("ORVEN_EVENTS");
  std::uint16_t error;
  if (events != nullptr && *events != 0) {
    if (!dos::Create(events, headless.events, error)) headless.events = kNoFile;
  }
  headless.on = keys != nullptr && *keys != 0;
  const char* mode = dos::GetEnvironment("ORVEN_VIDEO_MODE");
  if (headless.on || mode != nullptr) {
    pc::SetVideoMode(SmallNumber("ORVEN_VIDEO_MODE", pc::kModeColourText));
  }
  if (headless.on && !dos::Open(keys, dos::Access::kRead, headless.keys, error)) {
    // As on a host: a key script that cannot be read ends the run before the program starts.
    headless.keys = kNoFile;
    EventLine message("Cannot read the key script ORVEN_KEYS=");
    message.Text(keys).Text(": DOS error").Number(error).Text("\r\n");
    message.HoldAsMessage();
    dos::Exit(1);
  }
}

// Shutdown, before the program ends: writes ORVEN_SCREEN (the text buffer of the current video
// mode), the closing "cursor" and "exit" events, gives DOS its BREAK setting back, then writes
// the held-back output.
void Shutdown(std::uint8_t status) {
  dos::faults::Quiet quiet;
  std::uint16_t error;
  const char* screen = dos::GetEnvironment("ORVEN_SCREEN");
  if (screen != nullptr && *screen != 0) DumpScreen(screen);
  std::uint8_t column;
  std::uint8_t row;
  pc::GetCursorPosition(column, row);
  EventLine("cursor").Number(column + 1u).Number(row + 1u).Log();
  EventLine("exit").Number(status).Log();
  // Closing at the end of the run: a failure there has nobody left to tell.
  if (headless.events != kNoFile) static_cast<void>(dos::Close(headless.events, error));
  if (headless.keys != kNoFile) static_cast<void>(dos::Close(headless.keys, error));
  headless.events = headless.keys = kNoFile;
  RestoreBreak();
  if (headless.held_count != 0) {
    bool was_on = headless.on;
    headless.on = false;  // the held text now goes out for real
    std::uint16_t done;
    static_cast<void>(dos::Write(dos::kStdout, headless.held, headless.held_count, done, error));
    headless.held_count = 0;
    headless.on = was_on;
  }
  if (headless.message_length != 0) {
    std::uint16_t done;
    static_cast<void>(
        dos::Write(dos::kStderr, headless.message, headless.message_length, done, error));
    headless.message_length = 0;
  }
}

// While headless, text for standard output is held back until Shutdown, as on a host, so that
// it does not land on the screen that is dumped. False when not headless or the store is full:
// DOS then writes the text itself.
bool HoldOutput(const void* bytes, std::uint16_t count) {
  if (!headless.on) return false;
  if (count > sizeof(headless.held) - headless.held_count) return false;
  const auto* from = static_cast<const char*>(bytes);
  for (std::uint16_t i = 0; i < count; ++i) headless.held[headless.held_count++] = from[i];
  return true;
}

dos16::RunHook run_hook{Start, Shutdown, HoldOutput};

struct Registration {
  Registration() { dos16::AddRunHook(run_hook); }
} registration;

}  // namespace

namespace pc {

void VideoWrite(std::uint16_t segment, std::uint16_t offset, const std::uint8_t* bytes,
                std::uint16_t count) {
  if ((segment != kColourSegment && segment != kMonoSegment) || offset >= kTextBufferBytes) {
    return;
  }
  if (count > kTextBufferBytes - offset)
    count = static_cast<std::uint16_t>(kTextBufferBytes - offset);
  dos16::FarCopyTo(segment, offset, bytes, count);
}

void VideoRead(std::uint16_t segment, std::uint16_t offset, std::uint8_t* bytes,
               std::uint16_t count) {
  std::uint16_t inside = 0;
  if ((segment == kColourSegment || segment == kMonoSegment) && offset < kTextBufferBytes) {
    inside = count < kTextBufferBytes - offset
                 ? count
                 : static_cast<std::uint16_t>(kTextBufferBytes - offset);
    dos16::FarCopyFrom(segment, offset, bytes, inside);
  }
  for (std::uint16_t i = inside; i < count; ++i) bytes[i] = 0;
}

std::uint8_t GetVideoMode() {
  Registers r;
  r.ax = 0x0F00;
  Interrupt<0x10>(r);
  return static_cast<std::uint8_t>(r.ax & 0x7F);  // bit 7 is the "screen not cleared" flag
}

void SetVideoMode(std::uint8_t mode) {
  Registers r;
  r.ax = mode;
  Interrupt<0x10>(r);
}

void SetCursorType(std::uint8_t top, std::uint8_t bottom) {
  EventLine("cursor-shape").Number(top).Number(bottom).Log();
  Registers r;
  r.ax = 0x0100;
  r.cx = dos16::Word(top, bottom);
  Interrupt<0x10>(r);
}

void SetCursorPosition(std::uint8_t column, std::uint8_t row) {
  // A BIOS would place the cursor off the 80 x 25 screen; the platform leaves it where it is.
  if (column >= kColumns || row >= kRows) return;
  Registers r;
  r.ax = 0x0200;
  r.bx = 0;  // page 0
  r.dx = dos16::Word(row, column);
  Interrupt<0x10>(r);
}

void GetCursorPosition(std::uint8_t& column, std::uint8_t& row) {
  Registers r;
  r.ax = 0x0300;
  r.bx = 0;
  Interrupt<0x10>(r);
  column = dos16::Low(r.dx);
  row = dos16::High(r.dx);
}

void ScrollUp(std::uint8_t lines, std::uint8_t attribute, std::uint8_t left, std::uint8_t top,
              std::uint8_t right, std::uint8_t bottom) {
  Registers r;
  r.ax = dos16::Word(0x06, lines);
  r.bx = dos16::Word(attribute, 0);
  r.cx = dos16::Word(top, left);
  r.dx = dos16::Word(bottom, right);
  Interrupt<0x10>(r);
}

Keystroke WaitKey() {
  if (headless.on) {
    std::uint8_t character;
    if (!NextScriptByte(character)) dos::Exit(kExitKeysExhausted);
    std::uint8_t scan = 0;
    if (character == 0 && !NextScriptByte(scan)) dos::Exit(kExitKeysExhausted);
    return {character, scan};
  }
  Registers r;
  r.ax = 0x0000;
  Interrupt<0x16>(r);
  // The BIOS gives Ctrl-Break as a keystroke of 0 and scan code 0.
  if ((r.ax & 0xFFFF) == 0) return {3, 0};
  return {dos16::Low(r.ax), dos16::High(r.ax)};
}

void SpeakerOn(std::uint16_t frequency_hz) {
  EventLine("tone").Number(frequency_hz).Log();
  if (frequency_hz == 0) return;
  std::uint32_t divisor = 1193181u / frequency_hz;
  if (divisor > 0xFFFF) return;  // below 19 Hz the counter cannot hold the divisor
  PortOut(0x43, 0xB6);           // channel 2, low then high byte, square wave
  PortOut(0x42, static_cast<std::uint8_t>(divisor & 0xFF));
  PortOut(0x42, static_cast<std::uint8_t>(divisor >> 8));
  PortOut(0x61, static_cast<std::uint8_t>(PortIn(0x61) | 0x03));
}

void SpeakerOff() {
  EventLine("silence").Log();
  PortOut(0x61, static_cast<std::uint8_t>(PortIn(0x61) & 0xFC));
}

void Bell() {
  EventLine("bell").Log();
  if (headless.on) return;
  Registers r;
  r.ax = 0x0E07;  // the BIOS teletype sounds the bell character without writing it
  r.bx = 0;
  Interrupt<0x10>(r);
}

void Pause(std::uint16_t pause_ms) {
  EventLine("pause").Number(pause_ms).Log();
  if (headless.on || pause_ms == 0) return;
  std::uint32_t microseconds = static_cast<std::uint32_t>(pause_ms) * 1000u;
  Registers r;
  r.ax = 0x8600;
  r.cx = microseconds >> 16;
  r.dx = microseconds & 0xFFFF;
  Interrupt<0x15>(r);
  if (!r.carry) return;
  // No wait service: count BIOS timer ticks (about 18.2 a second) at 0040:006C.
  std::uint32_t ticks = (static_cast<std::uint32_t>(pause_ms) * 91u + 4999u) / 5000u;
  std::uint16_t last = dos16::FarReadWord(0x40, 0x6C);
  while (ticks != 0) {
    std::uint16_t now = dos16::FarReadWord(0x40, 0x6C);
    if (now != last) {
      last = now;
      --ticks;
    }
  }
}

}  // namespace pc
