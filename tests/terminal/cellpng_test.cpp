#include "platform/host/terminal/cellpng.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/host/terminal/cell_raster.h"
#include "temp_folder.h"

#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

namespace {

namespace fs = std::filesystem;

struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;
  std::array<int, 3> At(int x, int y) const {
    const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
  }
};

Image ReadPng(const std::string& path) {
  Image image;
  int channels = 0;
  stbi_uc* data = stbi_load(path.c_str(), &image.width, &image.height, &channels, 3);
  if (data == nullptr) return image;
  image.rgb.assign(data, data + static_cast<std::size_t>(image.width) * image.height * 3);
  stbi_image_free(data);
  return image;
}

constexpr std::array<int, 3> kBlack{0, 0, 0};
constexpr std::array<int, 3> kBlue{0, 0, 0xAA};
constexpr std::array<int, 3> kYellow{0xFF, 0xFF, 0x55};
constexpr std::array<int, 3> kWhite{0xFF, 0xFF, 0xFF};
constexpr std::array<int, 3> kLightGrey{0xAA, 0xAA, 0xAA};

class CellPngTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = orven::test::MakeTempDir("cellpng");
    // A plain (uncompressed) PSF1 font of 4-row glyphs: 'A' lights the top-left pixel and the
    // rightmost pixel of row 1; 0xC4 and 0xB0 are solid, so the 9th column shows which glyphs
    // the VGA extends.
    std::vector<std::uint8_t> font = {0x36, 0x04, 0x00, 0x04};
    font.resize(4 + 256 * 4, 0);
    auto glyph = [&](int c) { return font.begin() + 4 + c * 4; };
    glyph('A')[0] = 0x80;
    glyph('A')[1] = 0x01;
    std::fill(glyph(0xC4), glyph(0xC4) + 4, 0xFF);
    std::fill(glyph(0xB0), glyph(0xB0) + 4, 0xFF);
    font_ = (dir_ / "tiny.psf").string();
    std::ofstream(font_, std::ios::binary)
        .write(reinterpret_cast<const char*>(font.data()),
               static_cast<std::streamsize>(font.size()));
  }

  fs::path dir_;
  std::string font_;
};

// Cells: 'A' yellow on blue, 0xC4 white on brown, 0xB0 light grey on black, 'A' with the blink
// bit over a blue background (attribute 0x9F).
constexpr std::array<std::uint8_t, 8> kFixture = {'A', 0x1E, 0xC4, 0x6F, 0xB0, 0x07, 'A', 0x9F};

TEST_F(CellPngTest, NinePixelCellsExtendOnlyLineGlyphs) {
  const std::string out = (dir_ / "nine.png").string();
  std::string error;
  cellpng::Options options;
  options.font_path = font_;
  ASSERT_TRUE(cellpng::RenderCellsPng(kFixture.data(), 4, 1, out, options, error)) << error;
  Image image = ReadPng(out);
  ASSERT_EQ(image.width, 36);
  ASSERT_EQ(image.height, 4);
  EXPECT_EQ(image.At(0, 0), kYellow);  // 'A' row 0, pixel 0
  EXPECT_EQ(image.At(1, 0), kBlue);
  EXPECT_EQ(image.At(7, 1), kYellow);  // 'A' row 1, pixel 7
  EXPECT_EQ(image.At(8, 1), kBlue);    // no 9th column for letters
  EXPECT_EQ(image.At(0, 3), kBlue);
  EXPECT_EQ(image.At(9 + 8, 2), kWhite);  // 0xC4 carries its 8th pixel into the 9th
  EXPECT_EQ(image.At(18 + 7, 2), kLightGrey);
  EXPECT_EQ(image.At(18 + 8, 2), kBlack);  // 0xB0 is outside 0xC0-0xDF: background
  // Blink shows the character normally over the dark background, never a bright background.
  EXPECT_EQ(image.At(27, 0), kWhite);
  EXPECT_EQ(image.At(28, 0), kBlue);
}

