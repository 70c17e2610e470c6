/*
 * Draws into an in-memory cell screen and compares characters and attributes with what the viewer
 * should show. Columns run from 1 to 80 and rows from 1 to 25, and an untouched cell is a space
 * with attribute 0x07, which is how the tests notice drawing outside the intended area. A painter
 * keeps one piece of state between calls, the fill attribute for empty rows, so most tests take a
 * new canvas for each case.
 */
#include "infoview/draw.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/dos/memory.h"

namespace {

using infoview::CellScreen;
using infoview::Painter;

// The painter is built on the screen beside it, so screen has to be declared first: members are
// constructed in the order of declaration.
struct Canvas {
  CellScreen screen;
  Painter painter{screen};
  std::string Text(int x1, int x2, int y) const {
    std::string text;
    for (int x = x1; x <= x2; ++x) text.push_back(static_cast<char>(screen.Char(x, y)));
    return text;
  }
  // True when every cell of (x1..x2, y) has attribute `a`.
  bool AllAttr(int x1, int x2, int y, int a) const {
    for (int x = x1; x <= x2; ++x) {
      if (screen.Attr(x, y) != a) return false;
    }
    return true;
  }
};

TEST(Draw, TextStopsAtTheEndColumnAndFills) {
  struct Case {
    const char* text;
    int x, end;
    std::string shown;
    int attribute;  // of the last cell of the span
  };
  // The end column is the first one not drawn: 10 to 14 gives the four cells 10 to 13. The first
  // marked text is split because a is a hex digit and would otherwise join the \x1B escape.
  const Case cases[] = {
      {"abcdef", 10, 14, "abcd", 0x1F},
      {"ab", 10, 14, "ab  ", 0x1F},
      {"", 10, 14, "    ", 0x1F},
      {"~\x1B"
       "ab",
       10, 14, "ab  ", 0x1B},                    // the mark colours the fill too
      {"~\x1B~\x2Fq", 10, 14, "~\x2Fq ", 0x1B},  // a second '~' behind a mark is drawn
      {"ab~", 10, 14, "ab  ", 0x1F},             // a text ending in '~': no character behind it
      {"ab~\x4E", 10, 14, "ab  ", 0x4E},         // ending in a mark: it still colours the fill
      {"\xC9\xCD\x82", 10, 14, "\xC9\xCD\x82 ", 0x1F},
  };
  for (const Case& c : cases) {
    Canvas canvas;
    canvas.painter.DrawText(c.x, 5, c.end, 0x1F, c.text);
    EXPECT_EQ(canvas.Text(c.x, c.end - 1, 5), c.shown) << testing::PrintToString(c.text);
    EXPECT_EQ(canvas.screen.Attr(c.end - 1, 5), c.attribute) << testing::PrintToString(c.text);
    EXPECT_EQ(canvas.screen.Char(c.end, 5), ' ');
    EXPECT_EQ(canvas.screen.Attr(c.end, 5), 0x07) << "past the end column";
  }
}

TEST(Draw, BoxWithShadow) {
  Canvas canvas;
  // After the frame number and the attribute come left, top, right and bottom. The shadow is the
  // box moved two columns right and one row down, visible where the box does not cover it: columns
  // 69 and 70 from row 3, and row 6 from column 10 to 70.
  canvas.painter.DrawBox(8, 0x3F, 8, 2, 68, 5);
  EXPECT_EQ(canvas.screen.Char(8, 2), 218);
  EXPECT_EQ(canvas.screen.Char(68, 2), 191);
  EXPECT_EQ(canvas.screen.Char(8, 5), 192);
  EXPECT_EQ(canvas.screen.Char(68, 5), 217);
  EXPECT_EQ(canvas.screen.Char(9, 2), 196);
  EXPECT_EQ(canvas.screen.Char(8, 3), 179);
  EXPECT_EQ(canvas.screen.Char(68, 4), 179);
  EXPECT_TRUE(canvas.AllAttr(8, 68, 2, 0x3F));
  EXPECT_TRUE(canvas.AllAttr(9, 67, 3, 0x3F));
  EXPECT_EQ(canvas.Text(9, 67, 4), std::string(59, ' '));
  for (int y = 3; y <= 5; ++y) EXPECT_TRUE(canvas.AllAttr(69, 70, y, 0x70)) << y;
  EXPECT_TRUE(canvas.AllAttr(69, 70, 2, 0x07));
  EXPECT_TRUE(canvas.AllAttr(10, 70, 6, 0x70));
  EXPECT_TRUE(canvas.AllAttr(8, 9, 6, 0x07));
  EXPECT_TRUE(canvas.AllAttr(71, 71, 6, 0x07));
}

TEST(Draw, BlankFrameIsOnlyColoured) {
  Canvas canvas;
  canvas.painter.DrawBox(9, 0x1F, 19, 10, 59, 19);
  EXPECT_EQ(canvas.Text(19, 59, 10), std::string(41, ' '));
  EXPECT_TRUE(canvas.AllAttr(19, 59, 19, 0x1F));
  EXPECT_TRUE(canvas.AllAttr(60, 61, 11, 0x70));
}

// Takes at most 127 characters: they fill the 254 bytes of cells, and the doubled size still fits
// the byte that CreateRow receives. For an empty text the attribute is never stored.
infoview::Row* MakeRow(const std::string& text, std::uint8_t attribute) {
  std::uint8_t cells[254];
  for (std::size_t i = 0; i < text.size(); ++i) {
    cells[2 * i] = static_cast<std::uint8_t>(text[i]);
    cells[2 * i + 1] = attribute;
  }
  return infoview::CreateRow(cells, static_cast<std::uint8_t>(2 * text.size()));
}

TEST(Draw, EmptyRowsTakeTheLastShownAttribute) {
  Canvas canvas;
  infoview::RowList rows(50, 10);
  rows.AddRow(MakeRow("", 0));  // nothing shown before: 15
  rows.AddRow(MakeRow("ab", 0x1E));
  rows.AddRow(MakeRow("", 0));
  rows.AddRow(MakeRow("c", 0x1E));
  rows.AddRow(MakeRow("d", 0x4F));
  // Item 0 goes to screen row 2. The empty item 2 lands on row 4 and takes 0x1E from "ab" above
  // it; when the later page starts with that same item, it takes the 0x4F that "d" left behind.
  canvas.painter.ShowPage(0, rows);
  EXPECT_TRUE(canvas.AllAttr(1, 80, 2, 15));
  EXPECT_EQ(canvas.Text(1, 3, 3), "ab ");
  EXPECT_TRUE(canvas.AllAttr(1, 80, 3, 0x1E));
  EXPECT_TRUE(canvas.AllAttr(1, 80, 4, 0x1E));
  EXPECT_TRUE(canvas.AllAttr(1, 80, 6, 0x4F));
  // ShowPage over 5 rows leaves rows 7 to 24 alone.
  for (int y = 7; y <= 25; ++y) EXPECT_TRUE(canvas.AllAttr(1, 80, y, 0x07)) << y;
  EXPECT_TRUE(canvas.AllAttr(1, 80, 1, 0x07));
  // The fill attribute is kept from page to page.
  canvas.painter.ShowPage(2, rows);
  EXPECT_TRUE(canvas.AllAttr(1, 80, 2, 0x4F));
  EXPECT_EQ(canvas.painter.FillAttribute(), 0x4F);
}

TEST(Draw, PageOfTwentyThreeFromTheTop) {
  Canvas canvas;
  infoview::RowList rows(50, 10);
  for (int i = 0; i < 50; ++i) rows.AddRow(MakeRow(std::to_string(i), 0x07));
  // A page covers screen rows 2 to 24, so starting at item 27 the last one shown is 27 + 22 = 49.
  canvas.painter.ShowPage(27, rows);
  EXPECT_EQ(canvas.Text(1, 2, 2), "27");
  EXPECT_EQ(canvas.Text(1, 2, 24), "49");
  EXPECT_EQ(canvas.screen.Attr(1, 25), 0x07);
  EXPECT_EQ(canvas.screen.Char(1, 25), ' ');
}

TEST(Draw, ListWindowOverTwoNames) {
  Canvas canvas;
  infoview::ItemArray names(5, 2);
  for (const char* name : {"First",
                           "~\x1E"
                           "Second"}) {
    auto* copy = static_cast<char*>(dos::Allocate(16));
    std::snprintf(copy, 16, "%s", name);
    names.Add(copy);
  }
  // The window has six lines, screen rows 13 to 18. Selected row 3 is therefore 13 + 3 = 16, and
  // it is highlighted although only two names exist.
  canvas.painter.DrawListWindow(3, 0, names);
  EXPECT_EQ(canvas.Text(24, 29, 13), "First ");
  EXPECT_TRUE(canvas.AllAttr(24, 54, 13, 0x1F));
  EXPECT_EQ(canvas.Text(24, 30, 14), "Second ");
  EXPECT_TRUE(canvas.AllAttr(24, 54, 14, 0x1E));
  EXPECT_TRUE(canvas.AllAttr(24, 54, 16, 0x2F));
  for (int y : {15, 17, 18}) EXPECT_TRUE(canvas.AllAttr(24, 54, y, 0x1F)) << y;
  EXPECT_EQ(canvas.screen.Attr(55, 13), 0x07);
  EXPECT_EQ(canvas.screen.Attr(23, 13), 0x07);
  // A selected row outside 0-5 highlights nothing.
  canvas.painter.DrawListWindow(-1, 0, names);
  for (int y = 15; y <= 18; ++y) EXPECT_TRUE(canvas.AllAttr(24, 54, y, 0x1F)) << y;
}

TEST(Draw, LoadingScreenLabels) {
  struct Case {
    std::uint8_t kind;
    int x;
    std::string label;
  };
  // Kind 0 gets the article label and both other kinds the ANSI one. The label's colour runs on to
  // column 49, past its text: "[Loading Article]" itself ends at column 47.
  for (const Case& c : {Case{0, 31, "[Loading Article]"}, Case{1, 33, "[Loading ANSI]"},
                        Case{2, 33, "[Loading ANSI]"}}) {
    Canvas canvas;
    canvas.painter.DrawLoadingScreen(c.kind);
    EXPECT_EQ(canvas.Text(c.x, c.x + static_cast<int>(c.label.size()) - 1, 25), c.label);
    EXPECT_TRUE(canvas.AllAttr(c.x, 49, 25, 0x34)) << int{c.kind};
    EXPECT_EQ(canvas.Text(1, 30, 25), " Keys: \x18\x19 PgUp PgDn ESC=Exit  ");
    EXPECT_TRUE(canvas.AllAttr(50, 80, 25, 0x3F));
    EXPECT_TRUE(canvas.AllAttr(1, 80, 1, 0x3F));
    EXPECT_EQ(canvas.Text(29, 47, 1), "  ORVEN NFO Viewer ");
  }
}

}  // namespace
