#include "platform/host/terminal/renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "platform/host/terminal/text_cells.h"
#include "vterm_harness.h"

namespace {

using host::terminal::ChooseColourMode;
using host::terminal::ColourMode;
using host::terminal::ScreenRenderer;

harness::ScreenBytes Blank(std::uint8_t attribute = 0x07) {
  harness::ScreenBytes cells;
  for (std::size_t i = 0; i < cells.size(); i += 2) {
    cells[i] = ' ';
    cells[i + 1] = attribute;
  }
  return cells;
}

// Every character in its own attribute, so every colour pair and the blink bit appear.
harness::ScreenBytes AllCharacters() {
  harness::ScreenBytes cells = Blank();
  for (int i = 0; i < 2000; ++i) {
    cells[static_cast<std::size_t>(i) * 2] = static_cast<std::uint8_t>(i * 7);
    cells[static_cast<std::size_t>(i) * 2 + 1] = static_cast<std::uint8_t>(i);
  }
  return cells;
}

std::string Render(ScreenRenderer& renderer, const harness::ScreenBytes& cells, int column = 0,
                   int row = 0, bool visible = false) {
  std::string out;
  renderer.Render({cells.data(), column, row, visible}, out);
  return out;
}

TEST(ColourModeTest, ChosenFromTermAndColorterm) {
  struct Case {
    const char* term;
    const char* colorterm;
    ColourMode expected;
  };
  const Case cases[] = {
      {"xterm-256color", "truecolor", ColourMode::kTrueColour},
      {nullptr, "24bit", ColourMode::kTrueColour},
      {"linux", "truecolour", ColourMode::k16},  // only the two spellings terminals use
      {"tmux-256color", nullptr, ColourMode::k256},
      {"xterm-256color", "", ColourMode::k256},
      {"xterm", nullptr, ColourMode::k16},
      {nullptr, nullptr, ColourMode::k16},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ChooseColourMode(c.term, c.colorterm), c.expected)
        << (c.term ? c.term : "(unset)") << " / " << (c.colorterm ? c.colorterm : "(unset)");
  }
}

TEST(RendererTest, AttributeSequencesForEachMode) {
  struct Case {
    ColourMode mode;
    std::uint8_t attribute;
    const char* expected;
  };
  const Case cases[] = {
      {ColourMode::kTrueColour, 0x1E, "\x1b[0;38;2;255;255;85;48;2;0;0;170m"},
      {ColourMode::kTrueColour, 0x06, "\x1b[0;38;2;170;85;0;48;2;0;0;0m"},  // brown
      {ColourMode::kTrueColour, 0xF8, "\x1b[0;38;2;85;85;85;48;2;170;170;170;5m"},
      {ColourMode::k256, 0x1E, "\x1b[0;38;5;227;48;5;19m"},
      {ColourMode::k256, 0x78, "\x1b[0;38;5;240;48;5;248m"},
      {ColourMode::k256, 0x8F, "\x1b[0;38;5;231;48;5;16;5m"},
      {ColourMode::k16, 0x07, "\x1b[0;37;40m"},
      {ColourMode::k16, 0x1E, "\x1b[0;93;44m"},
      {ColourMode::k16, 0x64, "\x1b[0;31;43m"},  // red on brown: PC and ANSI orders differ
      {ColourMode::k16, 0x8C, "\x1b[0;91;40;5m"},
      {ColourMode::k16, 0x38, "\x1b[0;90;46m"},
  };
  for (const Case& c : cases) {
    ScreenRenderer renderer(c.mode, false);
    std::string out;
    renderer.AppendAttribute(c.attribute, out);
    EXPECT_EQ(out, c.expected) << "attribute " << int(c.attribute);
  }
}

