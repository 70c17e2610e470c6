/*
 * Turns text cells into packed pixels in two steps: ParsePsf1 checks a font and copies its glyphs,
 * then RasterCells indexes them without bounds checks, relying on the 256 full glyphs that a
 * successful parse guarantees. Each cell becomes a glyph, two palette colours and a few flags,
 * which then decide its pixels one by one.
 */
#include "platform/host/terminal/cell_raster.h"

#include "platform/host/terminal/text_cells.h"

namespace textcell {

bool ParsePsf1(const std::uint8_t* data, std::size_t size, Font& font, std::string& error) {
  if (data == nullptr || size < 4 || data[0] != 0x36 || data[1] != 0x04) {
    error = "not a PSF1 font";
    return false;
  }
  const int height = data[3];
  const std::size_t needed = 4 + 256 * static_cast<std::size_t>(height);
  // A height of 16 needs 4 + 256 * 16 = 4100 bytes; bytes beyond that are ignored, and font is not
  // touched until this test has passed.
  if (height < 1 || height > 32 || size < needed) {
    error = "malformed PSF1 font";
    return false;
  }
  font.height = height;
  font.glyphs.assign(data + 4, data + needed);
  return true;
}

void RasterCells(const std::uint8_t* cells, int cols, int rows, const Font& font,
                 const RasterOptions& options, std::uint8_t* pixels, int channels) {
  const int cell_w = options.cell_width;
  const std::size_t width = static_cast<std::size_t>(cols) * cell_w;
  for (int row = 0; row < rows; ++row) {
    for (int col = 0; col < cols; ++col) {
      const std::size_t cell = (static_cast<std::size_t>(row) * cols + col) * 2;
      const std::uint8_t character = cells[cell];
      std::uint8_t attribute = cells[cell + 1];
      bool underline = false;
      if (options.monochrome) {
        const MonochromeLook look = MonochromeAttribute(attribute);
        attribute = look.colour_attribute;
        underline = look.underline;
      }
      const Rgb fg = kVgaPalette[attribute & 0x0F];
      const Rgb bg = kVgaPalette[(attribute >> 4) & 0x07];
      const bool hidden = (attribute & 0x80) != 0 && !options.blink_visible;
      // The VGA repeats the last font column into the 9th only for the line-drawing range,
      // so that horizontal lines join from cell to cell.
      const bool extend = character >= 0xC0 && character <= 0xDF;
      const std::uint8_t* glyph = &font.glyphs[static_cast<std::size_t>(character) * font.height];
      for (int y = 0; y < font.height; ++y) {
        const bool underline_row = underline && y == font.height - 1;
        // 0xFF sets bit 0 as well, which the ninth column tests, so the underline also fills that
        // column.
        const std::uint8_t bits = underline_row ? 0xFF : glyph[y];
        std::uint8_t* out = &pixels[((static_cast<std::size_t>(row) * font.height + y) * width +
                                     static_cast<std::size_t>(col) * cell_w) *
                                    channels];
        for (int x = 0; x < cell_w; ++x) {
          bool on = false;
          if (x < 8) {
            on = (bits & (0x80 >> x)) != 0;
          } else {
            on = (extend || underline_row) && (bits & 0x01) != 0;
          }
          const Rgb& colour = on && !hidden ? fg : bg;
          out[x * channels] = colour.red;
          out[x * channels + 1] = colour.green;
          out[x * channels + 2] = colour.blue;
          if (channels == 4) out[x * channels + 3] = 0xFF;
        }
      }
    }
  }
}

}  // namespace textcell
