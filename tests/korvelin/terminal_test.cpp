// The loader's desktop drawn in a real terminal: korvelin and its sample installer on one
// pseudo-terminal with libvterm, the boxes of both tasks on one desktop, a stop and a continue,
// and the terminal given back as it was found.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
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

// A process as /proc shows it.
struct Process {
  pid_t pid = 0;
  pid_t pgrp = 0;
  pid_t session = 0;
  char state = '?';
  std::string name;
};

std::vector<Process> ProcessesOfSession(pid_t session) {
  std::vector<Process> found;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    const std::string pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    // A process may end while it is read: what cannot be read is skipped.
    const int fd = open((entry.path() / "stat").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    char buffer[1024];
    const ssize_t got = read(fd, buffer, sizeof buffer - 1);
    close(fd);
    if (got <= 0) continue;
    const std::string text(buffer, static_cast<std::size_t>(got));
    const auto open = text.find('('), close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    Process process;
    process.pid = std::stoi(pid);
    process.name = text.substr(open + 1, close - open - 1);
    std::istringstream rest(text.substr(close + 2));
    pid_t parent = 0;
    rest >> process.state >> parent >> process.pgrp >> process.session;
    if (process.session == session) found.push_back(process);
  }
  return found;
}

std::vector<Process> Named(pid_t session, const std::string& name) {
  std::vector<Process> found;
  for (const Process& process : ProcessesOfSession(session)) {
    if (process.name == name) found.push_back(process);
  }
  std::sort(found.begin(), found.end(),
            [](const Process& a, const Process& b) { return a.pid < b.pid; });
  return found;
}

// Waits (at most `timeout_ms`) until process `pid` has ended: its pidfd becomes readable.
bool WaitEnded(pid_t pid, int timeout_ms = 5000) {
  const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) return errno == ESRCH;
  pollfd ended{fd, POLLIN, 0};
  const bool done = poll(&ended, 1, timeout_ms) == 1;
  close(fd);
  return done;
}

// Waits (at most `timeout_ms`) until `condition` holds, looking every 10 ms.
template <typename Condition>
bool WaitUntil(Condition condition, int timeout_ms = 5000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    poll(nullptr, 0, 10);
  }
  return true;
}

// The row of the caption bar that holds `caption`, or -1.
int CaptionRow(const Cells& cells, const char* caption, int rows = kRows) {
  for (int r = 0; r < rows; ++r) {
    if (Row(cells, r).find(caption) != std::string::npos && Attr(cells, 40, r) == kCaption) {
      return r;
    }
  }
  return -1;
}

// The installer's box may show before the loader has taken its loading box away: waits (frame
// by frame) until the loading box's caption bar, which the installer's box does not cover, is
// gone. False when it stays.
bool WaitForLoadingBoxGone(harness::PtySession& session) {
  while (Attr(session.frame_rows(), kLoadingColumn + kLoadingWidth - 1, kLoadingRow) == kCaption) {
    if (!session.WaitForFrame()) return false;
  }
  return true;
}

class KorvelinTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    // A short name: the loader's paths hold 128 bytes.
    static int runs = 0;
    root_ = fs::temp_directory_path() /
            ("korvelin-term-" + std::to_string(getpid()) + "-" + std::to_string(++runs));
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

  // The loader run by a shell that leads the session, as a loader typed at a prompt is: `script`
  // with $K for the loader.
  harness::RunOptions InShell(const std::string& script) const {
    harness::RunOptions options = Options({});
    options.program = "/bin/sh";
    options.args = {"-c", "K=\"$1\"; " + script, "sh", KORVELIN_EXE};
    return options;
  }

  // Everything the desktop had ended and the terminal given back; the shell still runs.
  void ExpectTerminalBack(harness::PtySession& session) const {
    for (const char* name : {"korvelin", "orven-desktop", "INSTALL.BIN"}) {
      for (const Process& process : Named(session.pid(), name)) {
        EXPECT_TRUE(WaitEnded(process.pid)) << name << " " << process.pid << " still runs";
      }
    }
    // The last bytes the owner wrote are read before the terminal is looked at.
    session.Drain();
    EXPECT_EQ(session.ModeProblemsNow(), "");
    for (const auto& entry : fs::directory_iterator(root_ / "win16")) {
      EXPECT_FALSE(entry.is_socket() && entry.path().filename().string().rfind("desk-", 0) == 0)
          << entry.path() << " is left behind";
    }
  }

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

