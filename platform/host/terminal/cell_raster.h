// PC text cells drawn as pixels with a PSF1 console font and the VGA palette, as the VGA draws
// them in text mode. The one rasteriser of the project: the PNG pictures (cellpng) and the web
// page's canvas both draw through it, so a canvas pixel is the picture's pixel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace textcell {

// A PSF1 font: 256 glyphs of 8 pixels by `height` rows, one byte per row, leftmost pixel in
// bit 7, in CP437 order.
struct Font {
  int height = 0;
  std::vector<std::uint8_t> glyphs;  // 256 * height bytes
};

// The largest PSF1 file accepted.
inline constexpr std::size_t kMaxFontBytes = 1 << 20;

// Reads a PSF1 font from the `size` bytes at `data` (not compressed): the 4-byte header (magic
// 0x36 0x04, mode, bytes per glyph) and the glyphs. Mode bit 0 means 512 glyphs, of which the
// first 256 are used; a Unicode table behind them is not needed. False with a reason in `error`
// for a file that is not PSF1, a glyph height outside 1 to 32, or too few glyph bytes.
bool ParsePsf1(const std::uint8_t* data, std::size_t size, Font& font, std::string& error);

struct RasterOptions {
  // 9 draws cells as a VGA does in text mode: the 9th pixel column repeats the 8th for the line
  // glyphs 0xC0-0xDF and is background otherwise. 8 draws the font as it is.
  int cell_width = 9;
  // Video mode 7: each attribute in its monochrome look (MonochromeAttribute), an underlined
  // one with its foreground across the cell's last scan line (all 9 pixels, so that words join).
  bool monochrome = false;
  // Bit 7 of an attribute is blink: true draws the blinking cells as they look in the visible
  // half of the blink, false in the other half (background only).
  bool blink_visible = true;
};

// Draws `cols` x `rows` cells (character then attribute byte, row by row) into `pixels`, which
// holds cols * cell_width by rows * font.height pixels of `channels` bytes (3: red, green, blue;
// 4: the same and an opaque alpha), row by row. The caller sizes the buffer and passes a font
// that ParsePsf1 accepted.
void RasterCells(const std::uint8_t* cells, int cols, int rows, const Font& font,
                 const RasterOptions& options, std::uint8_t* pixels, int channels);

}  // namespace textcell