TEST(TextCellsTest, Cp437MapsEveryCodeToItsOwnGlyph) {
  struct Case {
    std::uint8_t character;
    char32_t code_point;
  };
  const Case cases[] = {{0x00, 0x2007}, {0x01, 0x263A}, {0x0A, 0x25D9}, {0x1B, 0x2190},
                        {' ', ' '},     {'A', 'A'},     {0x7F, 0x2302}, {0x80, 0x00C7},
                        {0x9E, 0x20A7}, {0xB3, 0x2502}, {0xC4, 0x2500}, {0xDB, 0x2588},
                        {0xE1, 0x00DF}, {0xE6, 0x00B5}, {0xFE, 0x25A0}, {0xFF, 0x00A0}};
  for (const Case& c : cases) {
    EXPECT_EQ(textcell::Cp437ToUnicode(c.character), c.code_point) << int(c.character);
  }
  for (int c = 0; c < 256; ++c) {
    std::uint8_t back = 0;
    ASSERT_TRUE(
        textcell::UnicodeToCp437(textcell::Cp437ToUnicode(static_cast<std::uint8_t>(c)), back))
        << c;
    EXPECT_EQ(back, c);
  }
  std::uint8_t unchanged = 0x55;
  EXPECT_FALSE(textcell::UnicodeToCp437(0x4E00, unchanged));
  EXPECT_EQ(unchanged, 0x55);
}

// A frame drawn by the renderer and read back from libvterm is the frame, cell for cell.
TEST(RendererTest, TrueColourFrameReadsBackExactly) {
  ScreenRenderer renderer(ColourMode::kTrueColour, false);
  harness::VtermScreen terminal(80, 25);
  terminal.Feed(host::terminal::kEnterSequence);
  const harness::ScreenBytes cells = AllCharacters();
  terminal.Feed(Render(renderer, cells, 10, 3, true));
  EXPECT_EQ(terminal.Cells(), cells);
  EXPECT_EQ(terminal.mismatches(), 0);
  int column = 0;
  int row = 0;
  terminal.Cursor(column, row);
  EXPECT_EQ(column, 10);
  EXPECT_EQ(row, 3);
  EXPECT_TRUE(terminal.cursor_visible());
}

// The bottom-right cell is written without scrolling the screen.
TEST(RendererTest, BottomRightCellDoesNotScroll) {
  ScreenRenderer renderer(ColourMode::kTrueColour, false);
  harness::VtermScreen terminal(80, 25);
  terminal.Feed(host::terminal::kEnterSequence);
  harness::ScreenBytes cells = Blank();
  cells[0] = 'T';
  cells[3998] = 'Z';
  cells[3999] = 0x4F;
  terminal.Feed(Render(renderer, cells));
  EXPECT_EQ(terminal.Cells(), cells);
}

TEST(RendererTest, UpdatesWriteOnlyChangedCellsAndStayExact) {
  ScreenRenderer renderer(ColourMode::kTrueColour, false);
  harness::VtermScreen terminal(80, 25);
  terminal.Feed(host::terminal::kEnterSequence);
  harness::ScreenBytes cells = AllCharacters();
  const std::size_t full = Render(renderer, cells).size();
  terminal.Feed(Render(renderer, Blank()));
  cells = Blank();
  terminal.Feed(Render(renderer, cells));

  EXPECT_EQ(Render(renderer, cells), "") << "an unchanged frame writes nothing";

  // Random updates of k scattered cells: the bytes grow with k, far below a full screen, and the
  // terminal always ends up showing the frame.
  std::mt19937 random(1992);
  for (int k : {1, 2, 10, 50, 200}) {
    for (int n = 0; n < k; ++n) {
      const std::size_t cell = random() % 2000;
      cells[cell * 2] = static_cast<std::uint8_t>(random());
      cells[cell * 2 + 1] = static_cast<std::uint8_t>(random());
    }
    const std::string update = Render(renderer, cells);
    // At most a cursor move (8 bytes), a full true-colour SGR (38 bytes) and a 3-byte glyph.
    EXPECT_LE(update.size(), static_cast<std::size_t>(k) * 49) << k << " cells";
    EXPECT_LT(update.size(), full / 4) << k << " cells";
    terminal.Feed(update);
    ASSERT_EQ(terminal.Cells(), cells) << k << " cells";
  }
}

