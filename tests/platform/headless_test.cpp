// The headless interface end to end: a small DOS-style program run as its own process with a
// key script, its screen dump, its events and its exit status.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "temp_folder.h"

namespace orven_test {
namespace {

using orven::test::TempFolder;

// What one run left behind, filled in by RunProbe once the probe is dead. A normal exit sets
// `status` and leaves `signal` at 0; a death by signal leaves `status` at -1 and sets `signal`.
struct ProbeRun {
  int status = -1;
  int signal = 0;
  std::string screen;  // the ORVEN_SCREEN dump
  std::string events;
  std::string out;  // standard output
  std::string err;  // standard error
};

// Runs the probe in `folder` with the key script `keys` (unless null) and `extra` variables.
ProbeRun RunProbe(const TempFolder& folder, const char* keys,
                  const std::vector<std::pair<std::string, std::string>>& extra = {}) {
  // A char pointer carries no length, so a script with a zero byte cannot come in through `keys`.
  // Such a test puts the file in the folder itself, passes null and names the file in `extra`.
  if (keys != nullptr) folder.Put("keys", keys);
  const pid_t child = ::fork();
  if (child == 0) {
    const struct rlimit no_core = {0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);  // the crash test leaves no core file
    ::clearenv();
    if (keys != nullptr) ::setenv("ORVEN_KEYS", (folder.path() + "/keys").c_str(), 1);
    ::setenv("ORVEN_SCREEN", (folder.path() + "/screen").c_str(), 1);
    ::setenv("ORVEN_EVENTS", (folder.path() + "/events").c_str(), 1);
    // Set last and with overwriting on, so `extra` can replace the variables above. After the
    // clearenv nothing from the tester's own environment reaches the probe.
    for (const auto& [name, value] : extra) ::setenv(name.c_str(), value.c_str(), 1);
    // With all three standard descriptors redirected, none of them is a terminal even when the
    // tests are started from one. The test without a terminal or keys depends on this.
    const int in = ::open("/dev/null", O_RDONLY);
    const int out = ::open((folder.path() + "/out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open((folder.path() + "/err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::execl(PLATFORM_PROBE_PATH, PLATFORM_PROBE_PATH, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ProbeRun run;
  int status = 0;
  ::waitpid(child, &status, 0);
  // A status of 127 here means that execl failed and the probe never ran.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  run.screen = folder.Get("screen");
  run.events = folder.Get("events");
  run.out = folder.Get("out");
  run.err = folder.Get("err");
  return run;
}

// The text of one row, counted from 1, without its trailing spaces, so a blank row gives "". A
// cell is two bytes, character then attribute, and a row is 160 bytes: row 2 starts at byte 160,
// and the last character of row 25 is at 24 * 160 + 158 = 3998. The dump must reach to the end of
// the row asked for.
std::string Row(const std::string& screen, int row) {
  std::string text;
  for (int x = 0; x < 80; ++x)
    text.push_back(screen[static_cast<std::size_t>((row - 1) * 160 + x * 2)]);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

TEST(Headless, KeysRunningOutEndWith250AfterTheDumps) {
  TempFolder folder;
  // The answer, then an extended key (0, 72) and a key that the probe echoes.
  const std::string keys = std::string("hello world\r") + '\0' + "Hx";
  folder.Put("keys", keys);
  const ProbeRun run = RunProbe(
      folder, nullptr, {{"ORVEN_KEYS", folder.path() + "/keys"}, {"PROBE_STDOUT", "said\r\n"}});
  EXPECT_EQ(run.status, 250);
  ASSERT_EQ(run.screen.size(), 4000u);
  EXPECT_EQ(Row(run.screen, 1), "probe");
  EXPECT_EQ(Row(run.screen, 2), "hello world");
  EXPECT_EQ(Row(run.screen, 3), "hello wo");
  EXPECT_EQ(Row(run.screen, 4), "0Hx");
  EXPECT_EQ(run.screen[1], '\x07');
  EXPECT_EQ(run.screen.substr(3998), "!\x70");  // the AtShutdown action ran before the dump
  // The cursor is given as column, then row: three echoed characters on row 4 leave it at 4 4,
  // where the run that quits before any echo has 1 4.
  EXPECT_EQ(run.events, "tone 440\npause 100\nsilence\ncursor-shape 14 0\ncursor 4 4\nexit 250\n");
  EXPECT_EQ(run.out, "said\r\n");
  EXPECT_EQ(run.err, "");
}

TEST(Headless, TheProgramsOwnStatusAndALoneZeroAtTheEnd) {
  TempFolder folder;
  const ProbeRun quit = RunProbe(folder, "ok\rq");
  EXPECT_EQ(quit.status, 7);
  EXPECT_NE(quit.events.find("cursor 1 4\nexit 7\n"), std::string::npos) << quit.events;

  const std::string unfinished = std::string("ok\r") + '\0';
  folder.Put("keys", unfinished);
  const ProbeRun lone = RunProbe(folder, nullptr, {{"ORVEN_KEYS", folder.path() + "/keys"}});
  EXPECT_EQ(lone.status, 250);
  EXPECT_EQ(Row(lone.screen, 3), "ok");
  EXPECT_EQ(Row(lone.screen, 4), "");  // the lone 0 gave no key
}

TEST(Headless, TheVideoModeChoosesTheBufferThatIsDumped) {
  struct Case {
    const char* mode;
    std::string row1;
  };
  // Mode 7 writes and dumps the monochrome buffer; a graphics mode is switched to mode 3.
  for (const Case& c : {Case{"7", "probe"}, Case{"19", "probe"}, Case{"3", "probe"}}) {
    TempFolder folder;
    const ProbeRun run = RunProbe(folder, "a\r", {{"ORVEN_VIDEO_MODE", c.mode}});
    EXPECT_EQ(run.status, 250) << c.mode;
    // 25 rows of 80 two-byte cells, whichever buffer was dumped. The assertion ends the test
    // before Row could index into a shorter dump.
    ASSERT_EQ(run.screen.size(), 4000u) << c.mode;
    EXPECT_EQ(Row(run.screen, 1), c.row1) << c.mode;
    EXPECT_EQ(Row(run.screen, 2), "a") << c.mode;
  }
}

TEST(Headless, FaultsFromTheEnvironmentCountFromTheStartOfTheRun) {
  TempFolder folder;
  // The two runs together pin the count. The probe's file is the first create of its process, so a
  // fault on number 1 stops it with error 3, while one on number 2 lets it through.
  const ProbeRun failed =
      RunProbe(folder, "a\r", {{"PROBE_FILE", "MADE.TXT"}, {"ORVEN_FAULTS", "create:1:3"}});
  EXPECT_EQ(failed.out, "create 3\n");
  EXPECT_FALSE(folder.Has("MADE.TXT"));
  const ProbeRun made =
      RunProbe(folder, "a\r", {{"PROBE_FILE", "MADE.TXT"}, {"ORVEN_FAULTS", "create:2:3"}});
  EXPECT_EQ(made.out, "create 0\n");
  EXPECT_TRUE(folder.Has("MADE.TXT"));
}

TEST(Headless, ACrashStillLeavesTheScreenDump) {
  TempFolder folder;
  // An empty script is not a null one: ORVEN_KEYS is still set, so the probe gets past the check
  // for a terminal.
  const ProbeRun run = RunProbe(folder, "", {{"PROBE_CRASH", "1"}});
  EXPECT_NE(run.signal, 0);
  ASSERT_EQ(run.screen.size(), 4000u);
  EXPECT_EQ(Row(run.screen, 1), "probe");
}

TEST(Headless, WithoutATerminalOrKeysTheProgramSaysSoAndEnds) {
  TempFolder folder;
  const ProbeRun run = RunProbe(folder, nullptr);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "This program needs a terminal (or set ORVEN_KEYS for the headless interface).\n");
  EXPECT_EQ(run.out.find('\x1b'), std::string::npos);
  EXPECT_EQ(run.events, "cursor 1 1\nexit 1\n");
}

TEST(Headless, AnUnreadableKeyScriptEndsTheProgram) {
  TempFolder folder;
  // A missing file fails at the open, but a folder can be opened for reading and fails only at the
  // read, so both steps have to be checked.
  for (const std::string& keys : {folder.path() + "/missing", folder.path()}) {
    const ProbeRun run = RunProbe(folder, nullptr, {{"ORVEN_KEYS", keys}});
    EXPECT_EQ(run.status, 1) << keys;
    // rfind from position 0 tests for a prefix; the reason after the last colon differs between
    // the two cases and is left open.
    EXPECT_EQ(run.err.rfind("Cannot read the key script ORVEN_KEYS=" + keys + ": ", 0), 0u)
        << run.err;
  }
}

}  // namespace
}  // namespace orven_test
