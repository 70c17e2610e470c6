// The viewer's flow: the category window, the entry window, loading and paging, and every way
// out (always exit code 0, the normal cursor shown again).
#pragma once

#include <cstdint>

#include "infoview/draw.h"
#include "infoview/items.h"

namespace infoview {

// The saved place of one selection window: the list index on its first row and the
// highlighted row (0 to 5). The item chosen is top + row.
struct ListPosition {
  std::int16_t top;
  std::int16_t row;
};

// Key values as compared: the scan code of an extended key, else the character itself, so the
// capitals G, H, I, O, P and Q act as Home, Up, PgUp, End, Down and PgDn.
inline constexpr std::uint8_t kKeyEnter = 13;
inline constexpr std::uint8_t kKeyEsc = 27;
inline constexpr std::uint8_t kKeyHome = 71;
inline constexpr std::uint8_t kKeyUp = 72;
inline constexpr std::uint8_t kKeyPgUp = 73;
inline constexpr std::uint8_t kKeyEnd = 79;
inline constexpr std::uint8_t kKeyDown = 80;
inline constexpr std::uint8_t kKeyPgDn = 81;

// Moves the window position (t, s) over a list of `count` items for a navigation key. Returns
// false for a key that is not one of Home, Up, Down, PgUp, PgDn and End (nothing changes).
bool MoveInList(std::uint8_t key, std::int16_t count, std::int16_t& top, std::int16_t& row);

// Moves the pager's top row for a paging key, `last` being the top of the last page. Returns
// whether the page is to be shown again: Up at the top and Down at the end do nothing.
bool MoveInPage(std::uint8_t key, std::int16_t last, std::int16_t& top);

// Waits for a key and returns the value compared: an extended key's scan code, else the
// character.
std::uint8_t ReadKey();

// Runs the selection window over `list` from `position`: the chosen index, or -1 for Esc.
// Enter stores the window's place into `position`; Enter on a row without an item does nothing.
std::int16_t SelectFromList(Painter& painter, const ItemArray& list, ListPosition& position);

// Shows `rows` in the pager from the first row until Esc.
void PageRows(Painter& painter, const RowList& rows);

// The whole program: reads ORV.DAT from the current directory and browses it. Always 0.
int RunViewer();

}  // namespace infoview
