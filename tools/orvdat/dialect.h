// The picture dialect of the viewer beside the convention that ANSI-art editors write: a reading
// of a picture as common ANSI-art viewers show it, the warnings that `orvdat build` gives for
// sequences the viewer shows differently, and the import that rewrites a common picture into
// the viewer's dialect. docs/picture-dialect.md describes both readings sequence by sequence.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvdat {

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

// The SAUCE record behind an ANSI file (the 128 bytes at its end), as far as the import uses it.
struct Sauce {
  bool present = false;
  std::string title, author, group, date;
  std::uint8_t data_type = 0, file_type = 0;
  std::uint16_t width = 0;  // TInfo1: the picture's width in characters, 0 when not given
  std::uint16_t lines = 0;  // TInfo2
  std::uint8_t flags = 0;   // bit 0: iCE colours (no blinking)
  std::string tinfos;       // TInfoS: for text pictures, the font's name
  std::vector<std::string> comments;
  std::size_t picture_bytes = 0;  // the bytes before the record, its comments and its Ctrl-Z
};

// Reads the record, if any. A record whose comment block is missing is still read; the picture
// then ends before the record.
Sauce ReadSauce(std::string_view file);

// A SAUCE record for a picture of `picture_bytes`, 80 columns and `lines` rows, with a comment
// block of `comments` (each cut to 64 bytes; a record holds at most 255), preceded by the Ctrl-Z
// end mark. `tinfos` goes into the record's TInfoS field (cut to 22 bytes).
std::string WriteSauce(const Sauce& sauce, std::size_t picture_bytes, std::uint16_t lines,
                       const std::vector<std::string>& comments, const std::string& tinfos = "");

// The comment that marks a picture written in the viewer's dialect (by `orvdat import`): the
// builder does not warn about such a picture. When the input's own 255 comments fill the
// record, the mark goes into TInfoS instead (kViewerDialectFont), so that no comment is lost.
inline constexpr std::string_view kViewerDialectComment = "orvdat: in the ORVEN viewer's dialect";
inline constexpr std::string_view kViewerDialectFont = "orvdat viewer dialect";

// Whether a record marks its picture as written in the viewer's dialect.
bool MarkedForViewer(const Sauce& sauce);

struct Warning {
  int line = 0, column = 0;  // 1-based, in the picture file; the column counts bytes
  std::string text;
};

// Reads a picture (the bytes the viewer is fed) both ways and returns a warning for each place
// that shows differently in the viewer than in common viewers: colour sequences, sequences the
// viewer ends early, cursor moves past an edge, text past column 80, a CR without LF, TAB, BS
// and BEL, a Ctrl-Z with bytes behind it, rows past 50. `ice_colours` chooses the common reading
// of ESC[5m (bright background, or blink).
std::vector<Warning> CheckPicture(std::string_view picture, bool ice_colours);

struct ImportOptions {
  int ice = -1;      // 1 iCE colours, 0 blinking; -1 as the file says (blinking without a word)
  std::string name;  // the file's name: its extension helps to tell the format
};

struct ImportResult {
  Sauce sauce;
  std::string format;  // the name of the format read, such as "XBin"
  bool ice = false;
  int width = 80;
  std::string picture;             // the picture in the viewer's dialect, without end mark
  std::string file;                // picture, Ctrl-Z and a SAUCE record marking the dialect
  std::vector<std::string> notes;  // what cannot be shown as common viewers show it
};

// Converts an ANSI-art file of any format the import reads (formats/formats.h) into the viewer's
// dialect: reads the SAUCE record (title, author, width, iCE flag) and leaves it out of the
// picture, reads the picture as common viewers show it, and writes the first 50 rows of 80 cells
// again as the viewer's interpreter shows them. Bright backgrounds are shown by exchanging a
// block character with its complement where the cell allows it. False with a message when the
// file is of no format the import reads or the result is larger than an entry holds.
bool ImportPicture(std::string_view file, const ImportOptions& options, ImportResult& result,
                   std::string& error);

}  // namespace orvdat
