// The picture formats of the art archives: small fixtures written from each format's description
// (headers, compression, palettes, fonts), imported and drawn through the viewer's own
// interpreter, compared cell for cell with the picture the fixture holds; which format a file is
// taken for; and, where the reference renderer is installed, its pictures of the same fixtures
// compared cell for cell with the import's.
#include <gtest/gtest.h>
#include <unistd.h>

#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "common_reading.h"
#include "formats/formats.h"
#include "import.h"
#include "infoview/ansi.h"
#include "infoview/items.h"
#include "platform/host/terminal/text_cells.h"
#include "replay.h"

namespace {

namespace fs = std::filesystem;

// A picture as cells: a character and a PC attribute each, row by row.
struct Art {
  int width = 0;
  std::vector<std::uint8_t> ch, attribute;
  int Rows() const { return width == 0 ? 0 : static_cast<int>(ch.size()) / width; }
};

// A picture of `rows` rows of `width` cells, with a pattern that shows every fault of position
// and gives each of XBin's kinds of run, in every sixteen cells: four letters in one attribute,
// four letters in changing attributes, a space, a space on a bright background (or not), three
// equal cells, and three equal characters in changing attributes.
Art Pattern(int width, int rows, bool bright_backgrounds) {
  Art art;
  art.width = width;
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < width; ++x) {
      const int k = x % 16;
      std::uint8_t ch = static_cast<std::uint8_t>('A' + (x + y) % 26);
      std::uint8_t attr = static_cast<std::uint8_t>((x * 7 + y * 3) % 128);
      if (k < 4) attr = 0x4F;
      if (k == 8 || k == 9) ch = ' ';
      if (k == 9 && bright_backgrounds) {
        attr = static_cast<std::uint8_t>(0x80 | (x % 7 + 1) << 4 | 0x07);
      }
      if (k >= 10 && k <= 12) ch = 0xB1, attr = 0x1E;
      if (k >= 13) ch = 0xDC;
      if ((attr & 0x0F) == ((attr >> 4) & 0x07)) attr ^= 0x01;  // no text in its background
      // Brown or light grey on brown or light grey the viewer cannot make without blinking.
      if ((attr & 0x6E) == 0x66) attr ^= 0x20;
      art.ch.push_back(ch);
      art.attribute.push_back(attr);
    }
  }
  return art;
}

std::string Le16(int v) {
  return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
}
std::string Be32(long v) {
  return {static_cast<char>((v >> 24) & 0xFF), static_cast<char>((v >> 16) & 0xFF),
          static_cast<char>((v >> 8) & 0xFF), static_cast<char>(v & 0xFF)};
}

// A SAUCE record (with the Ctrl-Z before it) of the given data and file type, TInfo1 and flags.
std::string Sauce(std::size_t size, int data_type, int file_type, int tinfo1, int flags,
                  const std::vector<std::string>& comments = {}) {
  std::string out = "\x1A";
  if (!comments.empty()) {
    out += "COMNT";
    for (const std::string& c : comments) out += (c + std::string(64, ' ')).substr(0, 64);
  }
  std::string r = "SAUCE00";
  r += (std::string("Fixture") + std::string(35, ' ')).substr(0, 35);
  r += (std::string("Tester") + std::string(20, ' ')).substr(0, 20);
  r += std::string(20, ' ') + "20260101";
  r += Le16(static_cast<int>(size & 0xFFFF)) + Le16(static_cast<int>(size >> 16));
  r += static_cast<char>(data_type);
  r += static_cast<char>(file_type);
  r += Le16(tinfo1) + Le16(0) + Le16(0) + Le16(0);
  r += static_cast<char>(comments.size());
  r += static_cast<char>(flags);
  r.resize(128, '\0');
  return out + r;
}

std::string Pairs(const Art& art) {
  std::string out;
  for (std::size_t i = 0; i < art.ch.size(); ++i) {
    out += static_cast<char>(art.ch[i]);
    out += static_cast<char>(art.attribute[i]);
  }
  return out;
}

// The standard palette in the 6-bit levels of the VGA's registers.
std::string StandardPalette() {
  std::string out;
  for (const auto& c : textcell::kVgaPalette) {
    for (const int v : {c.red, c.green, c.blue}) out += static_cast<char>(v * 63 / 255);
  }
  return out;
}

