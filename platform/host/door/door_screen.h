// Host only: frames of PC text cells as a board terminal shows them: CP437 bytes and the ANSI of
// the boards (cursor position, SGR 0, 1, 5, 30-37 and 40-47, clear screen), nothing a terminal
// would answer and no UTF-8. A pure class: it remembers what the caller's terminal shows and
// writes only the cells that changed.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/host/backend.h"

namespace host::door {

// The byte sent for CP437 character `character`. The control bytes that board terminals act on
// (NUL, BEL, BS, TAB, LF, FF, CR, ESC) are sent as the nearest printable glyph, so that a cell
// can never move the cursor or ring the bell.
std::uint8_t DoorByte(std::uint8_t character);

// On a Telnet connection a data byte 255 is sent as IAC IAC, so that the caller's client does
// not take it (CP437's no-break space) for the start of a command. Escape sequences hold no 255.
void EscapeTelnet(std::string& bytes);

class DoorScreen {
 public:
  // `cursor_modes`: the terminal takes ESC [ ?25 l / h, which hide and show the cursor.
  explicit DoorScreen(bool cursor_modes) : cursor_modes_(cursor_modes) {}

  // Appends to `out` what brings the caller's terminal from the last frame to `frame`. The first
  // frame clears the screen. The bottom-right cell is never written: a board terminal wraps
  // after the last column, and at the last row that scrolls the whole screen. Rows past the 25th
  // (the Windows layer's desktop) are not shown. The cursor is moved to the frame's position
  // even when hidden, as a terminal without the cursor modes shows it anyway.
  void Render(const Frame& frame, std::string& out);

  // Appends the SGR sequence for a PC attribute: bright foregrounds as bold (1), bit 7 as blink.
  static void AppendAttribute(std::uint8_t attribute, std::string& out);

 private:
  static constexpr int kColumns = 80;
  static constexpr int kRows = 25;
  void AppendMove(int column, int row, std::string& out);

  bool cursor_modes_;
  bool valid_ = false;  // shown_ holds what the terminal shows
  std::array<std::uint8_t, kColumns * 2 * kRows> shown_{};
  int attribute_ = -1;  // the terminal's SGR state, -1 unknown
  int cursor_column_ = -1;
  int cursor_row_ = -1;
  int cursor_visible_ = -1;
};

}  // namespace host::door
