// The console service: output into the text buffer, the cursor, the line editor, keystrokes
// and the speaker, driven in-process through a scripted back end.
#include "platform/pc/console.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/pc/pc.h"
#include "script_backend.h"

namespace orven_test {
namespace {

class ConsoleTest : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    console::Init();
  }

  static void Write(const std::string& text) {
    console::WriteText(text.data(), static_cast<std::uint16_t>(text.size()));
  }
  std::string Answer(std::uint8_t limit) {
    char answer[255];
    const std::uint8_t length = console::ReadAnswer(answer, limit);
    return std::string(answer, length);
  }
};

TEST_F(ConsoleTest, InitTakesTheAttributeUnderTheCursorWithoutBlink) {
  host::Machine& machine = host::TheMachine();
  machine.cursor_column = 4;
  machine.cursor_row = 2;
  machine.colour_buffer[2 * 160 + 4 * 2 + 1] = 0x9E;  // blinking yellow on blue
  console::Init();
  EXPECT_EQ(console::TextAttribute(), 0x1E);
  EXPECT_EQ(console::WhereX(), 5);
  EXPECT_EQ(console::WhereY(), 3);
}

TEST_F(ConsoleTest, InitSwitchesOnlyGraphicsModesToColourText) {
  struct Case {
    std::uint8_t mode;
    std::uint8_t after;
  };
  for (const Case& c : {Case{0, 0}, Case{3, 3}, Case{7, 7}, Case{4, 3}, Case{19, 3}}) {
    host::TheMachine().video_mode = c.mode;
    console::Init();
    EXPECT_EQ(pc::GetVideoMode(), c.after) << "mode " << int(c.mode);
  }
}

TEST_F(ConsoleTest, WritesIntoTheMonochromeBufferInMode7) {
  host::TheMachine().video_mode = 7;
  console::Init();
  Write("mono");
  EXPECT_EQ(RowText(host::TheMachine().mono_buffer.data(), 1), "mono");
  EXPECT_EQ(ColourRow(1), "");
}

TEST_F(ConsoleTest, ClearScreenAndForegroundKeepTheBackground) {
  console::SetTextAttribute(0x9C);  // blinking light red on blue
  console::SetForeground(14);
  EXPECT_EQ(console::TextAttribute(), 0x1E);
  Write("xy");
  console::ClearScreen();
  EXPECT_EQ(console::WhereX(), 1);
  EXPECT_EQ(console::WhereY(), 1);
  for (int i = 0; i < 4000; i += 2) {
    ASSERT_EQ(host::TheMachine().colour_buffer[i], ' ');
    ASSERT_EQ(host::TheMachine().colour_buffer[i + 1], 0x1E);
  }
}

TEST_F(ConsoleTest, WrapsAfterColumn80AndScrollsFromRow25InTheCurrentAttribute) {
  Write("top");
  console::SetTextAttribute(0x4F);
  console::GotoXY(79, 25);
  Write("ABC");
  // "A" and "B" fill row 25; the scroll moved them to row 24 and "C" starts the new row 25.
  EXPECT_EQ(ColourChar(79, 24), 'A');
  EXPECT_EQ(ColourChar(80, 24), 'B');
  EXPECT_EQ(ColourChar(1, 25), 'C');
  EXPECT_EQ(ColourAttr(2, 25), 0x4F);
  EXPECT_EQ(ColourAttr(80, 25), 0x4F);
  EXPECT_EQ(ColourAttr(1, 24), 0x07);  // rows that moved keep their own attributes
  EXPECT_EQ(ColourRow(1), "");         // "top" scrolled off
  EXPECT_EQ(console::WhereX(), 2);
  EXPECT_EQ(console::WhereY(), 25);
}

TEST_F(ConsoleTest, ALineOf80CharactersLeavesAnEmptyRowBelowIt) {
  const std::string full(80, '=');
  console::WriteLine(full.data(), 80);
  EXPECT_EQ(ColourRow(1), full);
  EXPECT_EQ(console::WhereX(), 1);
  EXPECT_EQ(console::WhereY(), 3);
}

