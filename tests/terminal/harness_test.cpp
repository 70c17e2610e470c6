// The terminal back end on a real pseudo-terminal, with libvterm as the terminal.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "temp_folder.h"
#include "vterm_harness.h"

namespace {

// Apart from the first test, which feeds the emulated terminal directly, the tests start a probe
// program on a pseudo-terminal, wait until it waits for a key, then act on it with keys, signals
// or resizes and compare the emulated cells with what they expect. Waiting after each step
// matters: a screen read earlier could still show the previous state. The tests that end the probe
// check how it ended, and nearly all also that the terminal was given back. The last test runs
// another probe without a terminal and requires the same screen from both.
harness::RunOptions ProbeOptions() {
  harness::RunOptions options;
  options.program = TERMINAL_PROBE;
  options.env = harness::DefaultEnvironment();
  return options;
}

// A cell is two bytes, character then attribute, and a row is 80 cells, so row 2, column 5 starts
// at byte (2 * 80 + 5) * 2 = 330. Attributes are left out and trailing spaces dropped, so a blank
// row gives an empty string.
std::string Row(const harness::ScreenBytes& screen, int row) {
  std::string text;
  for (int column = 0; column < 80; ++column) {
    text.push_back(static_cast<char>(screen[static_cast<std::size_t>(row * 80 + column) * 2]));
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// Builds the text that the probe shows in row 2 after a key. The numbers are padded to three
// places, so KeyLine(13, 28, 5) gives "key  13  28 #5"; the last number counts the keys since the
// probe started.
std::string KeyLine(int character, int scan, int count) {
  char line[40];
  std::snprintf(line, sizeof line, "key %3d %3d #%d", character, scan, count);
  return line;
}

TEST(VtermScreenTest, HoldsBackUtf8SplitAcrossReads) {
  // The second piece both completes the first character and begins the next, so Feed has to keep
  // unfinished bytes from one call to the next.
  harness::VtermScreen terminal(80, 25);
  // U+2554 (CP437 0xC9) and U+2591 (0xB0) arrive cut after their first and second bytes.
  for (const char* piece : {"\xe2", "\x95\x94\xe2\x96", "\x91", "A"}) terminal.Feed(piece);
  const harness::ScreenBytes cells = terminal.Cells();
  EXPECT_EQ(cells[0], 0xC9);
  EXPECT_EQ(cells[2], 0xB0);
  EXPECT_EQ(cells[4], 'A');
  // The fourth cell is still blank, so no stray byte of a cut character took up a column of its
  // own.
  EXPECT_EQ(cells[6], ' ');
  EXPECT_EQ(terminal.mismatches(), 0);
}

TEST(TerminalHarnessTest, ScreenIsExactAndTerminalRestoredAtExit) {
  harness::RunOptions options = ProbeOptions();
  const std::filesystem::path folder = orven::test::MakeTempDir("probe");
  options.working_dir = folder.string();
  harness::PtySession session;
  ASSERT_TRUE(session.Start(options)) << session.error();
  ASSERT_TRUE(session.WaitForKeyWait());
  const harness::ScreenBytes& screen = session.frame_screen();
  EXPECT_EQ(Row(screen, 0), "terminal probe");
  // Byte 1 is the attribute of the top left cell: yellow on blue.
  EXPECT_EQ(screen[1], 0x1E);
  // The probe shows its working folder in row 3. The path is made canonical because the temporary
  // folder may be reached through a link, and cut to 79 characters because a longer one would not
  // fit the row.
  EXPECT_EQ(Row(screen, 3), std::filesystem::canonical(folder).string().substr(0, 79));
  // Character c in attribute c at row 10 + c / 32, column (c % 32) * 2.
  for (int c = 0; c < 256; ++c) {
    // For c = 200 this is row 10 + 6 = 16 and column 8 * 2 = 16, so byte (16 * 80 + 16) * 2 =
    // 2592. The table fills rows 10 to 17.
    const std::size_t at = static_cast<std::size_t>((10 + c / 32) * 80 + (c % 32) * 2) * 2;
    ASSERT_EQ(screen[at], c) << "character " << c;
    ASSERT_EQ(screen[at + 1], c) << "attribute " << c;
  }
  EXPECT_EQ(session.terminal().mismatches(), 0);
  EXPECT_TRUE(session.terminal().alt_screen());
  int column = 0;
  int row = 0;
  session.terminal().Cursor(column, row);
  EXPECT_EQ(column, 5);
  EXPECT_EQ(row, 2);

  session.Send("q");
  ASSERT_TRUE(session.WaitExit()) << session.error();
  EXPECT_EQ(session.exit_status(), 0);
  // An empty string means that the terminal was given back in full; otherwise the string names
  // what was left changed.
  EXPECT_EQ(session.RestoreProblems(), "");
}

TEST(TerminalHarnessTest, RestoreTwiceGivesTerminalBackOnce) {
  harness::PtySession session;
  ASSERT_TRUE(session.Start(ProbeOptions())) << session.error();
  ASSERT_TRUE(session.WaitForKeyWait());
  // This key also ends the probe, so no "q" follows.
  session.Send("r");
  ASSERT_TRUE(session.WaitExit()) << session.error();
  EXPECT_EQ(session.exit_status(), 0);
  EXPECT_EQ(session.RestoreProblems(), "");
  const std::string& output = session.output();
  const std::size_t leave = output.find("\x1b[?1049l");
  // This has to stop the test: with npos, leave + 1 wraps round to 0 and the next search would
  // start from the beginning.
  ASSERT_NE(leave, std::string::npos);
  EXPECT_EQ(output.find("\x1b[?1049l", leave + 1), std::string::npos) << "left twice";
}

TEST(TerminalHarnessTest, KeysArriveAsPcKeystrokes) {
  // Through the real terminal path: raw mode (Ctrl-C, Ctrl-S and Ctrl-Z are keys, Enter is 13),
  // the lone-Esc wait, and a UTF-8 character.
  struct Case {
    const char* bytes;
    int character;
    int scan;
  };
  // Character 0 marks a key without a character of its own, known by its scan code alone: 72 is
  // the up arrow, 59 is F1 and 71 is Home. The accented letter arrives as two UTF-8 bytes and must
  // come out as the single CP437 code 130.
  const Case cases[] = {
      {"\x03", 3, 46},      {"\x13", 19, 31}, {"\x1a", 26, 44},  {"\x1c", 28, 43},
      {"\r", 13, 28},       {"\x1b", 27, 1},  {"\x1b[A", 0, 72}, {"\x1b[[A", 0, 59},
      {"\xc3\xa9", 130, 0}, {"\x7f", 8, 14},  {"\x1bOH", 0, 71},
  };
  for (const char* term : {"xterm", "linux", "tmux-256color", ""}) {
    harness::RunOptions options = ProbeOptions();
    for (auto& [name, value] : options.env) {
      if (name == "TERM") value = term;
    }
    // For the empty case the loop above has only set TERM to an empty value; removing the entry
    // tests a program started with no TERM at all.
    if (*term == '\0') std::erase_if(options.env, [](const auto& e) { return e.first == "TERM"; });
    harness::PtySession session;
    ASSERT_TRUE(session.Start(options)) << session.error();
    ASSERT_TRUE(session.WaitForKeyWait());
    int count = 0;
    for (const Case& c : cases) {
      session.Send(c.bytes);
      // Waiting here keeps the keys apart. Without it, the lone Esc and the arrow sequence sent
      // after it could run together and be read as something else.
      ASSERT_TRUE(session.WaitForKeyWait()) << term << ": " << c.character;
      // The count restarts at 1 for each TERM. A sequence broken up into several keys, or a key
      // delivered twice, would throw it off even if the last character matched.
      EXPECT_EQ(Row(session.frame_screen(), 2), KeyLine(c.character, c.scan, ++count))
          << "TERM=" << term;
    }
    session.Send("q");
    ASSERT_TRUE(session.WaitExit());
    EXPECT_EQ(session.exit_status(), 0);
    EXPECT_EQ(session.RestoreProblems(), "") << "TERM=" << term;
  }
}

TEST(TerminalHarnessTest, SignalsAndCrashesLeaveTerminalRestored) {
  struct Case {
    // Each case sets either a signal or a key, never both: the signals come from outside, while
    // the keys make the probe crash by itself.
    const char* name;
    int signal_number;  // sent by the test, or 0
    const char* key;    // typed, or null
    int expected_signal;
  };
  const Case cases[] = {
      {"SIGINT", SIGINT, nullptr, SIGINT}, {"SIGTERM", SIGTERM, nullptr, SIGTERM},
      {"SIGHUP", SIGHUP, nullptr, SIGHUP}, {"segmentation fault", 0, "s", SIGSEGV},
      {"abort", 0, "a", SIGABRT},
  };
  for (const Case& c : cases) {
    harness::PtySession session;
    ASSERT_TRUE(session.Start(ProbeOptions())) << session.error();
    ASSERT_TRUE(session.WaitForKeyWait()) << c.name;
    // Checked first, so that a restored terminal at the end means something was undone, not that
    // the program never changed it.
    ASSERT_TRUE(session.terminal().alt_screen()) << c.name;
    if (c.signal_number != 0) session.Signal(c.signal_number);
    if (c.key != nullptr) session.Send(c.key);
    ASSERT_TRUE(session.WaitExit()) << c.name;
    // The program has to die of the signal itself after restoring the terminal; an ordinary exit
    // would hide the cause from whoever started it.
    EXPECT_EQ(session.term_signal(), c.expected_signal) << c.name;
    EXPECT_EQ(session.RestoreProblems(), "") << c.name;
  }
}

// The check itself: a program killed outright leaves everything behind, and the harness says so.
TEST(TerminalHarnessTest, KilledProgramLeavesTerminalUnrestored) {
  harness::PtySession session;
  ASSERT_TRUE(session.Start(ProbeOptions())) << session.error();
  ASSERT_TRUE(session.WaitForKeyWait());
  // SIGKILL cannot be caught, so no restoring code gets to run.
  session.Signal(SIGKILL);
  ASSERT_TRUE(session.WaitExit());
  EXPECT_EQ(session.term_signal(), SIGKILL);
  const std::string problems = session.RestoreProblems();
  EXPECT_NE(problems.find("alternate screen still on"), std::string::npos) << problems;
  EXPECT_NE(problems.find("autowrap off"), std::string::npos) << problems;
  EXPECT_NE(problems.find("terminal modes changed"), std::string::npos) << problems;
}

TEST(TerminalHarnessTest, ResizeRepaintsAndSmallTerminalShowsNotice) {
  harness::RunOptions options = ProbeOptions();
  options.columns = 100;
  options.rows = 30;
  harness::PtySession session;
  ASSERT_TRUE(session.Start(options)) << session.error();
  ASSERT_TRUE(session.WaitForKeyWait());
  // Kept as a copy, since the session's screen changes with later frames and this one is compared
  // after two resizes.
  const harness::ScreenBytes full = session.frame_screen();

  // The program is waiting for a key; the resize alone makes it redraw.
  session.Resize(60, 20);
  ASSERT_TRUE(session.WaitForFrame());
  harness::ScreenBytes small = session.terminal().Cells();
  // Row counts 80 cells to a row, so these checks rely on Cells() keeping that layout although the
  // terminal is now 60 columns wide.
  EXPECT_EQ(Row(small, 0), "Terminal too small: 80 x 25 needed");
  EXPECT_EQ(Row(small, 1), "(80 x 10 shows a part of it);");
  EXPECT_EQ(Row(small, 2), "this one is 60 x 20.");
  EXPECT_EQ(Row(small, 3), "Keys are not taken; Ctrl-C ends.");
  // Row 10 held the start of the character table, so a blank row here shows that the old picture
  // was cleared and not just written over.
  EXPECT_EQ(Row(small, 10), "");

  session.Resize(90, 26);
  ASSERT_TRUE(session.WaitForFrame());
  harness::ScreenBytes again = session.terminal().Cells();
  // Both sizes hold the whole 80 x 25 screen, so the picture at 90 x 26 must equal the one drawn
  // at 100 x 30, with nothing of the notice left.
  EXPECT_EQ(again, full);
  session.Send("y");
  ASSERT_TRUE(session.WaitForKeyWait());
  EXPECT_EQ(Row(session.terminal().Cells(), 2), KeyLine('y', 21, 1));
  session.Send("q");
  ASSERT_TRUE(session.WaitExit());
  EXPECT_EQ(session.RestoreProblems(), "");
}

TEST(TerminalHarnessTest, KeysTypedUnderTheNoticeAreThrownAwayAndCtrlCEnds) {
  harness::PtySession session;
  ASSERT_TRUE(session.Start(ProbeOptions())) << session.error();
  ASSERT_TRUE(session.WaitForKeyWait());
  const harness::ScreenBytes full = session.frame_screen();
  // One column too few is enough for the notice, whereas one row too few gives a partial view with
  // working keys.
  session.Resize(79, 25);
  ASSERT_TRUE(session.WaitForFrame());

  // The keys are taken and thrown away: the keyboard waits again without the program drawing
  // a frame for them (a program that got a key would draw before it waits again).
  const int frames = session.frames();
  session.Send("y");
  ASSERT_TRUE(session.WaitForKeyWait());
  session.Send("\x1b[B");
  ASSERT_TRUE(session.WaitForKeyWait());
  EXPECT_EQ(session.frames(), frames) << "a key reached the program under the notice";
  EXPECT_EQ(Row(session.terminal().Cells(), 0), "Terminal too small: 80 x 25 needed");

  // Large again: the screen comes back as it was, and no key held back reaches the program.
  session.Resize(80, 25);
  ASSERT_TRUE(session.WaitForKeyWait());
  EXPECT_EQ(session.terminal().Cells(), full);
  session.Send("z");
  ASSERT_TRUE(session.WaitForKeyWait());
  EXPECT_EQ(Row(session.terminal().Cells(), 2), KeyLine('z', 44, 1)) << "z is the first key";

  // Ctrl-C under the notice ends the program as SIGINT does, with the terminal given back.
  session.Resize(80, 9);
  // Nine rows is one below the ten that the notice names as enough for a partial view.
  ASSERT_TRUE(session.WaitForFrame());
  session.Send("\x03");
  ASSERT_TRUE(session.WaitExit());
  EXPECT_EQ(session.term_signal(), SIGINT);
  EXPECT_EQ(session.RestoreProblems(), "");
}

// The rows of `screen` from `top` on, as a terminal 80 columns wide and `rows` high shows them
// through the viewport (its marker cells taken out).
std::vector<std::uint8_t> ViewOf(const harness::ScreenBytes& screen, int top, int rows) {
  // A row takes 160 bytes, so top 0 and 24 rows copy bytes 0 to 3839. The sum of top and rows must
  // not pass 25, or the range runs beyond the screen.
  std::vector<std::uint8_t> view(screen.begin() + top * 160, screen.begin() + (top + rows) * 160);
  return view;
}

// Puts the full screen's own cell back into the last column of the first and last rows of the
// view, the two places where a marker can stand. With 24 rows these are bytes 158 and 3838. Both
// are overwritten whether or not they hold a marker, so a test that cares about a marker must look
// at it before this call. The view needs at least one row.
void ClearMarkers(std::vector<std::uint8_t>& view, const harness::ScreenBytes& screen, int top) {
  const std::size_t rows = view.size() / 160;
  for (const std::size_t row : {std::size_t{0}, rows - 1}) {
    const std::size_t at = row * 160 + 79 * 2;
    view[at] = screen[(static_cast<std::size_t>(top) + row) * 160 + 79 * 2];
    view[at + 1] = screen[(static_cast<std::size_t>(top) + row) * 160 + 79 * 2 + 1];
  }
}

TEST(TerminalHarnessTest, FewerRowsShowAViewportWithKeysWorking) {
  harness::RunOptions options = ProbeOptions();
  options.rows = 25;
  harness::PtySession session;
  ASSERT_TRUE(session.Start(options)) << session.error();
  ASSERT_TRUE(session.WaitForKeyWait());
  const harness::ScreenBytes full = session.frame_screen();

  // 24 rows: the top of the screen, where the cursor is, with a marker for the row below.
  session.Resize(80, 24);
  ASSERT_TRUE(session.WaitForKeyWait());
  std::vector<std::uint8_t> view = session.terminal().CellRows(24, 0, 0);
  // 0x1F is the downward triangle in CP437. It is read here because ClearMarkers overwrites it
  // next.
  EXPECT_EQ(view[23 * 160 + 79 * 2], 0x1F) << "the marker of hidden rows below";
  ClearMarkers(view, full, 0);
  EXPECT_EQ(view, ViewOf(full, 0, 24));

  // A key acts as on the whole screen.
  session.Send("y");
  ASSERT_TRUE(session.WaitForKeyWait());
  EXPECT_EQ(Row(session.frame_screen(), 2), KeyLine('y', 21, 1));

  // Grown again, the whole screen shows, with no marker.
  session.Resize(80, 25);
  ASSERT_TRUE(session.WaitForKeyWait());
  harness::ScreenBytes expected = full;
  // Row 2, bytes 320 to 479, now shows the "y" key instead of its first text. It is taken from the
  // live screen and so left out of the comparison; every other row must be as it was at the start.
  for (std::size_t i = 160 * 2; i < 160 * 3; ++i) expected[i] = session.terminal().Cells()[i];
  EXPECT_EQ(session.terminal().Cells(), expected);
  session.Send("q");
  ASSERT_TRUE(session.WaitExit());
  EXPECT_EQ(session.RestoreProblems(), "");
}

TEST(TerminalHarnessTest, TerminalSizeIsWhatTheTerminalHasNow) {
  harness::RunOptions options = ProbeOptions();
  options.columns = 100;
  options.rows = 30;
  harness::PtySession session;
  ASSERT_TRUE(session.Start(options)) << session.error();
  ASSERT_TRUE(session.WaitForKeyWait());
  // This key makes the probe write the terminal's size in row 4.
  session.Send("w");
  ASSERT_TRUE(session.WaitForKeyWait());
  EXPECT_EQ(Row(session.frame_screen(), 4), "size 100 x 30");
  session.Resize(80, 24);
  // The resize brings a repaint of its own; the next key waits for it, so the size is asked for
  // after the change.
  ASSERT_TRUE(session.WaitForKeyWait());
  session.Send("w");
  ASSERT_TRUE(session.WaitForKeyWait());
  EXPECT_EQ(Row(session.terminal().Cells(), 4), "size 80 x 24");
  session.Send("q");
  ASSERT_TRUE(session.WaitExit());
}

TEST(TerminalHarnessTest, SizeIsAskedForAndGivenBackOnlyWhenTaken) {
  for (const bool honoured : {true, false}) {
    harness::RunOptions options = ProbeOptions();
    options.rows = 24;
    options.env.emplace_back("ORVEN_RESIZE", "1");
    // Decides whether the emulated terminal acts on a size request or ignores it; either way the
    // requests are recorded.
    options.honour_size_requests = honoured;
    harness::PtySession session;
    ASSERT_TRUE(session.Start(options)) << session.error();
    ASSERT_TRUE(session.WaitForKeyWait());
    if (honoured) {
      // The new size comes as any resize does: a repaint, and the keyboard waits again.
      while (session.waits() < 2) ASSERT_TRUE(session.WaitForKeyWait());
      EXPECT_EQ(Row(session.frame_screen(), 0), "terminal probe");
      // Byte 3998 is the last cell of row 24, where a partial view would put its marker.
      EXPECT_EQ(session.frame_screen()[24 * 160 + 79 * 2], ' ') << "no marker";
    }
    session.Send("q");
    ASSERT_TRUE(session.WaitExit());
    // Requests read rows;columns. The first asks for the missing row and the second gives the old
    // size back at the end. A terminal that ignored the first never grew, so a second request
    // would be wrong.
    const std::vector<std::string> expected =
        honoured ? std::vector<std::string>{"25;80", "24;80"} : std::vector<std::string>{"25;80"};
    EXPECT_EQ(session.size_requests(), expected) << (honoured ? "honoured" : "ignored");
    EXPECT_EQ(session.RestoreProblems(), "");
  }
  // Without ORVEN_RESIZE, a terminal that is not a genuine xterm is not asked.
  harness::RunOptions options = ProbeOptions();
  // One row short again, so that the absence of a request cannot be explained by a terminal that
  // was already large enough.
  options.rows = 24;
  harness::PtySession session;
  ASSERT_TRUE(session.Start(options)) << session.error();
  ASSERT_TRUE(session.WaitForKeyWait());
  session.Send("q");
  ASSERT_TRUE(session.WaitExit());
  EXPECT_TRUE(session.size_requests().empty());
}

TEST(TerminalHarnessTest, LargerTerminalShowsTheScreenCentredWhenAsked) {
  // A run without centring supplies the picture that the centred one must match.
  harness::PtySession plain;
  ASSERT_TRUE(plain.Start(ProbeOptions())) << plain.error();
  ASSERT_TRUE(plain.WaitForKeyWait());
  const harness::ScreenBytes screen = plain.frame_screen();
  plain.Send("q");
  ASSERT_TRUE(plain.WaitExit());

  harness::RunOptions options = ProbeOptions();
  options.env.emplace_back("ORVEN_CENTRE", "1");
  // 101 x 31 leaves 21 spare columns and 6 spare rows, so the screen starts at column 10 and row
  // 3; the odd width shows that the half column is rounded down.
  options.columns = 101;
  options.rows = 31;
  harness::PtySession centred;
  ASSERT_TRUE(centred.Start(options)) << centred.error();
  ASSERT_TRUE(centred.WaitForKeyWait());
  // The arguments are the number of rows, then the left column and the top row to start from.
  const std::vector<std::uint8_t> middle = centred.terminal().CellRows(25, 10, 3);
  EXPECT_EQ(middle, std::vector<std::uint8_t>(screen.begin(), screen.end()));
  int column = 0, row = 0;
  centred.terminal().Cursor(column, row);
  EXPECT_EQ(column, 10 + 5);
  EXPECT_EQ(row, 3 + 2);
  // The rows above are compared with a terminal that was never written to, so they must be
  // untouched and not merely look empty.
  EXPECT_EQ(centred.terminal().CellRows(3, 0, 0), harness::VtermScreen(101, 3).CellRows(3, 0, 0))
      << "blank above the screen";
  centred.Send("q");
  ASSERT_TRUE(centred.WaitExit());
  EXPECT_EQ(centred.RestoreProblems(), "");
}

TEST(TerminalHarnessTest, SigusrOneWritesTheScreenAsCellsAndPicture) {
  namespace fs = std::filesystem;
  const fs::path dir = orven::test::MakeTempDir("snapshots");
  harness::RunOptions options = ProbeOptions();
  options.env.emplace_back("ORVEN_SNAPSHOT_DIR", dir.string());
  harness::PtySession session;
  ASSERT_TRUE(session.Start(options)) << session.error();
  ASSERT_TRUE(session.WaitForKeyWait());
  const harness::ScreenBytes shown = session.frame_screen();
  session.Signal(SIGUSR1);
  // The file name carries the program's process id, so it can only be built once the session runs.
  const std::string base =
      (dir / ("orven-screen-" + std::to_string(session.pid()) + "-1")).string();
  // The program writes the picture last; once it is there, the next key ends the program.
  for (int i = 0; i < 500 && !fs::exists(base + ".png"); ++i) {
    // Waits five seconds at most (500 times 10 ms). If the picture never comes, the test goes on
    // and the file checks below fail.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  session.Send("q");
  ASSERT_TRUE(session.WaitExit());
  EXPECT_EQ(session.RestoreProblems(), "");

  std::ifstream dump(base + ".bin", std::ios::binary);
  const std::vector<std::uint8_t> cells{std::istreambuf_iterator<char>(dump),
                                        std::istreambuf_iterator<char>()};
  EXPECT_EQ(cells, std::vector<std::uint8_t>(shown.begin(), shown.end()));
  std::ifstream png(base + ".png", std::ios::binary);
  // Filled with zero bytes beforehand, so a missing or short file cannot match the signature.
  std::string signature(8, '\0');
  png.read(signature.data(), 8);
  EXPECT_EQ(signature, "\x89PNG\r\n\x1a\n");
  // The file names reach standard error once the terminal is given back, not into the screen.
  const std::size_t named = session.output().find("screen picture written to " + base + ".png");
  // Needed beside the order check below, because npos is larger than any position and would pass
  // that one.
  EXPECT_NE(named, std::string::npos);
  EXPECT_GT(named, session.output().rfind("\x1b[?1049l"));
}

TEST(TerminalHarnessTest, ToneRingsBellWhenItStarts) {
  harness::PtySession session;
  ASSERT_TRUE(session.Start(ProbeOptions())) << session.error();
  ASSERT_TRUE(session.WaitForKeyWait());
  // Only the difference is checked, so bells rung during the start do not count.
  const int before = session.terminal().bells();
  for (const char* key : {"t", "t", "u", "t", "b"}) {
    session.Send(key);
    ASSERT_TRUE(session.WaitForKeyWait());
  }
  // The first tone and the one after silence start the speaker; the bell key rings once more.
  EXPECT_EQ(session.terminal().bells() - before, 3);
  session.Send("q");
  ASSERT_TRUE(session.WaitExit());
}

TEST(TerminalHarnessTest, HiddenCursorAndSixteenColours) {
  harness::RunOptions options = ProbeOptions();
  // Without COLORTERM and with a plain TERM, nothing announces 24-bit colour, so the program has
  // to fall back to the sixteen colours.
  std::erase_if(options.env, [](const auto& e) { return e.first == "COLORTERM"; });
  for (auto& [name, value] : options.env) {
    if (name == "TERM") value = "xterm";
  }
  harness::PtySession session;
  ASSERT_TRUE(session.Start(options)) << session.error();
  ASSERT_TRUE(session.WaitForKeyWait());
  EXPECT_TRUE(session.terminal().cursor_visible());
  // 93 is bright yellow and 44 a blue background, the colours of attribute 0x1E in the title;
  // "38;2;" would begin a 24-bit foreground colour.
  EXPECT_NE(session.output().find("\x1b[0;93;44m"), std::string::npos) << "16-colour SGR";
  EXPECT_EQ(session.output().find("38;2;"), std::string::npos);
  session.Send("h");
  ASSERT_TRUE(session.WaitForKeyWait());
  EXPECT_FALSE(session.terminal().cursor_visible());
  session.Send("q");
  ASSERT_TRUE(session.WaitExit());
  EXPECT_EQ(session.RestoreProblems(), "");
}

// Runs `program` headless with `keys` as ORVEN_KEYS; returns its exit status and fills `screen`
// and `events` from ORVEN_SCREEN and ORVEN_EVENTS.
int RunHeadless(const std::string& program, const std::vector<std::uint8_t>& keys,
                std::vector<std::uint8_t>& screen, std::string& events) {
  namespace fs = std::filesystem;
  const fs::path dir = orven::test::MakeTempDir("headless");
  const std::string keys_path = (dir / "keys").string();
  const std::string screen_path = (dir / "screen").string();
  const std::string events_path = (dir / "events").string();
  std::ofstream(keys_path, std::ios::binary)
      .write(reinterpret_cast<const char*>(keys.data()), static_cast<std::streamsize>(keys.size()));
  const pid_t pid = fork();
  if (pid == 0) {
    // Set after the fork, so the variables reach only the child and later tests keep a clean
    // environment.
    setenv("ORVEN_KEYS", keys_path.c_str(), 1);
    setenv("ORVEN_SCREEN", screen_path.c_str(), 1);
    setenv("ORVEN_EVENTS", events_path.c_str(), 1);
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    // Reached only when execl fails. _exit skips the exit handlers and buffered output that the
    // child inherited from the test process; 127 is the shell's status for a command that could
    // not be run.
    _exit(127);
  }
  int status = 0;
  // The files are read only after the program has ended, so that they are complete. There is no
  // time limit: a program that hangs would hang the test.
  waitpid(pid, &status, 0);
  std::ifstream screen_file(screen_path, std::ios::binary);
  // A file that was never written gives an empty screen without an error, so the caller has to
  // check the size.
  screen.assign(std::istreambuf_iterator<char>(screen_file), std::istreambuf_iterator<char>());
  std::ifstream events_file(events_path);
  events.assign(std::istreambuf_iterator<char>(events_file), std::istreambuf_iterator<char>());
  // A program killed by a signal gives -1, which no real exit status can be.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// One key script drives the headless back end and the terminal: the terminal shows, cell for
// cell and colour for colour, the screen that the headless run dumps.
TEST(TerminalHarnessTest, TerminalScreenEqualsHeadlessDump) {
  // A 0 byte and the scan code after it form one key: 0, 72 is the up arrow. The 24 bytes hold 12
  // single keys and 6 such pairs, which makes the 18 keys expected below.
  const std::vector<std::uint8_t> keys = {'H',  'i', 13, 0,  72, 0x82, 8, 3,  0, 59, 9, 7,
                                          0xB0, 'x', 0,  83, 13, 'z',  0, 45, 0, 15, 0, 134};
  std::vector<std::uint8_t> dump;
  std::string events;
  ASSERT_EQ(RunHeadless(PC_PROBE, keys, dump, events), 250);
  // 80 columns by 25 rows at two bytes a cell.
  ASSERT_EQ(dump.size(), 4000u);

  const std::vector<std::string> typed = harness::TerminalKeysFromScript(keys);
  ASSERT_EQ(typed.size(), 18u);
  harness::RunOptions options;
  options.program = PC_PROBE;
  options.env = harness::DefaultEnvironment();
  // The "q" that ends the program is passed apart from the script, since the headless run never
  // had that key and its effect must not enter the comparison.
  const harness::RunResult result = harness::RunKeys(options, typed, "q");
  ASSERT_TRUE(result.completed) << result.error;
  EXPECT_EQ(std::vector<std::uint8_t>(result.screen.begin(), result.screen.end()), dump);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.restore_problems, "");
  // The events come from the headless run, not from the terminal.
  EXPECT_NE(events.find("bell\n"), std::string::npos);
}

}  // namespace
