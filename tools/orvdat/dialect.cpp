#include "dialect.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>
#include <limits>

#include "formats/formats.h"
#include "infoview/ansi.h"
#include "infoview/items.h"
#include "platform/host/little_endian.h"
#include "platform/host/terminal/text_cells.h"

namespace orvdat {
namespace {

constexpr std::uint8_t kEsc = 27;
constexpr std::uint8_t kCtrlZ = 26;
constexpr int kMaxWidth = 1000;
constexpr int kMaxRowNumber = 100000;           // the cursor row is held below this
constexpr std::size_t kMaxCommonSequence = 64;  // longer sequences are dropped
constexpr int kViewerColumns = 80;
constexpr int kViewerRows = 50;

// ANSI colour numbers as PC colours, in the common reading: 3 is brown and 7 light grey.
constexpr std::uint8_t kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

constexpr const char* kColourNames[16] = {"black",     "blue",          "green",       "cyan",
                                          "red",       "magenta",       "brown",       "light grey",
                                          "dark grey", "light blue",    "light green", "light cyan",
                                          "light red", "light magenta", "yellow",      "white"};

bool IsBlankGlyph(std::uint8_t ch) {
  return ch == ' ' || ch == 0 || ch == 255;
}

// Two cells that show alike share this form: whatever shows only the background (a blank
// glyph, a glyph in its background colour) is a space in that background; a full block that
// does not blink is a space in its foreground colour.
CommonCell Normalised(CommonCell cell) {
  if (cell.ch == 0xDB && !cell.blink) return {' ', 0, cell.fg, false};
  if (IsBlankGlyph(cell.ch) || (cell.fg == cell.bg && !cell.blink)) return {' ', 0, cell.bg, false};
  return cell;
}

CommonCell ViewerCell(std::uint8_t ch, std::uint8_t attribute) {
  return {ch, static_cast<std::uint8_t>(attribute & 0x0F),
          static_cast<std::uint8_t>((attribute >> 4) & 0x07), (attribute & 0x80) != 0};
}

// The colours of text, whatever its glyph: foreground, background and blinking alike.
bool SameColours(const CommonCell& a, const CommonCell& b) {
  return a.fg == b.fg && a.bg == b.bg && a.blink == b.blink;
}

std::string Describe(const CommonCell& colours) {
  std::string text = colours.blink ? "blinking " : "";
  text += kColourNames[colours.fg & 15];
  text += " on ";
  text += kColourNames[colours.bg & 15];
  return text;
}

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
  if (n < 8) return kAnsiToPc[n];
  if (n < 16) return 8 + kAnsiToPc[n - 8];
  if (n < 232) {
    static constexpr int kLevels[6] = {0, 95, 135, 175, 215, 255};
    const int k = n - 16;
    return NearestOf16(kLevels[k / 36], kLevels[(k / 6) % 6], kLevels[k % 6]);
  }
  const int grey = 8 + 10 * (n - 232);
  return NearestOf16(grey, grey, grey);
}

std::vector<int> SplitParams(std::string_view body) {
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

// A sequence shown for a person: ESC as "ESC", other control bytes as \xNN.
std::string Shown(std::string_view bytes) {
  std::string text;
  for (const char c : bytes) {
    const auto b = static_cast<std::uint8_t>(c);
    if (b == kEsc) {
      text += "ESC";
    } else if (b < 32 || b >= 127) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", b);
      text += hex;
    } else {
      text.push_back(c);
    }
  }
  return text;
}

std::string TrimField(std::string_view field) {
  std::size_t end = field.size();
  while (end > 0 && (field[end - 1] == ' ' || field[end - 1] == '\0')) --end;
  return std::string(field.substr(0, end));
}

std::uint16_t Word(std::string_view bytes, std::size_t at) {
  return le::Load16(reinterpret_cast<const std::uint8_t*>(bytes.data()) + at);
}

}  // namespace

int NearestPcColour(int red, int green, int blue) {
  return NearestOf16(red, green, blue);
}

