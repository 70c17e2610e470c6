#include "platform/host/terminal/cellpng.h"

#include <zlib.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <vector>

#include "platform/host/host_file.h"
#include "platform/host/terminal/text_cells.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace cellpng {
namespace {

// A PSF1 font: the 4-byte header (magic 0x36 0x04, mode, bytes per glyph) and the glyphs, one
// byte per pixel row with the leftmost pixel in bit 7. Mode bit 0 means 512 glyphs; only the
// first 256 are used. A Unicode table may follow the glyphs; it is not needed.
struct Font {
  int height = 0;
  std::vector<std::uint8_t> glyphs;  // 256 * height bytes
};

// Long articles make tall pictures, so rows may be many; the pixel count bounds the memory
// (64 Mi pixels are 192 MiB: 80 columns of 9 x 16 cells for some 5,800 rows).
constexpr int kMaxColumns = 1000;
constexpr int kMaxRows = 10000;
constexpr std::size_t kMaxPixels = std::size_t{1} << 26;
constexpr std::size_t kMaxFontBytes = 1 << 20;

bool LoadFont(const std::string& path, Font& font, std::string& error) {
  gzFile file = gzopen(path.c_str(), "rb");
  if (file == nullptr) {
    error = "cannot open font " + path;
    return false;
  }
  std::vector<std::uint8_t> data;
  std::uint8_t chunk[4096];
  for (;;) {
    int got = gzread(file, chunk, sizeof chunk);
    if (got < 0) {
      gzclose(file);
      error = "cannot read font " + path;
      return false;
    }
    if (got == 0) break;
    data.insert(data.end(), chunk, chunk + got);
    if (data.size() > kMaxFontBytes) {
      gzclose(file);
      error = "font too large: " + path;
      return false;
    }
  }
  gzclose(file);
  if (data.size() < 4 || data[0] != 0x36 || data[1] != 0x04) {
    error = "not a PSF1 font: " + path;
    return false;
  }
  const int height = data[3];
  const std::size_t needed = 4 + 256 * static_cast<std::size_t>(height);
  if (height < 1 || height > 32 || data.size() < needed) {
    error = "malformed PSF1 font: " + path;
    return false;
  }
  font.height = height;
  font.glyphs.assign(data.begin() + 4, data.begin() + static_cast<std::ptrdiff_t>(needed));
  return true;
}

}  // namespace

bool RenderCellsPng(const std::uint8_t* cells, int cols, int rows, const std::string& path,
                    std::string& error) {
  return RenderCellsPng(cells, cols, rows, path, Options{}, error);
}

bool EncodeCellsPng(const std::uint8_t* cells, int cols, int rows, const Options& options,
                    std::vector<std::uint8_t>& png, std::string& error) {
  if (cells == nullptr || cols < 1 || cols > kMaxColumns || rows < 1 || rows > kMaxRows) {
    error = "cell buffer must be 1 to 1000 columns and 1 to 10000 rows";
    return false;
  }
  if (options.cell_width != 8 && options.cell_width != 9) {
    error = "cell width must be 8 or 9";
    return false;
  }
  Font font;
  if (!LoadFont(options.font_path, font, error)) return false;

  const int cell_w = options.cell_width;
  const int width = cols * cell_w;
  const int height = rows * font.height;
  if (static_cast<std::size_t>(width) * static_cast<std::size_t>(height) > kMaxPixels) {
    error = "picture too large";
    return false;
  }
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 3);
  for (int row = 0; row < rows; ++row) {
    for (int col = 0; col < cols; ++col) {
      const std::size_t cell = (static_cast<std::size_t>(row) * cols + col) * 2;
      const std::uint8_t character = cells[cell];
      const std::uint8_t attribute = cells[cell + 1];
      const textcell::Rgb fg = textcell::kVgaPalette[attribute & 0x0F];
      const textcell::Rgb bg = textcell::kVgaPalette[(attribute >> 4) & 0x07];
      // The VGA repeats the last font column into the 9th only for the line-drawing range,
      // so that horizontal lines join from cell to cell.
      const bool extend = character >= 0xC0 && character <= 0xDF;
      const std::uint8_t* glyph = &font.glyphs[static_cast<std::size_t>(character) * font.height];
      for (int y = 0; y < font.height; ++y) {
        const std::uint8_t bits = glyph[y];
        std::uint8_t* out =
            &pixels[((static_cast<std::size_t>(row) * font.height + y) * width + col * cell_w) * 3];
        for (int x = 0; x < cell_w; ++x) {
          bool on = false;
          if (x < 8) {
            on = (bits & (0x80 >> x)) != 0;
          } else {
            on = extend && (bits & 0x01) != 0;
          }
          const textcell::Rgb& colour = on ? fg : bg;
          out[x * 3] = colour.red;
          out[x * 3 + 1] = colour.green;
          out[x * 3 + 2] = colour.blue;
        }
      }
    }
  }
  png.clear();
  const auto append = [](void* context, void* data, int size) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(context);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    out->insert(out->end(), bytes, bytes + size);
  };
  if (stbi_write_png_to_func(append, &png, width, height, 3, pixels.data(), width * 3) == 0) {
    error = "cannot encode the picture";
    return false;
  }
  return true;
}

bool WriteCellsPng(const std::uint8_t* cells, int cols, int rows, int fd, const Options& options,
                   std::string& error) {
  std::vector<std::uint8_t> png;
  if (!EncodeCellsPng(cells, cols, rows, options, png, error)) return false;
  if (!host_file::WriteAll(fd, png.data(), png.size())) {
    error = std::string("cannot write the picture: ") + std::strerror(errno);
    return false;
  }
  return true;
}

bool RenderCellsPng(const std::uint8_t* cells, int cols, int rows, const std::string& path,
                    const Options& options, std::string& error) {
  std::vector<std::uint8_t> png;
  if (!EncodeCellsPng(cells, cols, rows, options, png, error)) return false;
  // The picture is made before the file, so that a picture that cannot be made leaves none.
  const int fd = host_file::OpenOwnForWriting(AT_FDCWD, path.c_str(), 0644, O_WRONLY, true);
  if (fd < 0) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  const bool written = host_file::WriteAll(fd, png.data(), png.size());
  const int write_errno = errno;
  if (!host_file::Close(fd) || !written) {
    error = "cannot write " + path + ": " + std::strerror(written ? errno : write_errno);
    return false;
  }
  return true;
}

}  // namespace cellpng
