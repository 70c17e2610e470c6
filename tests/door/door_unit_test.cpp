// The door back end's pure parts: the drop-file reader on fixtures written from the formats'
// descriptions, the key decoder on the sequences board terminals send, and the screen writer's
// byte stream.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "platform/host/door/door_keys.h"
#include "platform/host/door/door_screen.h"
#include "platform/host/door/drop_file.h"
#include "replay.h"

namespace {

namespace fs = std::filesystem;
using host::door::DropFile;
using host::door::DropFormat;

// The tests feed fixed bytes to three independent parts and compare the results with written-out
// expectations. Drop files are parsed from a name and a content string, so the folder in the name
// need not exist. The key decoder takes bytes in pieces and hands out keys until it has none
// ready, keeping an unfinished sequence for later. The screen writer remembers what it last
// rendered, so the order of renders within a test matters: the first paints the screen, and later
// ones send the differences.
const fs::path kFixtures = DOOR_FIXTURES;

struct DropCase {
  const char* fixture;
  DropFormat format;
  const char* caller;
  int node;
  long time_left_s;
  bool ansi;
  bool telnet;
};

// GoogleTest finds this by argument lookup and shows the fixture's name in its messages instead of
// a dump of the struct's bytes.
void PrintTo(const DropCase& c, std::ostream* out) {
  *out << c.fixture;
}

class DropFiles : public ::testing::TestWithParam<DropCase> {};

TEST_P(DropFiles, ReadByNameAndByContent) {
  const DropCase& c = GetParam();
  const std::string content = orven::test::ReadFileBytes(kFixtures / c.fixture);
  ASSERT_FALSE(content.empty());
  DropFile drop;
  std::string error;
  ASSERT_TRUE(
      host::door::ParseDropFile(std::string("/bbs/node/") + c.fixture, content, drop, error))
      << error;
  EXPECT_EQ(drop.format, c.format);
  EXPECT_EQ(drop.caller, c.caller);
  EXPECT_EQ(drop.node, c.node);
  EXPECT_EQ(drop.time_left_s, c.time_left_s);
  EXPECT_EQ(drop.ansi, c.ansi);
  EXPECT_EQ(drop.telnet, c.telnet);

  // Under another name the content alone tells the format (a DORINFO's node is then 1).
  DropFile by_content;
  ASSERT_TRUE(host::door::ParseDropFile("drop.txt", content, by_content, error)) << error;
  EXPECT_EQ(by_content.format, c.format);
  EXPECT_EQ(by_content.caller, c.caller);
  EXPECT_EQ(by_content.node, c.format == DropFormat::kDorInfo ? 1 : c.node);
  EXPECT_EQ(by_content.ansi, c.ansi);

  // Cut short before the last field that is read, it is refused with the line named.
  const std::size_t cut = content.find("\n", content.size() / 3);
  DropFile truncated;
  EXPECT_FALSE(host::door::ParseDropFile(c.fixture, content.substr(0, cut), truncated, error));
  EXPECT_NE(error.find("line "), std::string::npos) << error;
}

// Times are expected in seconds: 42 minutes become 2520 and 25 minutes 1500, while DOOR.SYS gives
// 1234 seconds, which is no whole number of minutes. The two DORINFO fixtures share caller and
// time but differ in node and ANSI, so a mix-up of those fields shows.
INSTANTIATE_TEST_SUITE_P(
    Formats, DropFiles,
    ::testing::Values(
        DropCase{"DOOR32.SYS", DropFormat::kDoor32, "Meg", 3, 42 * 60, true, true},
        DropCase{"DOOR.SYS", DropFormat::kDoorSys, "Tom Baker", 4, 1234, true, false},
        DropCase{"DORINFO1.DEF", DropFormat::kDorInfo, "Ada Lovelace", 1, 25 * 60, true, false},
        DropCase{"DORINFO3.DEF", DropFormat::kDorInfo, "Ada Lovelace", 3, 25 * 60, false, false}));

TEST(DropFileErrors, BadFieldsAndOtherFilesAreRefused) {
  const struct {
    const char* name;
    std::string content;
  } cases[] = {
      {"DOOR32.SYS", "2\n5\n0\nX\n1\nA\nB\n1\n30\nansi\n1\n"},  // emulation not a number
      {"DOOR32.SYS", "7\n5\n0\nX\n1\nA\nB\n1\n30\n1\n1\n"},     // no such connection type
      {"DOOR32.SYS", "2\n5\n0\nX\n1\nA\nB\n1\n30\n1\n0\n"},     // node 0
      {"DOOR.SYS", std::string("COM1:\n") + std::string(30, '\n')},
      {"ORV.DAT", std::string("\x1a\x03\xff\xfe binary", 12)},
      {"notes.txt", "just\nsome\ntext\n"},
  };
  for (const auto& c : cases) {
    DropFile drop;
    std::string error;
    EXPECT_FALSE(host::door::ParseDropFile(c.name, c.content, drop, error)) << c.name;
    EXPECT_FALSE(error.empty());
  }
}

TEST(DropFileErrors, NamesAreCleanedForTheLog) {
  DropFile drop;
  std::string error;
  ASSERT_TRUE(host::door::ParseDropFile(
      "DOOR32.SYS",
      "0\n0\n0\nX\n1\nReal\nEvil\x1b[2J\xff" + std::string(100, 'x') + "\n1\n9\n1\n2\n", drop,
      error))
      << error;
  EXPECT_EQ(drop.caller.size(), 64u);
  EXPECT_EQ(drop.caller.find('\x1b'), std::string::npos);
  EXPECT_FALSE(drop.telnet);
}

// --- keys ------------------------------------------------------------------------------------

struct KeyCase {
  const char* what;
  // A std::string, so that a NUL can be part of the input; such rows must give the length
  // explicitly.
  std::string bytes;
  bool telnet;
  std::vector<host::Key> keys;
};

// Keys are taken with Next until it has none ready, then with Force, which gives up waiting. That
// last step is what turns a lone Esc into a key.
std::vector<host::Key> Decode(const std::string& bytes, bool telnet, bool one_at_a_time) {
  host::door::DoorKeyDecoder decoder(telnet);
  std::vector<host::Key> keys;
  host::Key key{};
  auto drain = [&] {
    while (decoder.Next(key) == host::door::DoorKeyDecoder::Result::kKey) keys.push_back(key);
  };
  // Draining after each byte makes the decoder stop at every possible split, as a slow line would.
  if (one_at_a_time) {
    for (const char c : bytes) {
      const auto byte = static_cast<std::uint8_t>(c);
      decoder.Push(&byte, 1);
      drain();
    }
  } else {
    decoder.Push(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    drain();
  }
  // The wait for the rest of a sequence has passed.
  while (decoder.Force(key) == host::door::DoorKeyDecoder::Result::kKey) keys.push_back(key);
  return keys;
}

// Compared as text so that a failure shows the codes: Enter reads "(13,28)" and the up arrow
// "(0,72)".
std::string Describe(const std::vector<host::Key>& keys) {
  std::string text;
  for (const host::Key& k : keys) {
    text += "(" + std::to_string(k.character) + "," + std::to_string(k.scan) + ")";
  }
  return text;
}

TEST(DoorKeys, BoardTerminalSequences) {
  const host::Key enter{13, 28};
  // Extended keys have character 0 and are told apart by scan code. ESC [ 99 z is swallowed up to
  // its final byte, so the x after it survives. The Telnet row removes two three-byte commands and
  // a subnegotiation that runs to FF F0, leaving a and b; its literal is split because those
  // letters would otherwise be read as part of the hex escapes.
  const KeyCase cases[] = {
      {"CR", "a\rb", false, {{'a', 30}, enter, {'b', 48}}},
      {"CR LF", "a\r\nb", false, {{'a', 30}, enter, {'b', 48}}},
      {"CR NUL", std::string("a\r\0b", 4), false, {{'a', 30}, enter, {'b', 48}}},
      {"CR CR", "\r\r", false, {enter, enter}},
      {"arrows", "\x1b[A\x1b[B\x1b[C\x1b[D", false, {{0, 72}, {0, 80}, {0, 77}, {0, 75}}},
      {"VT100 arrows", "\x1bOA\x1bOD", false, {{0, 72}, {0, 75}}},
      {"Home End",
       "\x1b[H\x1b[K\x1b[1~\x1b[4~\x1b[F",
       false,
       {{0, 71}, {0, 79}, {0, 71}, {0, 79}, {0, 79}}},
      {"PgUp PgDn Ins Del",
       "\x1b[5~\x1b[6~\x1b[V\x1b[U\x1b[2~\x1b[3~",
       false,
       {{0, 73}, {0, 81}, {0, 73}, {0, 81}, {0, 82}, {0, 83}}},
      {"F1 F4 F10", "\x1bOP\x1bOS\x1b[21~\x1b[[A", false, {{0, 59}, {0, 62}, {0, 68}, {0, 59}}},
      {"lone Esc", "\x1b", false, {{27, 1}}},
      {"Esc then letter", "\x1bq", false, {{27, 1}, {'q', 16}}},
      {"unknown sequence dropped", "\x1b[99zx", false, {{'x', 45}}},
      {"Backspace as DEL and BS", "\x7f\x08", false, {{8, 14}, {8, 14}}},
      {"CP437 byte", "\x82", false, {{0x82, 0}}},
      {"Ctrl-C", "\x03", false, {{3, 46}}},
      {"Telnet negotiation removed",
       "\xff\xfb\x01\xff\xfd\x03"
       "a\xff\xfa\x18\x01\xff\xf0"
       "b",
       true,
       {{'a', 30}, {'b', 48}}},
      {"Telnet IAC IAC is 255", "\xff\xff", true, {{0xFF, 0}}},
      {"Telnet CR NUL", std::string("\r\0", 2), true, {enter}},
      {"IAC without Telnet is a byte", "\xff", false, {{0xFF, 0}}},
  };
  for (const KeyCase& c : cases) {
    for (const bool one_at_a_time : {false, true}) {
      EXPECT_EQ(Describe(Decode(c.bytes, c.telnet, one_at_a_time)), Describe(c.keys))
          << c.what << (one_at_a_time ? ", byte by byte" : ", at once");
    }
  }
}

TEST(DoorKeys, IncompleteSequenceWaits) {
  host::door::DoorKeyDecoder decoder(false);
  const std::uint8_t start[] = {0x1b, '['};
  decoder.Push(start, 2);
  host::Key key{};
  // The two bytes stay in the decoder, so the B pushed next completes the down arrow instead of
  // arriving as a letter.
  EXPECT_EQ(decoder.Next(key), host::door::DoorKeyDecoder::Result::kPartial);
  const std::uint8_t rest[] = {'B'};
  decoder.Push(rest, 1);
  ASSERT_EQ(decoder.Next(key), host::door::DoorKeyDecoder::Result::kKey);
  EXPECT_EQ(key.scan, 80);
}

// --- screen ----------------------------------------------------------------------------------

std::vector<std::uint8_t> Blank() {
  // 80 columns by 25 rows at two bytes a cell, character first and then attribute; 0x07 is light
  // grey on black.
  std::vector<std::uint8_t> cells(4000);
  for (std::size_t i = 0; i < cells.size(); i += 2) {
    cells[i] = ' ';
    cells[i + 1] = 0x07;
  }
  return cells;
}

// The frame gets a pointer into the vector, so the vector must outlive it and not be resized in
// between. Column and row count from 0, while the sequences sent count from 1.
host::Frame FrameOf(const std::vector<std::uint8_t>& cells, int column = 0, int row = 0) {
  return host::Frame{cells.data(), column, row, true};
}

TEST(DoorScreen, OnlyChangedCellsAndNothingButTheBoardsAnsi) {
  host::door::DoorScreen screen(false);
  std::vector<std::uint8_t> cells = Blank();
  // Box drawing, a control character's glyph and a bright blinking colour.
  cells[0] = 0xC9;
  // 0x9E splits into blink (bit 7), background 1 and foreground 14. VGA blue 1 is ANSI 44, and 14
  // is bright 6, which is ANSI 1 with 33, since the two palettes swap red and blue.
  cells[1] = 0x9E;
  cells[2] = 0x0D;
  cells[160 * 24 + 158] = 'Z';  // the bottom-right cell
  std::string out;
  screen.Render(FrameOf(cells), out);
  // The 14 bytes are the colour reset, the clear and the move home, which give the first render a
  // known start.
  EXPECT_EQ(out.compare(0, 14, "\x1b[0m\x1b[2J\x1b[1;1H"), 0);
  EXPECT_NE(out.find("\x1b[0;1;5;33;44m\xC9"), std::string::npos) << out;
  EXPECT_EQ(out.find('\r'), std::string::npos) << "a glyph moved the cursor";
  EXPECT_EQ(out.find('Z'), std::string::npos) << "the bottom-right cell would scroll";
  EXPECT_EQ(out.find("\x1b[?"), std::string::npos) << "no private modes for plain ANSI";
  EXPECT_EQ(out.find("\x1b]"), std::string::npos);

  // One changed cell costs a move, perhaps a colour, and one byte.
  cells[160 * 10 + 40] = 'Q';
  out.clear();
  screen.Render(FrameOf(cells, 0, 0), out);
  EXPECT_EQ(out, "\x1b[11;21HQ\x1b[1;1H");
  out.clear();
  screen.Render(FrameOf(cells, 0, 0), out);
  EXPECT_EQ(out, "");
}

TEST(DoorScreen, TelnetDoublesTheByte255) {
  std::string bytes = "\x1b[1;1H\xff\xdb\xff\xff";
  // The string is changed in place: three bytes of 255 become six, and the 0xDB between them stays
  // single.
  host::door::EscapeTelnet(bytes);
  EXPECT_EQ(bytes, "\x1b[1;1H\xff\xff\xdb\xff\xff\xff\xff");
  std::string plain = "\x1b[0mAB";
  host::door::EscapeTelnet(plain);
  EXPECT_EQ(plain, "\x1b[0mAB");
}

TEST(DoorScreen, CursorModesOnlyWhenTheTerminalTakesThem) {
  const std::vector<std::uint8_t> cells = Blank();
  host::door::DoorScreen extended(true);
  std::string out;
  host::Frame hidden = FrameOf(cells);
  hidden.cursor_visible = false;
  extended.Render(hidden, out);
  EXPECT_NE(out.find("\x1b[?25l"), std::string::npos);
  out.clear();
  // The cells are the same as before, so the output is just the move to 6;6 and the sequence that
  // shows the cursor again.
  extended.Render(FrameOf(cells, 5, 5), out);
  EXPECT_EQ(out, "\x1b[6;6H\x1b[?25h");
}

}  // namespace
