// The picture formats that ANSI-art archives hold, each read into the common reading's canvas:
// the cells a common viewer shows, in PC colours. What the viewer cannot show the same way (an
// own palette or font, colours beyond the 16) is taken as the nearest it can, and said in notes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common_reading.h"
#include "sauce.h"

namespace orvdat {

enum class PictureFormat {
  kUnknown,
  kAnsi,     // text with ANSI escape sequences (.ANS)
  kAscii,    // plain text (.ASC, .TXT, .NFO, .DIZ): read as ANSI is
  kPcBoard,  // text with @Xbf colour codes (.PCB)
  kBin,      // raw character and attribute pairs, the width from SAUCE (.BIN)
  kXBin,     // "XBIN" header, own palette and font, compressed or not (.XB)
  kArtworx,  // ArtWorx: a version byte, a 64-colour palette, a font, 80 columns (.ADF)
  kTundra,   // "TUNDRA24" header, 24-bit colours (.TND)
  kIceDraw,  // iCE Draw: a header with the extent, run-length pairs, font, palette (.IDF)
};

// The name of a format, for the report ("XBin", "ArtWorx ADF", ...).
const char* FormatName(PictureFormat format);

// Tells the format of `file` (the whole file, SAUCE record included): a header that names its
// format first (XBin, Tundra, iCE Draw); then the SAUCE record's data type and file type; then
// the name's extension; then the content (escape sequences, @X codes, plain text). kUnknown with
// the reason in `why` for a file that is none of the formats above.
PictureFormat DetectFormat(std::string_view name, std::string_view file, const Sauce& sauce,
                           std::string& why);

// A picture read: the canvas of the common reading and what was said about it.
struct PictureRead {
  CommonScreen screen{80, 50, false};
  int width = 80;                  // the picture's own width
  bool ice = false;                // bit 7 of an attribute is a bright background
  std::vector<std::string> notes;  // what the viewer cannot show as common viewers do
};

// Reads a picture of a cell format (BIN, XBin, ArtWorx, iCE Draw) from `body`, the file without
// its SAUCE record. `ice` is the caller's choice (1 or 0) or -1 for what the file says. False with
// a message when a header is missing or malformed; a body shorter than its header promises is
// read as far as it goes (the rest of the canvas stays blank) and said in a note.
bool ReadCellPicture(PictureFormat format, std::string_view body, const Sauce& sauce, int ice,
                     PictureRead& read, std::string& error);

// Reads a Tundra picture (its header included) from `body`; false with a message without one.
bool ReadTundraPicture(std::string_view body, PictureRead& read, std::string& error);

// Reads a PCBoard picture: text with @Xbf codes (background, foreground in hex digits) and
// @CLS@, on a canvas of `width` columns.
void ReadPcBoardPicture(std::string_view body, int width, PictureRead& read);

}  // namespace orvdat
