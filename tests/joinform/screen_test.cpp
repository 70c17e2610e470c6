// The text screen layer: the packed image decoder, cursor moves and shapes, upper-casing.
#include "screen.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/host/machine.h"
#include "platform/host/testing.h"
#include "platform/pc/console.h"
#include "platform/pc/pc.h"
#include "pstring.h"

namespace joinform {
namespace {

// Checks the image decoder by recording each cell it emits, then checks the screen functions
// against the simulated PC. Unpack runs UnpackImage with Record as its callback and returns the
// cells in drawing order, so a test compares position, character, attribute and sequence at once.
// The ScreenLayer tests instead read video memory, the cursor position and the cursor shape back
// from the host. That machine state is shared, so the fixture resets it around each test.
struct Cell {
  std::uint16_t offset;
  std::uint8_t character;
  std::uint8_t attribute;
  bool operator==(const Cell&) const = default;
};

// GoogleTest prints cells with this when a comparison fails. Hexadecimal mode sticks to the
// stream, hence the switch back to decimal at the end.
std::ostream& operator<<(std::ostream& out, const Cell& cell) {
  return out << "{" << cell.offset << ", " << static_cast<int>(cell.character) << ", 0x" << std::hex
             << static_cast<int>(cell.attribute) << std::dec << "}";
}

// The context pointer must be the vector passed by Unpack, as the cast is not checked.
void Record(void* context, std::uint16_t offset, std::uint8_t character, std::uint8_t attribute) {
  static_cast<std::vector<Cell>*>(context)->push_back({offset, character, attribute});
}

std::vector<Cell> Unpack(std::uint8_t column, std::uint8_t row,
                         const std::vector<std::uint8_t>& image) {
  std::vector<Cell> cells;
  UnpackImage(column, row, image.data(), static_cast<std::uint16_t>(image.size()), Record, &cells);
  return cells;
}

struct UnpackCase {
  const char* name;
  std::uint8_t column;
  std::uint8_t row;
  std::vector<std::uint8_t> image;
  std::vector<Cell> expected;
};

TEST(UnpackImage, CodesAndEdgeCases) {
  // An offset is (row - 1) * 160 + (column - 1) * 2, so column 5, row 2 gives 168. Codes 0 to 15
  // set the low four attribute bits, 16 to 23 the background bits, and 27 flips bit 7: 27, 0x04,
  // 0x11 gives 0x80, 0x84, 0x94. A row code counts from the row before any wrap: the run from
  // column 80 spills into row 2, yet code 24 then leads to offset 318, which is column 80 of that
  // same row 2.
  const UnpackCase cases[] = {
      {"empty image draws nothing", 1, 1, {}, {}},
      {"characters before any colour code are black on black",
       1,
       1,
       {'A', 'B'},
       {{0, 'A', 0x00}, {2, 'B', 0x00}}},
      {"foreground and background codes",
       1,
       1,
       {0x0E, 0x11, 'A', 0x17, 'B'},
       {{0, 'A', 0x1E}, {2, 'B', 0x7E}}},
      {"a foreground code keeps the blink bit", 1, 1, {27, 0x05, 'A'}, {{0, 'A', 0x85}}},
      {"a background code keeps foreground and blink",
       1,
       1,
       {27, 0x04, 0x11, 'A'},
       {{0, 'A', 0x94}}},
      {"two blink codes restore the attribute", 1, 1, {0x03, 27, 27, 'A'}, {{0, 'A', 0x03}}},
      {"run of spaces writes count + 1",
       1,
       1,
       {0x07, 25, 2},
       {{0, ' ', 0x07}, {2, ' ', 0x07}, {4, ' ', 0x07}}},
      {"run of a character with count 0 writes one cell", 1, 1, {26, 0, 219}, {{0, 219, 0x00}}},
      {"codes 28 to 31 do nothing", 1, 1, {28, 29, 30, 31, 'A'}, {{0, 'A', 0x00}}},
      {"a row code returns to the start column of the next row",
       5,
       2,
       {'A', 'B', 24, 'C'},
       {{168, 'A', 0}, {170, 'B', 0}, {328, 'C', 0}}},
      {"text past column 80 goes on in column 1 of the next row",
       79,
       1,
       {'A', 'B', 'C'},
       {{156, 'A', 0}, {158, 'B', 0}, {160, 'C', 0}}},
      {"a run past column 80 also goes on in column 1",
       80,
       1,
       {26, 1, 'x', 24, 'y'},
       {{158, 'x', 0}, {160, 'x', 0}, {318, 'y', 0}}},
      {"row codes at the end draw nothing", 1, 1, {'A', 24, 24, 24}, {{0, 'A', 0}}},
      {"a space run whose count is missing is not drawn", 1, 1, {'A', 25}, {{0, 'A', 0}}},
      {"a character run without its character is not drawn", 1, 1, {'A', 26, 3}, {{0, 'A', 0}}},
      {"a character run without its count is not drawn", 1, 1, {'A', 26}, {{0, 'A', 0}}},
      {"cells below row 25 are dropped", 80, 25, {'A', 'B', 24, 'C'}, {{3998, 'A', 0}}},
  };
  for (const UnpackCase& c : cases) {
    EXPECT_EQ(Unpack(c.column, c.row, c.image), c.expected) << c.name;
  }
}

// A count means one cell more than its value, so 255 gives 256 cells, a number that no longer fits
// in a byte. The last cell is at 255 * 2 = 510, and the character after the run follows at 512.
TEST(UnpackImage, RunCountOf255WritesTwoHundredFiftySixCells) {
  const std::vector<Cell> spaces = Unpack(1, 1, {25, 255});
  ASSERT_EQ(spaces.size(), 256u);
  EXPECT_EQ(spaces.back(), (Cell{510, ' ', 0}));
  const std::vector<Cell> blocks = Unpack(1, 1, {0x07, 26, 255, 219, 'z'});
  ASSERT_EQ(blocks.size(), 257u);
  EXPECT_EQ(blocks[255], (Cell{510, 219, 0x07}));
  EXPECT_EQ(blocks[256], (Cell{512, 'z', 0x07}));
}

class ScreenLayer : public ::testing::Test {
 protected:
  void SetUp() override { host::ResetForTesting(); }
  void TearDown() override { host::ResetForTesting(); }