TEST_F(ConsoleTest, ControlCharacters) {
  struct Case {
    std::string text;
    std::string row1;
    std::string row2;
    int x, y, bells;
  };
  const Case cases[] = {
      {"abc\rX", "Xbc", "", 2, 1, 0},
      {"ab\ncd", "ab", "  cd", 5, 2, 0},
      {"\b\bab\bX", "aX", "", 3, 1, 0},  // backspace stops at column 1
      {"a\x07"
       "b",
       "ab", "", 3, 1, 1},                    // the bell beeps and takes no cell
      {"\x01\x1b", "\x01\x1b", "", 3, 1, 0},  // other control codes are glyphs
  };
  for (const Case& c : cases) {
    host::ResetForTesting();
    backend.bells = 0;
    console::Init();
    Write(c.text);
    EXPECT_EQ(ColourRow(1), c.row1) << c.text;
    EXPECT_EQ(ColourRow(2), c.row2) << c.text;
    EXPECT_EQ(console::WhereX(), c.x) << c.text;
    EXPECT_EQ(console::WhereY(), c.y) << c.text;
    EXPECT_EQ(backend.bells, c.bells) << c.text;
  }
}

TEST_F(ConsoleTest, GotoXYIgnoresPositionsOffTheScreen) {
  console::GotoXY(10, 5);
  for (const auto& [x, y] : {std::pair{0, 1}, {81, 1}, {1, 0}, {1, 26}, {255, 255}}) {
    console::GotoXY(static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y));
    EXPECT_EQ(console::WhereX(), 10);
    EXPECT_EQ(console::WhereY(), 5);
  }
  console::GotoXY(80, 25);
  EXPECT_EQ(console::WhereX(), 80);
  EXPECT_EQ(console::WhereY(), 25);
}

TEST_F(ConsoleTest, LineEditorKeys) {
  struct Case {
    const char* name;
    std::string keys;
    std::string answer;
    std::string echo;  // row 1 afterwards
  };
  const Case cases[] = {
      {"plain", "abc\r", "abc", "abc"},
      {"backspace", "abc\b\r", "ab", "ab"},
      {"ctrl-s",
       "abc\x13"
       "d\r",
       "abd", "abd"},
      {"backspace on an empty line", "\b\ba\r", "a", "a"},
      {"escape", "abc\x1bxy\r", "xy", "xy"},
      {"ctrl-a", "abc\x01z\r", "z", "z"},
      {"ctrl-c, ctrl-z and tab ignored", "a\x03\x1a\tb\r", "ab", "ab"},
      {"characters above 127", "\x82\xff\r", "\x82\xff", "\x82\xff"},
  };
  for (const Case& c : cases) {
    host::ResetForTesting();
    console::Init();
    backend.Type(c.keys);
    EXPECT_EQ(Answer(255), c.answer) << c.name;
    EXPECT_EQ(ColourRow(1), c.echo) << c.name;
    EXPECT_EQ(console::WhereX(), 1) << c.name;  // Enter echoes CR LF
    EXPECT_EQ(console::WhereY(), 2) << c.name;
  }
}

TEST_F(ConsoleTest, AnExtendedKeyAddsItsScanCodeAsACharacter) {
  backend.Type("a");
  backend.Extended(72);  // up arrow: H
  backend.Extended(19);  // Alt-R: scan code 19 is Ctrl-S, which removes the H again
  backend.Extended(75);  // left arrow: K
  backend.Type("\r");
  EXPECT_EQ(Answer(255), "aK");
}

TEST_F(ConsoleTest, ReadAnswerKeepsTheLimitAndDiscardsTheRest) {
  backend.Type("abcdefghijkl\rxyz\r");
  EXPECT_EQ(Answer(8), "abcdefgh");
  EXPECT_EQ(ColourRow(1), "abcdefghijkl");  // the whole line was echoed
  EXPECT_EQ(Answer(8), "xyz");
}

TEST_F(ConsoleTest, TheLineStopsAt126CharactersWithoutEcho) {
  backend.Type(std::string(130, 'a') + "\r");
  EXPECT_EQ(Answer(255).size(), 126u);
  EXPECT_EQ(ColourRow(1), std::string(80, 'a'));
  EXPECT_EQ(ColourRow(2), std::string(46, 'a'));
  EXPECT_EQ(console::WhereY(), 3);
}

