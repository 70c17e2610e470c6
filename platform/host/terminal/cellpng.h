// Pictures of the PC text screen: a buffer of character and attribute cells drawn with the PC
// console font and the VGA palette, written as a PNG file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cellpng {

// The font used when none is named: Debian's PC console font, 256 glyphs of 8 x 16 in CP437 order.
inline constexpr const char* kDefaultFont = "/usr/share/consolefonts/default8x16.psf.gz";

struct Options {
  // 9 draws cells as a VGA does in text mode: the 9th pixel column repeats the 8th for the line
  // glyphs 0xC0-0xDF and is background otherwise. 8 draws the font as it is.
  int cell_width = 9;
  // A PSF1 font, plain or gzip-compressed; its glyph height is the cell height.
  std::string font_path = kDefaultFont;
  // Video mode 7: the attributes in their monochrome looks, underlines included.
  bool monochrome = false;
};

// Renders `cols` x `rows` cells (character then attribute byte, row by row) to a PNG file at
// `path`. Bits 0-3 of the attribute are the foreground, bits 4-6 the background; bit 7 is blink,
// shown as the character drawn normally (the visible half of the blink). Returns false with a message in `error` for sizes
// outside 1-1000 columns and 1-10000 rows, a picture above 64 Mi pixels, a null buffer, an
// unreadable or malformed font, or a file that cannot be written.
bool RenderCellsPng(const std::uint8_t* cells, int cols, int rows, const std::string& path,
                    std::string& error);
bool RenderCellsPng(const std::uint8_t* cells, int cols, int rows, const std::string& path,
                    const Options& options, std::string& error);

// The same picture as the bytes of a PNG file, made in memory.
bool EncodeCellsPng(const std::uint8_t* cells, int cols, int rows, const Options& options,
                    std::vector<std::uint8_t>& png, std::string& error);

// The same picture written to the open file `fd`; false when a byte did not go.
bool WriteCellsPng(const std::uint8_t* cells, int cols, int rows, int fd, const Options& options,
                   std::string& error);

}  // namespace cellpng
