/*
 * Makes a PNG from text cells in memory and, on request, sends it to a descriptor or a path. Both
 * writers go through EncodeCellsPng, which checks the sizes, loads the font, draws RGB pixels and
 * compresses them, so nothing is written when one of these steps fails. The font is read from disk
 * again on each call that passes the size checks.
 */
#include "platform/host/terminal/cellpng.h"

#include <zlib.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <vector>

#include "platform/host/host_file.h"
#include "platform/host/terminal/cell_raster.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace cellpng {
namespace {

// Long articles make tall pictures, so rows may be many; the pixel count bounds the memory
// (64 Mi pixels are 192 MiB: 80 columns of 9 x 16 cells for some 5,800 rows).
constexpr int kMaxColumns = 1000;
constexpr int kMaxRows = 10000;
constexpr std::size_t kMaxPixels = std::size_t{1} << 26;

bool LoadFont(const std::string& path, textcell::Font& font, std::string& error) {
  // zlib also passes through a file that is not compressed, so plain and gzip fonts take the same
  // path.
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
    // The limit counts decompressed bytes and is tested after each chunk, so a small file that
    // expands hugely stops at most 4096 bytes past it.
    if (data.size() > textcell::kMaxFontBytes) {
      gzclose(file);
      error = "font too large: " + path;
      return false;
    }
  }
  gzclose(file);
  if (!textcell::ParsePsf1(data.data(), data.size(), font, error)) {
    error += ": " + path;
    return false;
  }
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
  textcell::Font font;
  if (!LoadFont(options.font_path, font, error)) return false;

  const int cell_w = options.cell_width;
  const int width = cols * cell_w;
  const int height = rows * font.height;
  // At the limits of 1000 * 9 = 9000 by 10000 * 32 = 320000 pixels each side fits an int, but the
  // product of 2.88 billion does not, hence the widening before the multiplication.
  if (static_cast<std::size_t>(width) * static_cast<std::size_t>(height) > kMaxPixels) {
    error = "picture too large";
    return false;
  }
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 3);
  textcell::RasterOptions raster;
  raster.cell_width = cell_w;
  raster.monochrome = options.monochrome;
  textcell::RasterCells(cells, cols, rows, font, raster, pixels.data(), 3);
  // A call that fails before this point leaves the caller's bytes as they were.
  png.clear();
  // The lambda captures nothing so that it converts to the plain function pointer stb takes; the
  // vector travels as context.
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

// fd stays open and remains the caller's to close.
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
  // Close comes first in the test so that it runs even after a failed write. It may change errno,
  // so the value saved above is reported when the write failed.
  if (!host_file::Close(fd) || !written) {
    error = "cannot write " + path + ": " + std::strerror(written ? errno : write_errno);
    return false;
  }
  return true;
}

}  // namespace cellpng
