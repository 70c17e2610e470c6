// Host only: the state of the PC that the platform emulates on a host — the two text buffers,
// the video mode and the cursor. The pc layer changes it; back ends show it; Shutdown dumps it.
#pragma once

#include <array>
#include <cstdint>

#include "platform/host/backend.h"

namespace host {

struct Machine {
  std::array<std::uint8_t, 4000> colour_buffer;  // segment 0xB800
  std::array<std::uint8_t, 4000> mono_buffer;    // segment 0xB000
  std::uint8_t video_mode;
  std::uint8_t cursor_column;  // 0-based, 0 to 79
  std::uint8_t cursor_row;     // 0-based, 0 to 24
  std::uint8_t cursor_top;     // scan lines of the cursor shape
  std::uint8_t cursor_bottom;
};

// The one machine of this process. It starts as ResetMachine leaves it.
Machine& TheMachine();

// Puts the machine into its start state: both buffers spaces in attribute 0x07, the cursor at
// BIOS (0, 0) with the normal shape, the video mode from ORVEN_VIDEO_MODE (default 3; a value
// that is not a number from 0 to 255 counts as 3).
void ResetMachine();

// The 4,000 bytes of the text buffer of the current video mode (0xB000 in mode 7, else 0xB800).
const std::uint8_t* CurrentTextBuffer();

// The frame a back end shows for the machine as it stands.
Frame CurrentFrame();

}  // namespace host
