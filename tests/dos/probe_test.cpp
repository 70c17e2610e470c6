// The runtime and the BIOS layer of the DOS build, proven in DOSBox with a small program: what
// it wrote into a file, onto the screen and into the events, and its exit status.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "dosbox.h"
#include "replay.h"

namespace {

using namespace std::string_literals;
using orven::test::DosRunOptions;
using orven::test::MakeTempDir;
using orven::test::ReadFileBytes;
using orven::test::RunAllInDosbox;
using orven::test::RunResult;

DosRunOptions Probe(const std::filesystem::path& workdir, std::string keys) {
  DosRunOptions options;
  options.executable = ORVEN_DOSPROBE_EXE;
  options.keys = std::move(keys);
  options.workdir = workdir;
  options.env = {{"PROBE_VALUE", "Hello"}};
  return options;
}

// The probe's runs, all in one DOSBox session: each on drives of its own.
class DosProbe : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const std::filesystem::path dir = MakeTempDir("probe");
    runs_ = {Probe(dir / "keys", "y\0\x48"s), Probe(dir / "out_of_keys", "n"),
             Probe(dir / "bad_script", ""), Probe(dir / "mono", "a\0\x50"s)};
    // Replaces the batch file's own: the script does not exist.
    runs_[2].env.push_back({"ORVEN_KEYS", "D:\\NOSUCH.BIN"});
    runs_[3].env.push_back({"ORVEN_VIDEO_MODE", "7"});
    results_ = RunAllInDosbox(runs_, dir / "session");
  }

  static inline std::vector<DosRunOptions> runs_;
  static inline std::vector<RunResult> results_;
};

TEST_F(DosProbe, RuntimeFilesKeysAndScreenWorkUnderDos) {
  const DosRunOptions& options = runs_[0];
  const RunResult& result = results_[0];
  ASSERT_EQ(result.status, 42) << result.err;
  EXPECT_EQ(ReadFileBytes(options.workdir / "PROBE.OUT"),
            "constructed 90\n"
            "break 0\n"  // DOS's Ctrl-Break checking is off while the program runs
            "mode 3\n"
            "cursor 904\n"
            "key1 30976\n"  // 'y', no scan code in the script
            "key2 72\n"     // an extended key: 0 and the up arrow's scan code
            "udiv 1311768458\n"
            "umod 281411114\n"
            "sdiv -176366841446\n"
            "smod -1\n"
            "udiv-wide 61083979\n"
            "umod-wide 6891036400\n"
            "udiv-small 142\n"
            "memmove cdefcdefij\n"
            "memset 10001\n"
            "memcmp 11\n"
            "memchr 8\n"
            "path D:\\DOSPROBE.EXE\n"  // the program path that DOS put behind the environment
            "virtual 408\n"
            "heap-merged 1\n"
            "heap-too-big 1\n"
            "open-missing 2\n"
            "open-no-path 3\n"
            "close-bad 6\n"
            "env Hello\n"
            "seek-end 6\n"
            "read-back 1\n"
            "seek-before-start 1\n"
            "position-kept 10\n"
            "truncated 3\n"
            "erased 2\n");
  EXPECT_EQ(result.events,
            "cursor-shape 14 0\ntone 440\npause 250\nsilence\nbell\ncursor 10 5\nexit 42\n");
  // Standard output was held back until the end, so the screen shows only what was drawn.
  EXPECT_EQ(result.out, "probe done\r\n");
  ASSERT_EQ(result.screen.size(), 4000u);
  std::string expected(4000, '\0');
  for (int i = 0; i < 4000; i += 2) expected[i] = ' ', expected[i + 1] = 7;
  expected.replace(168, 6, "D\x1FO\x2ES\x4F");
  expected.replace(3998, 2, "D\x1F");  // the write at the very end is cut to the buffer
  EXPECT_EQ(std::string(result.screen.begin(), result.screen.end()), expected);
}

TEST_F(DosProbe, KeysRunningOutEndWithStatus250AfterTheDumps) {
  const RunResult& result = results_[1];
  EXPECT_EQ(result.status, 250);
  EXPECT_EQ(result.screen.size(), 4000u);
  EXPECT_EQ(result.events,
            "cursor-shape 14 0\ntone 440\npause 250\nsilence\nbell\ncursor 10 5\nexit 250\n");
}

TEST_F(DosProbe, AKeyScriptThatCannotBeReadEndsTheRunWithStatus1) {
  const DosRunOptions& options = runs_[2];
  const RunResult& result = results_[2];
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.events, "cursor 1 1\nexit 1\n");
  // The message goes to standard error after the dump: the screen stays blank.
  std::string blank;
  for (int i = 0; i < 2000; ++i) blank += " \x07";
  EXPECT_EQ(std::string(result.screen.begin(), result.screen.end()), blank);
  EXPECT_FALSE(std::filesystem::exists(options.workdir / "PROBE.OUT"));  // ProgramMain never ran
}

TEST_F(DosProbe, MonochromeModeDumpsTheMonochromeBuffer) {
  const DosRunOptions& options = runs_[3];
  const RunResult& result = results_[3];
  ASSERT_EQ(result.status, 40);
  EXPECT_NE(ReadFileBytes(options.workdir / "PROBE.OUT").find("mode 7\n"), std::string::npos);
  // The cells went to B800, which a monochrome screen does not show.
  std::string blank;
  for (int i = 0; i < 2000; ++i) blank += " \x07";
  EXPECT_EQ(std::string(result.screen.begin(), result.screen.end()), blank);
}

}  // namespace
