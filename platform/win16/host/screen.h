// How the layer shows its boxes: drawn in the terminal like Windows 3.0 boxes (the 640 x 480
// desktop on 80 x 30 cells of 8 x 16 pixels), or, headless, written as events.
#pragma once

#include <string>
#include <vector>

namespace win16::detail {

// Appends one line to the event log (ORVEN_EVENTS), if there is one.
void Event(const std::string& line);

// Shows a message box with an OK button and waits for it to be pressed; headless it is logged
// as "messagebox CAPTION<TAB>TEXT" and answered at once.
void ShowMessageBox(const char* caption, const char* text);

// Draws a dialog box at pixel position (x, y) of size (width, height) with its caption and
// static texts, or logs "dialog-show ID X Y".
void ShowDialogBox(unsigned id, int x, int y, int width, int height, const std::string& caption,
                   const std::vector<std::string>& texts);

// Removes a dialog box from the desktop, or logs "dialog-destroy ID".
void HideDialogBox(unsigned id, int x, int y, int width, int height, bool was_shown);

// Gives the terminal back as it was found; safe to call more than once.
void CloseScreen();

// Ends of posted-message waits: true while a program started by LoadModule still runs.
bool ChildrenRunning();

}  // namespace win16::detail
