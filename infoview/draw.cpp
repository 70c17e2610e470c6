/*
 * Composes the viewer's text-mode screens from character and attribute byte pairs. Shapes and
 * texts are broken down to single cells, while shadows and content rows go out as whole strips,
 * and both end in the same PutCells call of the screen layer, which is either the real console or
 * a memory buffer. Later drawing simply overwrites earlier drawing, so the order of calls decides
 * what stays visible. The one piece of state carried between content rows is the fill attribute,
 * which makes a row's padding depend on the rows shown before it.
 */
#include "infoview/draw.h"

#include "platform/pc/console.h"

namespace infoview {
namespace {

// Per style: top-left, top-right, bottom-left, bottom-right, vertical, horizontal.
constexpr std::uint8_t kFrames[2][6] = {
    {218, 191, 192, 217, 179, 196},
    {' ', ' ', ' ', ' ', ' ', ' '},
};

// Attribute bytes hold the background in the high four bits and the foreground in the low four:
// 0x2F is bright white on green.
constexpr std::uint8_t kShadowAttribute = 0x70;
constexpr std::uint8_t kTitleAttribute = 0x3F;
constexpr std::uint8_t kLabelAttribute = 0x34;
constexpr std::uint8_t kWindowAttribute = 0x1F;
constexpr std::uint8_t kHighlightAttribute = 0x2F;

}  // namespace

void ConsoleScreen::PutCells(int x1, int y1, int x2, int y2, const std::uint8_t* cells) {
  console::PutCells(x1, y1, x2, y2, cells);
}
void ConsoleScreen::ClearScreen() {
  console::ClearScreen();
}
void ConsoleScreen::SetTextAttribute(std::uint8_t attribute) {
  console::SetTextAttribute(attribute);
}

CellScreen::CellScreen() {
  // The member initializer has already set attribute_ to 0x07, so the buffer starts as spaces in
  // that attribute.
  ClearScreen();
}

void CellScreen::PutCells(int x1, int y1, int x2, int y2, const std::uint8_t* cells) {
  const int width = x2 - x1 + 1;
  for (int y = y1; y <= y2; ++y) {
    for (int x = x1; x <= x2; ++x) {
      if (x < 1 || x > kColumns || y < 1 || y > kRows) continue;
      // The offset uses the unclipped width, so skipped cells still consume their source bytes.
      // With x1 = 79 and x2 = 82, the second row starts at byte 8 although only two cells per row
      // are stored.
      const int source = ((y - y1) * width + (x - x1)) * 2;
      cells_[Index(x, y)] = cells[source];
      cells_[Index(x, y) + 1] = cells[source + 1];
    }
  }
}

void CellScreen::ClearScreen() {
  for (int i = 0; i < kColumns * kRows; ++i) {
    cells_[2 * i] = ' ';
    cells_[2 * i + 1] = attribute_;
  }
}

void Painter::PutCell(int x, int y, std::uint8_t character, std::uint8_t attribute) {
  const std::uint8_t cell[2] = {character, attribute};
  screen_.PutCells(x, y, x, y, cell);
}

void Painter::DrawFrame(std::uint8_t style, std::uint8_t attribute, int x1, int y1, int x2,
                        int y2) {
  const std::uint8_t* frame = kFrames[style == 0 ? 0 : 1];
  PutCell(x1, y1, frame[0], attribute);
  PutCell(x2, y1, frame[1], attribute);
  PutCell(x1, y2, frame[2], attribute);
  PutCell(x2, y2, frame[3], attribute);
  for (int x = x1 + 1; x < x2; ++x) {
    PutCell(x, y1, frame[5], attribute);
    PutCell(x, y2, frame[5], attribute);
  }
  for (int y = y1 + 1; y < y2; ++y) {
    PutCell(x1, y, frame[4], attribute);
    PutCell(x2, y, frame[4], attribute);
  }
}

void Painter::FillRect(int x1, int y1, int x2, int y2, std::uint8_t character,
                       std::uint8_t attribute) {
  for (int y = y1; y <= y2; ++y) {
    for (int x = x1; x <= x2; ++x) PutCell(x, y, character, attribute);
  }
}

void Painter::DrawText(int x, int y, int end, std::uint8_t attribute, const char* text) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(text);
  int column = x;
  while (column < end && *p != 0) {
    if (*p == '~') {
      // A text that ends inside a mark: the mark has no character behind it.
      if (p[1] == 0) break;
      // A mark takes two bytes and no column. If the text ends right after it, the new attribute
      // still colours the padding.
      attribute = p[1];
      p += 2;
      if (*p == 0) break;
      // The byte behind the mark is drawn in the same step, even another '~'.
    }
    PutCell(column, y, *p, attribute);
    ++column;
    ++p;
  }
  // An empty text reaches this loop at once, which makes DrawText a way to blank a span.
  for (; column < end; ++column) PutCell(column, y, ' ', attribute);
}

