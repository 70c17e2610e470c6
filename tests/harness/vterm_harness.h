// A test harness for the terminal back end: a real program on a pseudo-terminal, with libvterm
// as the terminal. Keys go in as terminal bytes; the screen comes out as the 4,000 bytes of an
// 80 x 25 PC text buffer (CP437 characters, VGA attributes), so that it compares byte for byte
// with an ORVEN_SCREEN dump of the headless back end.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct VTerm;
struct VTermScreen;

namespace harness {

using ScreenBytes = std::array<std::uint8_t, 4000>;

// A libvterm terminal fed with a program's output.
class VtermScreen {
 public:
  // `columns` x `rows` cells; at least 80 x 25 for Cells() to be complete.
  VtermScreen(int columns, int rows);
  ~VtermScreen();
  VtermScreen(const VtermScreen&) = delete;
  VtermScreen& operator=(const VtermScreen&) = delete;

  // Feeds output bytes. A UTF-8 sequence cut off at the end is held back until the rest comes.
  void Feed(std::string_view bytes);

  // Makes the sixteen colours those of the VGA and bold brighten the foreground, as a PC board
  // terminal shows ANSI colour.
  void UseBoardColours();

  // The top-left 80 x 25 cells as PC text cells. A character with no CP437 form becomes '?' and
  // a colour that is not exactly a VGA colour becomes 0; both are counted in mismatches().
  ScreenBytes Cells();

  // `rows` rows of 80 cells from (first_column, first_row) of the terminal, as Cells() gives
  // them (for the 30 rows of the Windows layer's desktop, or a screen shown centred).
  std::vector<std::uint8_t> CellRows(int rows, int first_column, int first_row);

  // Cells with no exact CP437 character or VGA colour, found by the last Cells().
  int mismatches() const { return mismatches_; }

  bool alt_screen() const { return alt_screen_; }
  bool cursor_visible() const { return cursor_visible_; }
  int bells() const { return bells_; }
  // The cursor, 0-based.
  void Cursor(int& column, int& row) const;
  void Resize(int columns, int rows);

 private:
  static int OnTermProp(int prop, void* value, void* user);
  static int OnBell(void* user);

  VTerm* vterm_ = nullptr;
  VTermScreen* screen_ = nullptr;
  std::string held_;  // an incomplete UTF-8 sequence
  bool alt_screen_ = false;
  bool cursor_visible_ = true;
  int bells_ = 0;
  int mismatches_ = 0;
};

// How to start the program.
struct RunOptions {
  std::string program;                                   // path of the executable
  std::vector<std::string> args;                         // arguments after argv[0]
  std::vector<std::pair<std::string, std::string>> env;  // the whole environment
  std::string working_dir;                               // empty: the harness's own
  int columns = 80;
  int rows = 25;
  int timeout_ms = 5000;  // for each wait
  // Takes the program's requests for a size (xterm's CSI 8 ; rows ; cols t) as xterm does, by
  // resizing the terminal.
  bool honour_size_requests = false;
};

// The environment a run gets unless a test says otherwise: xterm with true colour, frame marks.
std::vector<std::pair<std::string, std::string>> DefaultEnvironment();

// One program on a pseudo-terminal.
class PtySession {
 public:
  PtySession() = default;
  ~PtySession();
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  // Starts the program; false (with error()) when the pseudo-terminal or fork fails.
  bool Start(const RunOptions& options);

  // Waits until the program waits for a key (its wait mark) or ends. False on a timeout or when
  // the program ended first.
  bool WaitForKeyWait();

  // Waits for the next frame mark (or the end of the program); false on a timeout or an end.
  bool WaitForFrame();

  // Sends bytes as typed keys.
  void Send(std::string_view bytes);

  // Sends a signal to the program, or to its whole process group (the job, as kill -SIG -PGID).
  void Signal(int signal_number);
  void SignalGroup(int signal_number);

  // The pseudo-terminal's slave side, for a second program on the same terminal.
  std::string SlavePath() const;

  // Waits until every holder of the terminal has closed it (the program and all it started);
  // RestoreProblems then tells how they left it. False on a timeout.
  bool WaitOutputEnd();

  // Reads whatever output is waiting now, without waiting for more.
  void Drain();