TEST(RendererTest, CursorShownHiddenAndClamped) {
  ScreenRenderer renderer(ColourMode::k16, false);
  const harness::ScreenBytes cells = Blank();
  const std::string first = Render(renderer, cells, 4, 6, true);
  EXPECT_NE(first.find("\x1b[7;5H\x1b[?25h"), std::string::npos);
  EXPECT_EQ(Render(renderer, cells, 4, 6, true), "");
  EXPECT_EQ(Render(renderer, cells, 4, 6, false), "\x1b[?25l");
  EXPECT_EQ(Render(renderer, cells, 0, 0, true), "\x1b[1;1H\x1b[?25h");
  EXPECT_EQ(Render(renderer, cells, 80, 0, true), "\x1b[?25l") << "outside the screen";
  EXPECT_EQ(Render(renderer, cells, 0, 25, true), "");
}

TEST(RendererTest, FrameMarkFollowsEveryFrame) {
  ScreenRenderer renderer(ColourMode::k16, true);
  const harness::ScreenBytes cells = Blank();
  const std::string first = Render(renderer, cells);
  ASSERT_GE(first.size(), host::terminal::kFrameMark.size());
  EXPECT_EQ(first.substr(first.size() - host::terminal::kFrameMark.size()),
            host::terminal::kFrameMark);
  EXPECT_EQ(Render(renderer, cells), host::terminal::kFrameMark) << "also when nothing changed";
}

TEST(RendererTest, ResizeRepaintsEverythingAndSmallTerminalGetsNotice) {
  ScreenRenderer renderer(ColourMode::kTrueColour, false);
  harness::VtermScreen terminal(100, 30);
  terminal.Feed(host::terminal::kEnterSequence);
  const harness::ScreenBytes cells = AllCharacters();
  terminal.Feed(Render(renderer, cells));

  // Same size reported again: nothing to do. A real change repaints the whole screen.
  renderer.Resize(80, 25);
  EXPECT_EQ(Render(renderer, cells), "");
  renderer.Resize(100, 30);
  const std::string repaint = Render(renderer, cells);
  EXPECT_NE(repaint.find("\x1b[2J"), std::string::npos);
  terminal.Feed(repaint);
  EXPECT_EQ(terminal.Cells(), cells);

  renderer.Resize(60, 20);
  const std::string notice = Render(renderer, cells);
  EXPECT_NE(notice.find("Terminal too small: 80 x 25 needed"), std::string::npos);
  EXPECT_NE(notice.find("(80 x 10 shows a part of it);"), std::string::npos);
  EXPECT_NE(notice.find("this one is 60 x 20."), std::string::npos);
  EXPECT_LT(notice.size(), 200u) << "no cells are drawn into a small terminal";
  EXPECT_EQ(Render(renderer, cells), "") << "the notice is drawn once";
  terminal.Feed(notice);

  renderer.Resize(80, 25);
  terminal.Feed(Render(renderer, cells));
  EXPECT_EQ(terminal.Cells(), cells) << "back to full size, the screen is whole again";
}

}  // namespace

