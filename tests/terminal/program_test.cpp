// The terminal back end under a real program (infoview): a stop and a continue, and a live
// session recorded with ORVEN_RECORD and replayed headless.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "replay.h"
#include "vterm_harness.h"

namespace {

namespace fs = std::filesystem;

const std::string kDown = harness::TerminalBytesFor(0, 80);
const std::string kEnter = harness::TerminalBytesFor(13, 28);
const std::string kEsc = harness::TerminalBytesFor(27, 1);

harness::RunOptions Infoview(const fs::path& dir) {
  fs::copy_file(INFOVIEW_SAMPLE_DAT, dir / "ORV.DAT");
  harness::RunOptions options;
  options.program = INFOVIEW_PATH;
  options.env = harness::DefaultEnvironment();
  options.working_dir = dir.string();
  return options;
}

// Sends each key and waits until the viewer waits again.
void Type(harness::PtySession& session, const std::vector<std::string>& keys) {
  for (const std::string& key : keys) {
    session.Send(key);
    ASSERT_TRUE(session.WaitForKeyWait());
  }
}

// Leaves the viewer from `levels` deep with one burst of Esc bytes: several Esc bytes in one
// read are that many Esc keys.
void Leave(harness::PtySession& session, int levels) {
  session.Send(std::string(static_cast<std::size_t>(levels), '\x1b'));
  ASSERT_TRUE(session.WaitExit()) << session.error();
}

TEST(ProgramOnTerminal, StopGivesTheTerminalBackAndContinueRepaintsAndKeysWork) {
  const fs::path dir = orven::test::MakeTempDir("stop");
  harness::PtySession session;
  ASSERT_TRUE(session.Start(Infoview(dir))) << session.error();
  ASSERT_TRUE(session.WaitForKeyWait());
  const harness::ScreenBytes before = session.frame_screen();
  ASSERT_TRUE(session.RawNow());

  session.Signal(SIGTSTP);
  ASSERT_TRUE(session.WaitStopped());
  EXPECT_EQ(session.ModeProblemsNow(), "") << "while stopped: main screen, cursor, cooked modes";

  session.Signal(SIGCONT);
  ASSERT_TRUE(session.WaitForKeyWait());
  EXPECT_TRUE(session.RawNow()) << "raw again";
  EXPECT_TRUE(session.terminal().alt_screen());
  EXPECT_EQ(session.terminal().Cells(), before) << "repainted whole";

  // Down moves the selection as in a run that was never stopped.
  Type(session, {kDown});
  const harness::ScreenBytes moved = session.frame_screen();
  orven::test::RunOptions headless;
  headless.executable = INFOVIEW_PATH;
  headless.workdir = orven::test::MakeTempDir("stop-headless");
  fs::copy_file(INFOVIEW_SAMPLE_DAT, headless.workdir / "ORV.DAT");
  headless.keys = orven::test::ExtendedKey(80);
  const auto dump = orven::test::RunProgram(headless);
  ASSERT_EQ(dump.screen.size(), 4000u);
  EXPECT_EQ(orven::test::ScreenToText(moved.data()), orven::test::ScreenToText(dump.screen));

  Leave(session, 1);
  EXPECT_EQ(session.exit_status(), 0);
  EXPECT_EQ(session.RestoreProblems(), "");
}

TEST(ProgramOnTerminal, RecordedSessionReplaysHeadlessToTheSameScreen) {
  const fs::path dir = orven::test::MakeTempDir("record");
  harness::RunOptions options = Infoview(dir);
  const fs::path record = dir / "session.keys";
  options.env.emplace_back("ORVEN_RECORD", record.string());
  harness::PtySession session;
  ASSERT_TRUE(session.Start(options)) << session.error();
  ASSERT_TRUE(session.WaitForKeyWait());
  Type(session, {kEnter, kDown, kEnter, kDown});
  const harness::ScreenBytes shown = session.frame_screen();
  Leave(session, 3);
  ASSERT_EQ(session.exit_status(), 0);

  std::ifstream in(record, std::ios::binary);
  const std::string keys{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const std::string down = orven::test::ExtendedKey(80);
  EXPECT_EQ(keys, "\r" + down + "\r" + down + "\x1b\x1b\x1b");

  // Without the three Esc keys, the replay stops where the live session was looked at.
  orven::test::RunOptions headless;
  headless.executable = INFOVIEW_PATH;
  headless.workdir = orven::test::MakeTempDir("record-headless");
  fs::copy_file(INFOVIEW_SAMPLE_DAT, headless.workdir / "ORV.DAT");
  headless.keys = keys.substr(0, keys.size() - 3);
  const auto dump = orven::test::RunProgram(headless);
  ASSERT_EQ(dump.screen.size(), 4000u);
  EXPECT_EQ(orven::test::ScreenToText(shown.data()), orven::test::ScreenToText(dump.screen));
}

TEST(ProgramOnTerminal, MonochromeAdapterShowsNoColours) {
  // On a monochrome adapter the viewer draws into the 0xB000 buffer with monochrome attributes;
  // the terminal shows them in grey, white and black only.
  const fs::path dir = orven::test::MakeTempDir("mono");
  harness::RunOptions options = Infoview(dir);
  options.env.emplace_back("ORVEN_VIDEO_MODE", "7");
  harness::PtySession session;
  ASSERT_TRUE(session.Start(options)) << session.error();
  ASSERT_TRUE(session.WaitForKeyWait());
  const harness::ScreenBytes screen = session.frame_screen();
  int text_cells = 0;
  for (std::size_t i = 0; i < screen.size(); i += 2) {
    const std::uint8_t fg = screen[i + 1] & 0x0F;
    const std::uint8_t bg = (screen[i + 1] >> 4) & 0x07;
    EXPECT_TRUE(fg == 0 || fg == 7 || fg == 15) << "foreground " << int{fg} << " at " << i / 2;
    EXPECT_TRUE(bg == 0 || bg == 7) << "background " << int{bg} << " at " << i / 2;
    if (screen[i] != ' ') ++text_cells;
  }
  EXPECT_GT(text_cells, 100) << "the viewer's screen is shown";
  Leave(session, 1);
  EXPECT_EQ(session.RestoreProblems(), "");
}

}  // namespace