// ---------------------------------------------------------------------------------------------
// The common reading.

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
  const std::vector<int> params = SplitParams(body);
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
      changed = changed || !(Normalised(cell) == Normalised(blank));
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
      fg_ = kAnsiToPc[p - 30] + (bold_ ? 8 : 0);
    } else if (p >= 40 && p <= 47) {
      bg_ = kAnsiToPc[p - 40];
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

// ---------------------------------------------------------------------------------------------
// SAUCE records.

Sauce ReadSauce(std::string_view file) {
  Sauce sauce;
  sauce.picture_bytes = file.size();
  constexpr std::size_t kRecord = 128, kCommentLine = 64;
  if (file.size() < kRecord || file.substr(file.size() - kRecord, 7) != "SAUCE00") return sauce;
  const std::string_view record = file.substr(file.size() - kRecord);
  sauce.present = true;
  sauce.title = TrimField(record.substr(7, 35));
  sauce.author = TrimField(record.substr(42, 20));
  sauce.group = TrimField(record.substr(62, 20));
  sauce.date = TrimField(record.substr(82, 8));
  sauce.data_type = static_cast<std::uint8_t>(record[94]);
  sauce.file_type = static_cast<std::uint8_t>(record[95]);
  sauce.width = Word(record, 96);
  sauce.lines = Word(record, 98);
  sauce.flags = static_cast<std::uint8_t>(record[105]);
  sauce.tinfos = TrimField(record.substr(106, 22));
  std::size_t end = file.size() - kRecord;
  const std::size_t lines = static_cast<std::uint8_t>(record[104]);
  const std::size_t block = 5 + kCommentLine * lines;
  if (lines > 0 && end >= block && file.substr(end - block, 5) == "COMNT") {
    for (std::size_t i = 0; i < lines; ++i) {
      sauce.comments.push_back(
          TrimField(file.substr(end - block + 5 + i * kCommentLine, kCommentLine)));
    }
    end -= block;
  }
  if (end > 0 && static_cast<std::uint8_t>(file[end - 1]) == kCtrlZ) --end;
  sauce.picture_bytes = end;
  return sauce;
}

bool MarkedForViewer(const Sauce& sauce) {
  return sauce.tinfos == kViewerDialectFont ||
         std::find(sauce.comments.begin(), sauce.comments.end(), kViewerDialectComment) !=
             sauce.comments.end();
}

std::string WriteSauce(const Sauce& sauce, std::size_t picture_bytes, std::uint16_t lines,
                       const std::vector<std::string>& comments, const std::string& tinfos) {
  const auto field = [](const std::string& text, std::size_t size) {
    std::string out = text.substr(0, size);
    out.resize(size, ' ');
    return out;
  };
  std::string date = sauce.date;
  if (date.size() != 8) {
    char today[16] = "";
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    gmtime_r(&now, &parts);
    std::strftime(today, sizeof today, "%Y%m%d", &parts);
    date = today;
  }
  const std::size_t count = std::min<std::size_t>(comments.size(), 255);
  std::string out(1, static_cast<char>(kCtrlZ));
  if (count > 0) {
    out += "COMNT";
    for (std::size_t i = 0; i < count; ++i) out += field(comments[i], 64);
  }
  std::string record = "SAUCE00" + field(sauce.title, 35) + field(sauce.author, 20) +
                       field(sauce.group, 20) + field(date, 8);
  const auto size = static_cast<std::uint32_t>(std::min<std::size_t>(picture_bytes, 0xFFFFFFFFu));
  for (int shift = 0; shift < 32; shift += 8)
    record.push_back(static_cast<char>((size >> shift) & 0xFF));
  record.push_back(1);  // character data
  record.push_back(1);  // an ANSi picture
  const std::uint16_t words[4] = {80, lines, 0, 0};
  for (const std::uint16_t w : words) {
    record.push_back(static_cast<char>(w & 0xFF));
    record.push_back(static_cast<char>(w >> 8));
  }
  record.push_back(static_cast<char>(count));
  record.push_back(0);  // flags: the viewer blinks; it has no iCE colours
  record += tinfos.substr(0, 22);
  record.resize(128, '\0');
  return out + record;
}

// ---------------------------------------------------------------------------------------------
// The viewer's reading of colours, for the import's choice of sequences.

// ---------------------------------------------------------------------------------------------
// Warnings of the builder.

namespace {

// The state of the common reading that the causes of a colour difference depend on.
struct CommonFlags {
  bool bold = false;
  bool blink = false;
};

class PictureChecker {
 public:
  PictureChecker(std::string_view picture, bool ice)
      : picture_(picture), ice_(ice), viewer_(rows_), common_(kViewerColumns, kViewerRows, ice) {
    line_starts_.push_back(0);
    for (std::size_t i = 0; i < picture.size(); ++i) {
      if (picture[i] == '\n') line_starts_.push_back(i + 1);
    }
  }
  ~PictureChecker() { rows_.DestroyAll(); }

  std::vector<Warning> Run();

 private:
  void Warn(std::size_t offset, std::string text) {
    const auto next = std::upper_bound(line_starts_.begin(), line_starts_.end(), offset);
    const auto line = static_cast<int>(next - line_starts_.begin());
    warnings_.push_back(
        {line, static_cast<int>(offset - line_starts_[static_cast<std::size_t>(line - 1)]) + 1,
         std::move(text)});
  }
  int LineOf(std::size_t offset) const {
    return static_cast<int>(std::upper_bound(line_starts_.begin(), line_starts_.end(), offset) -
                            line_starts_.begin());
  }
  CommonCell ViewerColours() const { return ViewerCell(' ', viewer_.Attribute()); }
  void CheckControlByte(std::size_t i);
  void CheckSequence(std::size_t start, std::size_t end, const CommonFlags& before,
                     const CommonCell& common_before, std::uint8_t viewer_before);
  void CheckColourSequence(std::size_t start, std::size_t end, const CommonFlags& before,
                           bool changed);
  // The sequence a common viewer reads from `start`, for messages.
  std::string CommonSequenceAt(std::size_t start) const;

  std::string_view picture_;
  bool ice_;
  infoview::RowList rows_{50, 10};
  infoview::AnsiScreen viewer_;
  CommonScreen common_;
  std::vector<std::size_t> line_starts_;
  std::vector<Warning> warnings_;
  bool colours_warned_ = false;  // the difference in colours has been said
  bool colour_seen_ = false;     // a colour sequence has been read
  int wrap_warned_line_ = 0;
};

std::string PictureChecker::CommonSequenceAt(std::size_t start) const {
  std::size_t end = start + 2;
  while (end < picture_.size() && end - start < kMaxCommonSequence) {
    const auto b = static_cast<std::uint8_t>(picture_[end]);
    if (b >= 0x40 && b <= 0x7E) return std::string(picture_.substr(start, end - start + 1));
    if (b < 0x20 || b > 0x3F) break;
    ++end;
  }
  return std::string(picture_.substr(start, std::min(end, picture_.size()) - start));
}

void PictureChecker::CheckControlByte(std::size_t i) {
  const auto b = static_cast<std::uint8_t>(picture_[i]);
  if (b == 9) {
    Warn(i, "TAB: the viewer draws its glyph; common viewers move 8 columns on");
  } else if (b == kCtrlZ) {
    const std::size_t behind = picture_.size() - i - 1;
    Warn(i, "Ctrl-Z: common viewers end the picture here; the viewer draws it as a character" +
                (behind > 0 ? " and shows the " + std::to_string(behind) + " bytes behind it"
                            : std::string()));
  }
}

void PictureChecker::CheckColourSequence(std::size_t start, std::size_t end,
                                         const CommonFlags& before, bool changed) {
  const CommonCell viewer = ViewerColours();
  const CommonCell common = common_.Colours();
  if (SameColours(viewer, common)) return;
  if (!changed && colours_warned_) return;
  std::vector<std::string> reasons;
  const auto reason = [&reasons](const std::string& text) {
    if (std::find(reasons.begin(), reasons.end(), text) == reasons.end()) reasons.push_back(text);
  };
  const std::string_view sequence = picture_.substr(start, end - start + 1);
  const std::vector<int> params = SplitParams(sequence.substr(2, sequence.size() - 3));
  if (params.empty()) reason("the viewer reads ESC[m as ESC[0m; common viewers ignore it");
  bool bold = before.bold, blink = before.blink;
  for (std::size_t k = 0; k < params.size(); ++k) {
    const int p = params[k];
    if (p < 0) {
      reason("the viewer reads an empty parameter as 0; common viewers ignore it");
    } else if (p == 0) {
      bold = blink = false;
    } else if (p == 1) {
      if (bold) reason("a second 1 adds 8 to the foreground again in common viewers: it darkens");
      bold = true;
    } else if (p >= 30 && p <= 37 && bold) {
      reason("a colour after 1 drops the bright bit in the viewer (write the 1 behind it: ESC[" +
             std::to_string(p) + ";1m)");
    } else if (p == 33) {
      reason("the viewer's 33 is the bright yellow");
    } else if (p == 37) {
      reason("the viewer's 37 is the bright white");
    } else if (p >= 40 && p <= 47) {
      if (p == 43 || p == 47) {
        reason("as a background, " + std::to_string(p) + " also sets the blink bit in the viewer");
      } else if (blink && !ice_) {
        reason("a background after 5 clears the blink bit in the viewer (write the 5 behind it)");
      }
    } else if (p == 5) {
      blink = true;
      if (ice_) reason("5 blinks in the viewer; with iCE colours it is a bright background");
    } else if (p == 7) {
      reason(
          "7 swaps the colours once in the viewer (a second 7 swaps them back); common "
          "viewers show reverse video until 27 or 0");
    } else if (p == 8) {
      reason("8 is black on black in the viewer; common viewers ignore it");
    } else if (p == 38 || p == 48) {
      const bool palette = k + 1 < params.size() && params[k + 1] == 5;
      reason(std::string("the viewer has 16 colours and reads each number of ") +
             (palette ? "38;5;N as a parameter of its own (the 5 blinks)"
                      : "38;2;R;G;B as a parameter of its own"));
      if (k + 1 < params.size()) k += params[k + 1] == 2 ? 4 : 2;
    } else if (p == 27) {
      reason("the viewer ignores 27");
    }
  }
  std::string text = Shown(sequence) + " gives " + Describe(viewer) + " in the viewer, " +
                     Describe(common) + " in common viewers";
  if (!colour_seen_) text += " (before it the viewer drew black on black)";
  for (std::size_t k = 0; k < reasons.size(); ++k) text += (k == 0 ? ": " : "; ") + reasons[k];
  Warn(start, text);
  colours_warned_ = true;
}

void PictureChecker::CheckSequence(std::size_t start, std::size_t end, const CommonFlags& before,
                                   const CommonCell& common_before, std::uint8_t viewer_before) {
  const std::size_t length = end - start + 1;
  const bool common_agrees = !common_.InSequence() && common_.LastSequenceEnd() == end;
  if (!common_agrees) {
    const std::string common = CommonSequenceAt(start);
    if (length == infoview::kMaxSequence) {
      Warn(start, Shown(common) +
                      ": longer than 40 bytes; the viewer takes its 41st byte as "
                      "the end and draws what follows as text");
    } else {
      Warn(start, Shown(common) + ": the viewer ends the sequence at '" +
                      Shown(picture_.substr(end, 1)) +
                      "' and draws the bytes behind it as text; common viewers read the whole "
                      "sequence");
    }
    return;
  }
  const auto noted = [this, end](CommonEvent event) {
    const auto& notes = common_.Notes();
    return std::any_of(notes.rbegin(), notes.rend(), [&](const CommonNote& note) {
      return note.offset == end && note.event == event;
    });
  };
  if (length < 3 || picture_[start + 1] != '[') {
    if (noted(CommonEvent::kLoneEscape)) {
      Warn(start, Shown(picture_.substr(start, length)) +
                      ": the viewer drops both bytes; common viewers drop the ESC only and read "
                      "the byte behind it");
    }
    return;
  }
  const char final_byte = picture_[end];
  const std::string shown = Shown(picture_.substr(start, length));
  if (final_byte == 'm') {
    const bool changed =
        viewer_before != viewer_.Attribute() || !SameColours(common_before, common_.Colours());
    CheckColourSequence(start, end, before, changed);
    colour_seen_ = true;
  } else if (noted(CommonEvent::kClampedMove)) {
    Warn(start, shown +
                    ": common viewers stop the cursor at the edge of the screen; the viewer "
                    "moves it off the screen and drops what is drawn there");
  } else if (noted(CommonEvent::kUnknownSequence)) {
    Warn(start, shown +
                    ": common viewers know no such sequence and drop only its first three bytes, "
                    "drawing the rest; the viewer ignores it");
  } else if (noted(CommonEvent::kClear)) {
    Warn(start, shown + ": common viewers clear the screen and go home; the viewer ignores it");
  }
}

std::vector<Warning> PictureChecker::Run() {
  if (viewer_.Error()) return warnings_;
  std::size_t viewer_length = 0, start = 0;
  std::uint8_t second = 0;
  bool rows_warned = false;
  for (std::size_t i = 0; i < picture_.size(); ++i) {
    const auto b = static_cast<std::uint8_t>(picture_[i]);
    if (viewer_length == 0) CheckControlByte(i);
    if (viewer_length == 0 && b == kCtrlZ) break;  // the common reading ends here
    const CommonFlags before{common_.Bold(), common_.Blink()};
    const CommonCell common_before = common_.Colours();
    const std::uint8_t viewer_before = viewer_.Attribute();
    const std::size_t notes_before = common_.Notes().size();
    viewer_.FeedByte(b);
    common_.Feed(b);
    // Sequence boundaries as the viewer's interpreter collects them.
    if (viewer_length == 0) {
      if (b == kEsc) {
        viewer_length = 1;
        start = i;
      } else if (b != 10 && b != 13 && b != 9 && b != kCtrlZ) {
        const CommonCell viewer_cell = ViewerCell(b, viewer_.Attribute());
        CommonCell common_cell = common_.Colours();
        common_cell.ch = b;
        if (!(Normalised(viewer_cell) == Normalised(common_cell)) && !colours_warned_) {
          std::string text = "text gives " + Describe(ViewerColours()) + " in the viewer, " +
                             Describe(common_.Colours()) + " in common viewers";
          if (!colour_seen_)
            text += ": before the first colour sequence the viewer draws black on black";
          Warn(i, text);
          colours_warned_ = true;
        }
      }
    } else {
      ++viewer_length;
      if (viewer_length == 2) second = b;
      const bool collected = (b >= '0' && b <= '9') || b == '[' || b == ';';
      if (!(collected && second == '[' && viewer_length <= infoview::kMaxSequence - 1)) {
        viewer_length = 0;
        CheckSequence(start, i, before, common_before, viewer_before);
      }
    }
    for (std::size_t k = notes_before; k < common_.Notes().size(); ++k) {
      const CommonNote& note = common_.Notes()[k];
      if (note.event == CommonEvent::kWrap && LineOf(i) != wrap_warned_line_) {
        wrap_warned_line_ = LineOf(i);
        Warn(i,
             "text past column 80: common viewers go on at the start of the next row; the "
             "viewer drops it up to the next line feed");
      } else if (note.event == CommonEvent::kFullRowLineEnd) {
        Warn(i,
             "a line end right behind a full row of 80: common viewers have gone on to the next "
             "row already and leave it empty; the viewer does not");
      } else if (note.event == CommonEvent::kBeyondRows && !rows_warned) {
        rows_warned = true;
        Warn(i, "text below row 50: the viewer shows 50 rows and drops the rest");
      }
    }
    if (SameColours(ViewerColours(), common_.Colours())) colours_warned_ = false;
  }
  return warnings_;
}

}  // namespace

std::vector<Warning> CheckPicture(std::string_view picture, bool ice_colours) {
  PictureChecker checker(picture, ice_colours);
  return checker.Run();
}

// ---------------------------------------------------------------------------------------------
// The import.

namespace {

// The shortest lists of SGR parameters that take the viewer's attribute from one value to
// another, found by a breadth-first walk over the 256 attributes.
class ColourRoutes {
 public:
  const std::vector<int>& Route(std::uint8_t from, std::uint8_t to) {
    auto& routes = table_[from];
    if (routes.empty()) Walk(from, routes);
    return routes[to];
  }
  // Four attributes cannot be reached at all: brown or light grey on brown or light grey
  // without blinking (0x66, 0x67, 0x76, 0x77).
  bool Reachable(std::uint8_t from, std::uint8_t to) {
    return from == to || !Route(from, to).empty();
  }

 private:
  static void Walk(std::uint8_t from, std::vector<std::vector<int>>& routes) {
    static constexpr int kParams[] = {0,  1,  5,  7,  8,  30, 31, 32, 33, 34, 35,
                                      36, 37, 40, 41, 42, 43, 44, 45, 46, 47};
    routes.assign(256, {});
    std::array<bool, 256> seen{};
    std::vector<std::uint8_t> queue{from};
    seen[from] = true;
    for (std::size_t head = 0; head < queue.size(); ++head) {
      const std::uint8_t a = queue[head];
      for (const int p : kParams) {
        const std::uint8_t next = infoview::AttributeAfterParameter(a, p);
        if (seen[next]) continue;
        seen[next] = true;
        routes[next] = routes[a];
        routes[next].push_back(p);
        queue.push_back(next);
      }
    }
  }
  std::array<std::vector<std::vector<int>>, 256> table_;
};

// How a cell of the common reading is written for the viewer: its character and the
// attributes that show it alike, best first.
struct ViewerTarget {
  std::uint8_t ch = ' ';
  std::vector<std::uint8_t> attributes;
  bool untouched = false;   // looks like the viewer's blank cell (a space in black)
  bool unshowable = false;  // a bright background the viewer cannot show
  bool exchanged = false;   // shown by the complementary block character
  bool exact = false;       // the first attribute is the one wanted, the rest stand-ins
};

ViewerTarget TargetFor(CommonCell cell) {
  ViewerTarget target;
  if (cell.bg >= 8) {
    // A bright background: the viewer's bit 7 blinks instead. A cell whose glyph is a block
    // shows the same with the complementary block and the colours exchanged.
    if (IsBlankGlyph(cell.ch) || (cell.fg == cell.bg && !cell.blink)) {
      cell = {0xDB, cell.bg, 0, false};
      target.exchanged = true;
    } else if (cell.ch == 0xDB && !cell.blink) {
      cell.bg = 0;
    } else if (cell.ch >= 0xDC && cell.ch <= 0xDF && cell.fg < 8 && !cell.blink) {
      static constexpr std::uint8_t kComplement[4] = {0xDF, 0xDE, 0xDD, 0xDC};  // DC DD DE DF
      cell = {kComplement[cell.ch - 0xDC], cell.bg, cell.fg, false};
      target.exchanged = true;
    } else {
      cell.bg &= 7;
      target.unshowable = true;
    }
  }
  const CommonCell look = Normalised(cell);
  if (look.ch == ' ' && look.bg < 8) {
    // Only the background shows: any foreground and blinking will do.
    target.ch = ' ';
    target.untouched = look.bg == 0;
    for (int a = 0; a < 256; ++a) {
      if (((a >> 4) & 7) == look.bg) target.attributes.push_back(static_cast<std::uint8_t>(a));
    }
  } else if (look.ch == ' ') {
    // A bright colour over the whole cell: a full block, on any background.
    target.ch = 0xDB;
    for (int bg = 0; bg < 8; ++bg) {
      target.attributes.push_back(static_cast<std::uint8_t>(look.bg | (bg << 4)));
    }
  } else {
    target.ch = look.ch;
    target.exact = true;
    const int rest = (look.bg << 4) | (look.blink ? 0x80 : 0);
    target.attributes.push_back(static_cast<std::uint8_t>(look.fg | rest));
    // Should that attribute be out of reach, the other foregrounds follow, nearest first.
    const auto& want = textcell::kVgaPalette[look.fg];
    std::vector<std::pair<long, int>> others;
    for (int fg = 0; fg < 16; ++fg) {
      if (fg == look.fg) continue;
      const auto& c = textcell::kVgaPalette[static_cast<std::size_t>(fg)];
      const long dr = want.red - c.red, dg = want.green - c.green, db = want.blue - c.blue;
      others.push_back({dr * dr + dg * dg + db * db, fg});
    }
    std::sort(others.begin(), others.end());
    for (const auto& [distance, fg] : others) {
      target.attributes.push_back(static_cast<std::uint8_t>(fg | rest));
    }
  }
  return target;
}

std::string Where(int row, int column) {
  return "row " + std::to_string(row) + ", column " + std::to_string(column);
}

}  // namespace

namespace {

// Reads the picture of `file` in whatever format it is, as common viewers show it.
bool ReadAnyPicture(std::string_view file, const ImportOptions& options, ImportResult& result,
                    PictureRead& read, std::string& error) {
  const Sauce& sauce = result.sauce;
  const std::string_view picture = file.substr(0, sauce.picture_bytes);
  std::string why;
  const PictureFormat format = DetectFormat(options.name, file, sauce, why);
  result.format = FormatName(format);
  int text_width = 80;
  if (sauce.present && sauce.data_type == 1 && sauce.width > 0) {
    text_width = std::min<int>(sauce.width, kMaxWidth);
  }
  switch (format) {
    case PictureFormat::kUnknown:
      error = "not a picture of a format the import reads (" + why +
              "); it reads ANSI, ASCII, PCBoard, BIN, XBin, ArtWorx ADF, Tundra and iCE Draw";
      return false;
    case PictureFormat::kAnsi:
    case PictureFormat::kAscii: {
      read.width = text_width;
      read.ice = options.ice >= 0 ? options.ice == 1 : sauce.present && (sauce.flags & 1) != 0;
      read.screen = CommonScreen(read.width, kViewerRows, read.ice);
      read.screen.Feed(picture);
      int extended = 0;
      std::size_t first_extended = 0;
      for (const CommonNote& note : read.screen.Notes()) {
        if (note.event == CommonEvent::kExtendedColour && extended++ == 0) {
          first_extended = note.offset;
        }
      }
      if (extended > 0) {
        int line = 1, column = 1;
        for (std::size_t i = 0; i < first_extended; ++i) {
          if (picture[i] == '\n') {
            ++line;
            column = 1;
          } else {
            ++column;
          }
        }
        read.notes.push_back(std::to_string(extended) +
                             " 256-colour or truecolour sequence(s), the first at line " +
                             std::to_string(line) + ", column " + std::to_string(column) +
                             ": taken as the nearest of the 16 colours");
      }
      return true;
    }
    case PictureFormat::kPcBoard:
      ReadPcBoardPicture(picture, text_width, read);
      return true;
    case PictureFormat::kTundra:
      return ReadTundraPicture(picture, read, error);
    default:
      return ReadCellPicture(format, picture, sauce, options.ice, read, error);
  }
}

}  // namespace

bool ImportPicture(std::string_view file, const ImportOptions& options, ImportResult& result,
                   std::string& error) {
  result = ImportResult{};
  result.sauce = ReadSauce(file);
  const Sauce& sauce = result.sauce;
  PictureRead read;
  if (!ReadAnyPicture(file, options, result, read, error)) return false;
  const CommonScreen& common = read.screen;
  result.width = read.width;
  result.ice = read.ice;
  if (result.width < kViewerColumns) {
    result.notes.push_back("the picture is " + std::to_string(result.width) +
                           " columns wide: it wraps there as in common viewers and stands at "
                           "the left of the viewer's 80 columns");
  }
  for (const std::string& note : read.notes) result.notes.push_back(note);
  if (common.LastRowReached() > kViewerRows) {
    result.notes.push_back("the picture has " + std::to_string(common.LastRowReached()) +
                           " rows: the viewer shows 50, rows 51 to " +
                           std::to_string(common.LastRowReached()) + " are left out");
  }

  ColourRoutes routes;
  std::string& out = result.picture;
  std::uint8_t current = 0;  // the viewer's interpreter starts black on black
  int unshowable = 0, exchanged = 0, cut_cells = 0, recoloured = 0;
  std::string first_unshowable, first_cut, first_recoloured;
  std::vector<std::vector<ViewerTarget>> targets(kViewerRows);
  int last_row = 0;
  const int columns = std::min(common.Width(), kViewerColumns);
  for (int y = 1; y <= kViewerRows; ++y) {
    for (int x = kViewerColumns + 1; x <= common.Width(); ++x) {
      if (!(Normalised(common.At(x, y)) == Normalised(CommonCell{}))) {
        if (cut_cells++ == 0) first_cut = Where(y, x);
      }
    }
  }
  // Rows are written in order, each up to its last cell that shows, then a line feed; a run of
  // blank cells is stepped over with ESC[nC.
  std::string pending_rows;
  for (int y = 1; y <= kViewerRows; ++y) {
    std::string row;
    int blank_run = 0;
    for (int x = 1; x <= columns; ++x) {
      const ViewerTarget target = TargetFor(common.At(x, y));
      if (target.unshowable && unshowable++ == 0) first_unshowable = Where(y, x);
      if (target.exchanged) ++exchanged;
      if (target.untouched) {
        ++blank_run;
        continue;
      }
      if (blank_run > 0) {
        // Spaces keep the run blank only while the background is black; a step over it always.
        if (blank_run < 4 && (current & 0x70) == 0) {
          row.append(static_cast<std::size_t>(blank_run), ' ');
        } else {
          row += "\x1B[" + std::to_string(blank_run) + "C";
        }
        blank_run = 0;
      }
      // A glyph takes its exact colours, or the nearest ones the viewer can reach; a cell that
      // shows one colour only takes the current attribute if it fits, else the one reached by
      // the fewest parameters.
      std::uint8_t chosen = target.attributes.front();
      if (target.exact) {
        for (std::size_t k = 0; k < target.attributes.size(); ++k) {
          if (!routes.Reachable(current, target.attributes[k])) continue;
          chosen = target.attributes[k];
          if (k > 0 && recoloured++ == 0) first_recoloured = Where(y, x);
          break;
        }
      } else if (std::find(target.attributes.begin(), target.attributes.end(), current) !=
                 target.attributes.end()) {
        chosen = current;
      } else {
        std::size_t best = std::numeric_limits<std::size_t>::max();
        for (const std::uint8_t a : target.attributes) {
          if (routes.Reachable(current, a) && routes.Route(current, a).size() < best) {
            best = routes.Route(current, a).size();
            chosen = a;
          }
        }
      }
      if (chosen != current) {
        const std::vector<int>& route = routes.Route(current, chosen);
        for (std::size_t k = 0; k < route.size(); k += 10) {
          row += "\x1B[";
          for (std::size_t j = k; j < std::min(route.size(), k + 10); ++j) {
            if (j > k) row += ';';
            row += std::to_string(route[j]);
          }
          row += 'm';
        }
        current = chosen;
      }
      row.push_back(static_cast<char>(target.ch));
    }
    if (!row.empty()) {
      out += pending_rows + row;
      pending_rows.clear();
      last_row = y;
    }
    pending_rows += '\n';
  }
  if (last_row > 0) out += '\n';

  if (exchanged > 0) {
    result.notes.push_back(std::to_string(exchanged) +
                           " cell(s) with a bright background shown with the complementary block "
                           "character");
  }
  if (unshowable > 0) {
    result.notes.push_back(std::to_string(unshowable) +
                           " cell(s) with a bright background that the viewer cannot show (its "
                           "bit 7 blinks), the first at " +
                           first_unshowable + ": shown on the dark background");
  }
  if (recoloured > 0) {
    result.notes.push_back(std::to_string(recoloured) +
                           " cell(s) of brown or light grey text on a brown or light grey "
                           "background, which the viewer cannot make without blinking, the "
                           "first at " +
                           first_recoloured + ": shown in the nearest colour");
  }
  if (result.width > kViewerColumns) {
    result.notes.push_back(
        "the picture is " + std::to_string(result.width) + " columns wide: the viewer shows 80" +
        (cut_cells > 0 ? ", " + std::to_string(cut_cells) +
                             " cell(s) beyond them are left out, the first at " + first_cut
                       : std::string()));
  }
  constexpr std::size_t kMaxPicture = 65534;  // an entry's data, its end byte not counted
  if (out.size() > kMaxPicture) {
    error = "the converted picture holds " + std::to_string(out.size()) +
            " bytes: an entry holds at most 65,534";
    return false;
  }
  // The input's comments go on, all of them; the mark of the dialect comes first when there is
  // room for it, else it goes into TInfoS.
  std::vector<std::string> comments;
  std::string tinfos;
  if (sauce.comments.size() < 255) {
    comments.emplace_back(kViewerDialectComment);
  } else {
    tinfos = kViewerDialectFont;
  }
  for (const std::string& c : sauce.comments) comments.push_back(c);
  result.file =
      out + WriteSauce(sauce, out.size(), static_cast<std::uint16_t>(last_row), comments, tinfos);
  return true;
}

}  // namespace orvdat