// A font of 256 characters of `height` rows whose blank glyphs (0, space, 255) are blank, whose
// full block is full and whose others are half filled: each shows the colours it shows in the
// viewer's own font, whatever shapes they have.
std::string Font(int height) {
  std::string out;
  for (int g = 0; g < 256; ++g) {
    for (int row = 0; row < height; ++row) {
      char bits = static_cast<char>(0xF0);
      if (g == 0 || g == ' ' || g == 255) bits = 0;
      if (g == 0xDB) bits = static_cast<char>(0xFF);
      out += bits;
    }
  }
  return out;
}

// XBin's compression, written as its description gives it: each run a byte of kind (bits 7-6)
// and length less one (bits 5-0), kinds 00 plain pairs, 01 one character, 10 one attribute,
// 11 one pair. Runs never cross a row here, as the description advises.
std::string XBinCompress(const Art& art) {
  std::string out;
  for (int y = 0; y < art.Rows(); ++y) {
    const std::size_t begin = static_cast<std::size_t>(y * art.width);
    const std::size_t end = begin + static_cast<std::size_t>(art.width);
    for (std::size_t i = begin; i < end;) {
      std::size_t n = 1;
      const auto same = [&](std::size_t k, bool chars, bool attrs) {
        return (!chars || art.ch[k] == art.ch[i]) &&
               (!attrs || art.attribute[k] == art.attribute[i]);
      };
      int kind = 0;
      for (const int k : {3, 1, 2}) {
        std::size_t m = 1;
        while (i + m < end && m < 64 && same(i + m, k & 1, k & 2)) ++m;
        if (m >= 3) {
          kind = k;
          n = m;
          break;
        }
      }
      if (kind == 0) {
        while (i + n < end && n < 64 &&
               !(i + n + 2 < end && art.ch[i + n] == art.ch[i + n + 1] &&
                 art.ch[i + n] == art.ch[i + n + 2])) {
          ++n;
        }
      }
      out += static_cast<char>(kind << 6 | static_cast<int>(n - 1));
      if (kind == 0) {
        for (std::size_t k = i; k < i + n; ++k) {
          out += static_cast<char>(art.ch[k]);
          out += static_cast<char>(art.attribute[k]);
        }
      } else if (kind == 1) {
        out += static_cast<char>(art.ch[i]);
        for (std::size_t k = i; k < i + n; ++k) out += static_cast<char>(art.attribute[k]);
      } else if (kind == 2) {
        out += static_cast<char>(art.attribute[i]);
        for (std::size_t k = i; k < i + n; ++k) out += static_cast<char>(art.ch[k]);
      } else {
        out += static_cast<char>(art.ch[i]);
        out += static_cast<char>(art.attribute[i]);
      }
      i += n;
    }
  }
  return out;
}

enum XBinFlag { kPalette = 1, kFont = 2, kCompress = 4, kNonBlink = 8 };

std::string XBin(const Art& art, int flags, const std::string& palette = StandardPalette()) {
  std::string out = std::string("XBIN\x1A", 5) + Le16(art.width) + Le16(art.Rows());
  out += static_cast<char>(16);
  out += static_cast<char>(flags);
  if (flags & kPalette) out += palette;
  if (flags & kFont) out += Font(16);
  out += (flags & kCompress) ? XBinCompress(art) : Pairs(art);
  return out;
}

// ArtWorx: version 1, 64 palette entries (the text colours in the EGA slots 0-5, 20, 7, 56-63),
// a font of 16 rows, the cells in 80 columns.
constexpr int kArtworxSlot[16] = {0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63};

std::string Artworx(const Art& art, const std::string& palette16 = StandardPalette()) {
  std::string palette(64 * 3, '\0');
  for (int i = 0; i < 16; ++i) {
    palette.replace(static_cast<std::size_t>(kArtworxSlot[i] * 3), 3,
                    palette16.substr(static_cast<std::size_t>(i * 3), 3));
  }
  return "\x01" + palette + Font(16) + Pairs(art);
}