  static std::vector<std::uint8_t> Buffer(std::uint16_t segment) {
    std::vector<std::uint8_t> bytes(pc::kTextBufferBytes);
    pc::VideoRead(segment, 0, bytes.data(), pc::kTextBufferBytes);
    return bytes;
  }
};

TEST_F(ScreenLayer, DrawPackedImageWritesTheColourBufferEvenOnAMonochromeAdapter) {
  // The mode has to be set before Init and DetectAdapter, which are expected to find the
  // monochrome adapter.
  pc::SetVideoMode(pc::kModeMonoText);
  console::Init();
  DetectAdapter();
  EXPECT_EQ(CurrentAdapter(), Adapter::kMonochrome);
  // The cursor and attribute get values that differ from those of the image, so the checks at the
  // end show that drawing leaves both alone.
  console::GotoXY(7, 9);
  console::SetTextAttribute(0x1E);
  const std::vector<std::uint8_t> mono_before = Buffer(pc::kMonoSegment);

  const std::uint8_t image[] = {0x0C, 'H', 'i'};
  DrawPackedImage(2, 3, image, sizeof image);

  const std::vector<std::uint8_t> colour = Buffer(pc::kColourSegment);
  // Column 2, row 3 comes to 2 * 160 + 2 = 322. The character is at that offset and its attribute
  // in the byte after it.
  const std::size_t at = (3 - 1) * 160 + (2 - 1) * 2;
  EXPECT_EQ(colour[at], 'H');
  EXPECT_EQ(colour[at + 1], 0x0C);
  EXPECT_EQ(colour[at + 2], 'i');
  EXPECT_EQ(Buffer(pc::kMonoSegment), mono_before) << "the title does not show on mono";
  EXPECT_EQ(CursorColumn(), 7);
  EXPECT_EQ(CursorRow(), 9);
  EXPECT_EQ(console::TextAttribute(), 0x1E);
}

TEST_F(ScreenLayer, ImageOfLengthZeroLeavesTheScreenUnchanged) {
  const std::vector<std::uint8_t> before = Buffer(pc::kColourSegment);
  // The array holds a visible character, so a decoder that ignored the length would change the
  // screen.
  const std::uint8_t image[] = {'X'};
  DrawPackedImage(1, 1, image, 0);
  EXPECT_EQ(Buffer(pc::kColourSegment), before);
}

TEST_F(ScreenLayer, CursorShapesFollowTheAdapter) {
  struct Case {
    std::uint8_t mode;
    std::uint8_t normal_top, normal_bottom;
  };
  for (const Case& c : {Case{3, 6, 7}, Case{7, 12, 13}, Case{2, 6, 7}}) {
    host::ResetForTesting();
    pc::SetVideoMode(c.mode);
    DetectAdapter();
    SetNormalCursor();
    EXPECT_EQ(host::TheMachine().cursor_top, c.normal_top) << "mode " << int{c.mode};
    EXPECT_EQ(host::TheMachine().cursor_bottom, c.normal_bottom) << "mode " << int{c.mode};
    SetHiddenCursor();
    EXPECT_EQ(host::TheMachine().cursor_top, 14);
    EXPECT_EQ(host::TheMachine().cursor_bottom, 0);
  }
}

TEST_F(ScreenLayer, MoveCursorIgnoresPositionsOffTheScreen) {
  console::Init();
  struct Case {
    std::uint8_t column, row;
    bool moves;
  };
  // Columns run from 1 to 80 and rows from 1 to 25. The cases take the values just outside each
  // limit, the largest byte, and three corners that must be accepted.
  const Case cases[] = {{0, 5, false},     {81, 5, false}, {5, 0, false},  {5, 26, false},
                        {255, 255, false}, {1, 1, true},   {80, 25, true}, {80, 1, true}};
  for (const Case& c : cases) {
    // Starting each case from the same valid position makes an ignored move visible as a cursor
    // still at 10, 10.
    console::GotoXY(10, 10);
    MoveCursor(c.column, c.row);
    const int column = c.moves ? c.column : 10;
    const int row = c.moves ? c.row : 10;
    EXPECT_EQ(CursorColumn(), column) << int{c.column} << "," << int{c.row};
    EXPECT_EQ(CursorRow(), row) << int{c.column} << "," << int{c.row};
  }
}

TEST(UpperCase, ChangesOnlyTheTwentySixLowerCaseLetters) {
  std::string all;
  // Zero is left out because the text is passed as a C string, which would end there.
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  // 255 bytes, 1 to 255: the whole capacity.
  const PString upper = UpperCase(MakePString(all.c_str()));
  ASSERT_EQ(upper.length, 255);
  for (int b = 1; b < 256; ++b) {
    // For example 'a', 97, becomes 65, while accented letters in the upper half of the code page
    // stay as they are.
    const int expected = b >= 'a' && b <= 'z' ? b - 32 : b;
    EXPECT_EQ(static_cast<std::uint8_t>(upper.text[b - 1]), expected) << "byte " << b;
  }
  EXPECT_EQ(UpperCase(MakePString("")).length, 0);
}

}  // namespace
}  // namespace joinform
