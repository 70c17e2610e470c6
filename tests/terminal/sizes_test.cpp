// joinform and infoview on the terminal sizes people have: 80 x 24 (a viewport onto the 80 x 25
// screen), 80 x 25, 80 x 30 and 120 x 40, with the terminal resized across the limits while a
// screen is up. After every key the terminal shows what the headless run of the same keys
// shows (through the viewport, the matching rows of it), and the terminal is given back.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "replay.h"
#include "vterm_harness.h"

namespace {

namespace fs = std::filesystem;

struct Size {
  int columns;
  int rows;
};
const Size kSizes[] = {{80, 24}, {80, 25}, {80, 30}, {120, 40}};

struct Program {
  const char* name;
  std::string executable;
  bool needs_data;
};

const Program kJoinform{"joinform", JOINFORM_PATH, false};
const Program kInfoview{"infoview", INFOVIEW_PATH, true};

fs::path Folder(const Program& program, const std::string& tag) {
  const fs::path dir = orven::test::MakeTempDir(std::string(program.name) + "-" + tag);
  if (program.needs_data) fs::copy_file(INFOVIEW_SAMPLE_DAT, dir / "ORV.DAT");
  return dir;
}

// What the headless run of `keys` shows when its keys run out: the screen and the cursor.
struct Headless {
  std::vector<std::uint8_t> screen;
  int cursor_column = -1;  // 0-based
  int cursor_row = -1;
};

Headless RunHeadless(const Program& program, const std::string& keys) {
  static std::map<std::string, Headless> runs;
  const std::string id = std::string(program.name) + '\0' + keys;
  if (auto found = runs.find(id); found != runs.end()) return found->second;
  orven::test::RunOptions options;
  options.executable = program.executable;
  options.workdir = Folder(program, "headless");
  options.keys = keys;
  const orven::test::RunResult result = orven::test::RunProgram(options);
  Headless headless;
  headless.screen = result.screen;
  const std::size_t at = result.events.rfind("cursor ");
  if (at != std::string::npos) {
    std::sscanf(result.events.c_str() + at, "cursor %d %d", &headless.cursor_column,
                &headless.cursor_row);
    --headless.cursor_column;
    --headless.cursor_row;
  }
  runs[id] = headless;
  return headless;
}

// Whether `shown` (rows of 80 cells) is rows `top` on of `screen`. A blank is compared by its
// background only (a terminal shows a blank's foreground nowhere); with `marker_cells`, the
// last column of the first and the last row is the viewport's marker and not compared.
bool SameRows(const std::vector<std::uint8_t>& shown, const std::vector<std::uint8_t>& screen,
              int top, bool marker_cells) {
  const std::size_t rows = shown.size() / 160;
  for (std::size_t row = 0; row < rows; ++row) {
    for (std::size_t column = 0; column < 80; ++column) {
      if (marker_cells && column == 79 && (row == 0 || row + 1 == rows)) continue;
      const std::size_t here = row * 160 + column * 2;
      const std::size_t there = (static_cast<std::size_t>(top) + row) * 160 + column * 2;
      if (shown[here] != screen[there]) return false;
      const std::uint8_t mask = screen[there] == ' ' ? 0x70 : 0xFF;
      if ((shown[here + 1] & mask) != (screen[there + 1] & mask)) return false;
    }
  }
  return true;
}

// The terminal shows the headless screen of `keys`: the whole of it when it has 25 rows or
// more, else the window that holds the headless cursor when it shows one.
void ExpectShows(harness::PtySession& session, const Program& program, const std::string& keys,
                 Size size) {
  const Headless headless = RunHeadless(program, keys);
  ASSERT_EQ(headless.screen.size(), 4000u);
  const int rows = std::min(size.rows, 25);
  const std::vector<std::uint8_t> shown = session.terminal().CellRows(rows, 0, 0);
  int found = -1;
  for (int top = 0; top + rows <= 25 && found < 0; ++top) {
    if (SameRows(shown, headless.screen, top, rows < 25 && size.columns == 80)) found = top;
  }
  ASSERT_GE(found, 0) << "the terminal of " << size.columns << " x " << size.rows
                      << " shows a part of the screen that is not there, after keys of "
                      << keys.size() << " bytes:\n"
                      << orven::test::ScreenToText(shown, 80, rows) << "\nheadless:\n"
                      << orven::test::ScreenToText(headless.screen);
  if (session.terminal().cursor_visible()) {
    int column = -1;
    int row = -1;
    session.terminal().Cursor(column, row);
    EXPECT_EQ(column, headless.cursor_column);
    EXPECT_EQ(row + found, headless.cursor_row) << "the window follows the cursor";
  }
}

// Types `step` (headless key bytes) and waits until the program waits again.
void Type(harness::PtySession& session, const std::string& step) {
  const std::vector<std::string> keys =
      harness::TerminalKeysFromScript(std::vector<std::uint8_t>(step.begin(), step.end()));
  ASSERT_FALSE(keys.empty());
  for (const std::string& key : keys) {
    session.Send(key);
    ASSERT_TRUE(session.WaitForKeyWait());
  }
}

// Resizes and waits for the repaint (the keyboard waits again after it).
void ResizeTo(harness::PtySession& session, Size size) {
  session.Resize(size.columns, size.rows);
  ASSERT_TRUE(session.WaitForKeyWait());
}

harness::RunOptions Options(const Program& program, Size size, const fs::path& dir) {
  harness::RunOptions options;
  options.program = program.executable;
  options.env = harness::DefaultEnvironment();
  options.working_dir = dir.string();
  options.columns = size.columns;
  options.rows = size.rows;
  return options;
}

// Runs `steps` at every size, checking the screen after each; after step `resize_after` the
// terminal goes to the other side of 25 rows and back.
void RunAtEverySize(const Program& program, const std::vector<std::string>& steps,
                    std::size_t resize_after, const std::string& leave) {
  for (const Size size : kSizes) {
    SCOPED_TRACE(std::to_string(size.columns) + " x " + std::to_string(size.rows));
    harness::PtySession session;
    ASSERT_TRUE(session.Start(Options(program, size, Folder(program, "live")))) << session.error();
    ASSERT_TRUE(session.WaitForKeyWait());
    std::string typed;
    ExpectShows(session, program, typed, size);
    for (std::size_t i = 0; i < steps.size(); ++i) {
      Type(session, steps[i]);
      typed += steps[i];
      ExpectShows(session, program, typed, size);
      if (i == resize_after) {
        const Size across = size.rows < 25 ? Size{80, 25} : Size{80, 24};
        ResizeTo(session, across);
        ExpectShows(session, program, typed, across);
        ResizeTo(session, size);
        ExpectShows(session, program, typed, size);
      }
    }
    session.Send(leave);
    ASSERT_TRUE(session.WaitExit());
    EXPECT_EQ(session.exit_status(), 0);
    EXPECT_EQ(session.RestoreProblems(), "");
  }
}

std::string Answers(int count) {
  std::string keys;
  for (int i = 0; i < count; ++i) keys += "a" + std::to_string(i) + "\r";
  return keys;
}

TEST(ProgramsAtTerminalSizes, InfoviewThroughCategoriesEntriesAndThePager) {
  const std::string down = orven::test::ExtendedKey(80);
  const std::string page_down = orven::test::ExtendedKey(81);
  // Categories, entries, a picture in the pager and a page on, back to the entries.
  RunAtEverySize(kInfoview, {"\r", down, "\r", page_down, "\x1b"}, 2, "\x1b\x1b");
}

TEST(ProgramsAtTerminalSizes, JoinformFromTheTitleToTheLastRowOfAQuestionnaire) {
  // The title, the menu, the distribution site's first screen and its second one down to the
  // sites on rows 24 and 25, where the screen scrolls; the Esc that ends the run only clears
  // the line being typed, so the run is ended by SIGTERM (the questionnaire cannot be left).
  for (const Size size : kSizes) {
    SCOPED_TRACE(std::to_string(size.columns) + " x " + std::to_string(size.rows));
    const std::vector<std::string> steps = {"\r",       "3",        "ACE\r",   Answers(10),
                                            Answers(8), Answers(1), Answers(1)};
    harness::PtySession session;
    const fs::path dir = Folder(kJoinform, "live");
    ASSERT_TRUE(session.Start(Options(kJoinform, size, dir))) << session.error();
    ASSERT_TRUE(session.WaitForKeyWait());
    std::string typed;
    ExpectShows(session, kJoinform, typed, size);
    for (std::size_t i = 0; i < steps.size(); ++i) {
      Type(session, steps[i]);
      typed += steps[i];
      ExpectShows(session, kJoinform, typed, size);
      if (i == 3) {
        const Size across = size.rows < 25 ? Size{80, 25} : Size{80, 24};
        ResizeTo(session, across);
        ExpectShows(session, kJoinform, typed, across);
        ResizeTo(session, size);
        ExpectShows(session, kJoinform, typed, size);
      }
    }
    session.Signal(SIGTERM);
    ASSERT_TRUE(session.WaitExit());
    EXPECT_EQ(session.term_signal(), SIGTERM);
    EXPECT_EQ(session.RestoreProblems(), "");
    EXPECT_TRUE(fs::exists(dir / "ACE.DS1")) << "a killed questionnaire leaves its plain file";
  }
}

TEST(ProgramsAtTerminalSizes, JoinformUnderTheNoticeTakesNoKeyAndCtrlCEndsItErasingThePlainFile) {
  harness::PtySession session;
  const fs::path dir = Folder(kJoinform, "notice");
  ASSERT_TRUE(session.Start(Options(kJoinform, {80, 24}, dir))) << session.error();
  ASSERT_TRUE(session.WaitForKeyWait());
  Type(session, "\r");

  // In the menu, under the notice: the 2 that would start the supplier's form is thrown away.
  ResizeTo(session, {79, 24});
  session.Send("2");
  ASSERT_TRUE(session.WaitForKeyWait());
  ResizeTo(session, {80, 24});
  ExpectShows(session, kJoinform, "\r", {80, 24});

  // In a questionnaire, with its plain answers file open and empty: Ctrl-C at the notice ends
  // the program as SIGINT does and erases the file.
  Type(session, "1ACE\r");
  ExpectShows(session, kJoinform, "\r1ACE\r", {80, 24});
  ASSERT_TRUE(fs::exists(dir / "ACE.CO1"));
  ResizeTo(session, {80, 9});
  session.Send("\x03");
  ASSERT_TRUE(session.WaitExit());
  EXPECT_EQ(session.term_signal(), SIGINT);
  EXPECT_EQ(session.RestoreProblems(), "");
  EXPECT_FALSE(fs::exists(dir / "ACE.CO1"));
  EXPECT_TRUE(fs::is_empty(dir)) << "nothing else is left";
}

}  // namespace