namespace {

// How a task of the desktop ends while a box shows.
struct Ending {
  const char* what;
  const char* task;  // "korvelin", "INSTALL.BIN" or the desktop's owner, "orven-desktop"
  int signal_number;
  bool at_loading_box;  // while the loading box shows (the loader is held), else the installer's
};

void PrintTo(const Ending& ending, std::ostream* out) {
  *out << ending.what;
}

class KorvelinEndings : public KorvelinTerminal, public ::testing::WithParamInterface<Ending> {};

TEST_P(KorvelinEndings, TheDesktopGoesOnOrGivesTheTerminalBack) {
  const Ending& ending = GetParam();
  // The shell's own view of the terminal before and right after the loader (stty -g).
  harness::RunOptions options =
      InShell("stty -g > before; \"$K\" 'A:\\'; stty -g > after; read line");
  options.working_dir = root_.string();
  if (ending.at_loading_box) {
    options.env.emplace_back("ORVEN_WIN16_HOLD_DESTROY", (root_ / "hold").string());
  }
  harness::PtySession session;
  ASSERT_TRUE(session.Start(options)) << session.error();
  ASSERT_TRUE(session.WaitForKeyWait()) << "the installer's box waits for OK" << [&] {
    std::string rows;
    const Cells now = session.terminal().CellRows(kRows, 0, 0);
    for (int r = 0; r < kRows; ++r) rows += Row(now, r) + "\n";
    return rows + session.output().substr(0, 300);
  }();
  ASSERT_GE(CaptionRow(session.frame_rows(), "Velmora Setup"), 0);
  if (!ending.at_loading_box) {
    ASSERT_TRUE(WaitForLoadingBoxGone(session));
  }
  const std::vector<Process> loaders = Named(session.pid(), "korvelin");
  const std::vector<Process> installers = Named(session.pid(), "INSTALL.BIN");
  ASSERT_EQ(loaders.size(), 1u);
  ASSERT_EQ(installers.size(), 1u);
  const std::vector<Process> named = Named(session.pid(), ending.task);
  ASSERT_EQ(named.size(), 1u);
  const pid_t target = named[0].pid;
  kill(target, ending.signal_number);

  if (std::string(ending.task) == "INSTALL.BIN") {
    // Its box vanishes at once, and the loader reaps it.
    ASSERT_TRUE(session.WaitForFrame());
    EXPECT_EQ(CaptionRow(session.frame_rows(), "Velmora Setup"), -1);
    if (ending.at_loading_box) {
      EXPECT_EQ(LoadingBoxProblems(session.frame_rows()), "") << "the loading box shows again";
      Touch("hold");
      ASSERT_TRUE(session.WaitForFrame());
    }
    EXPECT_TRUE(WaitUntil([&] { return !fs::exists("/proc/" + std::to_string(target)); }))
        << "the loader reaps the installer";
    EXPECT_EQ(HolesOrLeftovers(session.frame_rows(), {}), "") << "the bare desktop";
    // The loader waits for a message that will never come: the end-task key ends it, after a
    // box that asks.
    // Ctrl+\\, or Ctrl+Alt+Del as xterm sends it.
    const char* end_key = ending.signal_number == SIGKILL ? "\x1c" : "\x1b[3;7~";
    session.Send(end_key);
    ASSERT_TRUE(session.WaitForKeyWait());
    const int box = CaptionRow(session.frame_rows(), "End Task");
    ASSERT_GE(box, 0);
    EXPECT_NE(Row(session.frame_rows(), box + 2).find("End the task KORVELIN?"), std::string::npos);
    session.Send("\x1b");  // Esc: back to the task
    ASSERT_TRUE(session.WaitForFrame());
    EXPECT_EQ(HolesOrLeftovers(session.frame_rows(), {}), "");
    EXPECT_TRUE(fs::exists("/proc/" + std::to_string(loaders[0].pid)));
    session.Send(end_key);
    ASSERT_TRUE(session.WaitForKeyWait());
    session.Send("\r");
  }
  ExpectTerminalBack(session);
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(root_ / "after"); }));
  const auto text = [&](const char* name) {
    std::ifstream in(root_ / name);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  // A loader killed outright cannot wait for the owner, so the shell may look before the owner
  // has given the terminal back; every other ending gives it back before the loader ends.
  if (std::string(ending.task) != "korvelin" || ending.signal_number != SIGKILL) {
    EXPECT_EQ(text("after"), text("before")) << "the shell finds its terminal as it left it";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, KorvelinEndings,
    ::testing::Values(Ending{"InstallerKilled", "INSTALL.BIN", SIGKILL, false},
                      Ending{"InstallerTerminated", "INSTALL.BIN", SIGTERM, false},
                      Ending{"InstallerKilledOverLoadingBox", "INSTALL.BIN", SIGKILL, true},
                      Ending{"InstallerTerminatedOverLoadingBox", "INSTALL.BIN", SIGTERM, true},
                      Ending{"LoaderKilled", "korvelin", SIGKILL, false},
                      Ending{"LoaderTerminated", "korvelin", SIGTERM, false},
                      Ending{"LoaderKilledAtLoadingBox", "korvelin", SIGKILL, true},
                      Ending{"LoaderTerminatedAtLoadingBox", "korvelin", SIGTERM, true},
                      // The owner killed outright: the loader gives the terminal back.
                      Ending{"OwnerKilled", "orven-desktop", SIGKILL, false},
                      Ending{"OwnerTerminated", "orven-desktop", SIGTERM, false}),
    [](const ::testing::TestParamInfo<Ending>& row) { return std::string(row.param.what); });

TEST_F(KorvelinTerminal, ASecondCopyOnTheSameTerminalShowsOnTopAndTakesTheKeys) {
  harness::PtySession session;
  ASSERT_TRUE(session.Start(InShell("\"$K\" 'A:\\'; read line"))) << session.error();
  ASSERT_TRUE(session.WaitForKeyWait());
  ASSERT_TRUE(WaitForLoadingBoxGone(session));
  const Cells installer_only = session.frame_rows();
  const int installer_caption = CaptionRow(installer_only, "Velmora Setup");
  ASSERT_GE(installer_caption, 0);
  const Box installer = BoxWithCaptionAt(installer_only, installer_caption);

  // A second copy in a session of its own (setsid) on the same terminal.
  const auto started = std::chrono::steady_clock::now();
  const pid_t second = fork();
  if (second == 0) {
    setsid();
    const int terminal = open(session.SlavePath().c_str(), O_RDWR | O_NOCTTY);
    for (int fd = 0; fd < 3; ++fd) dup2(terminal, fd);
    harness::RunOptions options = Options({"A:\\"});
    for (const auto& [name, value] : options.env) setenv(name.c_str(), value.c_str(), 1);
    execl(KORVELIN_EXE, KORVELIN_EXE, "A:\\", static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_GT(second, 0);
  ASSERT_TRUE(session.WaitForKeyWait());
  const Cells both = session.frame_rows();
  const int caption = CaptionRow(both, "Velmora Installer");
  ASSERT_GE(caption, 0) << "string 25 shows";
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
  EXPECT_NE(Row(both, caption + 2).find("Velmora Installer is already running."),
            std::string::npos);
  const Box top = BoxWithCaptionAt(both, caption);
  EXPECT_EQ(HolesOrLeftovers(both, {installer, top}), "") << "no holes, nothing left over";
  for (int r = top.row; r < top.row + top.height; ++r) {
    for (int c = top.column; c < top.column + top.width; ++c) {
      EXPECT_TRUE(Attr(both, c, r) == kBody || Attr(both, c, r) == kCaption ||
                  Attr(both, c, r) == 0x0F || r == caption + 3)
          << "a cell of the box beneath shows through at " << c << "," << r;
    }
  }

  // Enter answers the top box: the second copy ends, the installer's box is whole again.
  session.Send("\r");
  int status = -1;
  ASSERT_TRUE(WaitEnded(second));
  ASSERT_EQ(waitpid(second, &status, 0), second);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_TRUE(session.WaitForFrame());
  EXPECT_EQ(session.frame_rows(), installer_only);
  EXPECT_EQ(Named(session.pid(), "INSTALL.BIN").size(), 1u) << "the installer still waits";

  session.Send("\r");  // now the installer's box
  ExpectTerminalBack(session);
}

TEST_F(KorvelinTerminal, ACopyInTheBackgroundWaitsAndTheForegroundCopyShowsItsMessage) {
  // A shell with job control: the first loader in the background, the second in the foreground,
  // then the first brought to the foreground.
  harness::PtySession session;
  ASSERT_TRUE(
      session.Start(InShell("set -m; \"$K\" 'A:\\' & read line; \"$K\" 'A:\\'; fg; "
                            "read line")))
      << session.error();
  // The first copy holds the single-copy lock while it waits, in the background, for its turn.
  ASSERT_TRUE(WaitUntil([&] {
    const int fd = open((root_ / "win16" / "lock-KORVELIN").c_str(), O_RDWR);
    const bool held = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0;
    if (fd >= 0) close(fd);
    return held;
  }));
  const std::vector<Process> first = Named(session.pid(), "korvelin");
  ASSERT_EQ(first.size(), 1u);
  const auto started = std::chrono::steady_clock::now();
  session.Send("\r");
  ASSERT_TRUE(session.WaitForKeyWait());
  const int caption = CaptionRow(session.frame_rows(), "Velmora Installer");
  ASSERT_GE(caption, 0);
  EXPECT_NE(Row(session.frame_rows(), caption + 2).find("already running"), std::string::npos);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
  for (const Process& process : ProcessesOfSession(session.pid())) {
    EXPECT_NE(process.state, 'T') << process.name << " " << process.pid << " is stopped";
  }
  // The first copy finds that desktop showing and shows its boxes there, on top, from the
  // background.
  while (CaptionRow(session.frame_rows(), "Velmora Setup") < 0) {
    ASSERT_TRUE(session.WaitForFrame()) << "the first copy's installer shows";
  }
  // The second copy ends with its desktop still showing the first copy's box: that box is not
  // taken as answered, but waits for the first copy's job to come to the foreground.
  const std::vector<Process> copies = Named(session.pid(), "korvelin");
  ASSERT_EQ(copies.size(), 2u);
  kill(copies[1].pid, SIGTERM);
  // The shell brings the first copy to the foreground: its own desktop shows the box again.
  ASSERT_TRUE(session.WaitForKeyWait());
  EXPECT_GE(CaptionRow(session.frame_rows(), "Velmora Setup"), 0);
  EXPECT_EQ(CaptionRow(session.frame_rows(), "Velmora Installer"), -1);
  EXPECT_TRUE(fs::exists("/proc/" + std::to_string(first[0].pid)));
  session.Send("\r");
  ASSERT_TRUE(WaitEnded(first[0].pid));
  ExpectTerminalBack(session);
}

TEST_F(KorvelinTerminal, TwentyStopsOfTheJobLeaveNoTaskStopped) {
  // A shell with job control, as at a prompt: each stop hands the terminal back to the shell,
  // which reads a line and then brings the job back with fg.
  harness::PtySession session;
  ASSERT_TRUE(
      session.Start(InShell("set -m; \"$K\" 'A:\\'; for i in 1 2 3 4 5 6 7 8 9 10 11 12 "
                            "13 14 15 16 17 18 19 20; do read line; fg; done; read line")))
      << session.error();
  ASSERT_TRUE(session.WaitForKeyWait());
  ASSERT_TRUE(WaitForLoadingBoxGone(session));
  const Cells before = session.frame_rows();
  ASSERT_GE(CaptionRow(before, "Velmora Setup"), 0);
  const pid_t job = Named(session.pid(), "korvelin").at(0).pgrp;
  const auto job_states = [&] {
    std::string states;
    for (const Process& process : ProcessesOfSession(session.pid())) {
      if (process.pgrp == job) states += process.state;
    }
    return states;
  };
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    kill(-job, SIGTSTP);
    ASSERT_TRUE(WaitUntil([&] { return job_states() == std::string(job_states().size(), 'T'); }))
        << "the whole job stops: " << job_states();
    session.Drain();
    EXPECT_EQ(session.ModeProblemsNow(), "") << "while stopped";
    session.Send("\r");  // the shell's read; then fg
    ASSERT_TRUE(session.WaitForKeyWait());
    EXPECT_EQ(job_states().find('T'), std::string::npos) << job_states();
    EXPECT_EQ(session.terminal().CellRows(kRows, 0, 0), before) << "repainted whole";
  }
  // A task stopped alone stops only itself: the desktop still follows a resize meanwhile.
  const pid_t installer = Named(session.pid(), "INSTALL.BIN").at(0).pid;
  kill(installer, SIGSTOP);
  ASSERT_TRUE(WaitUntil([&] { return Named(session.pid(), "INSTALL.BIN").at(0).state == 'T'; }));
  session.Resize(81, 31);
  ASSERT_TRUE(session.WaitForFrame()) << "the owner still draws";
  EXPECT_EQ(Named(session.pid(), "orven-desktop").at(0).state == 'T', false);
  kill(installer, SIGCONT);
  session.Send("\r");
  ExpectTerminalBack(session);
}

TEST_F(KorvelinTerminal, FewerThanThirtyRowsGiveTheEgaDesktop) {
  constexpr int kEgaRows = 25;
  harness::RunOptions options = Options({"B:\\"});  // no archive there: string 21
  options.rows = kEgaRows;
  options.env.emplace_back("ORVEN_WIN16_HOLD_DESTROY", (root_ / "hold").string());
  harness::PtySession session;
  ASSERT_TRUE(session.Start(options)) << session.error();
  ASSERT_TRUE(session.WaitForKeyWait());
  const Cells screen = session.frame_rows();
  ASSERT_EQ(screen.size(), static_cast<std::size_t>(80 * kEgaRows * 2));
  // The loading box: 330 x 88 pixels at (152, 99) of the 640 x 350 screen, in cells of 8 x 14.
  EXPECT_EQ(Attr(screen, 19, 7), kCaption);
  EXPECT_EQ(Attr(screen, 19 + 40, 7), kCaption);
  EXPECT_EQ(Attr(screen, 18, 7), kTeal);
  EXPECT_EQ(Attr(screen, 19, 12), kBody);
  EXPECT_NE(Row(screen, 7).find("Velmora Installer"), std::string::npos);
  // The message box is centred on the 25 rows.
  int caption = -1;
  for (int r = 8; r < kEgaRows && caption < 0; ++r) {
    if (Attr(screen, 40, r) == kCaption) caption = r;
  }
  ASSERT_GE(caption, 0);
  const Box box = BoxWithCaptionAt(screen, caption);
  EXPECT_EQ(box.row, (kEgaRows - box.height) / 2);
  EXPECT_EQ(Attr(screen, 0, kEgaRows - 1), kTeal) << "the desktop fills the 25 rows";
  session.Send("\r");
  ASSERT_TRUE(session.WaitForFrame());
  Touch("hold");
  ASSERT_TRUE(session.WaitExit());
  EXPECT_EQ(session.RestoreProblems(), "");
}

TEST_F(KorvelinTerminal, AShortTerminalShowsAWindowAndTheNoticeThrowsKeysAway) {
  harness::RunOptions options = Options({"B:\\"});  // no archive there: string 21 waits for OK
  options.rows = 24;
  harness::PtySession session;
  ASSERT_TRUE(session.Start(options)) << session.error();
  ASSERT_TRUE(session.WaitForKeyWait());
  // 24 rows show a window onto the 25 rows of the EGA desktop, with the box in it.
  const auto shows_the_box = [&] {
    const harness::ScreenBytes live = session.terminal().Cells();
    const Cells cells(live.begin(), live.end());
    for (int row = 0; row < 24; ++row) {
      if (Row(cells, row).find("Velmora Installer cannot find the file") != std::string::npos) {
        return true;
      }
    }
    return false;
  };
  EXPECT_TRUE(shows_the_box());

  // Under the notice Enter is thrown away, not kept to answer the box unseen, and Ctrl-C ends
  // the loader as SIGINT would, the terminal given back.
  session.Resize(80, 8);
  ASSERT_TRUE(session.WaitForFrame());
  const harness::ScreenBytes notice = session.terminal().Cells();
  EXPECT_EQ(
      Row(Cells(notice.begin(), notice.end()), 0).rfind("Terminal too small: 80 x 25 needed", 0),
      0u);
  session.Send("\r\x03");
  ASSERT_TRUE(session.WaitExit());
  EXPECT_EQ(session.term_signal(), SIGINT) << "status " << session.exit_status();
  EXPECT_EQ(session.RestoreProblems(), "");
}

TEST_F(KorvelinTerminal, AClientThatSendsGarbageIsDroppedAndASnapshotIsTheOwners) {
  harness::RunOptions options = Options({"B:\\"});
  options.env.emplace_back("ORVEN_SNAPSHOT_DIR", root_.string());
  harness::PtySession session;
  ASSERT_TRUE(session.Start(options)) << session.error();
  ASSERT_TRUE(session.WaitForKeyWait());
  const Cells before = session.frame_rows();

  // A task of this user that speaks nonsense on the desktop's socket loses its connection.
  fs::path socket_path;
  for (const auto& entry : fs::directory_iterator(root_ / "win16")) {
    if (entry.is_socket() && entry.path().filename().string().rfind("desk-", 0) == 0) {
      socket_path = entry.path();
    }
  }
  ASSERT_FALSE(socket_path.empty());
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(socket_path.string().size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, socket_path.c_str(), socket_path.string().size() + 1);
  const struct {
    const char* what;
    std::string packet;
  } garbage[] = {
      {"no hello first", std::string("\x02\x01\x00\x00\x00", 5)},
      {"an unknown kind", std::string("\x01\x00\x00\x00\x00X", 6) + "\x7f"},
  };
  for (const auto& g : garbage) {
    SCOPED_TRACE(g.what);
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    ASSERT_EQ(connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    const std::string hello_then = g.packet;
    if (hello_then[0] == '\x01') {
      ASSERT_EQ(send(fd, hello_then.data(), 6, MSG_NOSIGNAL), 6);
      char welcome[32];
      ASSERT_GT(recv(fd, welcome, sizeof welcome, 0), 0);
      ASSERT_EQ(send(fd, hello_then.data() + 6, 1, MSG_NOSIGNAL), 1);
    } else {
      ASSERT_EQ(send(fd, hello_then.data(), hello_then.size(), MSG_NOSIGNAL),
                static_cast<ssize_t>(hello_then.size()));
    }
    char answer[32];
    pollfd dropped{fd, POLLIN, 0};
    ASSERT_EQ(poll(&dropped, 1, 5000), 1);
    EXPECT_EQ(recv(fd, answer, sizeof answer, 0), 0) << "the owner closed the connection";
    close(fd);
  }

  // A snapshot asked of the loader is taken by the owner; the loader goes on.
  const pid_t loader = session.pid();
  session.Signal(SIGUSR1);
  ASSERT_TRUE(WaitUntil([&] {
    for (const auto& entry : fs::directory_iterator(root_)) {
      if (entry.path().extension() == ".png") return true;
    }
    return false;
  }));
  for (const auto& entry : fs::directory_iterator(root_)) {
    if (entry.path().extension() != ".bin") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const Cells dump((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(dump, before) << "the desktop's 80 x 30 cells";
  }
  EXPECT_TRUE(fs::exists("/proc/" + std::to_string(loader)));
  session.Send("\r");
  ASSERT_TRUE(session.WaitExit());
  EXPECT_EQ(session.exit_status(), 0);
  EXPECT_EQ(session.RestoreProblems(), "");
}

TEST_F(KorvelinTerminal, WhatOwnersThatAreGoneLeftIsCleanedUp) {
  const fs::path folder = root_ / "win16";
  // The stack file of an older layout, a socket without a lock, a lock and socket nobody holds,
  // the message socket of a task that is gone.
  std::ofstream(folder / "desk-8800") << "ODK1";
  for (const char* name : {"desk-8801-1", "desk-8802-2", "q999999999"}) {
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = (folder / name).string();
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    close(fd);
  }
  std::ofstream(folder / "desk-8802-2.lock") << "";
  harness::PtySession session;
  ASSERT_TRUE(session.Start(Options({"B:\\"}))) << session.error();
  ASSERT_TRUE(session.WaitForKeyWait());
  for (const char* name :
       {"desk-8800", "desk-8801-1", "desk-8802-2", "desk-8802-2.lock", "q999999999"}) {
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder / name))) << name;
  }
  int desktops = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    desktops += entry.path().filename().string().rfind("desk-", 0) == 0 ? 1 : 0;
  }
  EXPECT_EQ(desktops, 2) << "one socket and its lock for the one live terminal";
  session.Send("\r");
  ASSERT_TRUE(session.WaitExit());
}

}  // namespace