// iCE Draw: the id and the extent, cells with runs (a pair 1, 0, a 16-bit count and the pair),
// then the font and the palette.
std::string IceDraw(const Art& art, const std::string& palette = StandardPalette()) {
  std::string out =
      "\x04"
      "1.4" +
      Le16(0) + Le16(0) + Le16(art.width - 1) + Le16(art.Rows() - 1);
  for (std::size_t i = 0; i < art.ch.size();) {
    std::size_t n = 1;
    while (i + n < art.ch.size() && art.ch[i + n] == art.ch[i] &&
           art.attribute[i + n] == art.attribute[i]) {
      ++n;
    }
    if (n >= 3) {
      out += std::string("\x01\x00", 2) + Le16(static_cast<int>(n));
      out += static_cast<char>(art.ch[i]);
      out += static_cast<char>(art.attribute[i]);
      i += n;
    } else {
      out += static_cast<char>(art.ch[i]);
      out += static_cast<char>(art.attribute[i]);
      ++i;
    }
  }
  return out + Font(16) + palette;
}

// Tundra: the header, then a position (row, column from 0) at the first two rows' starts (the
// others follow by the wrap after a full row) and a colour change (the character drawn in the new
// colours, then 0RGB foreground and background) wherever the attribute changes; `rgb` gives each PC
// colour its 24-bit value.
std::string Tundra(const Art& art, const std::array<long, 16>& rgb) {
  std::string out = "\x18TUNDRA24";
  int current = -1;
  for (int y = 0; y < art.Rows(); ++y) {
    if (y < 2) out += "\x01" + Be32(y) + Be32(0);
    for (int x = 0; x < art.width; ++x) {
      const std::size_t i = static_cast<std::size_t>(y * art.width + x);
      const int a = art.attribute[i];  // bit 7 a bright background: Tundra has no blinking
      if (a != current) {
        out += "\x06";
        out += static_cast<char>(art.ch[i]);
        out += Be32(rgb[static_cast<std::size_t>(a & 15)]) +
               Be32(rgb[static_cast<std::size_t>(a >> 4)]);
        current = a;
      } else {
        out += static_cast<char>(art.ch[i]);
      }
    }
  }
  return out;
}

std::array<long, 16> VgaRgb() {
  std::array<long, 16> rgb{};
  for (std::size_t i = 0; i < 16; ++i) {
    const auto& c = textcell::kVgaPalette[i];
    rgb[i] = static_cast<long>(c.red) << 16 | c.green << 8 | c.blue;
  }
  return rgb;
}

// PCBoard: @X and two hex digits (background, foreground) wherever the attribute changes,
// CR LF after each row shorter than the canvas.
std::string PcBoard(const Art& art) {
  std::string out = "@CLS@";
  int current = -1;
  static const char* kHex = "0123456789ABCDEF";
  for (int y = 0; y < art.Rows(); ++y) {
    for (int x = 0; x < art.width; ++x) {
      const std::size_t i = static_cast<std::size_t>(y * art.width + x);
      if (art.attribute[i] != current) {
        current = art.attribute[i];
        out += std::string("@X") + kHex[current >> 4] + kHex[current & 15];
      }
      out += static_cast<char>(art.ch[i]);
    }
    out += "\r\n";
  }
  return out;
}

// One cell as it looks: the colours its glyph shows (a blank shows only its background, a full
// block only its foreground, any other glyph both).
std::set<int> Looks(std::uint8_t ch, int fg, int bg) {
  if (ch == ' ' || ch == 0 || ch == 255 || fg == bg) return {bg};
  if (ch == 0xDB) return {fg};
  return {fg, bg};
}

using Grid = std::vector<std::vector<std::set<int>>>;  // [row][column], 50 x 80

Grid BlankGrid() {
  return Grid(50, std::vector<std::set<int>>(80, std::set<int>{0}));
}

// What a common viewer shows of an art: its first 50 rows and 80 columns, each attribute through
// `map` (the palette as the nearest of the 16), iCE colours or blinking.
Grid Expected(const Art& art, bool ice, const std::array<int, 16>& map) {
  Grid grid = BlankGrid();
  for (int y = 0; y < std::min(art.Rows(), 50); ++y) {
    for (int x = 0; x < std::min(art.width, 80); ++x) {
      const std::size_t i = static_cast<std::size_t>(y * art.width + x);
      const int a = art.attribute[i];
      const int bg =
          ice ? map[static_cast<std::size_t>(a >> 4)] : map[static_cast<std::size_t>((a >> 4) & 7)];
      grid[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] =
          Looks(art.ch[i], map[static_cast<std::size_t>(a & 15)], bg);
    }
  }
  return grid;
}

