// The desktop of a terminal: one stack of windows for every task of the user that shows on it
// (the loader and the programs it starts), presented through the host's terminal back end.
//
// The stack lives in the private per-user folder, in one file per terminal ("desk-" and the
// terminal's device number in hex), changed only under an exclusive lock on that file. Every
// change is made by the task that makes it: it takes the lock, reads the stack, changes it,
// composes the 80 x 30 desktop from the windows still there (in z-order, the last drawn on top),
// draws the difference from what the file says the terminal shows, writes the file back and
// lets the lock go. So the screen is right whatever order the tasks run in.
//
// The first task on a terminal sets the terminal up and records the modes it found; the others
// join it. The last task to leave gives the terminal back with those modes.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/host/backend.h"

namespace win16::detail {

inline constexpr int kDesktopColumns = 80;
inline constexpr int kDesktopRows = 30;
// The teal of the Windows 3.0 desktop: black on cyan.
inline constexpr std::uint8_t kDesktopAttribute = 0x30;

// A window's picture: `width` x `height` cells (character, attribute) at (column, row) of the
// desktop; it may stand partly outside, and only what lies inside is shown.
struct Cells {
  int column = 0;
  int row = 0;
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> cells;  // width * height * 2 bytes
};

// Puts `window` on top of the desktop and shows it; returns its handle in this task (never 0),
// or 0 when the desktop cannot be shown (no terminal). The first call joins the desktop.
unsigned AddToDesktop(const Cells& window);

// Moves a window of this task; what it uncovers shows what lies under it.
void MoveOnDesktop(unsigned handle, int column, int row);

// Takes a window of this task off the desktop; what lay under it shows again.
void RemoveFromDesktop(unsigned handle);

// Waits for a keystroke on the desktop's terminal; false when none can come.
bool ReadDesktopKey(host::Key& key);

// Sees to a resize, a continue after a stop or a snapshot asked for by a signal, without
// waiting (for a task that waits for messages rather than keys).
void ServiceDesktop();

// Leaves the desktop: this task's windows go; the last task gives the terminal back. Safe to
// call more than once, and when the desktop was never joined.
void LeaveDesktop();

// Composes `windows` (bottom first) onto the bare desktop: 80 x 30 cells, 4,800 bytes.
std::vector<std::uint8_t> ComposeDesktop(const std::vector<const Cells*>& windows);

}  // namespace win16::detail
