// How the layer shows its boxes: drawn on the desktop like Windows 3.0 boxes (the screen's pixels
// on cells of 8 x 16 or 8 x 14, see desktop.h), or, headless, written as events.
#pragma once

#include <string>
#include <vector>

#include "desktop.h"

namespace win16::detail {

// Appends one line to the event log (ORVEN_EVENTS), if there is one.
void Event(const std::string& line);

// Shows a message box (caption bar, the exclamation icon when `exclamation`, the text, an OK
// button) on top of the desktop and waits for OK (Enter, a blank, Esc or O); then the box goes
// and what lay under it shows again. Headless it is logged as "messagebox CAPTION<TAB>TEXT" and
// answered at once.
void ShowMessageBox(const char* caption, const char* text, bool exclamation = false);

// Shows dialog box `id` at pixel position (x, y) of size (width, height) with its caption and
// static texts on top of the desktop, or logs "dialog-show ID X Y". Returns the box's desktop
// handle (0 headless or when it cannot be shown).
unsigned ShowDialogBox(unsigned id, int x, int y, int width, int height, const std::string& caption,
                       const std::vector<std::string>& texts);

// Moves a shown dialog box to pixel position (x, y).
void MoveDialogBox(unsigned handle, int x, int y);

// Takes a dialog box off the desktop (or logs "dialog-destroy ID"); `handle` is what
// ShowDialogBox gave, 0 for a box never shown.
void HideDialogBox(unsigned id, unsigned handle);

// Leaves the desktop (the last task on the terminal gives it back); safe to call more than once.
void CloseScreen();

// Ends of posted-message waits: true while a program started by LoadModule still runs.
bool ChildrenRunning();

// The pictures of the boxes, in cells (exposed for tests). A message box is centred on a
// desktop of `rows` rows; a dialog box stands at its pixel position, in cells of
// `cell_height` pixels.
Cells MessageBoxCells(const char* caption, const char* text, bool exclamation,
                      int rows = kDesktopRows);
Cells DialogBoxCells(int x, int y, int width, int height, const std::string& caption,
                     const std::vector<std::string>& texts,
                     int cell_height = kVgaGeometry.cell_height);

}  // namespace win16::detail