constexpr std::array<int, 16> kIdentity = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

// The import's picture as the viewer's own interpreter draws it.
Grid Viewer(const std::string& picture) {
  infoview::RowList rows(50, 10);
  Grid grid = BlankGrid();
  {
    infoview::AnsiScreen ansi(rows);
    for (const char c : picture) ansi.FeedByte(static_cast<std::uint8_t>(c));
  }
  for (int y = 0; y < 50; ++y) {
    const infoview::Row* row = rows.RowAt(static_cast<std::int16_t>(y));
    for (int x = 0; x < 80; ++x) {
      const std::uint8_t a = row->cells[x * 2 + 1];
      grid[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] =
          Looks(row->cells[x * 2], a & 15, (a >> 4) & 7);
    }
  }
  rows.DestroyAll();
  return grid;
}

std::string Show(const std::set<int>& s) {
  std::string out = "{";
  for (const int c : s) out += (out.size() > 1 ? "," : "") + std::to_string(c);
  return out + "}";
}

// The cells where two grids differ, as "row,column: a / b", at most `limit` of them.
std::vector<std::string> Differences(const Grid& a, const Grid& b, int rows = 50) {
  std::vector<std::string> out;
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < 80; ++x) {
      const auto& p = a[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)];
      const auto& q = b[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)];
      if (p != q) {
        out.push_back(std::to_string(y + 1) + "," + std::to_string(x + 1) + ": " + Show(p) + " / " +
                      Show(q));
      }
    }
  }
  return out;
}

bool HasNote(const orvdat::ImportResult& result, const std::string& part) {
  for (const std::string& note : result.notes) {
    if (note.find(part) != std::string::npos) return true;
  }
  return false;
}

// A palette of 16 with entries moved: colour 1 is red, 4 blue, 6 a grey-green and 14 orange,
// each nearest to another of the standard 16 than its own.
std::string OwnPalette(std::array<int, 16>& map) {
  std::string palette = StandardPalette();
  const auto set = [&](int i, int r, int g, int b, int nearest) {
    palette[static_cast<std::size_t>(i * 3)] = static_cast<char>(r);
    palette[static_cast<std::size_t>(i * 3 + 1)] = static_cast<char>(g);
    palette[static_cast<std::size_t>(i * 3 + 2)] = static_cast<char>(b);
    map[static_cast<std::size_t>(i)] = nearest;
  };
  map = kIdentity;
  set(1, 42, 0, 0, 4);     // red
  set(4, 0, 0, 42, 1);     // blue
  set(6, 10, 40, 10, 2);   // a grey-green, nearest green
  set(14, 63, 50, 0, 14);  // orange, nearest yellow
  return palette;
}

struct FormatCase {
  std::string name;         // the file's name
  std::string file;         // its bytes
  const char* format;       // the format the import must find
  Art art;                  // what it holds
  int width;                // the width the import reads it at
  bool ice;                 // read with iCE colours
  std::array<int, 16> map;  // its palette as the nearest of the 16
  const char* note;         // part of a note the import must give, or ""
};

