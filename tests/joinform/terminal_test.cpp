// A courier application typed through the terminal back end, with libvterm as the terminal:
// the same application file and the same menu screen as the headless runs.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "application_text.h"
#include "replay.h"
#include "vterm_harness.h"

namespace {

namespace fs = std::filesystem;

using orven::test::EncodedText;

TEST(JoinformTerminal, CourierApplicationThroughTheTerminal) {
  const std::vector<std::string> personal = {"Ace of Spades",
                                             "John Q. Public",
                                             "29",
                                             "612-555-0100",
                                             "612-555-0101",
                                             "9",
                                             "4",
                                             "14400 HST",
                                             "r1",
                                             "r2",
                                             "r3",
                                             "r4",
                                             "r5",
                                             "b1",
                                             "b2",
                                             "b3"};
  std::string typed = "\r1ace\r";
  for (const std::string& answer : personal) typed += answer + "\r";
  for (int i = 1; i <= 10; ++i) typed += "comment " + std::to_string(i) + "\r";

  std::vector<std::string> keys;
  for (char c : typed) {
    keys.push_back(harness::TerminalBytesFor(static_cast<std::uint8_t>(c), 0));
  }

  const fs::path dir = orven::test::MakeTempDir();
  harness::RunOptions options;
  options.program = JOINFORM_EXE;
  options.env = harness::DefaultEnvironment();
  options.working_dir = dir.string();
  options.timeout_ms = 20000;  // the closing message really waits its 4 seconds here
  const harness::RunResult run = harness::RunKeys(options, keys, "\x1b");
  ASSERT_TRUE(run.error.empty()) << run.error;
  EXPECT_TRUE(run.completed);
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.restore_problems, "");

  const std::string header = std::string(24, '<') + "COURIER APPLICATION" + std::string(23, '>');
  std::vector<std::string> expected = {"",
                                       "Orvenhall",
                                       "",
                                       header,
                                       "",
                                       "Handle: Ace of Spades",
                                       "Real Name: John Q. Public",
                                       "Age: 29",
                                       "Voice Number: 612-555-0100",
                                       "Data Number: 612-555-0101",
                                       "Years Computing: 9",
                                       "Years Modeming: 4",
                                       "Modem Speed: 14400 HST"};
  for (int i = 1; i <= 5; ++i) {
    expected.push_back("Reference " + std::to_string(i) + ": r" + std::to_string(i));
  }
  for (int i = 1; i <= 3; ++i) {
    expected.push_back("Board reference #" + std::to_string(i) + ": b" + std::to_string(i));
  }
  expected.push_back("");
  expected.push_back("Additional Comments:");
  for (int i = 1; i <= 10; ++i) expected.push_back("comment " + std::to_string(i));
  expected.push_back("");
  expected.push_back(std::string(21, '<') + "END OF APPLICATION" + std::string(19, '>'));

  EXPECT_FALSE(fs::exists(dir / "ACE.CO1"));
  EXPECT_EQ(orven::test::ReadFileBytes(dir / "ACE.COR"), EncodedText(expected));

  // The menu again, as the headless run shows it; blanks only by their characters, since a
  // terminal shows a blank's foreground nowhere.
  const std::string golden =
      orven::test::ReadFileBytes(fs::path(JOINFORM_GOLDEN_DIR) / "menu_again.txt");
  const std::string shown = orven::test::ScreenToText(run.screen.data());
  EXPECT_EQ(shown.substr(0, shown.find("attributes")), golden.substr(0, golden.find("attributes")));
  for (std::size_t i = 0; i < run.screen.size(); i += 2) {
    if (run.screen[i] != ' ') continue;
    EXPECT_EQ(run.screen[i + 1] & 0xF0, 0) << "cell " << i / 2;
  }
}

}  // namespace

namespace {

// The supplier and distribution-site forms through the terminal give the same application file
// as the headless run of the same keys, and no plain file is left.
struct RoleRun {
  const char* name;
  char digit;
  int answers;  // screen 2 answers of the role
  const char* application;
};

class JoinformTerminalRoles : public ::testing::TestWithParam<RoleRun> {};

TEST_P(JoinformTerminalRoles, SameApplicationFileAsTheHeadlessRun) {
  const RoleRun role = GetParam();
  std::string typed = std::string("\r") + role.digit + "ace\r";
  for (int i = 1; i <= role.answers; ++i) typed += "answer " + std::to_string(i) + "\r";
  for (int i = 1; i <= 10; ++i) typed += "comment " + std::to_string(i) + "\r";

  const fs::path headless_dir = orven::test::MakeTempDir("headless");
  orven::test::RunOptions headless;
  headless.executable = JOINFORM_EXE;
  headless.keys = typed + "\x1b";
  headless.workdir = headless_dir;
  ASSERT_EQ(orven::test::RunProgram(headless).status, 0);
  const std::string expected = orven::test::ReadFileBytes(headless_dir / role.application);
  ASSERT_FALSE(expected.empty());

  std::vector<std::string> keys;
  for (char c : typed) keys.push_back(harness::TerminalBytesFor(static_cast<std::uint8_t>(c), 0));
  const fs::path dir = orven::test::MakeTempDir("terminal");
  harness::RunOptions options;
  options.program = JOINFORM_EXE;
  options.env = harness::DefaultEnvironment();
  options.working_dir = dir.string();
  options.timeout_ms = 20000;  // the closing message really waits its 4 seconds here
  const harness::RunResult run = harness::RunKeys(options, keys, "\x1b");
  ASSERT_TRUE(run.error.empty()) << run.error;
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.restore_problems, "");
  EXPECT_EQ(orven::test::ReadFileBytes(dir / role.application), expected);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1)
      << "only the application file is left";
}

INSTANTIATE_TEST_SUITE_P(Roles, JoinformTerminalRoles,
                         ::testing::Values(RoleRun{"supplier", '2', 13, "ACE.SUP"},
                                           RoleRun{"distsite", '3', 21, "ACE.DST"}),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
