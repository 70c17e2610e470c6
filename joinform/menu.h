// The frame of joinform: start-up, the title screen, the role menu and its key loop.
#pragma once

#include <cstdint>

namespace joinform {

// A screen position as the menu loop remembers it: (column, row), 1-based.
struct Position {
  std::int32_t column;
  std::int32_t row;
};

// The positions that the digit keys 1 to 3 remember and that SelectRole stands for.
inline constexpr Position kCourierPosition{25, 13};
inline constexpr Position kSupplierPosition{44, 13};
inline constexpr Position kDistSitePosition{25, 14};

// Clears the screen, hides the cursor and draws the role menu with the credit line on row 24;
// the cursor ends at column 1, row 25.
void DrawMenu();

// Starts the questionnaire whose position equals `remembered`; for any other position only
// redraws the menu. After the courier or supplier questionnaire the menu is drawn once more.
void SelectRole(Position remembered);

// Reads keys and acts on them until Esc, Ctrl-C/Ctrl-Break or the digit 4.
void MenuLoop();

// The whole program: console set-up, title screen until Enter, menu loop. Returns the exit
// status, 0; file failures end the program on their own path.
int RunJoinform();

}  // namespace joinform
