// Host only: the maker of the terminal back end, written in platform/host/terminal/. A build
// without it links a fallback that returns null, and the program then says so and ends.
#pragma once

#include <termios.h>

#include <memory>

#include "platform/host/backend.h"

namespace host {

// How a back end shares its terminal with the other processes of one screen (the Windows
// layer's desktop: the loader and the programs it starts).
struct TerminalShare {
  // Another process has set the terminal up already (raw, on the alternate screen): it is not
  // cleared, and a fatal signal leaves it to that process.
  bool joined = false;
  // The modes the first process found, given back when the screen is stopped or ends.
  termios original{};
};

// A back end on the user's terminal (standard input and output), or null when this build has
// none. The terminal is set up by the back end itself and given back by its Restore. With
// `share`, the terminal is one that other processes show on too (see TerminalShare).
std::unique_ptr<host::Backend> MakeTerminalBackend(const TerminalShare* share = nullptr);

// The size in cells of the user's terminal (standard output); false when it is not a terminal.
// A screen owner chooses its geometry by it (the desktop: 80 x 30 cells on 30 rows or more,
// else 80 x 25). Whatever it chooses, the terminal back end shows a frame of 25 or 30 rows on a
// terminal of fewer rows, down to 10, through its viewport, and a notice below that; after a
// resize the repaint of Backend::SetRepaint is called, and the owner may then present frames
// of the other height.
bool TerminalSize(int& columns, int& rows);

// The raw mode of our own that a screen owner sets on the terminal whose modes are `saved`: no
// echo, no line editing, no signals from keys (Ctrl-C, Ctrl-\ and Ctrl-Z reach the program), no
// flow control (Ctrl-S and Ctrl-Q are editing keys), no CR translation (Enter is 13), 8-bit
// characters and no output processing.
termios RawModeOf(const termios& saved);

// Before the first use of CurrentBackend: the terminal back end it makes is shared so.
void ShareTerminal(const TerminalShare& share);

}  // namespace host
