// The PC services on the host machine: text memory, the video BIOS and the frame shown.
#include "platform/pc/pc.h"

#include <gtest/gtest.h>

#include <string>

#include "script_backend.h"

namespace orven_test {
namespace {

class PcTest : public PlatformTest {
 protected:
  // Fills row `row` (0-based) of the colour buffer with `c` in attribute `attribute`.
  static void FillRow(int row, char c, std::uint8_t attribute) {
    for (int x = 0; x < 80; ++x) {
      const std::uint8_t cell[2] = {static_cast<std::uint8_t>(c), attribute};
      pc::VideoWrite(pc::kColourSegment, static_cast<std::uint16_t>(row * 160 + x * 2), cell, 2);
    }
  }
};

TEST_F(PcTest, TextMemoryStaysWithinItsBuffers) {
  const std::uint8_t bytes[4] = {'a', 0x11, 'b', 0x22};
  pc::VideoWrite(pc::kColourSegment, 3998, bytes, 4);  // the second cell would pass the end
  pc::VideoWrite(pc::kColourSegment, 4000, bytes, 4);
  pc::VideoWrite(0xA000, 0, bytes, 4);  // not a text buffer
  pc::VideoWrite(pc::kMonoSegment, 0, bytes, 4);
  std::uint8_t back[4] = {9, 9, 9, 9};
  pc::VideoRead(pc::kColourSegment, 3998, back, 4);
  EXPECT_EQ(std::string(back, back + 4), std::string("a\x11\0\0", 4));
  pc::VideoRead(pc::kMonoSegment, 0, back, 4);
  EXPECT_EQ(std::string(back, back + 4),
            "a\x11"
            "b\x22");
  pc::VideoRead(pc::kColourSegment, 0, back, 2);
  EXPECT_EQ(std::string(back, back + 2), " \x07");  // untouched: the start state
  pc::VideoRead(0xA000, 0, back, 2);
  EXPECT_EQ(std::string(back, back + 2), std::string("\0\0", 2));
}

TEST_F(PcTest, ScrollUpMovesOnlyTheWindow) {
  for (int row = 0; row < 25; ++row) FillRow(row, static_cast<char>('A' + row), 0x07);
  pc::ScrollUp(2, 0x1F, 10, 3, 19, 7);  // columns 10-19, rows 3-7
  EXPECT_EQ(ColourChar(11, 4), 'F');    // row 3 (0-based) now holds old row 5
  EXPECT_EQ(ColourChar(20, 6), 'H');    // row 5 holds old row 7
  EXPECT_EQ(ColourChar(11, 7), ' ');    // rows 6 and 7 are new
  EXPECT_EQ(ColourAttr(20, 8), 0x1F);
  EXPECT_EQ(ColourChar(10, 4), 'D');  // outside the window: unchanged
  EXPECT_EQ(ColourChar(21, 4), 'D');
  EXPECT_EQ(ColourChar(11, 9), 'I');

  pc::ScrollUp(0, 0x2E, 0, 0, 200, 200);  // 0 lines blanks the window, clipped to the screen
  EXPECT_EQ(ColourChar(80, 25), ' ');
  EXPECT_EQ(ColourAttr(80, 25), 0x2E);
  EXPECT_EQ(ColourAttr(1, 1), 0x2E);
}

TEST_F(PcTest, SetVideoModeClearsATextBufferAndHomesTheCursor) {
  FillRow(0, 'x', 0x4E);
  pc::SetCursorPosition(5, 5);
  pc::SetVideoMode(19);  // a graphics mode leaves the text buffers alone
  EXPECT_EQ(pc::GetVideoMode(), 19);
  EXPECT_EQ(ColourChar(1, 1), 'x');
  pc::SetVideoMode(3);
  EXPECT_EQ(ColourChar(1, 1), ' ');
  EXPECT_EQ(ColourAttr(1, 1), 0x07);
  std::uint8_t column = 9;
  std::uint8_t row = 9;
  pc::GetCursorPosition(column, row);
  EXPECT_EQ(column, 0);
  EXPECT_EQ(row, 0);
}

TEST_F(PcTest, CursorPositionAndShapeReachTheFrame) {
  pc::SetCursorPosition(79, 24);
  pc::SetCursorPosition(80, 0);  // off the screen: ignored
  pc::SetCursorPosition(0, 25);
  struct Case {
    std::uint8_t top, bottom;
    bool visible;
  };
  for (const Case& c : {Case{6, 7, true}, Case{12, 13, true}, Case{14, 0, false},
                        Case{0x20, 0, false}, Case{0x26, 7, false}, Case{0, 0, true}}) {
    pc::SetCursorType(c.top, c.bottom);
    const host::Frame frame = host::CurrentFrame();
    EXPECT_EQ(frame.cursor_visible, c.visible) << int(c.top) << "," << int(c.bottom);
    EXPECT_EQ(frame.cursor_column, 79);
    EXPECT_EQ(frame.cursor_row, 24);
  }
  host::TheMachine().video_mode = 7;
  EXPECT_EQ(host::CurrentFrame().cells, host::TheMachine().mono_buffer.data());
}

}  // namespace
}  // namespace orven_test
