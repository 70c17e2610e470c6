// The cell formats: pictures stored as the text screen's memory holds them, a character byte and
// an attribute byte per cell, row by row. BIN is nothing more; XBin, ArtWorx and iCE Draw add a
// header, a palette and a font, and XBin and iCE Draw may compress the cells.
//
// The attribute is the PC's: bits 0-3 the foreground, bits 4-6 the background and bit 7 blink,
// or with iCE colours bits 4-7 a background of 16. Each of the 16 values picks an entry of the
// picture's palette; the viewer has the standard one, so an own palette is shown by taking each
// entry as the nearest of the standard 16 colours.
#include <algorithm>
#include <array>
#include <cstdint>

#include "formats.h"
#include "platform/host/little_endian.h"
#include "platform/host/terminal/text_cells.h"

namespace orvdat {
namespace {

constexpr int kCanvasRows = 50;  // rows beyond these are counted, not kept
constexpr std::size_t kFontGlyphs = 256;

// A palette of 16 colours as the PC colours the viewer shows them in.
using ColourMap = std::array<std::uint8_t, 16>;

constexpr ColourMap kStandardMap = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

const std::uint8_t* Bytes(std::string_view s, std::size_t at) {
  return reinterpret_cast<const std::uint8_t*>(s.data()) + at;
}

// A VGA palette of 6-bit levels (0-63), entry `index[i]` for colour i: each colour as the
// nearest of the standard 16, with a note when any differs from the standard one.
ColourMap MapPalette(std::string_view palette, const std::array<std::uint8_t, 16>& index,
                     PictureRead& read) {
  ColourMap map{};
  int changed = 0;
  for (std::size_t i = 0; i < 16; ++i) {
    const std::uint8_t* rgb = Bytes(palette, index[i] * 3u);
    const auto level = [](std::uint8_t v) { return (std::min<int>(v, 63) * 255 + 31) / 63; };
    const int r = level(rgb[0]), g = level(rgb[1]), b = level(rgb[2]);
    map[i] = static_cast<std::uint8_t>(NearestPcColour(r, g, b));
    const auto& standard = textcell::kVgaPalette[i];
    if (r != standard.red || g != standard.green || b != standard.blue) ++changed;
  }
  if (changed > 0) {
    read.notes.push_back("its own palette (" + std::to_string(changed) +
                         " of 16 colours changed): each colour taken as the nearest of the "
                         "standard 16");
  }
  return map;
}

void NoteFont(PictureRead& read, int glyphs, int height) {
  read.notes.push_back("its own font (" + std::to_string(glyphs) + " characters of " +
                       std::to_string(height) +
                       " pixel rows) is not shown: the viewer draws with its own");
}

// Puts cells on the canvas in reading order, row by row, up to the picture's height.
class CellPlacer {
 public:
  CellPlacer(PictureRead& read, int width, long height, const ColourMap& map, bool ice)
      : read_(read), width_(width), height_(height), map_(map), ice_(ice) {}

  // False once the canvas holds no more: past the picture's height or the rows kept.
  bool Put(std::uint8_t ch, std::uint8_t attribute) {
    if (Full()) return false;
    const long row = placed_ / width_ + 1, column = placed_ % width_ + 1;
    CommonCell cell;
    cell.ch = ch;
    cell.fg = map_[attribute & 0x0F];
    if (ice_) {
      cell.bg = map_[attribute >> 4];
    } else {
      cell.bg = map_[(attribute >> 4) & 0x07];
      cell.blink = (attribute & 0x80) != 0;
    }
    read_.screen.Place(static_cast<int>(column), static_cast<int>(row), cell);
    ++placed_;
    return true;
  }
  bool Full() const {
    const long row = placed_ / width_ + 1;
    return row > height_ || row > kCanvasRows;
  }
  // Says how far the cells reached when the data ended early, and counts the rows below the
  // canvas for the report.
  void Finish(const char* what) {
    const long wanted = static_cast<long>(width_) * height_;
    if (!Full() && placed_ < wanted) {
      read_.notes.push_back(std::string("the ") + what + " ends after " + std::to_string(placed_) +
                            " of " + std::to_string(wanted) + " cells: the rest is left blank");
    }
    if (height_ > kCanvasRows) {
      read_.screen.Place(1, static_cast<int>(std::min(height_, 100000L)), CommonCell{});
    }
  }

