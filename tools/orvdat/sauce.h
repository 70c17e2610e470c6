// SAUCE, the record that ANSI-art editors put behind a picture (the 128 bytes at the file's end,
// with an optional block of comment lines before them): the import reads it to learn a picture's
// title, width and colours, and writes one behind every picture it converts, marking the picture
// as written in the viewer's dialect.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace orvdat {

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
// end mark. The title, author, group and date are those of `sauce`; a date that is not of 8
// characters is replaced by the UTC day of `undated`. `tinfos` goes into the record's TInfoS
// field (cut to 22 bytes).
std::string WriteSauce(const Sauce& sauce, std::size_t picture_bytes, std::uint16_t lines,
                       const std::vector<std::string>& comments, const std::string& tinfos,
                       std::time_t undated);

// The comment that marks a picture written in the viewer's dialect (by `orvdat import`): the
// builder does not warn about such a picture. When the input's own 255 comments fill the
// record, the mark goes into TInfoS instead (kViewerDialectFont), so that no comment is lost.
inline constexpr std::string_view kViewerDialectComment = "orvdat: in the ORVEN viewer's dialect";
inline constexpr std::string_view kViewerDialectFont = "orvdat viewer dialect";

// Whether a record marks its picture as written in the viewer's dialect.
bool MarkedForViewer(const Sauce& sauce);

}  // namespace orvdat
