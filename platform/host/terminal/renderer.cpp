#include "renderer.h"

#include <algorithm>
#include <cstring>

#include "text_cells.h"

namespace host::terminal {
namespace {

// PC colours 0-7 are blue-green-red bits; ANSI colours are red-green-blue.
constexpr std::array<int, 8> kPcToAnsi = {0, 4, 2, 6, 1, 5, 3, 7};

// The VGA palette in the xterm 256-colour table: the 6x6x6 cube has levels 0, 95, 135, 175, 215,
// 255, so 0xAA becomes 175 and 0x55 becomes 95; the two greys are nearer the grey ramp (168, 88).
// The table's first 16 entries are not used because terminals let users change them.
constexpr std::array<int, 16> kPcTo256 = {16,  19, 34, 37, 124, 127, 130, 248,
                                          240, 63, 83, 87, 203, 207, 227, 231};

void AppendNumber(int value, std::string& out) {
  char digits[12];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0);
  while (n > 0) out.push_back(digits[--n]);
}

void AppendRgb(const char* prefix, int colour, std::string& out) {
  const textcell::Rgb& rgb = textcell::kVgaPalette[static_cast<std::size_t>(colour)];
  out += prefix;
  AppendNumber(rgb.red, out);
  out.push_back(';');
  AppendNumber(rgb.green, out);
  out.push_back(';');
  AppendNumber(rgb.blue, out);
}

}  // namespace

ColourMode ChooseColourMode(const char* term, const char* colorterm) {
  if (colorterm != nullptr &&
      (std::strcmp(colorterm, "truecolor") == 0 || std::strcmp(colorterm, "24bit") == 0)) {
    return ColourMode::kTrueColour;
  }
  if (term != nullptr && std::strstr(term, "256") != nullptr) return ColourMode::k256;
  return ColourMode::k16;
}

void ScreenRenderer::Resize(int columns, int rows) {
  if (columns == term_columns_ && rows == term_rows_) return;
  term_columns_ = columns;
  term_rows_ = rows;
  Invalidate();
}

void ScreenRenderer::Invalidate() {
  screen_valid_ = false;
  notice_shown_ = false;
  attribute_ = -1;
  cursor_column_ = -1;
  cursor_row_ = -1;
  cursor_visible_ = -1;
}

void ScreenRenderer::Assume(const Frame& frame) {
  const int rows = frame.rows < 1 || frame.rows > kMaxFrameRows ? 25 : frame.rows;
  Invalidate();
  rows_ = rows;
  monochrome_ = frame.monochrome;
  const std::size_t size = static_cast<std::size_t>(kColumns * 2 * rows);
  std::memcpy(last_.data(), frame.cells, size);
  have_last_ = true;
  // Through a viewport the other drawer's window is not known: the next frame is drawn whole.
  if (too_small() || viewport()) return;
  origin_column_ = centre_ ? (term_columns_ - kColumns) / 2 : 0;
  origin_row_ = centre_ ? (term_rows_ - rows) / 2 : 0;
  std::memcpy(shown_.data(), frame.cells, size);
  screen_valid_ = true;
}

void ScreenRenderer::AppendAttribute(std::uint8_t attribute, std::string& out,
                                     bool monochrome) const {
  bool underline = false;
  if (monochrome) {
    const MonochromeLook look = MonochromeAttribute(attribute);
    attribute = look.colour_attribute;
    underline = look.underline;
  }
  const int fg = attribute & 0x0F;
  const int bg = (attribute >> 4) & 0x07;
  out += "\x1b[0;";
  switch (mode_) {
    case ColourMode::kTrueColour:
      AppendRgb("38;2;", fg, out);
      AppendRgb(";48;2;", bg, out);
      break;
    case ColourMode::k256:
      out += "38;5;";
      AppendNumber(kPcTo256[static_cast<std::size_t>(fg)], out);
      out += ";48;5;";
      AppendNumber(kPcTo256[static_cast<std::size_t>(bg)], out);
      break;
    case ColourMode::k16:
      AppendNumber((fg & 8 ? 90 : 30) + kPcToAnsi[static_cast<std::size_t>(fg & 7)], out);
      out.push_back(';');
      AppendNumber(40 + kPcToAnsi[static_cast<std::size_t>(bg)], out);
      break;
  }
  if (underline) out += ";4";
  // Bit 7 is blink, as the PC's text modes have it by default.
  if (attribute & 0x80) out += ";5";
  out.push_back('m');
}

