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

void ScreenRenderer::AppendChanges(const Frame& frame, int top, int visible, int markers,
                                   std::string& out) {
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
      if (screen_valid_ && !stale_[static_cast<std::size_t>(row)] && shown_[i] == character &&
          shown_[i + 1] == attribute) {
        continue;
      }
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
  stale_.fill(false);
}

bool ScreenRenderer::AppendScroll(const Frame& frame, int rows, std::string& out) {
  const std::size_t row_bytes = kColumns * 2;
  const auto row_of = [&](const std::uint8_t* cells, int row) {
    return cells + static_cast<std::size_t>(row) * row_bytes;
  };
  // The cells of frame row `new_row` that differ from shown row `shown_row`.
  const auto differing = [&](int new_row, int shown_row) {
    const std::uint8_t* const a = row_of(frame.cells, new_row);
    const std::uint8_t* const b = row_of(shown_.data(), shown_row);
    int count = 0;
    for (std::size_t i = 0; i < row_bytes; i += 2) {
      if (a[i] != b[i] || a[i + 1] != b[i + 1]) ++count;
    }
    return count;
  };
  // The cells each row would rewrite where it is. With fewer than two rows changed a scroll
  // does not pay: it uncovers at least one row to rewrite whole, and it is not looked for.
  std::array<int, kMaxFrameRows> in_place{};
  int changed_rows = 0;
  for (int row = 0; row < rows; ++row) {
    in_place[static_cast<std::size_t>(row)] = differing(row, row);
    if (in_place[static_cast<std::size_t>(row)] != 0) ++changed_rows;
  }
  if (changed_rows < 2) return false;
  // For each distance the rows may have moved, up (`shift` > 0: frame row r is shown row
  // r + shift) or down, the band of frame rows [first, last] whose move saves the most cells
  // from being rewritten: the run with the largest sum of what its rows save. A row the move
  // brings exactly saves the cells it changed; a row right where it is loses the cells the
  // move would change; any other row counts nothing, so a band may hold rows changed in other
  // ways too. The smallest shift wins a tie.
  int best_first = 0;
  int best_length = 0;
  int best_gain = 0;
  int best_shift = 0;
  for (int distance = 1; distance < rows; ++distance) {
    for (const int shift : {distance, -distance}) {
      const int begin = std::max(0, -shift);
      const int end = std::min(rows, rows - shift);
      int first = begin;
      int gain = 0;
      for (int row = begin; row < end; ++row) {
        if (gain <= 0) {
          first = row;
          gain = 0;
        }
        const int in_place_cells = in_place[static_cast<std::size_t>(row)];
        if (std::memcmp(row_of(frame.cells, row), row_of(shown_.data(), row + shift), row_bytes) ==
            0) {
          gain += in_place_cells;
        } else if (in_place_cells == 0) {
          gain -= differing(row, row + shift);
        }
        if (gain > best_gain) {
          best_gain = gain;
          best_first = first;
          best_length = row - first + 1;
          best_shift = shift;
        }
      }
    }
  }
  if (best_gain == 0) return false;
  const int moved = best_shift > 0 ? best_shift : -best_shift;
  const int last = best_first + best_length - 1;
  // The region the rows move in: from where they were to where they go.
  const int region_top = best_shift > 0 ? best_first : best_first - moved;
  const int region_bottom = best_shift > 0 ? last + moved : last;
  // The uncovered rows are erased in the current background; on a terminal wider than the
  // screen that would colour the cells beside it, so the colours are reset first.
  if (term_columns_ > kColumns) {
    out += "\x1b[0m";
    attribute_ = -1;
  }
  out += "\x1b[";
  AppendNumber(origin_row_ + region_top + 1, out);
  out.push_back(';');
  AppendNumber(origin_row_ + region_bottom + 1, out);
  out.push_back('r');
  // Setting the region homes the cursor; it is put inside the region to scroll it.
  out += "\x1b[";
  AppendNumber(origin_row_ + region_top + 1, out);
  out += ";1H";
  out += "\x1b[";
  if (moved > 1) AppendNumber(moved, out);
  out.push_back(best_shift > 0 ? 'S' : 'T');
  // Resetting the region homes the cursor to the terminal's top-left cell.
  out += "\x1b[r";
  if (origin_row_ == 0) {
    cursor_column_ = 0;
    cursor_row_ = 0;
  } else {
    cursor_column_ = -1;
    cursor_row_ = -1;
  }
  std::uint8_t* const base = shown_.data();
  std::memmove(base + static_cast<std::size_t>(best_first) * row_bytes,
               base + static_cast<std::size_t>(best_first + best_shift) * row_bytes,
               static_cast<std::size_t>(best_length) * row_bytes);
  const int uncovered = best_shift > 0 ? last + 1 : region_top;
  for (int row = uncovered; row < uncovered + moved; ++row) {
    stale_[static_cast<std::size_t>(row)] = true;
  }
  return true;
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
  if (screen_valid_ && !through_viewport && origin_column_ == 0) {
    // A scroll of the terminal moves rows already shown at the cost of a few bytes; it is used
    // only when it and the changes left after it write fewer bytes than the changes alone.
    // Through a viewport the screen is drawn as it is; a screen that does not start at the
    // terminal's left edge would move the columns beside it too, so it is not scrolled either.
    const auto shown = shown_;
    const int attribute = attribute_;
    const int cursor_column = cursor_column_;
    const int cursor_row = cursor_row_;
    std::string scrolled;
    if (AppendScroll(frame, rows, scrolled)) {
      AppendChanges(frame, top, visible, markers, scrolled);
      const auto scrolled_shown = shown_;
      const int scrolled_attribute = attribute_;
      const int scrolled_column = cursor_column_;
      const int scrolled_row = cursor_row_;
      shown_ = shown;
      attribute_ = attribute;
      cursor_column_ = cursor_column;
      cursor_row_ = cursor_row;
      std::string plain;
      AppendChanges(frame, top, visible, markers, plain);
      if (scrolled.size() < plain.size()) {
        shown_ = scrolled_shown;
        attribute_ = scrolled_attribute;
        cursor_column_ = scrolled_column;
        cursor_row_ = scrolled_row;
        out += scrolled;
      } else {
        out += plain;
      }
    } else {
      AppendChanges(frame, top, visible, markers, out);
    }
  } else {
    AppendChanges(frame, top, visible, markers, out);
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
