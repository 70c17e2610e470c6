// The title image: the committed bytes are what the drawing packs into, and the drawn screen
// has the rows, columns, frame characters and colours of the title layout.
#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "group_texts.h"
#include "screen.h"
#include "title_image.h"
#include "title_packer.h"

namespace joinform {
namespace {

// Checks the packed title from both ends: that packing the drawing sources gives the committed
// bytes, and that decoding those bytes gives the intended screen. The TitleScreen fixture unpacks
// the image into a 4000-byte array before each of its tests, and its helpers compare frame edges,
// blanks and text at 1-based columns and rows. The last tests feed the parser and packer small
// drawings of their own to check their errors and padding.
constexpr std::uint8_t kLightGreyOnBlack = 0x07;
// The high four bits are the background and the low four the foreground, so 0x7F is colour 15 on
// colour 7.
constexpr std::uint8_t kWhiteOnGrey = 0x7F;
constexpr std::uint8_t kDarkGreyOnGrey = 0x78;

// A file that cannot be opened yields an empty string, not an error, so the failure only shows up
// in what is done with the text.
std::string ReadSource(const std::string& name) {
  std::ifstream in(std::string(JOINFORM_TITLE_DIR) + "/" + name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The decoded title; cells never written keep character 0 and attribute 0xEE.
class TitleScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    for (std::size_t i = 0; i < cells_.size(); i += 2) {
      cells_[i] = 0;
      // The title uses neither foreground 14 nor blink, so no drawn cell can end up with 0xEE and
      // be taken for an untouched one.
      cells_[i + 1] = 0xEE;
    }
    UnpackImage(1, 1, kTitleImage, kTitleImageLength, Put, this);
  }
  // This is static because UnpackImage takes a plain function with a context pointer, which is the
  // fixture itself. The array is indexed without a check: it relies on the decoder dropping cells
  // below row 25, which keeps offsets under 4000.
  static void Put(void* self, std::uint16_t offset, std::uint8_t ch, std::uint8_t attribute) {
    auto& cells = static_cast<TitleScreen*>(self)->cells_;
    cells[offset] = ch;
    cells[offset + 1u] = attribute;
  }
  std::uint8_t Char(int column, int row) const { return cells_[Offset(column, row)]; }
  std::uint8_t Attr(int column, int row) const { return cells_[Offset(column, row) + 1]; }
  static std::size_t Offset(int column, int row) {
    return static_cast<std::size_t>((row - 1) * 160 + (column - 1) * 2);
  }
  // Checks a horizontal frame edge: left corner, 196 between, right corner, one attribute.
  void ExpectEdge(int row, int first, int last, std::uint8_t left, std::uint8_t right,
                  std::uint8_t attribute) const {
    for (int c = first; c <= last; ++c) {
      const std::uint8_t expected = c == first ? left : c == last ? right : 196;
      EXPECT_EQ(Char(c, row), expected) << "column " << c << ", row " << row;
      EXPECT_EQ(Attr(c, row), attribute) << "column " << c << ", row " << row;
    }
  }
  void ExpectGreySpaces(int row, int first, int last) const {
    for (int c = first; c <= last; ++c) {
      EXPECT_EQ(Char(c, row), ' ') << "column " << c << ", row " << row;
      // Only the background is compared, because the foreground of a blank cannot be seen and may
      // be whatever colour was last in force.
      EXPECT_EQ(Attr(c, row) & 0xF0, 0x70) << "column " << c << ", row " << row;
    }
  }
  // A text row: `text` from `column`; capitals and colons blue, other letters light blue.
  void ExpectText(int row, int column, const std::string& text) const {
    for (std::size_t i = 0; i < text.size(); ++i) {
      const int c = column + static_cast<int>(i);
      EXPECT_EQ(Char(c, row), static_cast<std::uint8_t>(text[i])) << "column " << c;
      if (text[i] == ' ') continue;
      const bool initial = std::isupper(static_cast<unsigned char>(text[i])) || text[i] == ':';
      EXPECT_EQ(Attr(c, row), initial ? 0x71 : 0x79) << "column " << c << ", row " << row;
    }
    // The rest of the row inside the frame, columns 5 to 76, must be blank. "Orvenhall" at column
    // 20 takes columns 20 to 28, so 5 to 19 and 29 to 76 are checked.
    ExpectGreySpaces(row, 5, column - 1);
    ExpectGreySpaces(row, column + static_cast<int>(text.size()), 76);
  }
  std::array<std::uint8_t, 4000> cells_{};
};

TEST(TitleImage, IsWhatTheDrawingPacksInto) {
  title::Drawing drawing;
  std::string error;
  ASSERT_TRUE(
      title::ParseDrawing(ReadSource("title.txt"), ReadSource("colours.txt"), drawing, error))
      << error;
  EXPECT_EQ(drawing.columns, 79);
  EXPECT_EQ(drawing.rows, 23);
  std::vector<std::uint8_t> packed;
  // The packer is given the committed length, so it pads its result to the same size and the two
  // can be compared byte for byte.
  ASSERT_TRUE(title::PackDrawing(drawing, kTitleImageLength, packed, error)) << error;
  EXPECT_EQ(packed, std::vector<std::uint8_t>(kTitleImage, kTitleImage + kTitleImageLength))
      << "rebuild title_image.cpp with the joinform_title target";
}

TEST(TitleImage, UsesTheCodesOfTheTitleAndEndsWithThreeRowCodes) {
  std::set<int> foreground, background;
  bool blink = false, space_run = false, char_run = false;
  // The loop has to walk the image as the decoder does. Operands are skipped, one byte after 25
  // and two after 26, since a count such as 7 would otherwise be recorded as a colour.
  for (std::size_t i = 0; i < kTitleImageLength; ++i) {
    const int code = kTitleImage[i];
    if (code <= 15) foreground.insert(code);
    if (code >= 16 && code <= 23) background.insert(code - 16);
    if (code == 27) blink = true;
    if (code == 25) space_run = true, i += 1;
    if (code == 26) char_run = true, i += 2;
  }
  EXPECT_EQ(foreground, (std::set<int>{0, 1, 4, 7, 8, 9, 11, 15}));
  EXPECT_EQ(background, (std::set<int>{0, 7}));
  EXPECT_FALSE(blink);
  EXPECT_TRUE(space_run);
  EXPECT_TRUE(char_run);
  for (std::size_t i = kTitleImageLength - 3; i < kTitleImageLength; ++i) {
    EXPECT_EQ(kTitleImage[i], 24);
  }
}

TEST_F(TitleScreen, LeavesColumn80AndRows24And25Alone) {
  for (int r = 1; r <= 25; ++r) {
    for (int c = 1; c <= 80; ++c) {
      const bool drawn = r <= 23 && c <= 79;
      // The two sides must agree for each cell, so this fails both for a drawn cell outside the 79
      // by 23 area and for an untouched one inside it.
      EXPECT_EQ(Attr(c, r) == 0xEE && Char(c, r) == 0, !drawn) << "column " << c << ", row " << r;
    }
  }
}

// The relief comes from the edge colours. The outer panel has white top and left edges and dark
// grey bottom and right ones; the inner frame has them the other way round.
TEST_F(TitleScreen, OuterPanelIsRaisedAndInnerFrameSunken) {
  for (int r = 1; r <= 23; ++r) {
    EXPECT_EQ(Char(1, r), 219);
    EXPECT_EQ(Attr(1, r), kLightGreyOnBlack);
  }
  ExpectEdge(1, 2, 79, 218, 191, kWhiteOnGrey);
  ExpectEdge(23, 2, 79, 192, 217, kDarkGreyOnGrey);
  for (int r = 2; r <= 22; ++r) {
    EXPECT_EQ(Char(2, r), 179);
    EXPECT_EQ(Attr(2, r), kWhiteOnGrey);
    EXPECT_EQ(Char(3, r), 219);
    EXPECT_EQ(Attr(3, r), kLightGreyOnBlack);
    ExpectGreySpaces(r, 78, 78);
    EXPECT_EQ(Char(79, r), 179);
    EXPECT_EQ(Attr(79, r), kDarkGreyOnGrey);
  }
  ExpectEdge(2, 4, 77, 218, 191, kDarkGreyOnGrey);
  ExpectEdge(22, 4, 77, 192, 217, kWhiteOnGrey);
  for (int r = 3; r <= 21; ++r) {
    EXPECT_EQ(Char(4, r), 179);
    EXPECT_EQ(Attr(4, r), kDarkGreyOnGrey);
    EXPECT_EQ(Char(77, r), 179);
    EXPECT_EQ(Attr(77, r), kWhiteOnGrey);
  }
  // These are the rows inside the inner frame that hold neither letters, box nor text.
  for (int r : {3, 7, 12, 14, 16, 18, 20}) ExpectGreySpaces(r, 5, 76);
}

TEST_F(TitleScreen, BlockLettersStandInColumns11To69) {
  for (int r = 4; r <= 6; ++r) {
    ExpectGreySpaces(r, 5, 10);
    ExpectGreySpaces(r, 70, 76);
    for (int c = 11; c <= 69; ++c) {
      const std::uint8_t ch = Char(c, r);
      // Blank, full block, lower half and upper half: with these, three text rows give six levels
      // of height.
      EXPECT_TRUE(ch == ' ' || ch == 219 || ch == 220 || ch == 223) << c << "," << r;
      if (ch != ' ') {
        EXPECT_EQ(Attr(c, r), 0x7B) << c << "," << r;
      } else {
        EXPECT_EQ(Attr(c, r) & 0xF0, 0x70) << c << "," << r;
      }
    }
  }
  // Each outermost column must hold part of a letter in at least one row, so the lettering really
  // reaches 11 and 69 and is not merely contained between them.
  for (int c : {11, 69}) {
    EXPECT_TRUE(Char(c, 4) != ' ' || Char(c, 5) != ' ' || Char(c, 6) != ' ') << c;
  }
}

TEST_F(TitleScreen, BoxSpellsTheFullNameInEverySecondColumn) {
  ExpectEdge(8, 9, 72, 218, 191, kWhiteOnGrey);
  ExpectEdge(11, 9, 72, 192, 217, kDarkGreyOnGrey);
  for (int r = 8; r <= 11; ++r) {
    ExpectGreySpaces(r, 5, 8);
    ExpectGreySpaces(r, 73, 76);
  }
  for (int r = 9; r <= 10; ++r) {
    EXPECT_EQ(Char(9, r), 179);
    EXPECT_EQ(Attr(9, r), kWhiteOnGrey);
    EXPECT_EQ(Char(72, r), 179);
    EXPECT_EQ(Attr(72, r), kDarkGreyOnGrey);
    std::string letters;
    int last_column = 0;
    for (int c = 10; c <= 71; ++c) {
      // Full blocks fill the box around and between the letters, so they are checked for colour
      // and left out of the collected name.
      if (Char(c, r) == 219) {
        EXPECT_EQ(Attr(c, r), kLightGreyOnBlack) << c << "," << r;
        continue;
      }
      if (last_column != 0) {
        // Exactly one filler column lies between neighbouring letters. The first letter has no
        // neighbour to its left, hence the test for 0.
        EXPECT_EQ(c - last_column, 2) << c << "," << r;
      }
      last_column = c;
      letters += static_cast<char>(Char(c, r));
      // The letter has already been appended, so a size of 1 means the first one, which is black;
      // the others are red.
      EXPECT_EQ(Attr(c, r), letters.size() == 1 ? 0x70 : 0x74) << c << "," << r;
    }
    EXPECT_EQ(letters, "Orvenhall") << "row " << r;
  }
}

TEST_F(TitleScreen, TextRowsNameTheGroupsBoardsAndHandles) {
  // ExpectText also checks the blanks on both sides, so a longer name or handle in the group texts
  // fails here until the image is rebuilt.
  ExpectText(13, 20, "Orvenhall");
  ExpectText(15, 7, std::string(group::kWorldHqBoard) + ": World HeadQuarters");
  ExpectText(17, 7, std::string(group::kCourierHqBoard) + ": Courier HeadQuarters");
  ExpectText(19, 7, std::string("Presidents: ") + group::kPresident1 + " & " + group::kPresident2);
  ExpectText(21, 7,
             std::string("Courier Coordinators: ") + group::kCourierCoordinator1 + " & " +
                 group::kCourierCoordinator2);
}

TEST(TitlePacker, RefusesSourcesThatDoNotMatch) {
  struct Case {
    const char* name;
    std::string drawing;
    std::string colours;
    const char* message;
  };
  // Each source breaks one rule, and the message must say where. In the glyph case the two bytes
  // after "a" are one UTF-8 character, so the error points to column 2.
  const Case cases[] = {
      {"uneven rows", "ab\nabc\n", "x 07\nmap\nxx\nxxx\n", "row 2 has 3 columns"},
      {"undefined key", "ab\n", "x 07\nmap\nxy\n", "undefined key 'y' at row 1, column 2"},
      {"map too short", "ab\nab\n", "x 07\nmap\nxx\n", "the map has 1 rows"},
      {"unknown glyph", "a\xC3\xA9\n", "x 07\nmap\nxx\n", "cannot hold at row 1, column 2"},
      {"no map", "ab\n", "x 07\n", "no \"map\" line"},
  };
  for (const Case& c : cases) {
    title::Drawing drawing;
    std::string error;
    EXPECT_FALSE(title::ParseDrawing(c.drawing, c.colours, drawing, error)) << c.name;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": " << error;
  }
}

TEST(TitlePacker, PadsBeforeTheFinalRowCodesAndRefusesTooSmallALength) {
  title::Drawing drawing;
  std::string error;
  ASSERT_TRUE(
      title::ParseDrawing("    ab\nxxxxxx\n", "k 17\nm 1F\nmap\nkkkkmm\nkkkkkk\n", drawing, error))
      << error;
  std::vector<std::uint8_t> image;
  ASSERT_TRUE(title::PackDrawing(drawing, 20, image, error)) << error;
  // Key k, 0x17, becomes 17 and 7, and four spaces become 25, 3. Key m, 0x1F, needs only 15
  // because the background stays the same. The codes up to 'x' take 12 bytes and the three row
  // codes bring it to 15, so a length of 20 leaves five bytes. Those are filled with 28, which the
  // decoder ignores, placed before the row codes so that the image still ends with them.
  const std::vector<std::uint8_t> expected = {17, 7,   25, 3,  15, 'a', 'b', 24, 7,  26,
                                              5,  'x', 28, 28, 28, 28,  28,  24, 24, 24};
  EXPECT_EQ(image, expected);
  // One byte less than the 15 needed must be refused, not cut short.
  EXPECT_FALSE(title::PackDrawing(drawing, 14, image, error));
  EXPECT_NE(error.find("packs into 15 bytes"), std::string::npos) << error;
}

}  // namespace
}  // namespace joinform