void ScreenRenderer::AppendMove(int column, int row, std::string& out) {
  if (column == cursor_column_ && row == cursor_row_) return;
  out += "\x1b[";
  AppendNumber(origin_row_ + row + 1, out);
  out.push_back(';');
  AppendNumber(origin_column_ + column + 1, out);
  out.push_back('H');
  cursor_column_ = column;
  cursor_row_ = row;
}

void ScreenRenderer::AppendCell(std::uint8_t character, std::uint8_t attribute, std::string& out) {
  if (attribute_ != attribute) {
    AppendAttribute(attribute, out, monochrome_);
    attribute_ = attribute;
  }
  char utf8[4];
  out.append(utf8, static_cast<std::size_t>(
                       textcell::EncodeUtf8(textcell::Cp437ToUnicode(character), utf8)));
}

void ScreenRenderer::RenderNotice(std::string& out) {
  if (notice_shown_) return;
  // Short lines, so that a narrow terminal still shows what matters first.
  out += "\x1b[0m\x1b[?25l\x1b[2J\x1b[1;1H";
  out += "Terminal too small: 80 x ";
  AppendNumber(rows_, out);
  out += " needed";
  out += "\x1b[2;1H(80 x ";
  AppendNumber(kMinViewRows, out);
  out += " shows a part of it);";
  out += "\x1b[3;1Hthis one is ";
  AppendNumber(term_columns_, out);
  out += " x ";
  AppendNumber(term_rows_, out);
  out.push_back('.');
  out += "\x1b[4;1HKeys are not taken; Ctrl-C ends.";
  notice_shown_ = true;
  screen_valid_ = false;
  attribute_ = -1;
  cursor_column_ = -1;
  cursor_row_ = -1;
  cursor_visible_ = 0;
}

namespace {

// Whether a row shows anything: a character other than a blank, or a coloured background.
bool RowShowsSomething(const std::uint8_t* row) {
  for (int column = 0; column < 80; ++column) {
    const std::uint8_t character = row[column * 2];
    const std::uint8_t background = (row[column * 2 + 1] >> 4) & 0x07;
    if ((character != 0 && character != ' ' && character != 0xFF) || background != 0) return true;
  }
  return false;
}

}  // namespace

int ScreenRenderer::ChooseViewTop(const Frame& frame, int rows) const {
  const int visible = term_rows_;
  const int last_top = rows - visible;
  int top = std::clamp(view_top_, 0, last_top);
  // The least move that brings rows first to last into the window.
  const auto bring_in = [&](int first, int last) {
    if (first < top) {
      top = first;
    } else if (last >= top + visible) {
      top = last - visible + 1;
    }
    top = std::clamp(top, 0, last_top);
  };
  if (frame.cursor_visible && frame.cursor_column >= 0 && frame.cursor_column < kColumns &&
      frame.cursor_row >= 0 && frame.cursor_row < rows) {
    bring_in(frame.cursor_row, frame.cursor_row);
    return top;
  }
  const std::size_t row_bytes = kColumns * 2;
  int first = -1;
  int last = -1;
  for (int row = 0; row < rows; ++row) {
    const std::size_t at = static_cast<std::size_t>(row) * row_bytes;
    if (have_last_ && std::memcmp(frame.cells + at, last_.data() + at, row_bytes) == 0) continue;
    if (first < 0) first = row;
    last = row;
  }
  if (first < 0) return top;
  if (last - first < visible) {
    bring_in(first, last);
    return top;
  }
  // A new screen taller than the window: the highest window that shows most of its rows with
  // something on them.
  std::array<int, kMaxFrameRows + 1> showing{};  // showing[r]: such rows above row r
  for (int row = 0; row < rows; ++row) {
    const bool shows = RowShowsSomething(frame.cells + static_cast<std::size_t>(row) * row_bytes);
    showing[static_cast<std::size_t>(row + 1)] =
        showing[static_cast<std::size_t>(row)] + (shows ? 1 : 0);
  }
  const auto count = [&](int t) {
    return showing[static_cast<std::size_t>(t + visible)] - showing[static_cast<std::size_t>(t)];
  };
  int best = 0;
  for (int t = 1; t <= last_top; ++t) {
    if (count(t) > count(best)) best = t;
  }
  return best;
}

