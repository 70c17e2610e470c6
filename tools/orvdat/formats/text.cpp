// The text formats besides ANSI: PCBoard's @X colour codes and Tundra's 24-bit colours. Both
// are read as the reference renderer reads them: the cursor goes on at the next row as soon as a
// row is full, and every byte that is no code of the format is drawn as its glyph.
#include <algorithm>
#include <cctype>
#include <set>

#include "formats.h"
#include "platform/host/terminal/text_cells.h"

namespace orvdat {
namespace {

constexpr int kCanvasRows = 50;
constexpr long kMaxRow = 100000;  // the cursor row is held below this

// A cursor over the canvas, as text formats move it.
class TextCursor {
 public:
  TextCursor(PictureRead& read, int width) : read_(read), width_(width) {}
  void Put(std::uint8_t ch, const CommonCell& colours) {
    if (column_ > width_) NewLine();  // a cursor placed past the last column, or a TAB there
    CommonCell cell = colours;
    cell.ch = ch;
    read_.screen.Place(column_, static_cast<int>(row_), cell);
    if (++column_ > width_) NewLine();
  }
  void NewLine() {
    column_ = 1;
    row_ = std::min(row_ + 1, kMaxRow);
  }
  void Tab() { column_ += 8; }
  void Home() {
    row_ = 1;
    column_ = 1;
  }
  void MoveTo(long row, long column) {
    row_ = std::clamp(row, 1L, kMaxRow);
    column_ = static_cast<int>(std::clamp(column, 1L, static_cast<long>(width_) + 1));
  }

 private:
  PictureRead& read_;
  int width_;
  long row_ = 1;
  int column_ = 1;
};

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

long Load32Be(std::string_view s, std::size_t at) {
  long v = 0;
  for (std::size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<std::uint8_t>(s[at + i]);
  return v;
}

}  // namespace

void ReadPcBoardPicture(std::string_view body, int width, PictureRead& read) {
  read.width = width;
  read.ice = true;  // @X gives 16 backgrounds: its high digit is a colour, not blink
  read.screen = CommonScreen(width, kCanvasRows, true);
  TextCursor cursor(read, width);
  CommonCell colours{' ', 7, 0, false};
  for (std::size_t i = 0; i < body.size(); ++i) {
    const auto b = static_cast<std::uint8_t>(body[i]);
    if (b == '@' && i + 3 < body.size() && body[i + 1] == 'X' && HexValue(body[i + 2]) >= 0 &&
        HexValue(body[i + 3]) >= 0) {
      colours.bg = static_cast<std::uint8_t>(HexValue(body[i + 2]));
      colours.fg = static_cast<std::uint8_t>(HexValue(body[i + 3]));
      i += 3;
    } else if (b == '@' && body.substr(i, 5) == "@CLS@") {
      read.screen = CommonScreen(width, kCanvasRows, true);
      cursor.Home();
      i += 4;
    } else if (b == 10) {
      cursor.NewLine();
    } else if (b == 13) {
      // A CR is not drawn and does not move the cursor: the LF behind it does.
    } else if (b == 9) {
      cursor.Tab();
    } else if (b == 26) {
      break;
    } else {
      cursor.Put(b, colours);
    }
  }
}

bool ReadTundraPicture(std::string_view body, PictureRead& read, std::string& error) {
  constexpr std::size_t kHeader = 9;  // 24, then "TUNDRA24"
  if (body.substr(0, kHeader) != "\x18TUNDRA24") {
    error = "the Tundra header is missing";
    return false;
  }
  read.width = 80;
  read.ice = true;  // backgrounds are colours of their own, never blinking
  read.screen = CommonScreen(80, kCanvasRows, true);
  TextCursor cursor(read, 80);
  CommonCell colours{' ', 0, 0, false};
  std::set<long> outside;  // the 24-bit colours that are none of the 16
  const auto colour = [&outside](long rgb) {
    const int r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
    const int pc = NearestPcColour(r, g, b);
    const auto& exact = textcell::kVgaPalette[static_cast<std::size_t>(pc)];
    if (exact.red != r || exact.green != g || exact.blue != b) outside.insert(rgb & 0xFFFFFF);
    return static_cast<std::uint8_t>(pc);
  };
  // After the header: code 1, then the row and the column (from 0, 32 bits each, high byte
  // first); code 2, 4 or 6, then a character drawn in the new colours and the foreground's, the
  // background's or both colours (32 bits each: 0, red, green, blue). Any other byte is drawn.
  for (std::size_t i = kHeader; i < body.size(); ++i) {
    const auto b = static_cast<std::uint8_t>(body[i]);
    const std::size_t left = body.size() - i - 1;
    if (b == 1) {
      if (left < 8) break;
      cursor.MoveTo(Load32Be(body, i + 1) + 1, Load32Be(body, i + 5) + 1);
      i += 8;
    } else if (b == 2 || b == 4 || b == 6) {
      const std::size_t need = b == 6 ? 9 : 5;
      if (left < need) break;
      const auto ch = static_cast<std::uint8_t>(body[i + 1]);
      if (b == 2 || b == 6) colours.fg = colour(Load32Be(body, i + 2));
      if (b == 4) colours.bg = colour(Load32Be(body, i + 2));
      if (b == 6) colours.bg = colour(Load32Be(body, i + 6));
      cursor.Put(ch, colours);
      i += need;
    } else {
      cursor.Put(b, colours);
    }
  }
  if (!outside.empty()) {
    read.notes.push_back(std::to_string(outside.size()) +
                         " colour(s) of 24 bits that are none of the 16: each taken as the "
                         "nearest of them");
  }
  return true;
}

}  // namespace orvdat