TEST_F(ConsoleTest, CtrlDAndCtrlFBringBackThePreviousLine) {
  struct Case {
    std::string keys;
    std::string answer;
  };
  // Each case follows the line "hello" typed before it.
  const Case cases[] = {
      {"\x04\x04\r", "he"},    {"\x06\r", "hello"},        {"XY\x06\r", "XYllo"},
      {"\x06\x04\r", "hello"}, {"hello!\x04\r", "hello!"}, {"\r", ""},
  };
  for (const Case& c : cases) {
    backend.Type("hello\r");
    console::WaitForEnter();
    backend.Type(c.keys);
    EXPECT_EQ(Answer(255), c.answer) << c.keys;
  }
  // The template is the previous line as typed, not the part an answer kept.
  backend.Type(std::string(12, 'q') + "\r\x06\r");
  EXPECT_EQ(Answer(3), "qqq");
  EXPECT_EQ(Answer(255), std::string(12, 'q'));
}

TEST_F(ConsoleTest, BackspaceAtColumn1LeavesTheCharacterOfTheRowAbove) {
  backend.Type(std::string(81, 'w') + "\b\b\r");
  // The 81st character went to row 2; the first backspace erases it, the second can move no
  // further left than column 1, so the 80th stays on screen while the line loses it.
  EXPECT_EQ(Answer(255), std::string(79, 'w'));
  EXPECT_EQ(ColourChar(80, 1), 'w');
  EXPECT_EQ(ColourRow(2), "");
}

TEST_F(ConsoleTest, ReadKeystrokeGivesZeroThenTheScanCode) {
  backend.Type("x");
  backend.Extended(59);
  backend.Type("\x03");
  EXPECT_EQ(console::ReadKeystroke(), 'x');
  EXPECT_EQ(console::ReadKeystroke(), 0);
  EXPECT_EQ(console::ReadKeystroke(), 59);
  EXPECT_EQ(console::ReadKeystroke(), 3);
  EXPECT_EQ(ColourRow(1), "");     // no echo
  EXPECT_GE(backend.presents, 3);  // the screen is shown before every wait
}

TEST_F(ConsoleTest, PutCellsClipsToTheScreen) {
  const std::uint8_t cells[] = {'a', 0x1F, 'b', 0x2F, 'c', 0x3F, 'd', 0x4F};
  console::PutCells(80, 24, 81, 25, cells);  // the right column falls off the screen
  EXPECT_EQ(ColourChar(80, 24), 'a');
  EXPECT_EQ(ColourAttr(80, 24), 0x1F);
  EXPECT_EQ(ColourChar(80, 25), 'c');
  EXPECT_EQ(ColourChar(1, 25), ' ');     // nothing wrapped round
  console::PutCells(0, 0, 1, 1, cells);  // only (1, 1) is on the screen
  EXPECT_EQ(ColourChar(1, 1), 'd');
  console::PutCells(5, 5, 4, 5, cells);  // an empty rectangle writes nothing
  EXPECT_EQ(ColourChar(5, 5), ' ');
  EXPECT_EQ(console::WhereX(), 1);  // the cursor is not moved
}

TEST_F(ConsoleTest, RandomKeysKeepTheLineAndTheCursorInBounds) {
  std::uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return static_cast<std::uint8_t>(seed >> 16);
  };
  for (int line = 0; line < 60; ++line) {
    for (int i = 0; i < 200; ++i) {
      const std::uint8_t key = next();
      if (key == 0) {
        backend.Extended(next());
      } else if (key != 13) {
        backend.keys.push_back({key, 0});
      }
    }
    backend.Type("\r");
    while (!backend.keys.empty()) {
      char answer[255];
      EXPECT_LE(console::ReadAnswer(answer, 255), console::kMaxLine);
      ASSERT_GE(console::WhereX(), 1);
      ASSERT_LE(console::WhereX(), 80);
      ASSERT_GE(console::WhereY(), 1);
      ASSERT_LE(console::WhereY(), 25);
    }
  }
}

TEST_F(ConsoleTest, SpeakerAndTimer) {
  console::Tone(18);
  console::Tone(0);
  console::Tone(19);
  console::Tone(150);
  console::Pause(150);
  console::Silence();
  EXPECT_EQ(backend.tones, (std::vector<std::uint16_t>{19, 150}));
  EXPECT_EQ(backend.pauses, (std::vector<std::uint16_t>{150}));
  EXPECT_EQ(backend.silences, 1);
  EXPECT_GE(backend.presents, 1);  // shown before a pause
}

}  // namespace
}  // namespace orven_test
