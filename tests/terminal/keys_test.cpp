/*
 * Feeds KeyDecoder the raw bytes terminals send and checks the character and scan pair it gives
 * back. In every test the bytes go in through Push and keys come out one at a time through Next.
 * When Next answers kPartial, the bytes held could still grow into a longer sequence, and Force
 * settles them as a key. A shared table of sequences runs under several TERM values, while the
 * separate tests cover timing, skipped input and runs of Esc.
 */
#include "platform/host/terminal/keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using host::terminal::KeyDecoder;

// A character of 0 leaves the key to be told by its scan code, as on a PC. The two accented or
// symbol entries from UTF-8 are the reverse: a code page 437 character (0x82 for e acute) with
// scan 0.
struct Sequence {
  const char* name;
  // A std::string carries its length, which ctrl space needs: its single byte is zero and would
  // end a C string.
  std::string bytes;
  std::uint8_t character;
  std::uint8_t scan;
};

// What the terminals send for each key, xterm's and the Linux console's forms side by side;
// every TERM must understand all of them, since TERM often names another terminal than the one
// in use (inside tmux and screen, or over ssh).
const std::vector<Sequence>& Sequences() {
  // The number after the semicolon is 1 plus shift 1, alt 2 and ctrl 4, so 6 is ctrl and shift; F3
  // then expects 96, next to 95 for ctrl F2, so ctrl wins. Byte 0x08 expects scan 35, that of H,
  // because it is also ctrl H. Alt 1 and alt 0 are split literals since a hex escape would swallow
  // the digit after it.
  static const std::vector<Sequence> sequences = {
      {"up (CSI)", "\x1b[A", 0, 72},
      {"up (SS3)", "\x1bOA", 0, 72},
      {"down", "\x1b[B", 0, 80},
      {"right", "\x1b[C", 0, 77},
      {"left", "\x1b[D", 0, 75},
      {"home (xterm)", "\x1b[H", 0, 71},
      {"home (SS3)", "\x1bOH", 0, 71},
      {"home (vt220)", "\x1b[1~", 0, 71},
      {"home (rxvt)", "\x1b[7~", 0, 71},
      {"end (xterm)", "\x1b[F", 0, 79},
      {"end (rxvt)", "\x1b[8~", 0, 79},
      {"end (vt220)", "\x1b[4~", 0, 79},
      {"page up", "\x1b[5~", 0, 73},
      {"page down", "\x1b[6~", 0, 81},
      {"insert", "\x1b[2~", 0, 82},
      {"delete", "\x1b[3~", 0, 83},
      {"F1 (xterm)", "\x1bOP", 0, 59},
      {"F1 (linux)", "\x1b[[A", 0, 59},
      {"F4 (linux)", "\x1b[[D", 0, 62},
      {"F5 (linux)", "\x1b[[E", 0, 63},
      {"F5", "\x1b[15~", 0, 63},
      {"F10", "\x1b[21~", 0, 68},
      {"F11", "\x1b[23~", 0, 133},
      {"shift F1", "\x1b[1;2P", 0, 84},
      {"ctrl F2", "\x1b[1;5Q", 0, 95},
      {"alt F10", "\x1b[21;3~", 0, 113},
      {"alt F1", "\x1b[1;3P", 0, 104},
      {"ctrl shift F3", "\x1b[1;6R", 0, 96},
      {"ctrl left", "\x1b[1;5D", 0, 115},
      {"alt up", "\x1b[1;3A", 0, 152},
      {"alt x", "\x1bx", 0, 45},
      {"alt Q", "\x1bQ", 0, 16},
      {"alt 1",
       "\x1b"
       "1",
       0, 120},
      {"alt 0",
       "\x1b"
       "0",
       0, 129},
      {"enter", "\r", 13, 28},
      {"backspace (DEL)", "\x7f", 8, 14},
      {"backspace (BS)", "\x08", 8, 35},
      {"tab", "\t", 9, 15},
      {"shift tab", "\x1b[Z", 0, 15},
      {"ctrl A", "\x01", 1, 30},
      {"ctrl C", "\x03", 3, 46},
      {"ctrl S", "\x13", 19, 31},
      {"ctrl Z", "\x1a", 26, 44},
      {"ctrl space", std::string(1, '\0'), 0, 3},
      {"letter", "a", 'a', 30},
      {"capital", "H", 'H', 35},
      {"digit", "7", '7', 8},
      {"space", " ", ' ', 57},
      {"symbol", "?", '?', 53},
      {"e acute", "\xc3\xa9", 0x82, 0},
      {"pound", "\xc2\xa3", 0x9C, 0},
  };
  return sequences;
}