TEST_F(CellPngTest, EightPixelCellsAndSecondRow) {
  const std::string out = (dir_ / "eight.png").string();
  std::string error;
  cellpng::Options options;
  options.font_path = font_;
  options.cell_width = 8;
  // Two rows of two cells: the second row starts at the third cell of the buffer.
  ASSERT_TRUE(cellpng::RenderCellsPng(kFixture.data(), 2, 2, out, options, error)) << error;
  Image image = ReadPng(out);
  ASSERT_EQ(image.width, 16);
  ASSERT_EQ(image.height, 8);
  EXPECT_EQ(image.At(8, 0), kWhite);  // 0xC4 starts right after 8 pixels
  EXPECT_EQ(image.At(7, 0), kBlue);
  EXPECT_EQ(image.At(0, 4), kLightGrey);  // row 2, cell 1 is 0xB0
  EXPECT_EQ(image.At(8, 4), kWhite);      // row 2, cell 2 is the blinking 'A'
  EXPECT_EQ(image.At(9, 4), kBlue);
  EXPECT_EQ(image.At(0, 1), kBlue);  // unlit 'A' pixel
}

// The rasteriser's other looks, which the web page's canvas shows: the dark half of the blink,
// and video mode 7 (the monochrome looks, an underline on the last scan line).
TEST_F(CellPngTest, RasterDrawsTheBlinksDarkHalfAndMonochromeLooks) {
  std::ifstream in(font_, std::ios::binary);
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
  textcell::Font font;
  std::string error;
  ASSERT_TRUE(textcell::ParsePsf1(bytes.data(), bytes.size(), font, error)) << error;
  auto pixel = [](const std::vector<std::uint8_t>& rgba, int width, int x, int y) {
    const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 4;
    EXPECT_EQ(rgba[i + 3], 0xFF);
    return std::array<int, 3>{rgba[i], rgba[i + 1], rgba[i + 2]};
  };
  std::vector<std::uint8_t> rgba(36 * 4 * 4);
  textcell::RasterOptions dark;
  dark.blink_visible = false;
  textcell::RasterCells(kFixture.data(), 4, 1, font, dark, rgba.data(), 4);
  EXPECT_EQ(pixel(rgba, 36, 0, 0), kYellow);  // no blink bit: drawn as ever
  EXPECT_EQ(pixel(rgba, 36, 27, 0), kBlue);   // the blinking 'A' shows only its background

  // Mode 7: 'A' in attribute 0x01 is underlined grey on black, 0x70 is reverse, 0x0F intense.
  const std::array<std::uint8_t, 6> mono = {'A', 0x01, 'A', 0x70, 'A', 0x0F};
  textcell::RasterOptions monochrome;
  monochrome.monochrome = true;
  textcell::RasterCells(mono.data(), 3, 1, font, monochrome, rgba.data(), 4);
  EXPECT_EQ(pixel(rgba, 27, 0, 0), kLightGrey);
  EXPECT_EQ(pixel(rgba, 27, 4, 3), kLightGrey);  // the underline, across all 9 pixels, so
  EXPECT_EQ(pixel(rgba, 27, 8, 3), kLightGrey);  // that underlined words join
  EXPECT_EQ(pixel(rgba, 27, 8, 1), kBlack);      // elsewhere 'A' is no line glyph
  EXPECT_EQ(pixel(rgba, 27, 4, 2), kBlack);
  EXPECT_EQ(pixel(rgba, 27, 9, 0), kBlack);  // reverse: black letter on grey
  EXPECT_EQ(pixel(rgba, 27, 10, 0), kLightGrey);
  EXPECT_EQ(pixel(rgba, 27, 12, 3), kLightGrey);  // no underline
  EXPECT_EQ(pixel(rgba, 27, 18, 0), kWhite);      // intense
}

TEST_F(CellPngTest, RealConsoleFontDrawsBlocksAndSpaces) {
  if (!fs::exists(cellpng::kDefaultFont)) GTEST_SKIP() << "console font not installed";
  const std::string out = (dir_ / "real.png").string();
  const std::array<std::uint8_t, 4> cells = {0xDB, 0x0C, ' ', 0x4F};
  std::string error;
  ASSERT_TRUE(cellpng::RenderCellsPng(cells.data(), 2, 1, out, error)) << error;
  Image image = ReadPng(out);
  ASSERT_EQ(image.width, 18);
  ASSERT_EQ(image.height, 16);
  for (int y : {0, 8, 15}) {
    for (int x : {0, 4, 8}) {
      EXPECT_EQ(image.At(x, y), (std::array<int, 3>{0xFF, 0x55, 0x55})) << x << "," << y;
      EXPECT_EQ(image.At(9 + x, y), (std::array<int, 3>{0xAA, 0, 0})) << x << "," << y;
    }
  }
}