 private:
  PictureRead& read_;
  int width_;
  long height_;
  ColourMap map_;
  bool ice_;
  long placed_ = 0;
};

void Start(PictureRead& read, int width, bool ice) {
  read.width = width;
  read.ice = ice;
  read.screen = CommonScreen(width, kCanvasRows, ice);
}

bool ReadBin(std::string_view body, const Sauce& sauce, int ice, PictureRead& read) {
  // SAUCE gives a BinaryText's width as half its file type, and the reference renderer reads it
  // from TInfo1, which writers fill as well: TInfo1 first, then the file type, else 160.
  int width = 160;
  if (sauce.present && sauce.data_type == 5) {
    if (sauce.width > 0) {
      width = std::min<int>(sauce.width, 1000);
    } else if (sauce.file_type > 0) {
      width = sauce.file_type * 2;
    }
  }
  Start(read, width, ice >= 0 ? ice == 1 : sauce.present && (sauce.flags & 1) != 0);
  const std::size_t pairs = body.size() / 2;
  const long height = static_cast<long>((pairs + static_cast<std::size_t>(width) - 1) / width);
  CellPlacer placer(read, width, height, kStandardMap, read.ice);
  for (std::size_t i = 0; i + 1 < body.size() && placer.Put(Bytes(body, i)[0], Bytes(body, i)[1]);
       i += 2) {
  }
  placer.Finish("data");
  return true;
}

// XBin: an 11-byte header, then the palette, the font and the cells as its flags say.
bool ReadXBin(std::string_view body, int ice, PictureRead& read, std::string& error) {
  constexpr std::size_t kHeader = 11;
  enum : std::uint8_t {
    kHasPalette = 1,
    kHasFont = 2,
    kCompressed = 4,
    kNonBlink = 8,  // iCE colours
    kFont512 = 16,  // a font of 512 characters: attribute bit 3 chooses the half
  };
  if (body.size() < kHeader) {
    error = "the XBin header is cut short";
    return false;
  }
  const int width = le::Load16(Bytes(body, 5));
  const int height = le::Load16(Bytes(body, 7));
  const int font_height = Bytes(body, 9)[0];
  const std::uint8_t flags = Bytes(body, 10)[0];
  if (width == 0) {
    error = "the XBin header gives a width of 0";
    return false;
  }
  Start(read, width, ice >= 0 ? ice == 1 : (flags & kNonBlink) != 0);
  std::size_t at = kHeader;
  ColourMap map = kStandardMap;
  if (flags & kHasPalette) {
    if (body.size() < at + 48) {
      error = "the XBin palette is cut short";
      return false;
    }
    map = MapPalette(body.substr(at, 48), {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
                     read);
    at += 48;
  }
  if (flags & kHasFont) {
    if (font_height < 1 || font_height > 32) {
      error = "the XBin font height is " + std::to_string(font_height) + " (1 to 32 are valid)";
      return false;
    }
    const std::size_t glyphs = (flags & kFont512) ? 2 * kFontGlyphs : kFontGlyphs;
    const std::size_t font_bytes = glyphs * static_cast<std::size_t>(font_height);
    if (body.size() < at + font_bytes) {
      error = "the XBin font is cut short";
      return false;
    }
    NoteFont(read, static_cast<int>(glyphs), font_height);
    at += font_bytes;
  }
  if (flags & kFont512) {
    read.notes.push_back(
        "a font of 512 characters: attribute bit 3 chooses its half there, here it brightens");
  }
  CellPlacer placer(read, width, height, map, read.ice);
  if (!(flags & kCompressed)) {
    for (; at + 1 < body.size() && placer.Put(Bytes(body, at)[0], Bytes(body, at)[1]); at += 2) {
    }
    placer.Finish("data");
    return true;
  }
  // Compressed: runs, each a byte whose bits 7-6 give its kind and bits 5-0 its length less
  // one (1 to 64 cells), then
  //   00  length pairs of character and attribute;
  //   01  one character, then length attributes;
  //   10  one attribute, then length characters;
  //   11  one character and one attribute for all.
  // A run that the data cuts short ends the picture there.
  while (at < body.size() && !placer.Full()) {
    const std::uint8_t run = Bytes(body, at++)[0];
    const int kind = run >> 6, length = (run & 0x3F) + 1;
    const std::size_t fixed = kind == 0 ? 0 : kind == 3 ? 2 : 1;
    const std::size_t each = kind == 0 ? 2 : kind == 3 ? 0 : 1;
    const std::size_t need = fixed + each * static_cast<std::size_t>(length);
    if (body.size() - at < need) break;
    const std::uint8_t* p = Bytes(body, at);
    for (int k = 0; k < length; ++k) {
      bool more = true;
      switch (kind) {
        case 0:
          more = placer.Put(p[2 * k], p[2 * k + 1]);
          break;
        case 1:
          more = placer.Put(p[0], p[1 + k]);
          break;
        case 2:
          more = placer.Put(p[1 + k], p[0]);
          break;
        default:
          more = placer.Put(p[0], p[1]);
          break;
      }
      if (!more) break;
    }
    at += need;
  }
  placer.Finish("compressed data");
  return true;
}

// ArtWorx: a version byte, a palette of 64 VGA entries (of which the 16 text colours use the EGA
// slots), a font of 256 characters of 16 rows, then 80 columns of cells.
bool ReadArtworx(std::string_view body, int ice, PictureRead& read, std::string& error) {
  constexpr std::size_t kPalette = 64 * 3, kFont = 256 * 16, kData = 1 + kPalette + kFont;
  if (body.size() < kData) {
    error = "the ArtWorx header (version, palette, font) is cut short";
    return false;
  }
  Start(read, 80, ice != 0);
  const ColourMap map = MapPalette(body.substr(1, kPalette),
                                   {0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63}, read);
  NoteFont(read, 256, 16);
  const std::string_view cells = body.substr(kData);
  const long height = static_cast<long>((cells.size() / 2 + 79) / 80);
  CellPlacer placer(read, 80, height, map, read.ice);
  for (std::size_t i = 0;
       i + 1 < cells.size() && placer.Put(Bytes(cells, i)[0], Bytes(cells, i)[1]); i += 2) {
  }
  placer.Finish("data");
  return true;
}

// iCE Draw: a 12-byte header (an id, then the picture's extent x1, y1, x2, y2), the cells, and at
// the end a font of 256 characters of 16 rows and a palette of 16. A cell pair of character 1
// and attribute 0 starts a run: a 16-bit count, then the pair to repeat.
bool ReadIceDraw(std::string_view body, int ice, PictureRead& read, std::string& error) {
  constexpr std::size_t kHeader = 12, kFont = 256 * 16, kPalette = 48;
  if (body.size() < kHeader + kFont + kPalette) {
    error = "the iCE Draw file is shorter than its header, font and palette";
    return false;
  }
  const int x1 = le::Load16(Bytes(body, 4)), x2 = le::Load16(Bytes(body, 8));
  const int width = x2 >= x1 ? x2 - x1 + 1 : 0;
  if (width == 0) {
    error = "the iCE Draw header gives no width";
    return false;
  }
  Start(read, width, ice != 0);
  const ColourMap map = MapPalette(body.substr(body.size() - kPalette),
                                   {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, read);
  NoteFont(read, 256, 16);
  const std::string_view cells = body.substr(kHeader, body.size() - kHeader - kFont - kPalette);
  // The header gives no height: the cells do, once their runs are counted out.
  long total = 0;
  for (std::size_t i = 0; i + 1 < cells.size();) {
    if (Bytes(cells, i)[0] == 1 && Bytes(cells, i)[1] == 0 && i + 5 < cells.size()) {
      total += le::Load16(Bytes(cells, i + 2));
      i += 6;
    } else {
      ++total;
      i += 2;
    }
  }
  CellPlacer placer(read, width, (total + width - 1) / width, map, read.ice);
  for (std::size_t i = 0; i + 1 < cells.size() && !placer.Full();) {
    const std::uint8_t* p = Bytes(cells, i);
    if (p[0] == 1 && p[1] == 0 && i + 5 < cells.size()) {
      for (int k = le::Load16(p + 2); k > 0 && placer.Put(p[4], p[5]); --k) {
      }
      i += 6;
    } else {
      placer.Put(p[0], p[1]);
      i += 2;
    }
  }
  placer.Finish("data");
  return true;
}

}  // namespace

bool ReadCellPicture(PictureFormat format, std::string_view body, const Sauce& sauce, int ice,
                     PictureRead& read, std::string& error) {
  switch (format) {
    case PictureFormat::kBin:
      return ReadBin(body, sauce, ice, read);
    case PictureFormat::kXBin:
      return ReadXBin(body, ice, read, error);
    case PictureFormat::kArtworx:
      return ReadArtworx(body, ice, read, error);
    case PictureFormat::kIceDraw:
      return ReadIceDraw(body, ice, read, error);
    default:
      break;
  }
  error = std::string(FormatName(format)) + " is not a cell format";
  return false;
}

}  // namespace orvdat
