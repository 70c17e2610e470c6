// The terminal back end under a real program (infoview): a stop and a continue, and a live
// session recorded with ORVEN_RECORD and replayed headless.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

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

// The names in `folder` that start with `prefix`.
std::vector<std::string> Named(const fs::path& folder, const std::string& prefix) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename();
    if (name.starts_with(prefix)) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A snapshot goes to the folder the viewer was started in (or ORVEN_SNAPSHOT_DIR taken from
// there), whether the viewer reads a folder or a file of another name through its private link
// folder, which is gone at the end all the same.
TEST(ProgramOnTerminal, SnapshotsGoToTheStartFolder) {
  struct Case {
    const char* label;
    bool file;              // infoview FILE, else infoview FOLDER
    const char* snapshots;  // ORVEN_SNAPSHOT_DIR, or null
  };
  for (const Case& c : {Case{"file", true, nullptr}, Case{"folder", false, nullptr},
                        Case{"file, relative folder", true, "shots"}}) {
    SCOPED_TRACE(c.label);
    const fs::path start = orven::test::MakeTempDir("start");
    const fs::path data = orven::test::MakeTempDir("data");
    const fs::path temp = orven::test::MakeTempDir("tmp");
    fs::copy_file(INFOVIEW_SAMPLE_DAT, data / (c.file ? "x.dat" : "ORV.DAT"));
    harness::RunOptions options;
    options.program = INFOVIEW_PATH;
    options.args = {(c.file ? data / "x.dat" : data).string()};
    options.env = harness::DefaultEnvironment();
    options.env.emplace_back("TMPDIR", temp.string());
    options.working_dir = start.string();
    fs::path shots = start;
    if (c.snapshots != nullptr) {
      options.env.emplace_back("ORVEN_SNAPSHOT_DIR", c.snapshots);
      shots = start / c.snapshots;
      fs::create_directory(shots);
    }
    harness::PtySession session;
    ASSERT_TRUE(session.Start(options)) << session.error();
    ASSERT_TRUE(session.WaitForKeyWait());
    session.Signal(SIGUSR1);
    Type(session, {kDown});  // the signal is seen before the key
    Leave(session, 1);
    const std::string base = "orven-screen-" + std::to_string(session.pid()) + "-1";
    EXPECT_EQ(Named(shots, base), (std::vector<std::string>{base + ".bin", base + ".png"}));
    EXPECT_NE(
        session.output().find("screen picture written to " + (shots / base).string() + ".png"),
        std::string::npos)
        << session.output();
    struct stat info {};
    ASSERT_EQ(::stat((shots / (base + ".png")).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_TRUE(Named(data, "orven-screen").empty());
    EXPECT_TRUE(Named(temp, "").empty()) << "the link folder is gone";
  }
}

// A snapshot into a folder with no room: it says so and leaves no file, and the viewer goes on.
TEST(ProgramOnTerminal, ASnapshotWithoutRoomLeavesNothing) {
  const fs::path dir = orven::test::MakeTempDir("full");
  harness::RunOptions options = Infoview(dir);
  // A file size limit of 2 KiB stands for a full disk: writes past it fail (EFBIG) instead of
  // ending the process, since SIGXFSZ is ignored.
  options.program = "/bin/sh";
  options.args = {"-c", std::string("trap '' XFSZ; ulimit -f 4; exec ") + INFOVIEW_PATH};
  harness::PtySession session;
  ASSERT_TRUE(session.Start(options)) << session.error();
  ASSERT_TRUE(session.WaitForKeyWait());
  session.Signal(SIGUSR1);
  Type(session, {kDown});
  Leave(session, 1);
  EXPECT_EQ(session.exit_status(), 0);
  EXPECT_TRUE(Named(dir, "orven-screen").empty());
  EXPECT_NE(session.output().find("no snapshot"), std::string::npos) << session.output();
  EXPECT_EQ(session.output().find("written to"), std::string::npos);
}

// SIGTERM, SIGHUP and SIGINT end the viewer as ever: the terminal is given back and the private
// link folder of a data file is removed.
TEST(ProgramOnTerminal, EndingSignalsRemoveTheLinkFolder) {
  for (const int signal_number : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(signal_number);
    const fs::path dir = orven::test::MakeTempDir("signal");
    const fs::path temp = orven::test::MakeTempDir("tmp");
    fs::copy_file(INFOVIEW_SAMPLE_DAT, dir / "x.dat");
    harness::RunOptions options;
    options.program = INFOVIEW_PATH;
    options.args = {"x.dat"};
    options.env = harness::DefaultEnvironment();
    options.env.emplace_back("TMPDIR", temp.string());
    options.working_dir = dir.string();
    harness::PtySession session;
    ASSERT_TRUE(session.Start(options)) << session.error();
    ASSERT_TRUE(session.WaitForKeyWait());
    ASSERT_EQ(Named(temp, "infoview-").size(), 1u);
    session.Signal(signal_number);
    ASSERT_TRUE(session.WaitExit());
    EXPECT_EQ(session.term_signal(), signal_number);
    EXPECT_EQ(session.RestoreProblems(), "");
    EXPECT_TRUE(Named(temp, "").empty()) << "the link folder is gone";
  }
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