namespace {

TEST(RendererTest, ModeSevenIsDrawnAsAMonochromeDisplay) {
  // Normal, intense, underline, reverse and blink in the one colour of the display; colour
  // attributes fall back to normal or intense text, never to colours.
  struct Case {
    std::uint8_t attribute;
    const char* sgr;
  };
  const Case cases[] = {
      {0x07, "\x1b[0;37;40m"},   {0x0F, "\x1b[0;97;40m"},   {0x01, "\x1b[0;37;40;4m"},
      {0x09, "\x1b[0;97;40;4m"}, {0x70, "\x1b[0;30;47m"},   {0x00, "\x1b[0;30;40m"},
      {0x87, "\x1b[0;37;40;5m"}, {0xF0, "\x1b[0;30;47;5m"}, {0x1E, "\x1b[0;97;40m"},
      {0x4C, "\x1b[0;97;40m"},   {0x21, "\x1b[0;37;40m"},
  };
  const ScreenRenderer renderer(ColourMode::k16, false);
  for (const Case& c : cases) {
    std::string mono;
    renderer.AppendAttribute(c.attribute, mono, true);
    EXPECT_EQ(mono, c.sgr) << std::hex << int{c.attribute};
  }
  std::string colour;
  renderer.AppendAttribute(0x1E, colour);
  EXPECT_EQ(colour, "\x1b[0;93;44m") << "the colour modes are unchanged";
}

TEST(RendererTest, DesktopFramesHaveThirtyRowsAndAssumedCellsAreNotRedrawn) {
  std::vector<std::uint8_t> cells(160 * 30);
  for (std::size_t i = 0; i < cells.size(); i += 2) {
    cells[i] = ' ';
    cells[i + 1] = 0x30;
  }
  cells[160 * 29 + 2 * 79] = 'Z';  // the last cell of row 30
  const host::Frame frame{cells.data(), 0, 0, false, 30, false};

  ScreenRenderer renderer(ColourMode::kTrueColour, false);
  renderer.Resize(80, 30);
  std::string out;
  renderer.Render(frame, out);
  harness::VtermScreen terminal(80, 30);
  terminal.Feed(host::terminal::kEnterSequence);
  terminal.Feed(out);
  EXPECT_EQ(terminal.CellRows(30, 0, 0), cells);

  // Another process has drawn these cells: only what differs from them is written.
  ScreenRenderer other(ColourMode::kTrueColour, false);
  other.Resize(80, 30);
  other.Assume(frame);
  std::vector<std::uint8_t> changed = cells;
  changed[160 * 10 + 2 * 5] = 'A';
  out.clear();
  other.Render({changed.data(), 0, 0, false, 30, false}, out);
  EXPECT_LT(out.size(), 60u) << "one cell, not the screen";
  terminal.Feed(out);
  EXPECT_EQ(terminal.CellRows(30, 0, 0), changed);

  // 25 rows of terminal show the desktop through a viewport, 9 rows only the notice.
  ScreenRenderer small(ColourMode::k16, false);
  small.Resize(80, 25);
  out.clear();
  small.Render(frame, out);
  EXPECT_TRUE(small.viewport());
  EXPECT_EQ(small.view_rows(), 25);
  small.Resize(80, 9);
  out.clear();
  small.Render(frame, out);
  EXPECT_NE(out.find("Terminal too small: 80 x 30 needed"), std::string::npos);
  EXPECT_TRUE(small.too_small());
}

// The rows `top` to `top + rows` of `cells` with the viewport's markers put in, as a terminal
// 80 columns wide shows them.
std::vector<std::uint8_t> Window(const harness::ScreenBytes& cells, int top, int rows, bool above,
                                 bool below) {
  std::vector<std::uint8_t> window(cells.begin() + top * 160, cells.begin() + (top + rows) * 160);
  if (above) {
    window[79 * 2] = ScreenRenderer::kMarkerAbove;
    window[79 * 2 + 1] = ScreenRenderer::kMarkerAttribute;
  }
  if (below) {
    window[static_cast<std::size_t>((rows - 1) * 160 + 79 * 2)] = ScreenRenderer::kMarkerBelow;
    window[static_cast<std::size_t>((rows - 1) * 160 + 79 * 2 + 1)] =
        ScreenRenderer::kMarkerAttribute;
  }
  return window;
}

TEST(RendererViewportTest, FollowsTheCursorAndMarksHiddenRows) {
  // Where the window lies for a cursor on each row of the screen, and which markers it shows.
  struct Case {
    int terminal_rows;
    int cursor_row;
    int top;
  };
  const Case cases[] = {
      {24, 0, 0}, {24, 23, 0}, {24, 24, 1}, {12, 12, 1}, {12, 24, 13}, {10, 5, 0},
  };
  for (const Case& c : cases) {
    ScreenRenderer renderer(ColourMode::kTrueColour, false);
    renderer.Resize(80, c.terminal_rows);
    harness::VtermScreen terminal(80, c.terminal_rows);
    terminal.Feed(host::terminal::kEnterSequence);
    const harness::ScreenBytes cells = AllCharacters();
    terminal.Feed(Render(renderer, cells, 3, c.cursor_row, true));
    ASSERT_TRUE(renderer.viewport());
    EXPECT_EQ(renderer.view_top(), c.top) << c.terminal_rows << " rows, cursor on " << c.cursor_row;
    EXPECT_EQ(terminal.CellRows(c.terminal_rows, 0, 0),
              Window(cells, c.top, c.terminal_rows, c.top > 0, c.top + c.terminal_rows < 25))
        << c.terminal_rows << " rows, cursor on " << c.cursor_row;
    int column = -1;
    int row = -1;
    terminal.Cursor(column, row);
    EXPECT_EQ(column, 3);
    EXPECT_EQ(row, c.cursor_row - c.top);
  }
}

TEST(RendererViewportTest, FollowsTheRowBeingChangedAndShowsAllAgainWhenTheTerminalGrows) {
  ScreenRenderer renderer(ColourMode::kTrueColour, false);
  renderer.Resize(100, 24);
  harness::VtermScreen terminal(100, 24);
  terminal.Feed(host::terminal::kEnterSequence);
  harness::ScreenBytes cells = Blank(0x07);
  for (int column = 0; column < 30; ++column) cells[static_cast<std::size_t>(column) * 2] = 'T';
  terminal.Feed(Render(renderer, cells));
  EXPECT_EQ(renderer.view_top(), 0) << "the rows with something on them";
  // A wider terminal has the marker beside the screen, over nothing of it.
  EXPECT_EQ(terminal.CellRows(24, 0, 0), Window(cells, 0, 24, false, false));
  std::vector<std::uint8_t> beside = terminal.CellRows(24, 20, 0);
  EXPECT_EQ(beside[static_cast<std::size_t>(23 * 160 + 60 * 2)], ScreenRenderer::kMarkerBelow);

  // With the cursor hidden, the window goes to the row that changes, and only as far as needed.
  cells[24 * 160 + 10] = 'B';
  terminal.Feed(Render(renderer, cells));
  EXPECT_EQ(renderer.view_top(), 1);
  EXPECT_EQ(terminal.CellRows(24, 0, 0), Window(cells, 1, 24, false, false));
  beside = terminal.CellRows(24, 20, 0);
  EXPECT_EQ(beside[60 * 2], ScreenRenderer::kMarkerAbove);
  EXPECT_EQ(beside[static_cast<std::size_t>(23 * 160 + 60 * 2)], ' ');

  // A change inside the window costs as few bytes as on a full screen.
  cells[12 * 160 + 40] = 'C';
  const std::string small = Render(renderer, cells);
  EXPECT_LT(small.size(), 60u);
  EXPECT_EQ(renderer.view_top(), 1);
  terminal.Feed(small);
  EXPECT_EQ(terminal.CellRows(24, 0, 0), Window(cells, 1, 24, false, false));

  // A new screen that does not fit is shown where its rows are.
  harness::ScreenBytes other = Blank(0x07);
  for (int row = 0; row < 12; ++row) other[static_cast<std::size_t>(row) * 160] = 'N';
  renderer.Resize(80, 11);
  harness::VtermScreen narrow(80, 11);
  narrow.Feed(host::terminal::kEnterSequence);
  narrow.Feed(Render(renderer, other));
  EXPECT_EQ(renderer.view_top(), 0);
  EXPECT_EQ(narrow.CellRows(11, 0, 0), Window(other, 0, 11, false, true));

  // Grown to the screen's size, the whole screen shows without markers.
  renderer.Resize(80, 25);
  harness::VtermScreen full(80, 25);
  full.Feed(host::terminal::kEnterSequence);
  full.Feed(Render(renderer, other));
  EXPECT_FALSE(renderer.viewport());
  EXPECT_EQ(full.Cells(), other);
}

}  // namespace

