// infoview on a pseudo-terminal with libvterm as the terminal: a few runs whose screens must
// agree cell for cell with the headless dumps of the same key scripts.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "replay.h"
#include "vterm_harness.h"

namespace {

namespace fs = std::filesystem;

struct Key {
  std::uint8_t character, scan;
};
const Key kEnter{13, 28}, kEsc{27, 1}, kDown{0, 80}, kUp{0, 72}, kEnd{0, 79}, kPgDn{0, 81};

std::string HeadlessScript(const std::vector<Key>& keys) {
  std::string script;
  for (const Key& key : keys) {
    if (key.character == 0) {
      script += orven::test::ExtendedKey(key.scan);
    } else {
      script.push_back(static_cast<char>(key.character));
    }
  }
  return script;
}

TEST(InfoviewTerminal, ScreensAgreeWithHeadlessDumps) {
  struct Case {
    const char* what;
    std::vector<Key> keys;
    std::vector<Key> to_exit;
  };
  const Case cases[] = {
      {"start screen", {}, {kEsc}},
      {"entry window after PgDn", {kEnter, kDown, kPgDn}, {kEsc, kEsc}},
      {"picture at its end", {kEnter, kEnter, kEnd}, {kEsc, kEsc, kEsc}},
      {"article", {kEnter, kDown, kEnter}, {kEsc, kEsc, kEsc}},
      // Lines scrolled in the pager, down and back up: drawn by scrolling the terminal.
      {"article scrolled", {kEnter, kDown, kEnter, kDown, kDown, kUp}, {kEsc, kEsc, kEsc}},
  };
  for (const Case& c : cases) {
    const fs::path dir = orven::test::MakeTempDir(std::string("run") + c.what[0] + c.what[1]);
    fs::copy_file(INFOVIEW_SAMPLE_DAT, dir / "ORV.DAT");

    orven::test::RunOptions headless;
    headless.executable = INFOVIEW_PATH;
    headless.workdir = dir;
    headless.keys = HeadlessScript(c.keys);
    const auto dump = orven::test::RunProgram(headless);
    ASSERT_EQ(dump.screen.size(), 4000u) << c.what;

    harness::RunOptions options;
    options.program = INFOVIEW_PATH;
    options.env = harness::DefaultEnvironment();
    options.working_dir = dir.string();
    harness::PtySession session;
    ASSERT_TRUE(session.Start(options)) << session.error();
    ASSERT_TRUE(session.WaitForKeyWait()) << c.what;
    for (const Key& key : c.keys) {
      session.Send(harness::TerminalBytesFor(key.character, key.scan));
      ASSERT_TRUE(session.WaitForKeyWait()) << c.what;
    }
    const harness::ScreenBytes screen = session.frame_screen();
    // Esc one level at a time: a terminal reads two Esc bytes in a row as one Alt key.
    for (std::size_t i = 0; i < c.to_exit.size(); ++i) {
      session.Send(harness::TerminalBytesFor(c.to_exit[i].character, c.to_exit[i].scan));
      if (i + 1 < c.to_exit.size()) {
        ASSERT_TRUE(session.WaitForKeyWait()) << c.what;
      }
    }
    ASSERT_TRUE(session.WaitExit()) << c.what << ": " << session.error();
    EXPECT_EQ(session.exit_status(), 0) << c.what;
    EXPECT_EQ(session.RestoreProblems(), "") << c.what;
    EXPECT_EQ(session.terminal().mismatches(), 0) << c.what;
    EXPECT_EQ(orven::test::ScreenToText(screen.data()), orven::test::ScreenToText(dump.screen))
        << c.what;
  }
}

}  // namespace
