/*
 * Keeps one machine for the whole process and derives from it what a screen back end shows. The
 * first call of TheMachine builds it with the same fill that ResetMachine later repeats in place,
 * so a reference taken earlier stays valid across resets. Video mode 7 picks the mono buffer, the
 * monochrome flag and, at reset, the cursor shape.
 */
#include "platform/host/machine.h"

#include <cstdlib>
#include <cstring>

namespace host {
namespace {

std::uint8_t VideoModeFromEnvironment() {
  const char* text = std::getenv("ORVEN_VIDEO_MODE");
  if (text == nullptr || *text == '\0') return 3;
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  // strtol clamps a number too big for long, so overflow fails the range test as well.
  if (*end != '\0' || value < 0 || value > 255) return 3;
  return static_cast<std::uint8_t>(value);
}

void ResetMachineInto(Machine& machine) {
  for (std::size_t i = 0; i < machine.colour_buffer.size(); i += 2) {
    machine.colour_buffer[i] = ' ';
    machine.colour_buffer[i + 1] = 0x07;
    machine.mono_buffer[i] = ' ';
    machine.mono_buffer[i + 1] = 0x07;
  }
  machine.video_mode = VideoModeFromEnvironment();
  machine.cursor_column = 0;
  machine.cursor_row = 0;
  const bool mono = machine.video_mode == 7;
  machine.cursor_top = mono ? 11 : 6;
  machine.cursor_bottom = mono ? 12 : 7;
}

Machine MakeStartMachine() {
  Machine machine{};
  ResetMachineInto(machine);
  return machine;
}

}  // namespace

Machine& TheMachine() {
  // Never destroyed, so that an exit from a static destructor still finds the screen.
  static Machine* machine = new Machine(MakeStartMachine());
  return *machine;
}

void ResetMachine() {
  ResetMachineInto(TheMachine());
}

const std::uint8_t* CurrentTextBuffer() {
  Machine& machine = TheMachine();
  return machine.video_mode == 7 ? machine.mono_buffer.data() : machine.colour_buffer.data();
}

Frame CurrentFrame() {
  const Machine& machine = TheMachine();
  const bool hidden =
      (machine.cursor_top & 0x20) != 0 || machine.cursor_top > machine.cursor_bottom;
  // The frame points into the live buffer, so later changes to the cells show through it.
  return Frame{CurrentTextBuffer(),    machine.cursor_column, machine.cursor_row, !hidden, 25,
               machine.video_mode == 7};
}

}  // namespace host
