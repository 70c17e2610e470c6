// The loader's boxes drawn in a real terminal: korvelin on a pseudo-terminal with libvterm, the
// message box waiting for OK, and the terminal given back as it was found.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "vterm_harness.h"

namespace fs = std::filesystem;

namespace {

std::string Row(const harness::ScreenBytes& cells, int row) {
  std::string text;
  for (int column = 0; column < 80; ++column) {
    text += static_cast<char>(cells[static_cast<std::size_t>((row * 80 + column) * 2)]);
  }
  return text;
}

TEST(KorvelinTerminal, MessageBoxWaitsForOkAndTheTerminalIsRestored) {
  const fs::path root = fs::temp_directory_path() / ("korvelin-term-" + std::to_string(getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "win16");
  fs::permissions(root / "win16", fs::perms::owner_all);
  fs::create_directories(root / "temp");
  fs::create_directories(root / "B");

  harness::RunOptions options;
  options.program = KORVELIN_EXE;
  options.args = {"B:\\"};  // no archive anywhere: string 21 in a message box
  options.env = harness::DefaultEnvironment();
  options.env.emplace_back("ORVEN_WIN16_DIR", (root / "win16").string());
  options.env.emplace_back("ORVEN_DRIVE_B", (root / "B").string());
  options.env.emplace_back("TEMP", (root / "temp").string());
  options.columns = 80;
  options.rows = 30;
  harness::PtySession session;
  ASSERT_TRUE(session.Start(options)) << session.error();
  ASSERT_TRUE(session.WaitForKeyWait()) << "the message box waits for OK";
  const harness::ScreenBytes& screen = session.frame_screen();
  EXPECT_TRUE(session.terminal().alt_screen());

  // The loading box at (152, 158) pixels is row 9, column 19; the message box lies over it,
  // centred on the 80 x 30 desktop, with its caption bar, the text and the OK button.
  EXPECT_NE(Row(screen, 9).find("Velmora Installer"), std::string::npos) << Row(screen, 9);
  int caption = -1;
  for (int row = 10; row < 25 && caption < 0; ++row) {
    if (Row(screen, row).find("Velmora Installer") != std::string::npos) caption = row;
  }
  ASSERT_GE(caption, 0);
  EXPECT_NE(Row(screen, caption + 2).find("Velmora Installer cannot find the file"),
            std::string::npos);
  EXPECT_NE(Row(screen, caption + 4).find("Please run Installer from your original Disk 1."),
            std::string::npos);
  EXPECT_NE(Row(screen, caption + 6).find("   OK   "), std::string::npos)
      << Row(screen, caption + 6);
  // The caption bar and the body are drawn in colours of their own.
  const std::size_t bar = static_cast<std::size_t>((caption * 80 + 40) * 2 + 1);
  const std::size_t body = static_cast<std::size_t>(((caption + 1) * 80 + 40) * 2 + 1);
  EXPECT_NE(screen[bar], screen[body]);

  session.Send("\r");
  ASSERT_TRUE(session.WaitExit());
  EXPECT_EQ(session.exit_status(), 0);
  EXPECT_EQ(session.RestoreProblems(), "");
  fs::remove_all(root);
}

}  // namespace
