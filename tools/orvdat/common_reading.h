// The reading of a picture as common ANSI-art viewers show it: a canvas of cells in PC colours
// onto which the picture's bytes are fed, with notes of what the viewer's own interpreter cannot
// do the same way. The builder's checks and the import compare the viewer's reading with this
// one; docs/picture-dialect.md describes both readings sequence by sequence.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvdat {

// The most columns, and the most rows, a canvas has: a larger width or row count is cut to this.
inline constexpr int kMaxCanvasColumns = 1000;
// The longest escape sequence a common reading collects, ESC included; a longer one is dropped.
inline constexpr std::size_t kMaxCommonSequence = 64;

// The ANSI colour numbers 0-7 (of 30-37 and 40-47) as PC colours, in the common reading: 3 is
// brown and 7 light grey.
inline constexpr std::uint8_t kCommonColourOfAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// One cell as a common viewer shows it. fg is a PC colour 0-15; bg is 0-7, or 8-15 for a bright
// background (iCE colours); blink is the blinking of a viewer without iCE colours.
struct CommonCell {
  std::uint8_t ch = ' ';
  std::uint8_t fg = 7;
  std::uint8_t bg = 0;
  bool blink = false;
  bool operator==(const CommonCell&) const = default;
};

// What a common reading did that the viewer cannot do the same way.
enum class CommonEvent : std::uint8_t {
  kWrap,             // text went on at column 1 of the next row after a full row
  kFullRowLineEnd,   // a line end right after a full row: common viewers leave an empty row
  kClampedMove,      // a cursor movement or position stopped at the edge of the screen
  kClear,            // ESC[2J cleared something already drawn (or moved the cursor home)
  kExtendedColour,   // a 256-colour or truecolour sequence, taken as the nearest of the 16
  kBeyondRows,       // text drawn below the last row kept
  kEnd,              // Ctrl-Z: the picture ends there
  kLoneEscape,       // ESC and a byte other than '[': only the ESC was dropped
  kUnknownSequence,  // ESC[ ending in a letter of no known command: the rest drawn as text
};

// One event of a common reading, at the byte that caused it.
struct CommonNote {
  CommonEvent event;
  std::size_t offset;  // the byte that caused it
};

// The reading of a picture as common ANSI-art viewers show it, on a canvas of `width` columns
// and `rows` rows. Where viewers disagree it follows the reference renderer of ANSI art (the one
// the art archives are shown with), as docs/picture-dialect.md lists case by case.
// - Text goes at the cursor in the current colours; once the last column is filled the cursor
//   goes on at column 1 of the next row, so a CR LF right behind a full row leaves an empty row.
//   CR is ignored, LF goes to column 1 of the next row, TAB 8 columns on, Ctrl-Z ends the
//   picture; other bytes below 32 (BS and BEL too) are drawn as their glyphs.
// - ESC[nA and ESC[nD stop at the edges; ESC[nC stops just past the last column (the next
//   character goes on at the next row); ESC[H and ESC[f do not stop, and text past the last
//   column is dropped up to the next LF. ESC[2J clears and goes home; ESC[K is ignored.
// - SGR: 0 reset; 1 bold (adds 8 to the foreground each time, and later 30-37 are bright);
//   5 blink, or with iCE colours a bright background; 7 reverse video, 27 off; 30-37 and 40-47
//   colours (33 brown, 37 light grey); 38/48 with 5;N or 2;R;G;B, taken as the nearest of the
//   16 colours. Empty parameters (so ESC[m) and every other number are ignored.
// - ESC and a byte other than '[' drop the ESC only. A sequence ending in a letter of no command
//   the reference renderer knows (it knows A B C D H J K f h l m p s t u) drops ESC, '[' and the
//   byte behind them, and the rest is drawn; other private and unknown sequences are read whole
//   and ignored.
class CommonScreen {
 public:
  CommonScreen(int width, int rows, bool ice_colours);

  // Reads one byte; the byte's offset is the count of bytes fed before it.
  void Feed(std::uint8_t byte);
  void Feed(std::string_view bytes);
  // Puts one cell as it is, for formats that give cells rather than a stream (1-based; a cell
  // outside the canvas is dropped, but a row below it still counts for LastRowReached).
  void Place(int column, int row, const CommonCell& cell);

  const CommonCell& At(int column, int row) const;  // 1-based; both within the canvas
  int Width() const { return width_; }
  int Rows() const { return rows_; }
  // The highest row anything was drawn on, possibly beyond Rows(); 0 when nothing was drawn.
  int LastRowReached() const { return last_row_; }
  bool Ended() const { return ended_; }            // a Ctrl-Z was read
  bool InSequence() const { return length_ > 0; }  // an escape sequence is being collected
  std::size_t LastSequenceEnd() const { return last_sequence_end_; }  // offset of its final byte
  // The colours text gets now.
  CommonCell Colours() const;
  bool Bold() const { return bold_; }
  bool Blink() const { return blink_; }  // 5 is in force (bright background or blinking)
  int Column() const { return column_; }
  int Row() const { return row_; }
  const std::vector<CommonNote>& Notes() const { return notes_; }

 private:
  void Execute();
  void SetColours(const std::vector<int>& params);
  void Text(std::uint8_t byte);  // a byte outside a sequence
  void Put(std::uint8_t byte);
  void Note(CommonEvent event) { notes_.push_back({event, offset_}); }

  int width_;
  int rows_;
  bool ice_;
  std::vector<CommonCell> cells_;
  std::vector<CommonNote> notes_;
  std::string sequence_;    // the bytes behind ESC of the sequence being collected
  std::size_t length_ = 0;  // 0 outside a sequence, else the bytes collected with ESC
  std::size_t offset_ = 0;  // offset of the byte being read
  std::size_t last_sequence_end_ = 0;
  bool ended_ = false;
  int column_ = 1, row_ = 1, saved_column_ = 1, saved_row_ = 1, last_row_ = 0;
  int fg_ = 7, bg_ = 0;  // PC colours: the foreground with its bright bit, the background
  bool bold_ = false, blink_ = false, reverse_ = false;
  bool wrapped_ = false;  // the last character filled a row and the cursor went on below it
};

// The nearest of the 16 PC colours to a colour of 8-bit levels (the VGA palette's distance).
int NearestPcColour(int red, int green, int blue);

// Whether a glyph shows nothing of its foreground: a space, NUL or 255.
bool IsBlankGlyph(std::uint8_t ch);

// The one form that cells which look alike share: whatever shows only its background (a blank
// glyph, a glyph in its background colour) becomes a space in that background; a full block that
// does not blink becomes a space in its foreground colour. Other cells are returned as they are.
CommonCell Appearance(CommonCell cell);

// The parameters of a CSI sequence's body (the bytes between '[' and the final byte), split at
// ';' and ':' as common viewers split them: -1 for an empty parameter, numbers held at 99,999,
// at most 64 parameters. An empty body gives none.
std::vector<int> SplitParameters(std::string_view body);

}  // namespace orvdat
