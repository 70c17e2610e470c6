// Every screen element of the viewer, drawn cell by cell through a small screen layer: frames,
// filled rectangles, texts with colour marks, shadows, boxes, content rows and pages, the
// selection window, the start screen and the loading screen. Positions are 1-based (x 1-80,
// y 1-25); cells that fall off the screen are skipped by the layer.
#pragma once

#include <cstdint>

#include "infoview/items.h"

namespace infoview {

// What the drawing needs of the screen underneath.
class Screen {
 public:
  // Writes the cells of (x1, y1)-(x2, y2), inclusive, from `cells` (character and attribute
  // bytes, row by row). Cells outside 80 x 25 are skipped.
  virtual void PutCells(int x1, int y1, int x2, int y2, const std::uint8_t* cells) = 0;
  // Fills the whole screen with spaces in the current text attribute.
  virtual void ClearScreen() = 0;
  // Sets the current text attribute used by ClearScreen.
  virtual void SetTextAttribute(std::uint8_t attribute) = 0;

 protected:
  ~Screen() = default;
};

// The PC console of the platform.
class ConsoleScreen final : public Screen {
 public:
  void PutCells(int x1, int y1, int x2, int y2, const std::uint8_t* cells) override;
  void ClearScreen() override;
  void SetTextAttribute(std::uint8_t attribute) override;
};

// An in-memory 80-column screen of `kRows` rows, for tests and for rendering content rows.
class CellScreen final : public Screen {
 public:
  static constexpr int kColumns = 80;
  static constexpr int kRows = 25;

  CellScreen();
  void PutCells(int x1, int y1, int x2, int y2, const std::uint8_t* cells) override;
  void ClearScreen() override;
  void SetTextAttribute(std::uint8_t attribute) override { attribute_ = attribute; }

  std::uint8_t Char(int x, int y) const { return cells_[Index(x, y)]; }
  std::uint8_t Attr(int x, int y) const { return cells_[Index(x, y) + 1]; }
  const std::uint8_t* Cells() const { return cells_; }

 private:
  static int Index(int x, int y) { return ((y - 1) * kColumns + (x - 1)) * 2; }
  std::uint8_t cells_[kColumns * kRows * 2];
  std::uint8_t attribute_ = 0x07;
};

inline constexpr std::uint8_t kBoxShadow = 8;
inline constexpr int kPageLines = 23;  // content rows shown at once, on screen rows 2 to 24
inline constexpr int kWindowRows = 6;  // rows of the selection window
inline constexpr std::uint8_t kFillStartAttribute = 15;

// The drawing operations over one screen, with the fill attribute that ShowRow keeps for the
// whole run (15 at the start, never reset).
class Painter {
 public:
  explicit Painter(Screen& screen) : screen_(screen) {}

  void PutCell(int x, int y, std::uint8_t character, std::uint8_t attribute);
  // Style 0 is the single line, style 1 six spaces (a frame that is only coloured); any other
  // style draws as style 1.
  void DrawFrame(std::uint8_t style, std::uint8_t attribute, int x1, int y1, int x2, int y2);
  void FillRect(int x1, int y1, int x2, int y2, std::uint8_t character, std::uint8_t attribute);
  // Draws `text` (NUL-terminated, colour marks '~' + attribute) from column x up to, not
  // including, `end`, then fills the rest of the span with spaces in the current attribute.
  void DrawText(int x, int y, int end, std::uint8_t attribute, const char* text);
  void DrawShadow(int x1, int y1, int x2, int y2, std::uint8_t attribute);
  // Flags: the frame style in the low bits, plus 8 for a shadow in 0x70.
  void DrawBox(std::uint8_t flags, std::uint8_t attribute, int x1, int y1, int x2, int y2);
  // Shows `row` on screen row line + 2, columns 1 to 80, padded in the fill attribute, which
  // becomes the attribute of the Row's last cell when it has any. Cells past 80 are not shown.
  void ShowRow(const Row& row, int line);
  // Shows up to 23 Rows from `top` on screen rows 2 to 24; rows below are left alone.
  void ShowPage(std::int16_t top, const RowList& rows);
  // The six-row selection window at columns 24-54, rows 13-18: item top + i on row i, the
  // selected row in 0x2F, the others in 0x1F. Items are name texts (or EntryInfos, whose name
  // comes first). A selected row outside 0-5 highlights nothing.
  void DrawListWindow(std::int16_t selected, std::int16_t top, const ItemArray& list);
  void DrawStartScreen();
  // Kind 0 says "[Loading Article]", every other kind "[Loading ANSI]".
  void DrawLoadingScreen(std::uint8_t kind);

  std::uint8_t FillAttribute() const { return fill_attribute_; }

 private:
  Screen& screen_;
  std::uint8_t fill_attribute_ = kFillStartAttribute;
};

// Builds the 80-cell line that ShowRow shows for `row`, updating `fill_attribute` as it does.
void BuildRowLine(const Row& row, std::uint8_t& fill_attribute, std::uint8_t (&line)[160]);

}  // namespace infoview