namespace {

// Line `line` of a long coloured text as a pager shows it: words in a few colours on blue.
void PutLine(harness::ScreenBytes& cells, int row, int line) {
  for (int column = 0; column < 80; ++column) {
    const std::size_t i = static_cast<std::size_t>(row * 80 + column) * 2;
    const int word = (column + line * 7) / 6;
    const bool space = (column + line * 7) % 6 == 5 || column >= 40 + (line * 13) % 38;
    cells[i] = static_cast<std::uint8_t>(space ? ' ' : 'a' + (line * 5 + column) % 26);
    cells[i + 1] = static_cast<std::uint8_t>(0x10 | (word % 3 == 0 ? 0x0E : 0x07));
  }
}

// Rows `first` to `last` show the text from line `line` on; the other rows are a title and a
// status line that do not move.
harness::ScreenBytes Pager(int first, int last, int line) {
  harness::ScreenBytes cells = Blank(0x70);
  for (int row = 0; row < 25; ++row) {
    if (row >= first && row <= last) {
      PutLine(cells, row, line + row - first);
    } else {
      for (int column = 0; column < 10; ++column) {
        cells[static_cast<std::size_t>(row * 80 + column) * 2] =
            static_cast<std::uint8_t>('A' + row);
      }
    }
  }
  return cells;
}

}  // namespace

