#include "common_reading.h"

#include <algorithm>
#include <limits>

#include "platform/host/terminal/text_cells.h"

namespace orvdat {
namespace {

constexpr std::uint8_t kEsc = 27;
constexpr std::uint8_t kCtrlZ = 26;
constexpr int kMaxWidth = kMaxCanvasColumns;
constexpr int kMaxRowNumber = 100000;  // the cursor row is held below this

int NearestOf16(int red, int green, int blue) {
  int best = 0;
  long best_distance = std::numeric_limits<long>::max();
  for (int i = 0; i < 16; ++i) {
    const auto& c = textcell::kVgaPalette[static_cast<std::size_t>(i)];
    const long dr = red - c.red, dg = green - c.green, db = blue - c.blue;
    const long distance = dr * dr + dg * dg + db * db;
    if (distance < best_distance) {
      best_distance = distance;
      best = i;
    }
  }
  return best;
}

// A colour of the 256-colour palette as the nearest of the 16: the first 16 are the 16 (in ANSI
// order), then a 6 x 6 x 6 cube and 24 greys.
int Nearest256(int n) {
  if (n < 8) return kCommonColourOfAnsi[n];
  if (n < 16) return 8 + kCommonColourOfAnsi[n - 8];
  if (n < 232) {
    static constexpr int kLevels[6] = {0, 95, 135, 175, 215, 255};
    const int k = n - 16;
    return NearestOf16(kLevels[k / 36], kLevels[(k / 6) % 6], kLevels[k % 6]);
  }
  const int grey = 8 + 10 * (n - 232);
  return NearestOf16(grey, grey, grey);
}

}  // namespace

int NearestPcColour(int red, int green, int blue) {
  return NearestOf16(red, green, blue);
}

bool IsBlankGlyph(std::uint8_t ch) {
  return ch == ' ' || ch == 0 || ch == 255;
}

CommonCell Appearance(CommonCell cell) {
  if (cell.ch == 0xDB && !cell.blink) return {' ', 0, cell.fg, false};
  if (IsBlankGlyph(cell.ch) || (cell.fg == cell.bg && !cell.blink)) return {' ', 0, cell.bg, false};
  return cell;
}

std::vector<int> SplitParameters(std::string_view body) {
  std::vector<int> params;
  int value = -1;  // -1: an empty parameter
  for (const char c : body) {
    if (c == ';' || c == ':') {
      params.push_back(value);
      value = -1;
      if (params.size() == 64) return params;
    } else if (c >= '0' && c <= '9') {
      value = std::min((value < 0 ? 0 : value) * 10 + (c - '0'), 99999);
    }
  }
  if (value >= 0 || !params.empty() || !body.empty()) params.push_back(value);
  return params;
}

CommonScreen::CommonScreen(int width, int rows, bool ice_colours)
    : width_(std::clamp(width, 1, kMaxWidth)),
      rows_(std::clamp(rows, 1, kMaxWidth)),
      ice_(ice_colours),
      cells_(static_cast<std::size_t>(width_) * static_cast<std::size_t>(rows_)) {}

const CommonCell& CommonScreen::At(int column, int row) const {
  return cells_[static_cast<std::size_t>(row - 1) * static_cast<std::size_t>(width_) +
                static_cast<std::size_t>(column - 1)];
}

CommonCell CommonScreen::Colours() const {
  // The reference renderer's reverse video takes the background colour as the foreground with
  // the foreground's bright bit (and with iCE colours the blink's) added to it, and the
  // foreground's colour without its bright bit as the background.
  const int bright_background = blink_ && ice_ ? 8 : 0;
  int fg = fg_, bg = bg_ | bright_background;
  if (reverse_) {
    fg = (bg_ + (fg_ & 8) + bright_background) & 15;
    bg = fg_ & 7;
  }
  if (!ice_) bg &= 7;  // without iCE colours there is no bright background
  return {' ', static_cast<std::uint8_t>(fg), static_cast<std::uint8_t>(bg), blink_ && !ice_};
}

void CommonScreen::Feed(std::string_view bytes) {
  for (const char c : bytes) Feed(static_cast<std::uint8_t>(c));
}

void CommonScreen::Feed(std::uint8_t byte) {
  if (ended_) {
    ++offset_;
    return;
  }
  if (length_ > 0) {
    ++length_;
    if (byte == kEsc) {
      length_ = 1;  // a new ESC abandons the sequence being read and starts another
    } else if (length_ == 2) {
      sequence_.clear();
      if (byte != '[') {  // ESC and a byte other than '[': the ESC is dropped, the byte read
        length_ = 0;
        last_sequence_end_ = offset_;
        Note(CommonEvent::kLoneEscape);
        Text(byte);
      }
    } else if (byte >= 0x40 && byte <= 0x7E) {
      sequence_.push_back(static_cast<char>(byte));
      length_ = 0;
      last_sequence_end_ = offset_;
      Execute();
    } else if (byte >= 0x20 && byte <= 0x3F && length_ < kMaxCommonSequence) {
      sequence_.push_back(static_cast<char>(byte));
    } else {  // a control byte or an overlong sequence: dropped with the byte
      length_ = 0;
      last_sequence_end_ = offset_;
    }
    ++offset_;
    return;
  }
  Text(byte);
  ++offset_;
}

void CommonScreen::Text(std::uint8_t byte) {
  // Just after a full row, a line end leaves an empty row and text goes on below: the viewer,
  // which does not wrap, does neither.
  const bool after_full_row = wrapped_ && byte != kEsc && byte != 13;
  if (byte != kEsc && byte != 13) wrapped_ = false;
  if (after_full_row && byte == 10) Note(CommonEvent::kFullRowLineEnd);
  switch (byte) {
    case kEsc:
      length_ = 1;
      break;
    case 13:
      // A CR is ignored, as in the reference renderer (and the viewer): the LF moves down.
      break;
    case 10:
      column_ = 1;
      row_ = std::min(row_ + 1, kMaxRowNumber);
      break;
    case 9:
      // Eight columns on, wherever the cursor stands; past the last column text is dropped.
      column_ = std::min(column_ + 8, kMaxWidth + 2);
      break;
    case kCtrlZ:
      ended_ = true;
      Note(CommonEvent::kEnd);
      break;
    default:
      if (after_full_row) Note(CommonEvent::kWrap);
      Put(byte);
      break;
  }
}

void CommonScreen::Put(std::uint8_t byte) {
  // A cursor that ESC[nC or a TAB stood just past the last column goes on at the next row;
  // further out (a TAB or ESC[r;cH beyond the edge) the text is dropped up to the next LF.
  if (column_ == width_ + 1) {
    column_ = 1;
    row_ = std::min(row_ + 1, kMaxRowNumber);
    Note(CommonEvent::kWrap);
  } else if (column_ > width_) {
    column_ = std::min(column_ + 1, kMaxWidth + 2);
    return;
  }
  if (row_ <= rows_) {
    CommonCell cell = Colours();
    cell.ch = byte;
    cells_[static_cast<std::size_t>(row_ - 1) * static_cast<std::size_t>(width_) +
           static_cast<std::size_t>(column_ - 1)] = cell;
  } else if (last_row_ <= rows_) {
    Note(CommonEvent::kBeyondRows);
  }
  last_row_ = std::max(last_row_, row_);
  // Filling the last column moves the cursor to the next row at once, as the reference
  // renderer does: a line end behind a full row then leaves an empty row.
  if (++column_ > width_) {
    column_ = 1;
    row_ = std::min(row_ + 1, kMaxRowNumber);
    wrapped_ = true;
  }
}

void CommonScreen::Place(int column, int row, const CommonCell& cell) {
  if (column < 1 || column > width_ || row < 1) return;
  if (row <= rows_) {
    cells_[static_cast<std::size_t>(row - 1) * static_cast<std::size_t>(width_) +
           static_cast<std::size_t>(column - 1)] = cell;
  }
  last_row_ = std::max(last_row_, std::min(row, kMaxRowNumber));
}

void CommonScreen::Execute() {
  const char final_byte = sequence_.back();
  const std::string_view body(sequence_.data(), sequence_.size() - 1);
  // A sequence that ends in a letter the reference renderer does not know loses only ESC, '['
  // and the byte behind them; the rest is drawn as text.
  static constexpr std::string_view kKnownFinals = "ABCDHJKfhlmpstu";
  const bool letter =
      (final_byte >= 'A' && final_byte <= 'Z') || (final_byte >= 'a' && final_byte <= 'z');
  if (letter && kKnownFinals.find(final_byte) == std::string_view::npos) {
    Note(CommonEvent::kUnknownSequence);
    const std::string rest = sequence_.substr(1);
    for (const char c : rest) Text(static_cast<std::uint8_t>(c));
    return;
  }
  if (!body.empty() && (body[0] == '<' || body[0] == '=' || body[0] == '>' || body[0] == '?')) {
    return;  // a private sequence
  }
  if (std::any_of(body.begin(), body.end(), [](char c) { return c >= 0x20 && c <= 0x2F; })) {
    return;  // a sequence with intermediate bytes: none of them is understood
  }
  const std::vector<int> params = SplitParameters(body);
  const int p1 = params.empty() ? -1 : params[0];
  const int p2 = params.size() < 2 ? -1 : params[1];
  const int n = p1 <= 0 ? 1 : p1;
  // A cursor command ends the wait for the wrap after a full row; a colour change does not.
  const int column = std::min(column_, width_);
  const auto erase = [this](int row, int from, int to) {
    CommonCell blank = Colours();
    bool changed = false;
    for (int x = from; x <= to; ++x) {
      CommonCell& cell =
          cells_[static_cast<std::size_t>(row - 1) * static_cast<std::size_t>(width_) +
                 static_cast<std::size_t>(x - 1)];
      changed = changed || !(Appearance(cell) == Appearance(blank));
      cell = blank;
    }
    return changed;
  };
  switch (final_byte) {
    case 'A':
      if (row_ - n < 1) Note(CommonEvent::kClampedMove);
      row_ = std::max(1, row_ - n);
      column_ = column;
      break;
    case 'B':
      row_ = std::min(row_ + n, kMaxRowNumber);
      column_ = column;
      break;
    case 'C':
      // The cursor may stand just past the last column: the next character goes on below.
      if (column + n > width_) Note(CommonEvent::kClampedMove);
      column_ = std::min(width_ + 1, std::min(column_, width_ + 1) + n);
      break;
    case 'D':
      if (column - n < 1) Note(CommonEvent::kClampedMove);
      column_ = std::max(1, column - n);
      break;
    case 'H':
    case 'f':
      row_ = std::min(p1 <= 0 ? 1 : p1, kMaxRowNumber);
      column_ = std::min(p2 <= 0 ? 1 : p2, kMaxWidth + 2);
      break;
    case 's':
      saved_column_ = column;
      saved_row_ = row_;
      break;
    case 'u':
      column_ = saved_column_;
      row_ = saved_row_;
      break;
    case 'J':
      if (p1 == 2) {
        bool changed = column_ != 1 || row_ != 1;
        for (int y = 1; y <= rows_; ++y) changed = erase(y, 1, width_) || changed;
        if (changed) Note(CommonEvent::kClear);
        column_ = 1;
        row_ = 1;
      }
      break;
    case 'm':
      SetColours(params);
      break;
    default:
      break;
  }
}

void CommonScreen::SetColours(const std::vector<int>& params) {
  // As the reference renderer reads them: an empty parameter, and so ESC[m, changes nothing;
  // 1 adds 8 to the foreground each time it comes (a second 1 darkens it again) and makes later
  // colours 30-37 bright; 5 blinks, or with iCE colours brightens the background; 7 and 27 turn
  // reverse video on and off. Others (8, 22, 25, 39, 49, 90-97, 100-107...) are ignored.
  for (std::size_t i = 0; i < params.size(); ++i) {
    const int p = params[i];
    if (p == 0) {
      fg_ = 7;
      bg_ = 0;
      bold_ = blink_ = reverse_ = false;
    } else if (p == 1) {
      bold_ = true;
      fg_ = (fg_ + 8) & 15;
    } else if (p == 5) {
      blink_ = true;
    } else if (p == 7) {
      reverse_ = true;
    } else if (p == 27) {
      reverse_ = false;
    } else if (p >= 30 && p <= 37) {
      fg_ = kCommonColourOfAnsi[p - 30] + (bold_ ? 8 : 0);
    } else if (p >= 40 && p <= 47) {
      bg_ = kCommonColourOfAnsi[p - 40];
    } else if ((p == 38 || p == 48) && i + 1 < params.size()) {
      // 256-colour and truecolour sequences are taken as the nearest of the 16 colours, so
      // that a picture drawn with them keeps its look as far as the viewer can show it.
      int colour = -1;
      if (params[i + 1] == 5 && i + 2 < params.size()) {
        colour = Nearest256(std::clamp(params[i + 2], 0, 255));
        i += 2;
      } else if (params[i + 1] == 2 && i + 4 < params.size()) {
        colour = NearestOf16(std::clamp(params[i + 2], 0, 255), std::clamp(params[i + 3], 0, 255),
                             std::clamp(params[i + 4], 0, 255));
        i += 4;
      }
      if (colour >= 0) {
        (p == 38 ? fg_ : bg_) = colour;
        Note(CommonEvent::kExtendedColour);
      }
    }
  }
}

}  // namespace orvdat
