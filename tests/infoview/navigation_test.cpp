/*
 * Runs the viewer's two key handlers over tables of start position, keys and expected position.
 * MoveInList moves a highlight in a six-row window over a list, MoveInPage the first visible row
 * of a longer text. Both change their reference arguments in place; the first returns whether it
 * took the key, the second whether to redraw.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "infoview/viewer.h"

namespace {

using namespace infoview;

TEST(Navigation, ListKeys) {
  struct Case {
    std::int16_t count, top, row;
    std::vector<std::uint8_t> keys;
    std::int16_t expect_top, expect_row;
  };
  // The highlighted item is top + row: End on 8 items gives 2 + 5 = 7. PgDn adds 5 to top but
  // stops at count - 6, so with 12 items a second press goes from 5 to 6, not 10.
  const Case cases[] = {
      {5, 0, 0, {kKeyEnd}, 0, 4},
      {8, 0, 0, {kKeyEnd}, 2, 5},
      {12, 0, 2, {kKeyPgDn}, 5, 2},
      {12, 0, 2, {kKeyPgDn, kKeyPgDn}, 6, 5},
      {12, 6, 5, {kKeyPgUp}, 1, 5},
      {12, 3, 4, {kKeyPgUp}, 0, 0},
      {12, 6, 5, {kKeyHome}, 0, 0},
      {12, 0, 4, {kKeyDown, kKeyDown, kKeyDown}, 2, 5},  // the window scrolls at its edge
      {12, 6, 5, {kKeyDown}, 6, 5},                      // the last item stays
      {12, 2, 1, {kKeyUp, kKeyUp, kKeyUp, kKeyUp}, 0, 0},
      {3, 0, 0, {kKeyDown, kKeyDown, kKeyDown}, 0, 2},
      {1, 0, 0, {kKeyDown, kKeyUp, kKeyPgDn, kKeyEnd}, 0, 0},
      // An empty list: End and PgDn leave the highlight off the window.
      {0, 0, 0, {kKeyDown}, 0, 0},
      {0, 0, 0, {kKeyEnd}, 0, -1},
      {0, 0, 0, {kKeyPgDn}, 0, -1},
  };
  for (const Case& c : cases) {
    std::int16_t top = c.top, row = c.row;
    for (std::uint8_t key : c.keys) EXPECT_TRUE(MoveInList(key, c.count, top, row));
    EXPECT_EQ(top, c.expect_top) << c.count << " items from " << c.top << "/" << c.row;
    EXPECT_EQ(row, c.expect_row) << c.count << " items from " << c.top << "/" << c.row;
  }
  std::int16_t top = 1, row = 1;
  for (std::uint8_t other : {std::uint8_t{'a'}, std::uint8_t{77}, std::uint8_t{13}}) {
    EXPECT_FALSE(MoveInList(other, 12, top, row));
  }
  EXPECT_EQ(top, 1);
  EXPECT_EQ(row, 1);
}

TEST(Navigation, PageKeys) {
  struct Case {
    std::int16_t last, top;
    std::uint8_t key;
    bool redraw;
    std::int16_t expect;
  };
  // Paging steps by 22 and is clamped: 0, 22, then 27 instead of 44. PgDn and End ask for a redraw
  // even where top stays 0; Up and Down only when it moves.
  const Case cases[] = {
      {27, 0, kKeyPgDn, true, 22}, {27, 22, kKeyPgDn, true, 27},  {27, 27, kKeyPgUp, true, 5},
      {27, 5, kKeyPgUp, true, 0},  {27, 3, kKeyEnd, true, 27},    {27, 9, kKeyHome, true, 0},
      {27, 0, kKeyUp, false, 0},   {27, 27, kKeyDown, false, 27}, {27, 4, kKeyDown, true, 5},
      {0, 0, kKeyPgDn, true, 0},   {0, 0, kKeyEnd, true, 0},      {0, 0, kKeyDown, false, 0},
      {27, 4, 'a', false, 4},
  };
  for (const Case& c : cases) {
    std::int16_t top = c.top;
    EXPECT_EQ(MoveInPage(c.key, c.last, top), c.redraw) << int{c.key} << " at " << c.top;
    EXPECT_EQ(top, c.expect) << int{c.key} << " at " << c.top;
  }
}

}  // namespace
