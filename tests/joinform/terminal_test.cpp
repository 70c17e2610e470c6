// The three forms typed through the terminal back end, with libvterm as the terminal: the same
// application files and the same menu screen as the headless runs.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "application_text.h"
#include "joinform_roles.h"
#include "replay.h"
#include "vterm_harness.h"

namespace {

namespace fs = std::filesystem;

using joinform_test::Courier;
using joinform_test::DistSite;
using joinform_test::Role;
using joinform_test::Supplier;
using orven::test::XorApplicationText;

// Each role's form typed through the terminal gives the same application file as the headless
// run of the same keys (its golden text), leaves no plain file, and ends on the menu screen the
// headless run shows.
class JoinformTerminalRoles : public ::testing::TestWithParam<Role> {};

TEST_P(JoinformTerminalRoles, SameApplicationFileAsTheHeadlessRun) {
  const Role& role = GetParam();
  const std::string expected = role.ExpectedPlainText();
  ASSERT_FALSE(expected.empty()) << role.PlainGolden() << " is missing";

  std::vector<std::string> keys;
  for (char c : role.AllKeys()) {
    keys.push_back(harness::TerminalBytesFor(static_cast<std::uint8_t>(c), 0));
  }
  const fs::path dir = orven::test::MakeTempDir("terminal");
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
  EXPECT_EQ(orven::test::ReadFileBytes(dir / role.application_file), XorApplicationText(expected));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1)
      << "only the application file is left";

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

INSTANTIATE_TEST_SUITE_P(Roles, JoinformTerminalRoles,
                         ::testing::Values(Courier(), Supplier(), DistSite()),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