std::vector<FormatCase> FormatCases() {
  std::vector<FormatCase> cases;
  const Art wide = Pattern(160, 3, false);
  cases.push_back(
      {"wide.bin", Pairs(wide), "BIN", wide, 160, false, kIdentity, "160 columns wide"});
  const Art narrow = Pattern(40, 4, true);
  {
    const std::string body = Pairs(narrow);
    cases.push_back({"narrow.dat", body + Sauce(body.size(), 5, 20, 40, 1), "BIN", narrow, 40, true,
                     kIdentity, "40 columns"});
  }
  const Art plain = Pattern(80, 5, false);
  cases.push_back({"plain.xb", XBin(plain, 0), "XBin", plain, 80, false, kIdentity, ""});
  const Art iced = Pattern(80, 6, true);
  cases.push_back({"packed.xb", XBin(iced, kCompress | kNonBlink | kFont), "XBin", iced, 80, true,
                   kIdentity, "own font"});
  {
    std::array<int, 16> map{};
    const std::string palette = OwnPalette(map);
    cases.push_back({"palette.xb", XBin(plain, kCompress | kPalette, palette), "XBin", plain, 80,
                     false, map, "own palette (4 of 16"});
    cases.push_back({"art.adf", Artworx(iced, palette), "ArtWorx ADF", iced, 80, true, map,
                     "own palette (4 of 16"});
    cases.push_back({"art.idf", IceDraw(iced, palette), "iCE Draw", iced, 80, true, map,
                     "own palette (4 of 16"});
  }
  const Art xwide = Pattern(100, 2, false);
  cases.push_back(
      {"cut.xb", XBin(xwide, kCompress), "XBin", xwide, 100, false, kIdentity, "100 columns wide"});
  cases.push_back({"art.adf (standard palette)", Artworx(plain), "ArtWorx ADF", plain, 80, true,
                   kIdentity, "own font"});
  {
    const Art tall = Pattern(80, 60, false);
    cases.push_back(
        {"tall.xb", XBin(tall, kCompress), "XBin", tall, 80, false, kIdentity, "rows 51 to 60"});
  }
  {
    std::array<long, 16> rgb = VgaRgb();
    rgb[3] = 0x10A0B0;  // a cyan of its own, nearest cyan still
    rgb[12] = 0xF06050;
    cases.push_back({"true.tnd", Tundra(iced, rgb), "Tundra", iced, 80, true, kIdentity,
                     "2 colour(s) of 24 bits"});
  }
  const Art short_rows = Pattern(60, 3, true);
  cases.push_back(
      {"board.pcb", PcBoard(short_rows), "PCBoard", short_rows, 80, true, kIdentity, ""});
  return cases;
}

TEST(PictureFormats, EachImportsToTheCellsItHolds) {
  for (const FormatCase& c : FormatCases()) {
    SCOPED_TRACE(c.name);
    orvdat::ImportOptions options;
    options.name = c.name.substr(0, c.name.find(' '));
    orvdat::ImportResult result;
    std::string error;
    ASSERT_TRUE(orvdat::ImportPicture(c.file, options, result, error)) << error;
    EXPECT_EQ(result.format, c.format);
    EXPECT_EQ(result.width, c.width);
    EXPECT_EQ(result.ice, c.ice);
    if (*c.note != '\0') {
      std::string notes;
      for (const std::string& n : result.notes) notes += n + "\n";
      EXPECT_TRUE(HasNote(result, c.note)) << notes;
    }
    const auto differences = Differences(Expected(c.art, c.ice, c.map), Viewer(result.picture));
    EXPECT_TRUE(differences.empty())
        << differences.size() << " cells differ, first " << differences.front();
  }
}

// A cut file reads as far as it goes; a header that is missing or says nonsense is refused.
TEST(PictureFormats, CutAndMalformedFiles) {
  const Art art = Pattern(80, 4, false);
  const std::string packed = XBin(art, kCompress);
  orvdat::ImportOptions options;
  orvdat::ImportResult result;
  std::string error;
  // Every cut of a compressed XBin imports, keeps the rows it had whole and says where it ended.
  for (std::size_t size = 11; size < packed.size(); size += 7) {
    SCOPED_TRACE(size);
    ASSERT_TRUE(orvdat::ImportPicture(packed.substr(0, size), options, result, error)) << error;
    EXPECT_TRUE(HasNote(result, "compressed data ends after"));
  }
  ASSERT_TRUE(orvdat::ImportPicture(packed.substr(0, packed.size() / 2), options, result, error));
  const Grid viewer = Viewer(result.picture);
  EXPECT_EQ(viewer[0], Expected(art, false, kIdentity)[0]);  // the first row is whole
  EXPECT_EQ(viewer[3], BlankGrid()[3]);                      // the last is not there at all

  struct Bad {
    std::string name, file;
    const char* error;
  };
  const Bad bad[] = {
      {"a.xb", std::string("XBIN\x1A\x50\x00", 7), "XBin header is cut short"},
      {"a.xb", std::string("XBIN\x1A\x00\x00\x01\x00\x10\x00", 11), "width of 0"},
      {"a.xb", std::string("XBIN\x1A\x50\x00\x01\x00\x10\x01", 11) + "short", "palette is cut"},
      {"a.xb", std::string("XBIN\x1A\x50\x00\x01\x00\x00\x02", 11), "font height is 0"},
      {"a.xb", std::string("XBIN\x1A\x50\x00\x01\x00\x10\x02", 11) + Font(8), "font is cut"},
      {"a.adf", "\x01" + std::string(100, '\0'), "ArtWorx header"},
      {"a.idf",
       "\x04"
       "1.4" +
           std::string(200, '\0'),
       "shorter than its header"},
      {"a.tnd", "TUNDRA24 without its first byte", "Tundra header is missing"},
      {"a.png", std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16), "binary data"},
      {"a.ans", "pic" + Sauce(3, 2, 1, 0, 0), "says a bitmap"},
      {"a.ans", "pic" + Sauce(3, 1, 3, 0, 0), "says RIPscript"},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.name + " " + b.error);
    options.name = b.name;
    EXPECT_FALSE(orvdat::ImportPicture(b.file, options, result, error));
    EXPECT_NE(error.find(b.error), std::string::npos) << error;
  }
}