void Painter::DrawShadow(int x1, int y1, int x2, int y2, std::uint8_t attribute) {
  std::uint8_t line[2 * 80];
  for (int i = 0; i < 80; ++i) {
    line[2 * i] = ' ';
    line[2 * i + 1] = attribute;
  }
  for (int y = y1 + 1; y <= y2; ++y) screen_.PutCells(x2 + 1, y, x2 + 2, y, line);
  // The bottom strip is as wide as the box, shifted right by two. For columns 8 to 68 that is 61
  // cells, at 10 to 70. The check keeps the read inside the 80 cells of `line`.
  const int width = x2 + 2 - (x1 + 2) + 1;
  if (width > 0 && width <= 80) screen_.PutCells(x1 + 2, y2 + 1, x2 + 2, y2 + 1, line);
}

void Painter::DrawBox(std::uint8_t flags, std::uint8_t attribute, int x1, int y1, int x2, int y2) {
  if ((flags & kBoxShadow) != 0) {
    DrawShadow(x1, y1, x2, y2, kShadowAttribute);
    // The shadow bit must go before the style is used: DrawFrame takes any nonzero style as the
    // blank frame, so flags of 8 would lose their single line.
    flags = static_cast<std::uint8_t>(flags - kBoxShadow);
  }
  DrawFrame(flags, attribute, x1, y1, x2, y2);
  FillRect(x1 + 1, y1 + 1, x2 - 1, y2 - 1, ' ', attribute);
}

void BuildRowLine(const Row& row, std::uint8_t& fill_attribute, std::uint8_t (&line)[160]) {
  int n = row.cells.IsNull() ? 0 : row.n;
  if (n > 80) n = 80;
  dos::FarRead(row.cells.Address(), line, static_cast<std::uint16_t>(2 * n));
  // Taken after the cut to 80, so a longer row passes on the attribute of its 80th cell. An empty
  // row, or one without cells, keeps the earlier attribute.
  if (n > 0) fill_attribute = line[2 * (n - 1) + 1];
  for (int i = n; i < 80; ++i) {
    line[2 * i] = ' ';
    line[2 * i + 1] = fill_attribute;
  }
}

void Painter::ShowRow(const Row& row, int line) {
  std::uint8_t cells[160];
  BuildRowLine(row, fill_attribute_, cells);
  screen_.PutCells(1, line + 2, 80, line + 2, cells);
}

void Painter::ShowPage(std::int16_t top, const RowList& rows) {
  const int n = rows.Count() < kPageLines ? rows.Count() : kPageLines;
  for (int i = 0; i < n; ++i) {
    const int index = top + i;
    // With 30 rows and top = 10, the loop stops at i = 20, after screen rows 2 to 21. A negative
    // top draws nothing.
    if (index < 0 || index >= rows.Count()) break;
    const dos::FarPtr<Row> row = rows.RowAt(static_cast<std::int16_t>(index));
    if (!row.IsNull()) ShowRow(row.Load(), i);
  }
}

void Painter::DrawListWindow(std::int16_t selected, std::int16_t top, const ItemArray& list) {
  for (int i = 0; i < kWindowRows; ++i) {
    const int index = top + i;
    // Rows without an item are drawn as empty text, which wipes what an earlier list position left
    // there.
    const char* text = "";
    if (index >= 0 && index < list.Count()) {
      text = static_cast<const char*>(list.At(static_cast<std::int16_t>(index)));
    }
    // `selected` counts from the window's first row, not from the list's: top 4 and selected 2
    // highlight item 6.
    const std::uint8_t attribute = i == selected ? kHighlightAttribute : kWindowAttribute;
    DrawText(24, 13 + i, 55, attribute, text);
  }
}

void Painter::DrawStartScreen() {
  screen_.SetTextAttribute(0x0F);
  screen_.ClearScreen();
  DrawBox(8, 0x3F, 8, 2, 68, 5);
  DrawText(30, 3, 55, 0x3F, "  ORVEN NFO Viewer ");
  DrawText(24, 4, 63, 0x3F, "V1.00  Release 05/22/92, 11:00am");
  DrawBox(9, 0x1F, 19, 10, 59, 19);
  // The heading starts with a colour mark, so it shows bright cyan on blue and is cut at 57.
  DrawText(26, 10, 58, 0x3F,
           "~\x1B"
           "ORVEN Information Viewer V1.00      ");
  // Drawn last, over the larger box. Its interior, columns 23 to 55 and rows 13 to 18, encloses
  // the span DrawListWindow fills.
  DrawBox(0, 0x1F, 22, 12, 56, 19);
}

void Painter::DrawLoadingScreen(std::uint8_t kind) {
  screen_.ClearScreen();
  DrawText(1, 1, 81, kTitleAttribute, "");
  DrawText(29, 1, 60, kTitleAttribute, "  ORVEN NFO Viewer ");
  DrawText(1, 25, 51, kTitleAttribute, " Keys: \x18\x19 PgUp PgDn ESC=Exit");
  DrawText(51, 25, 81, kTitleAttribute, "                             ");
  if (kind != 0) {
    // Overwrites part of the key bar, so it must follow it. Both labels start beyond the key names
    // and are padded to column 49.
    DrawText(33, 25, 50, kLabelAttribute, "[Loading ANSI]");
  } else {
    DrawText(31, 25, 50, kLabelAttribute, "[Loading Article]");
  }
}

}  // namespace infoview