void ScreenRenderer::Render(const Frame& frame, std::string& out) {
  const int rows = frame.rows < 1 || frame.rows > kMaxFrameRows ? 25 : frame.rows;
  if (rows != rows_ || frame.monochrome != monochrome_) {
    rows_ = rows;
    monochrome_ = frame.monochrome;
    have_last_ = false;
    Invalidate();
  }
  const std::size_t size = static_cast<std::size_t>(kColumns * 2 * rows);
  if (too_small()) {
    RenderNotice(out);
    std::memcpy(last_.data(), frame.cells, size);
    have_last_ = true;
    if (frame_mark_) out += kFrameMark;
    return;
  }
  const bool through_viewport = viewport();
  const int visible = through_viewport ? term_rows_ : rows;
  const int top = through_viewport ? ChooseViewTop(frame, rows) : 0;
  if (top != view_top_) {
    view_top_ = top;
    screen_valid_ = false;
  }
  std::memcpy(last_.data(), frame.cells, size);
  have_last_ = true;
  // The viewport's markers: bit 0 rows hidden above, bit 1 rows hidden below.
  const int markers = !through_viewport ? 0 : (top > 0 ? 1 : 0) | (top + visible < rows ? 2 : 0);
  if (!screen_valid_) {
    // Whatever the terminal showed before (the notice, another program's output after a
    // resize) is cleared, so that the cells outside the screen are blank.
    out += "\x1b[0m\x1b[2J";
    attribute_ = -1;
    cursor_column_ = -1;
    origin_column_ = centre_ ? (term_columns_ - kColumns) / 2 : 0;
    origin_row_ = through_viewport ? -top : centre_ ? (term_rows_ - rows) / 2 : 0;
    if (markers != 0 && MarkersBeside()) {
      // Beside the screen the markers cover nothing; they change only with the window, which
      // redraws everything.
      if (markers & 1) {
        AppendMove(kColumns, top, out);
        AppendCell(kMarkerAbove, kMarkerAttribute, out);
      }
      if (markers & 2) {
        AppendMove(kColumns, top + visible - 1, out);
        AppendCell(kMarkerBelow, kMarkerAttribute, out);
      }
      cursor_column_ = -1;
    }
  }
  const bool markers_over = markers != 0 && !MarkersBeside();
  for (int row = top; row < top + visible; ++row) {
    for (int column = 0; column < kColumns; ++column) {
      const std::size_t i = static_cast<std::size_t>(row * kColumns + column) * 2;
      std::uint8_t character = frame.cells[i];
      std::uint8_t attribute = frame.cells[i + 1];
      if (markers_over && column == kColumns - 1) {
        if (row == top && (markers & 1) != 0) {
          character = kMarkerAbove;
          attribute = kMarkerAttribute;
        } else if (row == top + visible - 1 && (markers & 2) != 0) {
          character = kMarkerBelow;
          attribute = kMarkerAttribute;
        }
      }
      if (screen_valid_ && shown_[i] == character && shown_[i + 1] == attribute) continue;
      AppendMove(column, row, out);
      AppendCell(character, attribute, out);
      shown_[i] = character;
      shown_[i + 1] = attribute;
      // With autowrap off the cursor stays on the last column after it is written.
      if (column + 1 < kColumns) {
        cursor_column_ = column + 1;
      } else {
        cursor_column_ = -1;
      }
    }
  }
  screen_valid_ = true;

  const bool visible_cursor = frame.cursor_visible && frame.cursor_column >= 0 &&
                              frame.cursor_column < kColumns && frame.cursor_row >= top &&
                              frame.cursor_row < top + visible;
  if (visible_cursor) AppendMove(frame.cursor_column, frame.cursor_row, out);
  if (cursor_visible_ != (visible_cursor ? 1 : 0)) {
    out += visible_cursor ? "\x1b[?25h" : "\x1b[?25l";
    cursor_visible_ = visible_cursor ? 1 : 0;
  }
  if (frame_mark_) out += kFrameMark;
}

}  // namespace host::terminal