// The format is told by a header that names it, then the SAUCE record, then the name, then the
// content.
TEST(PictureFormats, TheFormatIsToldByHeaderRecordNameAndContent) {
  struct Case {
    std::string name, file;
    const char* format;
  };
  const Case cases[] = {
      {"a.ans", std::string("XBIN\x1A\x01\x00\x01\x00\x10\x00 \x07", 13), "XBin"},
      {"a", "\x18TUNDRA24x", "Tundra"},
      {"a.txt",
       "\x04"
       "1.4" +
           std::string(4200, '\0'),
       "iCE Draw"},
      {"a.txt", "ab" + Sauce(2, 5, 40, 0, 0), "BIN"},
      {"a.ans", "@X1Fab" + Sauce(6, 1, 4, 0, 0), "PCBoard"},
      {"a.bin", "ab" + Sauce(2, 1, 0, 0, 0), "ASCII"},
      {"a.diz", "\x1b[31mred", "ASCII"},
      {"a.NFO", "text", "ASCII"},
      {"A.ANS", "text", "ANSI"},
      {"a.pcb", "text", "PCBoard"},
      {"picture", "\x1b[31mred", "ANSI"},
      {"picture", "@X4Ered", "PCBoard"},
      {"picture", "\xC9\xCD\xBB plain", "ASCII"},
      {"a.adf", "\x01" + std::string(192 + 4096 + 2, '\0'), "ArtWorx ADF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const orvdat::Sauce sauce = orvdat::ReadSauce(c.file);
    std::string why;
    EXPECT_STREQ(orvdat::FormatName(orvdat::DetectFormat(c.name, c.file, sauce, why)), c.format)
        << why;
  }
}

// The record holds 255 comments at most: with the input's 255, the mark of the dialect goes into
// TInfoS and every comment goes on; with fewer, the mark comes first.
TEST(PictureFormats, EveryOneOf255SauceCommentsGoesOn) {
  for (const std::size_t count : {254u, 255u}) {
    SCOPED_TRACE(count);
    std::vector<std::string> comments;
    for (std::size_t i = 0; i < count; ++i) comments.push_back("comment " + std::to_string(i));
    const std::string file = "\x1b[0mart" + Sauce(7, 1, 1, 80, 0, comments);
    orvdat::ImportResult result;
    std::string error;
    ASSERT_TRUE(orvdat::ImportPicture(file, {}, result, error)) << error;
    ASSERT_EQ(result.sauce.comments.size(), count);
    const orvdat::Sauce written = orvdat::ReadSauce(result.file);
    ASSERT_EQ(written.comments.size(), 255u);
    const std::vector<std::string> kept(written.comments.end() - static_cast<long>(count),
                                        written.comments.end());
    EXPECT_EQ(kept, comments);
    EXPECT_TRUE(orvdat::MarkedForViewer(written));
    EXPECT_EQ(written.tinfos, count == 255 ? orvdat::kViewerDialectFont : "");
  }
}

// ---------------------------------------------------------------------------------------------
// The reference renderer, run as a program: its picture of each fixture, cell by cell.

std::string FindReferenceRenderer() {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  for (std::size_t start = 0; start <= dirs.size();) {
    const std::size_t end = std::min(dirs.find(':', start), dirs.size());
    const fs::path candidate = fs::path(dirs.substr(start, end - start)) / "ansilove";
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    start = end + 1;
  }
  return "";
}

// The reference renderer's picture of `file` (under its name `name`, with its options `-S`
// for the SAUCE record and `extra`) as cells of 8 x 16 pixels:
// the colours each cell shows, each pixel taken as the nearest of the 16. Empty when it failed.
Grid RenderedByReference(const std::string& renderer, const fs::path& dir, const std::string& name,
                         const std::string& file, const std::vector<std::string>& extra, int& rows,
                         std::string& log) {
  orven::test::WriteFileBytes(dir / name, file);
  orven::test::RunOptions options;
  options.executable = renderer;
  options.args = {"-q", "-S"};
  options.args.insert(options.args.end(), extra.begin(), extra.end());
  for (const std::string& arg :
       {std::string("-o"), (dir / (name + ".png")).string(), (dir / name).string()}) {
    options.args.push_back(arg);
  }
  options.workdir = dir;
  const orven::test::RunResult run = orven::test::RunProgram(options);
  log = run.out + run.err;
  int width = 0, height = 0, channels = 0;
  unsigned char* pixels = stbi_load((dir / (name + ".png")).c_str(), &width, &height, &channels, 3);
  if (run.status != 0 || pixels == nullptr) {
    if (pixels != nullptr) stbi_image_free(pixels);
    rows = 0;
    return {};
  }
  Grid grid = BlankGrid();
  rows = std::min(height / 16, 50);
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < std::min(width / 8, 80); ++x) {
      std::set<int> colours;
      for (int py = 0; py < 16; ++py) {
        for (int px = 0; px < 8; ++px) {
          const unsigned char* p = pixels + ((y * 16 + py) * width + x * 8 + px) * 3;
          colours.insert(orvdat::NearestPcColour(p[0], p[1], p[2]));
        }
      }
      grid[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] = colours;
    }
  }
  stbi_image_free(pixels);
  return grid;
}

