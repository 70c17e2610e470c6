/*
 * Checks the replay helpers themselves: the text made from a hand-built screen, the message for an
 * empty dump, and a real run with the shell as the program.
 */
#include "replay.h"

#include <gtest/gtest.h>

namespace orven::test {
namespace {

TEST(ScreenText, ShowsCharactersAndAttributeRuns) {
  std::vector<std::uint8_t> cells(4000, 0);
  for (int i = 0; i < 2000; ++i) {
    cells[i * 2] = ' ';
    cells[i * 2 + 1] = 0x07;
  }
  cells[0] = 0xC9;  // a double-line corner
  cells[1] = 0x1F;
  cells[2] = 'A';
  cells[3] = 0x1F;
  // Byte 3998 is a character byte, so the last row keeps a single attribute run, 07*80.
  cells[3998] = 0x01;  // a smiling face glyph in the last cell
  const std::string text = ScreenToText(cells);
  EXPECT_NE(text.find("|\u2554A "), std::string::npos);
  EXPECT_NE(text.find("01: 1F*2 07*78\n"), std::string::npos);
  EXPECT_NE(text.find("\u263A|\n"), std::string::npos);
  EXPECT_NE(text.find("25: 07*80\n"), std::string::npos);
}

TEST(ScreenText, ReportsAMissingDump) {
  EXPECT_EQ(ScreenToText(std::vector<std::uint8_t>{}), "no screen dump (0 bytes)\n");
}

TEST(Replay, RunsAProgramInItsFolderWithTheHeadlessVariables) {
  const auto dir = MakeTempDir();
  RunOptions options;
  options.executable = "/bin/sh";
  // The script prints its folder, then 1 because the key file's path contains "keys" on one line,
  // then the key bytes. It writes no dump, so screen stays empty.
  options.args = {"-c",
                  "pwd; printf %s \"$ORVEN_KEYS\" | grep -c keys; cat \"$ORVEN_KEYS\"; exit 3"};
  options.workdir = dir;
  options.keys = "ab";
  const RunResult result = RunProgram(options);
  EXPECT_EQ(result.status, 3);
  EXPECT_EQ(result.out, dir.string() + "\n1\nab");
  EXPECT_TRUE(result.screen.empty());
}

}  // namespace
}  // namespace orven::test
