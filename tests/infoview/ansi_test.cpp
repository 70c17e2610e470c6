#include "infoview/ansi.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/dos/faults.h"

namespace {

using infoview::AnsiScreen;
using infoview::RowList;

struct Picture {
  RowList rows{50, 10};
  AnsiScreen screen{rows};

  explicit Picture(const std::string& bytes) {
    for (char c : bytes) screen.FeedByte(static_cast<std::uint8_t>(c));
  }
  // The character and attribute at 1-based (column, row).
  std::uint8_t Char(int x, int y) const {
    return rows.RowAt(static_cast<std::int16_t>(y - 1))->cells[(x - 1) * 2];
  }
  std::uint8_t Attr(int x, int y) const {
    return rows.RowAt(static_cast<std::int16_t>(y - 1))->cells[(x - 1) * 2 + 1];
  }
  // The characters of row y, columns 1 to `width`.
  std::string Text(int y, int width = 12) const {
    std::string text;
    for (int x = 1; x <= width; ++x) text.push_back(static_cast<char>(Char(x, y)));
    return text;
  }
};

const std::string kEsc = "\x1B";

TEST(Ansi, StartsBlankWithFiftyRowsOfEighty) {
  Picture picture("");
  ASSERT_EQ(picture.rows.Count(), 50);
  EXPECT_EQ(picture.rows.Capacity(), 50);
  for (int y = 1; y <= 50; ++y) {
    ASSERT_EQ(picture.rows.RowAt(static_cast<std::int16_t>(y - 1))->n, 80);
    EXPECT_EQ(picture.Char(80, y), ' ');
    EXPECT_EQ(picture.Attr(1, y), 0);
  }
  EXPECT_EQ(picture.screen.CursorColumn(), 1);
  EXPECT_EQ(picture.screen.CursorRow(), 1);
  EXPECT_EQ(picture.screen.Attribute(), 0);
}

TEST(Ansi, CursorSequences) {
  struct Case {
    std::string input;
    int column, row;
  };
  const Case cases[] = {
      {kEsc + "[H", 1, 1},
      {"abc" + kEsc + "[1;1H", 1, 1},
      {kEsc + "[5;10H", 10, 5},
      {kEsc + "[;7H", 7, 1},
      {kEsc + "[5;10f", 10, 5},
      {kEsc + "[3;3H" + kEsc + "[0A", 3, 2},
      {kEsc + "[3;3H" + kEsc + "[A", 3, 2},
      {kEsc + "[3;3H" + kEsc + "[2B", 3, 5},
      {kEsc + "[3;3H" + kEsc + "[4C", 7, 3},
      {kEsc + "[3;3H" + kEsc + "[D", 2, 3},
      // Moves are not limited: off the screen in every direction.
      {kEsc + "[A", 1, 0},
      {kEsc + "[90C", 91, 1},
      {kEsc + "[5D", -4, 1},
      {kEsc + "[60B", 1, 61},
      // Save and restore; with nothing saved, restore goes to (1, 1).
      {kEsc + "[4;9H" + kEsc + "[s" + kEsc + "[20;1H" + kEsc + "[u", 9, 4},
      {kEsc + "[4;9H" + kEsc + "[u", 1, 1},
      // Line feed goes to column 1 of the next row; CR alone does nothing.
      {"ab\r", 3, 1},
      {"ab\r\n", 1, 2},
      // Sequences ignored.
      {"ab" + kEsc + "[2J" + kEsc + "[K", 3, 1},
      // A number keeps its low 16 bits: 65537 is 1.
      {kEsc + "[65537;3H", 3, 1},
      {kEsc + "[7;[3H", 1, 7},  // a text not starting with a digit is 0
  };
  for (const Case& c : cases) {
    Picture picture(c.input);
    EXPECT_EQ(picture.screen.CursorColumn(), c.column) << testing::PrintToString(c.input);
    EXPECT_EQ(picture.screen.CursorRow(), c.row) << testing::PrintToString(c.input);
  }
}

TEST(Ansi, Attributes) {
  struct Case {
    std::string input;
    int attribute;
  };
  const std::string from7 = kEsc + "[0m";
  const Case cases[] = {
      {"", 0x00},
      {kEsc + "[m", 0x07},
      {from7 + kEsc + "[1;31m", 0x04},  // the colour drops the bright bit set before it
      {from7 + kEsc + "[31;1m", 0x0C},
      {from7 + kEsc + "[33m", 0x0E},
      {from7 + kEsc + "[37m", 0x0F},
      {from7 + kEsc + "[44m", 0x17},
      {kEsc + "[30m" + kEsc + "[47m", 0xF0},
      {from7 + kEsc + "[44m" + kEsc + "[7m", 0x71},
      {from7 + kEsc + "[44m" + kEsc + "[7m" + kEsc + "[7m", 0x17},
      {kEsc + "[0;33;44m" + kEsc + "[7m", 0x69},
      {from7 + kEsc + "[5m", 0x87},
      {from7 + kEsc + "[8m", 0x00},
      {from7 + kEsc + "[2;3;4;6;99m", 0x07},
      {from7 + kEsc + "[32;41;1m", 0x4A},
  };
  for (const Case& c : cases) {
    Picture picture(c.input);
    EXPECT_EQ(picture.screen.Attribute(), c.attribute) << testing::PrintToString(c.input);
  }
}

TEST(Ansi, TextBeforeAnyColourIsInvisible) {
  Picture picture("hi" + kEsc + "[1;37mX");
  EXPECT_EQ(picture.Char(1, 1), 'h');
  EXPECT_EQ(picture.Attr(1, 1), 0x00);
  EXPECT_EQ(picture.Char(3, 1), 'X');
  EXPECT_EQ(picture.Attr(3, 1), 0x0F);
}

TEST(Ansi, NoWrapAndNoScroll) {
  Picture picture(std::string(81, 'a') + "\nb" + kEsc + "[50;80HZ" + "\nlost" + kEsc + "[1;1H" +
                  kEsc + "[Agone");
  EXPECT_EQ(picture.Char(80, 1), 'a');
  EXPECT_EQ(picture.Char(1, 2), 'b');
  EXPECT_EQ(picture.Char(80, 50), 'Z');
  // "lost" (row 51) and "gone" (row 0) are dropped and leave the column where it was.
  EXPECT_EQ(picture.screen.CursorColumn(), 1);
  EXPECT_EQ(picture.screen.CursorRow(), 0);
  EXPECT_EQ(picture.Text(1, 4), "aaaa");
  EXPECT_EQ(picture.Text(2, 4), "b   ");
  EXPECT_EQ(picture.Char(1, 50), ' ');
}

TEST(Ansi, ControlCharactersAreDrawn) {
  Picture picture(std::string("\x01\x07\x08\x09\x1A", 5));
  EXPECT_EQ(picture.Text(1, 5), std::string("\x01\x07\x08\x09\x1A", 5));
}

TEST(Ansi, MalformedSequences) {
  struct Case {
    std::string input;
    std::string row1;
  };
  const Case cases[] = {
      // ESC x drops both bytes; what follows is drawn.
      {kEsc + "xy", "y"},
      // A private sequence ends at '?': the rest is text.
      {kEsc + "[?7h", "7h"},
      // An ESC inside a sequence is its final byte and starts nothing.
      {kEsc + "[3" + kEsc + "[2Cq", "[2Cq"},
      // ESC, '[' and 39 digits: the 41st byte is the final byte; what follows is text.
      {kEsc + "[" + std::string(39, '1') + "ab", "ab"},
      // A final letter as the 41st byte still runs its sequence: a move by 3.
      {kEsc + "[3" + std::string(37, ';') + "Cz", "   z"},
  };
  for (const Case& c : cases) {
    Picture picture(c.input);
    EXPECT_EQ(picture.Text(1, static_cast<int>(c.row1.size())), c.row1)
        << testing::PrintToString(c.input);
    EXPECT_EQ(picture.Char(static_cast<int>(c.row1.size()) + 1, 1), ' ');
  }
}

TEST(Ansi, ParameterWalkLimits) {
  // A parameter text stops the walk at 10 bytes: "0000000005" is read, the rest is not, so
  // the move is by 5 and ";9" never becomes a second parameter.
  Picture ten(kEsc + "[2;2H" + kEsc + "[00000000051;9C");
  EXPECT_EQ(ten.screen.CursorColumn(), 7);
  // Only 10 parameters are stored: the 11th (31, red) is never applied.
  Picture eleven(kEsc + "[0;0;0;0;0;0;0;0;0;0;31m");
  EXPECT_EQ(eleven.screen.Attribute(), 0x07);
  Picture tenth(kEsc + "[0;0;0;0;0;0;0;0;0;31m");
  EXPECT_EQ(tenth.screen.Attribute(), 0x04);
}

TEST(Ansi, CreationWithoutMemory) {
  for (int nth = 1; nth <= 3; ++nth) {
    dos::faults::Reset();
    RowList rows(50, 10);  // its block is allocation 1
    dos::faults::FailNth(dos::faults::Kind::kAlloc, nth);
    AnsiScreen screen(rows);
    EXPECT_TRUE(screen.Error()) << nth;
    // Each Row is two blocks: the rows before the failure stay in the list.
    EXPECT_EQ(rows.Count(), (nth - 1) / 2) << nth;
  }
  dos::faults::Reset();
}

}  // namespace