class KeyDecoderTest : public ::testing::TestWithParam<const char*> {};

TEST_P(KeyDecoderTest, MapsTerminalSequencesToPcKeys) {
  KeyDecoder decoder(GetParam());
  ASSERT_TRUE(decoder.ok());
  // One decoder serves the whole table, so bytes left by one entry would spoil the next.
  for (const Sequence& s : Sequences()) {
    decoder.Push(s.bytes.data(), s.bytes.size());
    // No entry expects 0xEE, so a field the decoder fails to set shows up as a mismatch.
    host::Key key{0xEE, 0xEE};
    KeyDecoder::Result result = decoder.Next(key);
    if (result == KeyDecoder::Result::kPartial) result = decoder.Force(key);
    ASSERT_EQ(result, KeyDecoder::Result::kKey) << s.name;
    EXPECT_EQ(int(key.character), int(s.character)) << s.name;
    EXPECT_EQ(int(key.scan), int(s.scan)) << s.name;
    EXPECT_EQ(decoder.Next(key), KeyDecoder::Result::kNone) << s.name << ": bytes left over";
  }
}

INSTANTIATE_TEST_SUITE_P(Terms, KeyDecoderTest,
                         ::testing::Values(nullptr, "xterm", "linux", "tmux-256color"),
                         [](const ::testing::TestParamInfo<const char*>& param_info) {
                           // A std::string can't be built from null, and test names may hold only
                           // letters, digits and underscores, so tmux-256color becomes
                           // tmux_256color.
                           std::string name = param_info.param ? param_info.param : "unset";
                           for (char& c : name) {
                             if (c == '-') c = '_';
                           }
                           return name;
                         });

TEST(KeyDecoderEscTest, LoneEscWaitsThenIsEsc) {
  KeyDecoder decoder("xterm");
  decoder.Push("\x1b", 1);
  host::Key key{};
  EXPECT_EQ(decoder.Next(key), KeyDecoder::Result::kPartial);
  EXPECT_EQ(decoder.wait_ms(), 25);
  ASSERT_EQ(decoder.Force(key), KeyDecoder::Result::kKey);
  EXPECT_EQ(key.character, 27);
  EXPECT_EQ(key.scan, 1);
  // Force must have consumed the byte, or the same Esc would come out twice.
  EXPECT_EQ(decoder.Next(key), KeyDecoder::Result::kNone);
}

TEST(KeyDecoderEscTest, SeveralKeysInOneReadAndSkippedSequences) {
  KeyDecoder decoder(nullptr);
  // A mouse report and an unknown sequence have no PC key and are passed over.
  const std::string bytes = "x\x1b[M !!\x1b[99zy\r";
  decoder.Push(bytes.data(), bytes.size());
  std::vector<int> characters;
  host::Key key{};
  while (decoder.Next(key) == KeyDecoder::Result::kKey) characters.push_back(key.character);
  // The mouse report takes three bytes after its M, here a space and two exclamation marks, and
  // the unknown sequence ends at z, leaving y as a key. The loop stops at the first result other
  // than kKey, so Next has to pass over both within a call.
  EXPECT_EQ(characters, (std::vector<int>{'x', 'y', 13}));
}

}  // namespace

namespace {

TEST(KeyDecoderEscTest, EscBytesInOneReadAreThatManyEscKeys) {
  for (int count = 1; count <= 5; ++count) {
    KeyDecoder decoder("xterm");
    const std::string bytes(static_cast<std::size_t>(count), '\x1b');
    decoder.Push(bytes.data(), bytes.size());
    int escs = 0;
    host::Key key{};
    for (;;) {
      KeyDecoder::Result result = decoder.Next(key);
      // The last one waits to be told from the start of a sequence, then is Esc.
      if (result == KeyDecoder::Result::kPartial) result = decoder.Force(key);
      if (result != KeyDecoder::Result::kKey) break;
      EXPECT_EQ(key.character, 27);
      EXPECT_EQ(key.scan, 1);
      ++escs;
    }
    EXPECT_EQ(escs, count);
  }
  // An Esc before a sequence is still told from it.
  KeyDecoder decoder("xterm");
  decoder.Push("\x1b\x1b[B", 4);
  host::Key key{};
  // No Force here: with bytes behind it, the first Esc must come straight from Next.
  ASSERT_EQ(decoder.Next(key), KeyDecoder::Result::kKey);
  EXPECT_EQ(key.character, 27);
}

}  // namespace