TEST_F(CellPngTest, RefusesBadInput) {
  std::vector<std::uint8_t> not_psf = {'P', 'K', 3, 4, 0, 0};
  const std::string bad_font = (dir_ / "bad.psf").string();
  std::ofstream(bad_font, std::ios::binary).write(reinterpret_cast<const char*>(not_psf.data()), 6);
  std::vector<std::uint8_t> short_psf = {0x36, 0x04, 0x00, 0x10, 1, 2, 3};
  const std::string short_font = (dir_ / "short.psf").string();
  std::ofstream(short_font, std::ios::binary)
      .write(reinterpret_cast<const char*>(short_psf.data()), 7);

  struct Case {
    const char* name;
    const std::uint8_t* cells;
    int cols;
    int rows;
    std::string font;
    int cell_width;
    std::string out;
  };
  const std::string good_out = (dir_ / "x.png").string();
  const Case cases[] = {
      {"no cells", nullptr, 1, 1, font_, 9, good_out},
      {"zero columns", kFixture.data(), 0, 1, font_, 9, good_out},
      {"too many columns", kFixture.data(), 1001, 1, font_, 9, good_out},
      {"too many rows", kFixture.data(), 1, 10001, font_, 9, good_out},
      {"too many pixels", kFixture.data(), 1000, 10000, font_, 9, good_out},
      {"cell width 10", kFixture.data(), 1, 1, font_, 10, good_out},
      {"missing font", kFixture.data(), 1, 1, (dir_ / "none.psf").string(), 9, good_out},
      {"not a PSF1 font", kFixture.data(), 1, 1, bad_font, 9, good_out},
      {"truncated glyphs", kFixture.data(), 1, 1, short_font, 9, good_out},
      {"unwritable output", kFixture.data(), 1, 1, font_, 9, (dir_ / "no/such/x.png").string()},
  };
  for (const Case& c : cases) {
    cellpng::Options options;
    options.font_path = c.font;
    options.cell_width = c.cell_width;
    std::string error;
    EXPECT_FALSE(cellpng::RenderCellsPng(c.cells, c.cols, c.rows, c.out, options, error)) << c.name;
    EXPECT_FALSE(error.empty()) << c.name;
  }
  EXPECT_FALSE(fs::exists(good_out));
}

TEST_F(CellPngTest, CommandRendersScreenDumps) {
  // An 80 x 25 dump, and the same bytes read as 40 x 50 cells.
  std::vector<std::uint8_t> dump(4000);
  for (std::size_t i = 0; i < dump.size(); i += 2) {
    dump[i] = 0xDB;
    dump[i + 1] = 0x1E;
  }
  const std::string dump_path = (dir_ / "screen.dump").string();
  std::ofstream(dump_path, std::ios::binary)
      .write(reinterpret_cast<const char*>(dump.data()), static_cast<std::streamsize>(dump.size()));
  const std::string command = std::string(CELLPNG_COMMAND) + " --font=" + font_ + " ";
  struct Case {
    std::string arguments;
    bool succeeds;
    int width;
    int height;
  };
  const std::string out = (dir_ / "out.png").string();
  const Case cases[] = {
      {dump_path + " " + out, true, 720, 100},
      {"--cell-width=8 " + dump_path + " " + out + " 40 50", true, 320, 200},
      {dump_path + " " + out + " 40 25", false, 0, 0},  // the size does not match the file
      {dump_path + " " + out + " 80", false, 0, 0},
      {dump_path + " " + out + " 0 25", false, 0, 0},
      {(dir_ / "missing").string() + " " + out, false, 0, 0},
  };
  for (const Case& c : cases) {
    fs::remove(out);
    const int status = std::system((command + c.arguments + " 2>/dev/null").c_str());
    EXPECT_EQ(status == 0, c.succeeds) << c.arguments;
    Image image = ReadPng(out);
    EXPECT_EQ(image.width, c.width) << c.arguments;
    EXPECT_EQ(image.height, c.height) << c.arguments;
  }
}

}  // namespace
