// What the Windows side of the layer shares between its files: the task's instance and the
// event log that a test reads (ORVEN_EVENTS, written through DOS file calls).
#pragma once

#include <cstddef>
#include <cstdint>

namespace win16 {

// The instance handle Windows gave this task.
std::uint16_t ThisInstance();

// Copies the value of NAME=value in the task's DOS environment into `value` (at most
// `capacity` - 1 bytes and a zero); an empty text when NAME is not set.
void CopyVariable(const char* name, char* value, std::size_t capacity);

// Appends one line to the file named by ORVEN_EVENTS, when it is set: line feeds inside the
// line are written as \n, so that every event stays one line. Nothing happens without it.
void LogEvent(const char* line);

// Builds event lines without a formatter: text, decimal and hexadecimal numbers, bounded.
class EventLine {
 public:
  EventLine& Text(const char* text);
  EventLine& Number(std::int32_t value);
  EventLine& Hex(std::uint32_t value);
  void Log() const { LogEvent(text_); }

 private:
  static constexpr std::uint32_t kSize = 640;
  char text_[kSize] = {};
  std::uint32_t length_ = 0;
};

}  // namespace win16
