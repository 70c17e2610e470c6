// The PC services of pc.h over the host machine state. Keys, the speaker and the timer go to
// the back end; each leaves its line in the events file first.
#include <cstdio>
#include <cstring>

#include "platform/host/backend.h"
#include "platform/host/machine.h"
#include "platform/pc/pc.h"

namespace pc {
namespace {

// The segment picks the buffer, not the current video mode, so the buffer of the other mode can be
// written and read too. An unknown segment gives nullptr, which callers must test before use.
std::uint8_t* BufferOf(std::uint16_t segment) {
  host::Machine& machine = host::TheMachine();
  if (segment == kColourSegment) return machine.colour_buffer.data();
  if (segment == kMonoSegment) return machine.mono_buffer.data();
  return nullptr;
}

bool IsTextMode(std::uint8_t mode) {
  return mode <= 3 || mode == 7;
}

// Makes one event line of a name and a number, such as "tone 440"; snprintf cuts a line that would
// pass 47 characters.
void LogNumber(const char* name, unsigned value) {
  char line[48];
  std::snprintf(line, sizeof line, "%s %u", name, value);
  host::LogEvent(line);
}

}  // namespace

void VideoWrite(std::uint16_t segment, std::uint16_t offset, const std::uint8_t* bytes,
                std::uint16_t count) {
  std::uint8_t* buffer = BufferOf(segment);
  if (buffer == nullptr || offset >= kTextBufferBytes || count == 0) return;
  // The offset was tested first, so this subtraction cannot go below 1. A write of 160 bytes at
  // offset 3998 has room for 2 and copies just those.
  const std::uint16_t room = static_cast<std::uint16_t>(kTextBufferBytes - offset);
  std::memcpy(buffer + offset, bytes, count < room ? count : room);
}

void VideoRead(std::uint16_t segment, std::uint16_t offset, std::uint8_t* bytes,
               std::uint16_t count) {
  const std::uint8_t* buffer = BufferOf(segment);
  for (std::uint32_t i = 0; i < count; ++i) {
    // The sum is kept in 32 bits so that it cannot wrap: offset 65535 plus 1 gives 65536, which
    // reads as 0, and not byte 0 of the buffer.
    const std::uint32_t at = offset + i;
    bytes[i] = (buffer != nullptr && at < kTextBufferBytes) ? buffer[at] : 0;
  }
}

std::uint8_t GetVideoMode() {
  return host::TheMachine().video_mode;
}

void SetVideoMode(std::uint8_t mode) {
  host::Machine& machine = host::TheMachine();
  machine.video_mode = mode;
  // A mode that is not text is recorded, but both text buffers and the cursor stay as they were.
  if (!IsTextMode(mode)) return;
  std::uint8_t* buffer =
      mode == kModeMonoText ? machine.mono_buffer.data() : machine.colour_buffer.data();
  for (std::uint16_t i = 0; i < kTextBufferBytes; i += 2) {
    buffer[i] = ' ';
    buffer[i + 1] = 0x07;
  }
  machine.cursor_column = 0;
  machine.cursor_row = 0;
}

void SetCursorType(std::uint8_t top, std::uint8_t bottom) {
  host::Machine& machine = host::TheMachine();
  machine.cursor_top = top;
  machine.cursor_bottom = bottom;
  char line[48];
  std::snprintf(line, sizeof line, "cursor-shape %u %u", static_cast<unsigned>(top),
                static_cast<unsigned>(bottom));
  host::LogEvent(line);
}

void SetCursorPosition(std::uint8_t column, std::uint8_t row) {
  // The values are unsigned, so a 1-based 0 that a caller turned into 255 is rejected here as
  // well.
  if (column >= kColumns || row >= kRows) return;
  host::Machine& machine = host::TheMachine();
  machine.cursor_column = column;
  machine.cursor_row = row;
}

void GetCursorPosition(std::uint8_t& column, std::uint8_t& row) {
  const host::Machine& machine = host::TheMachine();
  column = machine.cursor_column;
  row = machine.cursor_row;
}

void ScrollUp(std::uint8_t lines, std::uint8_t attribute, std::uint8_t left, std::uint8_t top,
              std::uint8_t right, std::uint8_t bottom) {
  host::Machine& machine = host::TheMachine();
  std::uint8_t* buffer = machine.video_mode == kModeMonoText ? machine.mono_buffer.data()
                                                             : machine.colour_buffer.data();
  // The far edges are clamped before the test for an empty window: left 90 and right 100 become 90
  // and 79, and nothing is scrolled.
  if (right >= kColumns) right = kColumns - 1;
  if (bottom >= kRows) bottom = kRows - 1;
  if (left > right || top > bottom) return;
  const int height = bottom - top + 1;
  // A shift of the full height puts every source row below the window, so all its rows are
  // blanked.
  const int shift = (lines == 0 || lines >= height) ? height : lines;
  const std::size_t span = static_cast<std::size_t>(right - left + 1) * 2;
  // Rows go from top to bottom because each takes its text from a lower row, which must not be
  // overwritten yet. With shift 1 over rows 0 to 24, row 0 gets row 1, and row 24 is blanked since
  // row 25 lies outside.
  for (int row = top; row <= bottom; ++row) {
    std::uint8_t* target = buffer + row * kRowBytes + left * 2;
    const int source_row = row + shift;
    if (source_row <= bottom) {
      std::memcpy(target, buffer + source_row * kRowBytes + left * 2, span);
    } else {
      for (std::size_t i = 0; i < span; i += 2) {
        target[i] = ' ';
        target[i + 1] = attribute;
      }
    }
  }
}

Keystroke WaitKey() {
  host::Backend& backend = host::CurrentBackend();
  // Video writes change only memory, so the frame is presented before the wait for a key;
  // otherwise a prompt just written might not be seen.
  backend.Present(host::CurrentFrame());
  host::Key key{};
  if (!backend.ReadKey(key)) {
    // The key script has run out: nobody will ever press another key.
    host::Shutdown(250);
  }
  return Keystroke{key.character, key.scan};
}

void SpeakerOn(std::uint16_t frequency_hz) {
  LogNumber("tone", frequency_hz);
  host::CurrentBackend().Tone(frequency_hz);
}

void SpeakerOff() {
  host::LogEvent("silence");
  host::CurrentBackend().Silence();
}

void Bell() {
  host::LogEvent("bell");
  host::CurrentBackend().Bell();
}

void Pause(std::uint16_t pause_ms) {
  LogNumber("pause", pause_ms);
  host::Backend& backend = host::CurrentBackend();
  // Presented before the wait, so that the latest text shows during the pause and not after it.
  backend.Present(host::CurrentFrame());
  backend.Pause(pause_ms);
}

}  // namespace pc