class ReferenceRenderer : public ::testing::Test {
 protected:
  void SetUp() override {
    renderer_ = FindReferenceRenderer();
    if (renderer_.empty()) GTEST_SKIP() << "ansilove is not installed";
    dir_ = fs::temp_directory_path() /
           ("orvdat-reference-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }
  // Imports `file` and compares the viewer's picture of the result with the reference
  // renderer's picture of `file`, over the rows that renderer drew; the rest must be blank
  // unless `rows_left_out` says how many rows at the end the renderer leaves out.
  void Compare(const std::string& name, const std::string& file,
               const std::vector<std::string>& renderer_options = {}, int rows_left_out = 0) {
    SCOPED_TRACE(name);
    int rows = 0;
    std::string log;
    const Grid reference =
        RenderedByReference(renderer_, dir_, name, file, renderer_options, rows, log);
    ASSERT_FALSE(reference.empty()) << "the reference renderer failed: " << log;
    orvdat::ImportOptions options;
    options.name = name;
    orvdat::ImportResult result;
    std::string error;
    ASSERT_TRUE(orvdat::ImportPicture(file, options, result, error)) << error;
    const Grid viewer = Viewer(result.picture);
    const auto differences = Differences(reference, viewer, rows_left_out > 0 ? rows : 50);
    EXPECT_TRUE(differences.empty())
        << differences.size() << " cells differ (reference / import), first "
        << differences.front();
    if (rows_left_out > 0) {
      int last = 0;
      for (int y = 0; y < 50; ++y) {
        if (viewer[static_cast<std::size_t>(y)] != BlankGrid()[0]) last = y + 1;
      }
      EXPECT_EQ(last, rows + rows_left_out);
    }
  }
  std::string renderer_;
  fs::path dir_;
};

// Every format's fixtures as the reference renderer draws them.
TEST_F(ReferenceRenderer, DrawsEachFormatAsTheImportReadsIt) {
  for (const FormatCase& c : FormatCases()) {
    if (c.name.find(' ') != std::string::npos || c.name == "wide.bin" || c.name == "narrow.dat") {
      continue;  // BIN below, with the record the renderer reads its width from
    }
    // The renderer draws a Tundra picture without the row its cursor ends on: the import
    // keeps that row.
    Compare(c.name, c.file, {}, c.format == std::string("Tundra") ? 1 : 0);
  }
  const Art wide = Pattern(160, 3, false);
  const std::string body = Pairs(wide);
  Compare("wide.bin", body + Sauce(body.size(), 5, 80, 160, 0));
  const Art narrow = Pattern(40, 4, true);
  const std::string narrow_body = Pairs(narrow);
  // The renderer reads a BIN's iCE flag only when told: the import reads it from the record.
  Compare("narrow.bin", narrow_body + Sauce(narrow_body.size(), 5, 20, 40, 1), {"-i"});
}

// ANSI pictures whose reading viewers have disagreed on, each as the reference renderer draws
// it: the import must show the same.
TEST_F(ReferenceRenderer, DrawsEachAnsiCaseAsTheImportReadsIt) {
  const std::string eighty(80, 'x');
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"full_row_crlf", eighty + "\r\nnext\r\n"},
      {"full_row_lf", eighty + "\nnext\r\n"},
      {"full_row_cr", eighty + "\rnext\r\n"},
      {"wrap", std::string(85, 'w') + "\r\nnext\r\n"},
      {"cr_alone", "abcdef\rX\r\n"},
      {"tab", "a\tb\r\nabc\tb\r\nabcdefgh\ty\r\n"},
      {"bs_bel", "ab\bc\x07\x1b[31md\r\n"},
      {"before_colour", "grey\x1b[31mred\r\n"},
      {"bold", "\x1b[1;31mA\x1b[31;1mB\x1b[32mC\x1b[0;33mD\x1b[37mE\x1b[1;30mF\r\n"},
      {"second_bold", "\x1b[1;31mA\x1b[1mB\x1b[1mC\x1b[0;1;1;34mD\r\n"},
      {"backgrounds", "\x1b[43;30mA\x1b[44mB\x1b[5;44mC\x1b[0;44;5mD\x1b[0;47;30mE\r\n"},
      {"reverse", "\x1b[7;31mA\x1b[0;1;7mB\x1b[0;1;44;7mC\x1b[0;7;27;32mD\x1b[0;7;1;31mE\r\n"},
      {"ignored_sgr",
       "\x1b[31mA\x1b[mB\x1b[;32mC\x1b[0;1;31;22mD\x1b[0;31;39mE\x1b[0;44;49mF\x1b[0;8;31mG"
       "\x1b[0;91mH\x1b[0;101mI\x1b[0;2;4;6;32mJ\r\n"},
      {"erase", "abcdef\x1b[3D\x1b[44m\x1b[K\x1b[0m\r\nabc\x1b[44m\x1b[1K\x1b[0m\r\n"},
      {"clear", "abc\r\ndef\x1b[2J\x1b[32mX\r\n"},
      {"moves", "\x1b[A\x1b[200CX\r\n\x1b[5DY\x1b[3;100HZ\x1b[2;5HW\x1b[sQ\x1b[1;1H\x1b[uR\r\n"},
      {"moves_edge", "ab\x1b[200CX\x1b[1;79HXYZ\x1b[3;1Habc\x1b[10DZ\x1b[1BQ\x1b[1AR\r\n"},
      {"private", "a\x1b[?7hb\x1b[=5hc\r\n"},
      {"unknown", "a\x1b[10Gb\x1b[5;10rc\x1b[1 qd\x1bxe\r\n"},
      {"ctrl_z",
       "ab\x1a"
       "cd\r\n"},
  };
  for (const auto& [name, picture] : cases) Compare(name + ".ans", picture);
  // Plain text is read as ANSI is, under its own names.
  Compare("plain.nfo", eighty + "\r\n\xC9\xCD\xBB text\tand a tab\r\n\x1b[31mred\r\n");
  Compare("file_id.diz", "\xB0\xB1\xB2\xDB\r\n" + eighty + "\nnext\r\n");
  // With a record: its width and its iCE flag.
  const std::string art = std::string(50, 'n') + "\r\nB\x1b[5;41m \x1b[0;34mC\x1b[0m\r\n";
  Compare("narrow.ans", art + Sauce(art.size(), 1, 1, 40, 1));
  Compare("blinking.ans", art + Sauce(art.size(), 1, 1, 80, 0));
}

}  // namespace