// A frame whose rows moved is drawn by scrolling the terminal when that writes fewer bytes; the
// terminal shows exactly what a full repaint shows, in every mode and placement.
TEST(RendererScrollTest, MovedRowsAreScrolledAndTheTerminalShowsTheFrame) {
  struct Case {
    const char* name;
    int first, last;  // the rows that move
    int shift;        // lines the text moves by: positive scrolls the rows up
    int changed;      // a cell also changed (-1 none), with one of the status line
    ColourMode mode;
    bool monochrome;
    bool centre;
    int columns, rows;  // the terminal's size
    bool scrolls;       // whether a scroll region is used
    int copied;         // a row that becomes the row below it (-1 none)
  };
  const ColourMode kTrue = ColourMode::kTrueColour;
  const Case cases[] = {
      {"up 1 in a band", 1, 23, 1, -1, kTrue, false, false, 80, 25, true, -1},
      {"up 3 in a band", 1, 23, 3, -1, kTrue, false, false, 80, 25, true, -1},
      {"down 1 in a band", 1, 23, -1, -1, kTrue, false, false, 80, 25, true, -1},
      {"down 3 in a band", 1, 23, -3, -1, kTrue, false, false, 80, 25, true, -1},
      {"whole screen up", 0, 24, 1, -1, kTrue, false, false, 80, 25, true, -1},
      {"whole screen down", 0, 24, -2, -1, kTrue, false, false, 80, 25, true, -1},
      {"band at the top", 0, 19, 1, -1, kTrue, false, false, 80, 25, true, -1},
      {"band at the bottom", 5, 24, -1, -1, kTrue, false, false, 80, 25, true, -1},
      {"scroll and other changes", 1, 23, 1, 990, kTrue, false, false, 80, 25, true, -1},
      {"16 colours", 1, 23, 1, 990, ColourMode::k16, false, false, 80, 25, true, -1},
      {"monochrome", 1, 23, -1, 990, ColourMode::k16, true, false, 80, 25, true, -1},
      {"taller terminal, centred", 1, 23, 1, 990, kTrue, false, true, 80, 31, true, -1},
      {"wider terminal", 1, 23, 1, 990, kTrue, false, false, 100, 25, true, -1},
      {"wider terminal, centred", 1, 23, 1, 990, kTrue, false, true, 100, 31, false, -1},
      {"through a viewport", 1, 23, 1, 990, kTrue, false, false, 80, 20, false, -1},
      {"taller terminal, centred, a change at the top left", 1, 23, 1, 0, kTrue, false, true, 80,
       31, true, -1},
      // Scrolling one row into place would uncover another to rewrite: dearer than the row.
      {"a row becomes its neighbour", 1, 23, 0, 990, kTrue, false, false, 80, 25, false, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const harness::ScreenBytes before = Pager(c.first, c.last, 40);
    harness::ScreenBytes after = Pager(c.first, c.last, 40 + c.shift);
    if (c.changed >= 0) {
      // The first cell written after the scroll: where the cursor was left (row 12, column 30)
      // or the top left cell, written without a move unless the renderer knows where the
      // scroll put the cursor.
      after[static_cast<std::size_t>(c.changed) * 2] = '#';
      after[(24 * 80 + 3) * 2] = 'Z';
    }
    if (c.copied >= 0) {
      std::copy_n(after.begin() + (c.copied + 1) * 160, 160, after.begin() + c.copied * 160);
    }
    ScreenRenderer renderer(c.mode, false, c.centre);
    renderer.Resize(c.columns, c.rows);
    harness::VtermScreen terminal(c.columns, c.rows);
    terminal.UseBoardColours();
    terminal.Feed(host::terminal::kEnterSequence);
    std::string out;
    renderer.Render({before.data(), 30, 12, true, 25, c.monochrome}, out);
    terminal.Feed(out);
    out.clear();
    renderer.Render({after.data(), 0, 0, false, 25, c.monochrome}, out);
    terminal.Feed(out);
    EXPECT_EQ(out.find("\x1b[r") != std::string::npos, c.scrolls);

    // The same frame drawn whole on a terminal of the same size.
    ScreenRenderer whole(c.mode, false, c.centre);
    whole.Resize(c.columns, c.rows);
    harness::VtermScreen reference(c.columns, c.rows);
    reference.UseBoardColours();
    reference.Feed(host::terminal::kEnterSequence);
    std::string full;
    whole.Render({after.data(), 0, 0, false, 25, c.monochrome}, full);
    reference.Feed(full);
    // The screen's columns and, on a wider terminal, the blank ones beside it.
    for (const int column : {0, c.columns - 80}) {
      EXPECT_EQ(terminal.CellRows(c.rows, column, 0), reference.CellRows(c.rows, column, 0))
          << "from column " << column;
    }
    if (!c.monochrome && c.columns == 80 && c.rows == 25) {
      EXPECT_EQ(terminal.Cells(), after);
      EXPECT_EQ(terminal.mismatches(), 0);
    }
    if (c.scrolls && c.changed < 0 && (c.shift == 1 || c.shift == -1)) {
      EXPECT_LE(out.size() * 100, full.size() * 15) << out.size() << " of " << full.size();
    }
    // The next frame's changes land where they belong: the renderer knows where the cursor is.
    after[(24 * 80 + 79) * 2] = '!';
    after[2] = '?';
    out.clear();
    renderer.Render({after.data(), 5, 7, true, 25, c.monochrome}, out);
    terminal.Feed(out);
    full.clear();
    whole.Render({after.data(), 5, 7, true, 25, c.monochrome}, full);
    reference.Feed(full);
    EXPECT_EQ(terminal.CellRows(c.rows, 0, 0), reference.CellRows(c.rows, 0, 0));
    int column = 0, row = 0, reference_column = 0, reference_row = 0;
    terminal.Cursor(column, row);
    reference.Cursor(reference_column, reference_row);
    EXPECT_EQ(column, reference_column);
    EXPECT_EQ(row, reference_row);
  }
}