  // Changes the terminal's size (libvterm's and the pseudo-terminal's; the program gets SIGWINCH).
  void Resize(int columns, int rows);
  // The size requests (CSI 8 t) the program wrote, as "ROWS;COLS" each.
  const std::vector<std::string>& size_requests() const { return size_requests_; }

  // Waits for the program to end and reads all its output. False on a timeout (the program is
  // then killed).
  bool WaitExit();

  // Waits until the program has stopped (SIGTSTP, SIGSTOP), reading what it wrote before.
  bool WaitStopped();

  // While the program runs or is stopped: what differs from a terminal as it was found (the
  // alternate screen, a hidden cursor, the pseudo-terminal's modes); empty when nothing does.
  std::string ModeProblemsNow();

  // True when the pseudo-terminal is in raw mode now (no canonical input, echo or signal keys).
  bool RawNow();

  // The screen at the last frame or wait mark, and the terminal's live screen.
  const ScreenBytes& frame_screen() const { return frame_screen_; }
  // All the terminal's rows (80 columns each) at the last frame or wait mark.
  const std::vector<std::uint8_t>& frame_rows() const { return frame_rows_; }
  VtermScreen& terminal() { return *screen_; }

  int frames() const { return frames_; }
  pid_t pid() const { return pid_; }
  int waits() const { return waits_; }
  bool exited() const { return exited_; }
  // After WaitExit: the exit status, or -1 when a signal ended the program (see term_signal()).
  int exit_status() const { return exit_status_; }
  int term_signal() const { return term_signal_; }
  // Everything the program wrote.
  const std::string& output() const { return output_; }
  const std::string& error() const { return error_; }

  // After WaitExit: empty when the terminal was left as it was found (normal screen, cursor
  // shown, autowrap on, the pseudo-terminal's modes as before; with honour_size_requests, the
  // size it started with), else what was left wrong.
  std::string RestoreProblems() const;

 private:
  bool Pump(int timeout_ms);  // reads what is there; false once the output has ended
  void Process();
  void TakeSizeRequests();

  int master_ = -1;
  pid_t pid_ = -1;
  int timeout_ms_ = 5000;
  termios initial_{};
  termios final_{};
  bool have_final_ = false;
  std::unique_ptr<VtermScreen> screen_;
  std::string pending_;
  std::string output_;
  std::string error_;
  ScreenBytes frame_screen_{};
  std::vector<std::uint8_t> frame_rows_;
  int rows_ = 25;  // at the start: the rows frame_rows() holds
  int start_columns_ = 80;
  int now_rows_ = 25;
  int now_columns_ = 80;
  bool honour_size_requests_ = false;
  std::size_t size_scan_ = 0;  // output_ before this is searched for size requests
  std::vector<std::string> size_requests_;
  int frames_ = 0;
  int waits_ = 0;
  bool output_ended_ = false;
  bool exited_ = false;
  int exit_status_ = -1;
  int term_signal_ = 0;
};

// What a whole scripted run gave.
struct RunResult {
  ScreenBytes screen{};    // at the last wait for a key (or the last frame)
  bool completed = false;  // every key was taken and the program waited again
  int exit_status = -1;
  int term_signal = 0;
  std::string restore_problems;
  std::string error;
};

// Runs the program, sends each key (terminal bytes) after the program waits for one, takes the
// screen, then ends the program with `final_keys` (or SIGTERM when empty) and waits for it.
RunResult RunKeys(const RunOptions& options, const std::vector<std::string>& keys,
                  std::string_view final_keys = {});

// The terminal bytes an xterm sends for a PC keystroke of a headless key script (character code,
// or 0 and a scan code), so that one script drives both back ends: characters, the cursor block,
// F1-F12, Shift-Tab and Alt with a letter. Empty for keys it does not know.
std::string TerminalBytesFor(std::uint8_t character, std::uint8_t scan);

// A headless key script (a byte is a character code; 0 and the next byte are an extended key)
// as the terminal keys that type it, one string per keystroke. Empty when the script holds a key
// that TerminalBytesFor does not know. A 0 at the very end (an extended key cut off) is dropped.
std::vector<std::string> TerminalKeysFromScript(const std::vector<std::uint8_t>& script);

}  // namespace harness
