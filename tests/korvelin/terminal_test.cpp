// The loader's desktop drawn in a real terminal: korvelin and its sample installer on one
// pseudo-terminal with libvterm, the boxes of both tasks on one desktop, a stop and a continue,
// and the terminal given back as it was found.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/dos/host_paths.h"
#include "vterm_harness.h"

namespace fs = std::filesystem;

namespace {

constexpr int kRows = 30;
constexpr std::uint8_t kTeal = 0x30;
constexpr std::uint8_t kCaption = 0x1F;
constexpr std::uint8_t kBody = 0x70;
// The loading box at (152, 158) pixels, 330 x 100: column 19, row 9, 41 x 6 cells.
constexpr int kLoadingColumn = 19, kLoadingRow = 9, kLoadingWidth = 41, kLoadingHeight = 6;

using Cells = std::vector<std::uint8_t>;

std::uint8_t Char(const Cells& cells, int column, int row) {
  return cells[static_cast<std::size_t>((row * 80 + column) * 2)];
}
std::uint8_t Attr(const Cells& cells, int column, int row) {
  return cells[static_cast<std::size_t>((row * 80 + column) * 2 + 1)];
}

std::string Row(const Cells& cells, int row, int from = 0, int to = 80) {
  std::string text;
  for (int column = from; column < to; ++column)
    text += static_cast<char>(Char(cells, column, row));
  return text;
}

struct Box {
  int column = -1, row = -1, width = 0, height = 0;
  bool Holds(int c, int r) const {
    return c >= column && c < column + width && r >= row && r < row + height;
  }
};

// A message box found by its caption bar at `row`: the bar spans the box; the box reaches down
// as far as its left column is not desktop.
Box BoxWithCaptionAt(const Cells& cells, int row) {
  Box box;
  for (int c = 0; c < 80; ++c) {
    if (Attr(cells, c, row) != kCaption) continue;
    if (box.column < 0) box.column = c;
    box.width = c - box.column + 1;
  }
  box.row = row;
  while (box.row + box.height < kRows && Attr(cells, box.column, box.row + box.height) != kTeal) {
    ++box.height;
  }
  return box;
}

// Cells outside `boxes` that are not bare desktop, as "column,row" texts.
std::string HolesOrLeftovers(const Cells& cells, const std::vector<Box>& boxes) {
  std::string wrong;
  for (int r = 0; r < kRows; ++r) {
    for (int c = 0; c < 80; ++c) {
      bool inside = false;
      for (const Box& box : boxes) inside = inside || box.Holds(c, r);
      if (!inside && (Char(cells, c, r) != ' ' || Attr(cells, c, r) != kTeal)) {
        wrong += std::to_string(c) + "," + std::to_string(r) + " ";
      }
    }
  }
  return wrong;
}

// What of the loading box is missing: its caption bar, its grey body, its two lines of text.
std::string LoadingBoxProblems(const Cells& cells) {
  std::string problems;
  for (int r = kLoadingRow; r < kLoadingRow + kLoadingHeight; ++r) {
    for (int c = kLoadingColumn; c < kLoadingColumn + kLoadingWidth; ++c) {
      const std::uint8_t expected = r == kLoadingRow ? kCaption : kBody;
      if (Attr(cells, c, r) != expected) {
        problems += "colour at " + std::to_string(c) + "," + std::to_string(r) + "; ";
      }
    }
  }
  const auto has = [&](int row, const char* text) {
    return Row(cells, row, kLoadingColumn, kLoadingColumn + kLoadingWidth).find(text) !=
           std::string::npos;
  };
  if (!has(kLoadingRow, "Velmora Installer")) problems += "caption; ";
  if (!has(kLoadingRow + 2, "The Velmora Installer is loading.")) problems += "first line; ";
  if (!has(kLoadingRow + 3, "One moment, please...")) problems += "second line; ";
  return problems;
}

class KorvelinTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("korvelin-term-" + std::to_string(getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "win16");
    fs::permissions(root_ / "win16", fs::perms::owner_all);
    for (const char* dir : {"temp", "A", "B"}) fs::create_directories(root_ / dir);
    fs::copy_file(SAMPLE_QZA, root_ / "A" / "INSTALL.QZA");
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  harness::RunOptions Options(const std::vector<std::string>& args) const {
    harness::RunOptions options;
    options.program = KORVELIN_EXE;
    options.args = args;
    options.env = harness::DefaultEnvironment();
    options.env.emplace_back("ORVEN_WIN16_DIR", (root_ / "win16").string());
    options.env.emplace_back("ORVEN_DRIVE_A", (root_ / "A").string());
    options.env.emplace_back("ORVEN_DRIVE_B", (root_ / "B").string());
    options.env.emplace_back("TEMP", (root_ / "temp").string());
    options.columns = 80;
    options.rows = kRows;
    return options;
  }

  void Touch(const char* name) const { std::ofstream(root_ / name) << ""; }

  fs::path root_;
};

TEST_F(KorvelinTerminal, BoxesOfTwoTasksOverlapAndLeaveInEitherOrder) {
  // The loader is held before it destroys its loading box (ORVEN_WIN16_HOLD_DESTROY) and the
  // installer before it posts (-g), so the test decides which box goes first.
  for (const bool loading_box_first : {true, false}) {
    SCOPED_TRACE(loading_box_first ? "loading box first" : "installer's box first");
    std::error_code ignored;
    fs::remove(root_ / "hold", ignored);
    fs::remove(root_ / "go", ignored);
    harness::RunOptions options =
        Options({"-g" + dos::host_paths::ToDos((root_ / "go").string()), "A:\\"});
    options.env.emplace_back("ORVEN_WIN16_HOLD_DESTROY", (root_ / "hold").string());
    harness::PtySession session;
    ASSERT_TRUE(session.Start(options)) << session.error();

    // The installer's box waits for OK, drawn over the loading box.
    ASSERT_TRUE(session.WaitForKeyWait());
    const Cells both = session.frame_rows();
    int caption = -1;
    for (int r = kLoadingRow + 1; r < kRows && caption < 0; ++r) {
      if (Row(both, r).find("Velmora Setup") != std::string::npos) caption = r;
    }
    ASSERT_GE(caption, 0) << "the installer's box is shown";
    const Box installer = BoxWithCaptionAt(both, caption);
    ASSERT_LT(installer.column, kLoadingColumn) << "the boxes overlap";
    ASSERT_LT(installer.row, kLoadingRow + kLoadingHeight) << "the boxes overlap";
    EXPECT_NE(Row(both, caption + 2).find("Command line: [ -l -d"), std::string::npos);
    // The installer asks for no icon (MB_OK alone): the text starts near the edge.
    EXPECT_EQ(Row(both, caption + 2, installer.column, installer.column + 17), "   Command line: ");
    const Box loading{kLoadingColumn, kLoadingRow, kLoadingWidth, kLoadingHeight};
    EXPECT_EQ(HolesOrLeftovers(both, {loading, installer}), "");

    if (loading_box_first) {
      // A resize while the loader is held: the installer repaints at once; the loader finds
      // the request when it changes the desktop, and draws that change in full.
      session.Resize(90, 32);
      ASSERT_TRUE(session.WaitForKeyWait());
      EXPECT_EQ(session.frame_rows(), both) << "the installer repainted the desktop as it was";
      Touch("hold");
      ASSERT_TRUE(session.WaitForFrame());
      const Cells after = session.frame_rows();
      EXPECT_EQ(HolesOrLeftovers(after, {installer}), "") << "the loading box is gone";
      for (int r = installer.row; r < installer.row + installer.height; ++r) {
        EXPECT_EQ(Row(after, r, installer.column, installer.column + installer.width),
                  Row(both, r, installer.column, installer.column + installer.width))
            << "row " << r << " of the installer's box is whole";
        for (int c = installer.column; c < installer.column + installer.width; ++c) {
          EXPECT_EQ(Attr(after, c, r), Attr(both, c, r)) << c << "," << r;
        }
      }
      session.Send("\r");
      ASSERT_TRUE(session.WaitForFrame());
    } else {
      session.Send("\r");
      ASSERT_TRUE(session.WaitForFrame());
      const Cells after = session.frame_rows();
      EXPECT_EQ(HolesOrLeftovers(after, {loading}), "") << "the installer's box is gone";
      EXPECT_EQ(LoadingBoxProblems(after), "") << "the loading box is whole again";
      Touch("hold");
      ASSERT_TRUE(session.WaitForFrame());
    }
    EXPECT_EQ(HolesOrLeftovers(session.frame_rows(), {}), "") << "the bare desktop";
    EXPECT_TRUE(session.terminal().alt_screen()) << "the loader still shows the desktop";

    // The installer posts; the loader ends, and the last task gives the terminal back.
    Touch("go");
    ASSERT_TRUE(session.WaitExit()) << session.error();
    EXPECT_EQ(session.exit_status(), 0);
    EXPECT_EQ(session.RestoreProblems(), "");
    EXPECT_FALSE(fs::exists(root_ / "temp" / "INSTALL.BIN"));
  }
}

TEST_F(KorvelinTerminal, StopGivesTheTerminalBackAndContinueRepaints) {
  harness::PtySession session;
  ASSERT_TRUE(session.Start(Options({"B:\\"}))) << session.error();  // no archive: string 21
  ASSERT_TRUE(session.WaitForKeyWait()) << "the message box waits for OK";
  const Cells before = session.frame_rows();
  ASSERT_NE(HolesOrLeftovers(before, {}), "") << "boxes are shown";
  ASSERT_TRUE(session.RawNow());

  session.SignalGroup(SIGTSTP);
  ASSERT_TRUE(session.WaitStopped());
  EXPECT_EQ(session.ModeProblemsNow(), "") << "while stopped";

  session.SignalGroup(SIGCONT);
  ASSERT_TRUE(session.WaitForKeyWait());
  EXPECT_TRUE(session.RawNow());
  EXPECT_TRUE(session.terminal().alt_screen());
  EXPECT_EQ(session.terminal().CellRows(kRows, 0, 0), before) << "repainted whole";

  session.Send("\r");
  ASSERT_TRUE(session.WaitExit()) << "OK still answers the box";
  EXPECT_EQ(session.exit_status(), 0);
  EXPECT_EQ(session.RestoreProblems(), "");
}

TEST_F(KorvelinTerminal, MessageBoxWaitsForOkAndTheTerminalIsRestored) {
  harness::PtySession session;
  ASSERT_TRUE(session.Start(Options({"B:\\"}))) << session.error();
  ASSERT_TRUE(session.WaitForKeyWait()) << "the message box waits for OK";
  const Cells screen = session.frame_rows();
  EXPECT_TRUE(session.terminal().alt_screen());

  // The message box lies over the loading box, centred on the 80 x 30 desktop, with its
  // caption bar, the icon, the text and the OK button.
  EXPECT_EQ(LoadingBoxProblems(screen).find("caption"), std::string::npos);
  int caption = -1;
  for (int row = kLoadingRow + 1; row < kRows && caption < 0; ++row) {
    if (Attr(screen, 40, row) == kCaption) caption = row;
  }
  ASSERT_GE(caption, 0);
  const Box box = BoxWithCaptionAt(screen, caption);
  EXPECT_NE(Row(screen, caption).find("Velmora Installer"), std::string::npos);
  EXPECT_NE(Row(screen, caption + 2).find("Velmora Installer cannot find the file"),
            std::string::npos);
  EXPECT_NE(Row(screen, box.row + box.height - 2).find("   OK   "), std::string::npos);
  EXPECT_EQ(Char(screen, box.column + 4, caption + 3), '!') << "the exclamation icon";
  EXPECT_EQ(session.terminal().mismatches(), 0);

  // A key that is not OK does nothing; Enter answers.
  session.Send("x");
  ASSERT_TRUE(session.WaitForKeyWait());
  session.Send("\r");
  ASSERT_TRUE(session.WaitExit());
  EXPECT_EQ(session.exit_status(), 0);
  EXPECT_EQ(session.RestoreProblems(), "");
}

}  // namespace
