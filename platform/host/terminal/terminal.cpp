// The terminal back end: raw input of our own decoded by libtermkey, frames drawn by the renderer,
// and the terminal given back on every way out (normal exit, fatal signals, a stop).
//
// Signals reach the main flow through one self-pipe, one byte per request:
//   'w'  SIGWINCH   the size changed: repaint everything
//   'c'  SIGCONT    continued after a stop: the terminal is raw again, repaint everything
//   's'  SIGUSR1    write a snapshot of the screen (PNG and cell dump)
// The handlers themselves only restore or retake the terminal, with write() and tcsetattr().
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "keys.h"
#include "platform/host/host_file.h"
#include "platform/host/interrupt.h"
#include "platform/host/terminal/snapshot.h"
#include "platform/host/terminal_factory.h"
#include "renderer.h"

namespace host {
namespace terminal {
namespace {

// What a signal handler needs to give the terminal back or take it again, kept where it can
// reach it without locks or allocation: the saved and the raw modes, the descriptors, and
// whether the terminal is still ours.
struct SignalState {
  termios saved{};
  termios raw{};
  int input_fd = 0;
  int output_fd = 1;
  int signal_pipe_write = -1;
  // The request that gives the user's terminal its size back (xterm's CSI 8 t), written at the
  // end only when g_restore_size says the terminal took the size this program asked for.
  char size_restore[32] = {};
  std::size_t size_restore_length = 0;
};
SignalState g_state;
volatile sig_atomic_t g_active = 0;
// Whether a fatal signal gives the terminal back (not when another process of a shared screen
// set it up and still shows on it).
volatile sig_atomic_t g_restore_on_fatal = 1;
volatile sig_atomic_t g_restore_size = 0;

// The signals after which the process ends: the terminal is given back and the signal is raised
// again with its default action, so the process still ends as the signal says.
constexpr std::array<int, 8> kFatalSignals = {SIGINT,  SIGTERM, SIGHUP, SIGQUIT,
                                              SIGSEGV, SIGABRT, SIGBUS, SIGFPE};
// The signals that become requests on the pipe (and a stop).
constexpr std::array<int, 4> kRequestSignals = {SIGWINCH, SIGCONT, SIGUSR1, SIGTSTP};
std::array<struct sigaction, kFatalSignals.size()> g_previous_fatal{};
std::array<struct sigaction, kRequestSignals.size()> g_previous_request{};

void WriteRaw(std::string_view text) {
  const char* bytes = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const ssize_t n = write(g_state.output_fd, bytes, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    bytes += n;
    left -= static_cast<std::size_t>(n);
  }
}

void Request(char what) {
  if (g_state.signal_pipe_write >= 0) {
    [[maybe_unused]] const ssize_t n = write(g_state.signal_pipe_write, &what, 1);
  }
}

// Async-signal-safe: only write() and tcsetattr().
void RestoreTerminalNow() {
  if (!g_active) return;
  g_active = 0;
  WriteRaw(kLeaveSequence);
  if (g_restore_size) {
    WriteRaw(std::string_view(g_state.size_restore, g_state.size_restore_length));
    g_restore_size = 0;
  }
  tcsetattr(g_state.input_fd, TCSANOW, &g_state.saved);
}

void OnFatalSignal(int signal_number) {
  const int saved_errno = errno;
  if (g_restore_on_fatal) RestoreTerminalNow();
  // SA_RESETHAND has put the default action back; raised now, the signal is delivered as soon
  // as this handler returns (a fault simply happens again at the same instruction). A handler
  // the program had before (one that cleans up and ends it) is given the signal instead.
  for (std::size_t i = 0; i < kFatalSignals.size(); ++i) {
    const struct sigaction& previous = g_previous_fatal[i];
    if (kFatalSignals[i] == signal_number && (previous.sa_flags & SA_SIGINFO) == 0 &&
        previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
      sigaction(signal_number, &previous, nullptr);
    }
  }
  raise(signal_number);
  errno = saved_errno;
}

// Async-signal-safe. The terminal goes back to the user's modes and main screen before the
// process stops. SIGSTOP, not SIGTSTP: a process group without a parent in its session (a
// program under a test harness, or whose shell is gone) would have SIGTSTP discarded.
void OnStop(int) {
  const int saved_errno = errno;
  if (g_active) {
    WriteRaw(kLeaveSequence);
    tcsetattr(g_state.input_fd, TCSADRAIN, &g_state.saved);
  }
  raise(SIGSTOP);
  errno = saved_errno;
}

// Async-signal-safe. After a stop (ours or anyone's SIGSTOP) the terminal is taken again; the
// main flow repaints it whole.
void OnContinue(int) {
  const int saved_errno = errno;
  if (g_active) {
    tcsetattr(g_state.input_fd, TCSADRAIN, &g_state.raw);
    WriteRaw(kEnterSequence);
    Request('c');
  }
  errno = saved_errno;
}

void OnResize(int) {
  const int saved_errno = errno;
  Request('w');
  errno = saved_errno;
}

void OnSnapshot(int) {
  const int saved_errno = errno;
  Request('s');
  errno = saved_errno;
}

void RestoreAtExit() {
  if (g_restore_on_fatal) RestoreTerminalNow();
}

bool WriteAll(int fd, const char* bytes, std::size_t count) {
  while (count > 0) {
    const ssize_t n = write(fd, bytes, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        pollfd p{fd, POLLOUT, 0};
        poll(&p, 1, 100);
        continue;
      }
      return false;
    }
    bytes += n;
    count -= static_cast<std::size_t>(n);
  }
  return true;
}

bool IsSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && std::strcmp(value, "1") == 0;
}

// Whether a terminal smaller than the screen is asked to grow (xterm's CSI 8 ; rows ; cols t).
// ORVEN_RESIZE=1 or 0 says so; by default only a genuine xterm is asked (it sets XTERM_VERSION
// and honours the request unless its user forbade it), never one seen through tmux or screen,
// whose windows are not the program's to change. The request has no answer to wait for: a
// terminal that takes it reports the new size as any resize, and one that does not ignores it.
bool AskForSize() {
  if (const char* value = std::getenv("ORVEN_RESIZE"); value != nullptr && *value != '\0') {
    return std::strcmp(value, "1") == 0;
  }
  return std::getenv("XTERM_VERSION") != nullptr && std::getenv("TMUX") == nullptr &&
         std::getenv("STY") == nullptr;
}

void AppendSizeRequest(int rows, int columns, std::string& out) {
  out += "\x1b[8;" + std::to_string(rows) + ";" + std::to_string(columns) + "t";
}

class TerminalBackend final : public Backend {
 public:
  TerminalBackend() = default;
  ~TerminalBackend() override { Restore(); }

  bool Start(const TerminalShare* share);
  void Present(const Frame& frame) override;
  bool ReadKey(Key& key) override;
  void Tone(std::uint16_t frequency_hz) override;
  void Silence() override { tone_on_ = false; }
  void Bell() override { Write("\a"); }
  void Pause(std::uint16_t pause_ms) override;
  void Restore() override;
  void Assume(const Frame* shown) override;
  void Detach() override;
  void Service() override;
  void SetRepaint(void (*repaint)()) override { repaint_ = repaint; }

 private:
  void Write(std::string_view bytes) { WriteAll(g_state.output_fd, bytes.data(), bytes.size()); }
  void ReadSize();
  // Reads the requests the signals left on the pipe and carries them out; true when the screen
  // was repainted. `presenting`: called by Present, which draws a whole new frame itself, so a
  // repaint only makes that frame be drawn in full (a shared screen's repaint would change the
  // desktop again from inside a change of it) and a snapshot waits for the frame.
  bool TakeRequests(bool presenting = false);
  void Repaint();
  void Snapshot();
  void Record(const Key& key);
  // Under the notice the program cannot be seen: a key typed then is thrown away (a key held
  // for later would act blind once the screen is back), and Ctrl-C ends the program. True when
  // `key` is not for the program.
  bool Unseen(const Key& key) {
    if (!renderer_.too_small()) return false;
    if (key.character == 3) Interrupt();
    return true;
  }
  void StopUsing();
  // Asks a terminal smaller than a frame of `rows` rows to grow, once.
  void AskToGrow(int rows);
  // Ctrl-C where the program cannot take it: ends the process as SIGINT does.
  [[noreturn]] void Interrupt();

  ScreenRenderer renderer_{ColourMode::k16, false};
  std::unique_ptr<KeyDecoder> keys_;
  bool frame_mark_ = false;
  bool started_ = false;
  bool restored_ = false;
  bool tone_on_ = false;
  int signal_pipe_[2] = {-1, -1};
  bool have_frame_ = false;
  std::array<std::uint8_t, 160 * kMaxFrameRows> last_cells_{};
  Frame last_frame_{last_cells_.data(), 0, 0, false};
  std::string out_;
  void (*repaint_)() = nullptr;
  bool joined_ = false;
  // The size request: whether it may be made, whether it was, the size found and the size asked.
  bool ask_for_size_ = false;
  bool asked_for_size_ = false;
  int columns_ = 0;
  int rows_ = 0;
  int found_columns_ = 0;
  int found_rows_ = 0;
  int asked_columns_ = 0;
  int asked_rows_ = 0;
  int record_fd_ = -1;
  int snapshots_ = 0;
  bool snapshot_due_ = false;  // asked for while a frame was being presented
  // Lines for standard error while it is this terminal: written once the terminal is given back.
  std::string notes_;
};

bool TerminalBackend::Start(const TerminalShare* share) {
  if (g_active) return false;
  termios found{};
  if (tcgetattr(g_state.input_fd, &found) != 0) return false;
  const bool joined = share != nullptr && share->joined;
  joined_ = joined;
  g_state.saved = share != nullptr ? share->original : found;
  const char* term = std::getenv("TERM");
  keys_ = std::make_unique<KeyDecoder>(term);
  if (!keys_->ok()) return false;
  if (pipe2(signal_pipe_, O_NONBLOCK | O_CLOEXEC) != 0) return false;
  g_state.signal_pipe_write = signal_pipe_[1];

  frame_mark_ = IsSet("ORVEN_FRAME_MARK");
  ask_for_size_ = !joined && AskForSize();
  renderer_ = ScreenRenderer(ChooseColourMode(term, std::getenv("COLORTERM")), frame_mark_,
                             IsSet("ORVEN_CENTRE"));

  g_state.raw = RawModeOf(g_state.saved);
  g_restore_on_fatal = joined ? 0 : 1;

  // ORVEN_RECORD: the keys of this session, in the headless key script's format. A program
  // started by this one (on the same screen) adds to the file instead of emptying it.
  if (const char* record = std::getenv("ORVEN_RECORD"); record != nullptr && *record != '\0') {
    const char* started = std::getenv("ORVEN_RECORD_STARTED");
    const bool inherited = started != nullptr && std::strcmp(started, record) == 0;
    // Keystrokes are the user's own: the file is private (0600) and written only when it is a
    // plain file of the user's with one name.
    record_fd_ = host_file::OpenOwnForWriting(host_file::StartFolder(), record, 0600,
                                              O_WRONLY | O_APPEND, !inherited);
    if (record_fd_ >= 0) setenv("ORVEN_RECORD_STARTED", record, 1);
  }

  // The handlers go in before anything is changed, so that no moment is left in which a signal
  // would leave the terminal raw.
  for (std::size_t i = 0; i < kFatalSignals.size(); ++i) {
    struct sigaction action {};
    action.sa_handler = OnFatalSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    sigaction(kFatalSignals[i], &action, &g_previous_fatal[i]);
  }
  constexpr void (*kRequestHandlers[])(int) = {OnResize, OnContinue, OnSnapshot, OnStop};
  for (std::size_t i = 0; i < kRequestSignals.size(); ++i) {
    struct sigaction action {};
    action.sa_handler = kRequestHandlers[i];
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(kRequestSignals[i], &action, &g_previous_request[i]);
  }
  static bool at_exit_registered = false;
  if (!at_exit_registered) {
    std::atexit(RestoreAtExit);
    at_exit_registered = true;
  }

  g_active = 1;
  started_ = true;
  tcsetattr(g_state.input_fd, TCSANOW, &g_state.raw);
  // A process that joins a screen finds it set up and showing; it draws over what is there.
  if (!joined) Write(kEnterSequence);
  ReadSize();
  return true;
}

void TerminalBackend::ReadSize() {
  winsize size{};
  if (ioctl(g_state.output_fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
    columns_ = size.ws_col;
    rows_ = size.ws_row;
    renderer_.Resize(columns_, rows_);
    if (asked_for_size_) {
      // The size asked for is given back at the end only while the terminal has it: a size
      // the user chose since then stays.
      if (columns_ == asked_columns_ && rows_ == asked_rows_) {
        g_restore_size = 1;
      } else if (columns_ != found_columns_ || rows_ != found_rows_) {
        g_restore_size = 0;
      }
    }
  }
}

void TerminalBackend::AskToGrow(int rows) {
  if (!ask_for_size_ || asked_for_size_ || columns_ == 0) return;
  if (columns_ >= 80 && rows_ >= rows) return;
  asked_for_size_ = true;
  found_columns_ = columns_;
  found_rows_ = rows_;
  asked_columns_ = std::max(columns_, 80);
  asked_rows_ = std::max(rows_, rows);
  std::string restore;
  AppendSizeRequest(found_rows_, found_columns_, restore);
  if (restore.size() <= sizeof g_state.size_restore) {
    std::memcpy(g_state.size_restore, restore.data(), restore.size());
    g_state.size_restore_length = restore.size();
  }
  std::string request;
  AppendSizeRequest(asked_rows_, asked_columns_, request);
  Write(request);
}

void TerminalBackend::Interrupt() {
  RunInterruptActions();
  if (joined_) {
    Detach();
  } else {
    Restore();
  }
  signal(SIGINT, SIG_DFL);
  sigset_t interrupt;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, SIGINT);
  sigprocmask(SIG_UNBLOCK, &interrupt, nullptr);
  raise(SIGINT);
  _exit(128 + SIGINT);
}

bool TerminalBackend::TakeRequests(bool presenting) {
  bool repaint = false;
  bool snapshot = false;
  char buffer[64];
  ssize_t n = 0;
  while ((n = read(signal_pipe_[0], buffer, sizeof buffer)) > 0) {
    for (ssize_t i = 0; i < n; ++i) {
      if (buffer[i] == 's') {
        snapshot = true;
      } else {
        repaint = true;
      }
    }
  }
  if (presenting) {
    if (repaint) {
      ReadSize();
      renderer_.Invalidate();
    }
    snapshot_due_ = snapshot_due_ || snapshot;
    return repaint;
  }
  // On a shared screen the last frame of this process may be out of date (another one has drawn
  // since): the repaint brings it up to date before the snapshot is taken.
  if (repaint || (snapshot && repaint_ != nullptr)) Repaint();
  if (snapshot) Snapshot();
  return repaint;
}

void TerminalBackend::Repaint() {
  ReadSize();
  renderer_.Invalidate();
  if (repaint_ != nullptr) {
    repaint_();
    return;
  }
  if (!have_frame_) return;
  out_.clear();
  renderer_.Render(last_frame_, out_);
  Write(out_);
}

void TerminalBackend::Service() {
  if (restored_) return;
  TakeRequests();
}

void TerminalBackend::Assume(const Frame* shown) {
  if (restored_) return;
  if (shown == nullptr) {
    renderer_.Invalidate();
  } else {
    renderer_.Assume(*shown);
  }
}

void TerminalBackend::Present(const Frame& frame) {
  if (restored_) return;
  TakeRequests(true);
  const int rows = frame.rows < 1 || frame.rows > kMaxFrameRows ? 25 : frame.rows;
  AskToGrow(rows);
  std::memcpy(last_cells_.data(), frame.cells, static_cast<std::size_t>(160 * rows));
  last_frame_ = {
      last_cells_.data(), frame.cursor_column, frame.cursor_row, frame.cursor_visible, rows,
      frame.monochrome};
  have_frame_ = true;
  out_.clear();
  renderer_.Render(last_frame_, out_);
  if (!out_.empty()) Write(out_);
  if (snapshot_due_) {
    snapshot_due_ = false;
    Snapshot();
  }
}

bool TerminalBackend::ReadKey(Key& key) {
  if (restored_ || keys_ == nullptr) return false;
  bool wait_marked = false;
  for (;;) {
    const KeyDecoder::Result result = keys_->Next(key);
    if (result == KeyDecoder::Result::kKey) {
      if (Unseen(key)) continue;
      Record(key);
      return true;
    }
    int timeout_ms = -1;
    if (result == KeyDecoder::Result::kPartial) {
      timeout_ms = keys_->wait_ms();
    } else if (frame_mark_ && !wait_marked) {
      Write(kWaitMark);
      wait_marked = true;
    }
    pollfd fds[2] = {{g_state.input_fd, POLLIN, 0}, {signal_pipe_[0], POLLIN, 0}};
    const int ready = poll(fds, 2, timeout_ms);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (ready == 0) {
      if (keys_->Force(key) == KeyDecoder::Result::kKey) {
        if (Unseen(key)) continue;
        Record(key);
        return true;
      }
      continue;
    }
    if (fds[1].revents & POLLIN) {
      // After a repaint the harness is told again that the keyboard waits.
      if (TakeRequests()) wait_marked = false;
    }
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      char buffer[1024];
      const ssize_t n = read(g_state.input_fd, buffer, sizeof buffer);
      if (n > 0) {
        keys_->Push(buffer, static_cast<std::size_t>(n));
        // Bytes that make no key (a mouse report, say) leave the keyboard waiting again, and a
        // harness is told so once more.
        wait_marked = false;
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        // The terminal is gone: no key will come.
        return false;
      }
    }
  }
}

void TerminalBackend::Record(const Key& key) {
  if (record_fd_ < 0) return;
  // The headless key script: a character code, or 0 and the scan code of an extended key.
  const char bytes[2] = {static_cast<char>(key.character), static_cast<char>(key.scan)};
  WriteAll(record_fd_, bytes, key.character == 0 ? 2 : 1);
}

void TerminalBackend::Snapshot() {
  if (!have_frame_) return;
  const int rows = last_frame_.rows;
  const std::size_t size = static_cast<std::size_t>(160 * rows);
  // The snapshot shows the cells as they look: mode 7 attributes in their monochrome looks.
  std::array<std::uint8_t, 160 * kMaxFrameRows> cells = last_cells_;
  if (last_frame_.monochrome) {
    for (std::size_t i = 1; i < size; i += 2) {
      cells[i] = MonochromeAttribute(cells[i]).colour_attribute;
    }
  }
  ++snapshots_;
  const std::string note =
      WriteSnapshot(last_cells_.data(), cells.data(), rows,
                    "orven-screen-" + std::to_string(getpid()) + "-" + std::to_string(snapshots_));
  // On this terminal the lines would land in the screen; they wait for the end.
  if (isatty(2) != 0) {
    notes_ += note;
  } else {
    WriteAll(2, note.data(), note.size());
  }
}

void TerminalBackend::Tone(std::uint16_t) {
  // A terminal has no speaker to tune; the bell is the nearest thing, rung when a tone starts.
  if (!tone_on_) Write("\a");
  tone_on_ = true;
}

void TerminalBackend::Pause(std::uint16_t pause_ms) {
  tcdrain(g_state.output_fd);
  timespec end{};
  clock_gettime(CLOCK_MONOTONIC, &end);
  end.tv_sec += pause_ms / 1000;
  end.tv_nsec += static_cast<long>(pause_ms % 1000) * 1000000L;
  if (end.tv_nsec >= 1000000000L) {
    end.tv_sec += 1;
    end.tv_nsec -= 1000000000L;
  }
  // The pause really waits, while a resize, a continue or a snapshot is still seen to.
  for (;;) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const long left_ms = (end.tv_sec - now.tv_sec) * 1000L + (end.tv_nsec - now.tv_nsec) / 1000000L;
    if (left_ms <= 0) break;
    pollfd p{signal_pipe_[0], POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left_ms)) > 0 && !restored_) TakeRequests();
  }
}

void TerminalBackend::StopUsing() {
  for (std::size_t i = 0; i < kFatalSignals.size(); ++i) {
    sigaction(kFatalSignals[i], &g_previous_fatal[i], nullptr);
  }
  for (std::size_t i = 0; i < kRequestSignals.size(); ++i) {
    sigaction(kRequestSignals[i], &g_previous_request[i], nullptr);
  }
  g_state.signal_pipe_write = -1;
  close(signal_pipe_[0]);
  close(signal_pipe_[1]);
  signal_pipe_[0] = signal_pipe_[1] = -1;  // a later poll waits on nothing instead of failing
  if (record_fd_ >= 0) close(record_fd_);
  record_fd_ = -1;
  keys_.reset();
}

void TerminalBackend::Restore() {
  if (!started_ || restored_) return;
  restored_ = true;
  RestoreTerminalNow();
  StopUsing();
  if (!notes_.empty()) WriteAll(2, notes_.data(), notes_.size());
  notes_.clear();
}

void TerminalBackend::Detach() {
  if (!started_ || restored_) return;
  restored_ = true;
  g_active = 0;
  StopUsing();
  if (!notes_.empty()) WriteAll(2, notes_.data(), notes_.size());
  notes_.clear();
}

}  // namespace
}  // namespace terminal

termios RawModeOf(const termios& saved) {
  termios raw = saved;
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                        IXON | IXOFF);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  return raw;
}

bool TerminalSize(int& columns, int& rows) {
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) {
    return false;
  }
  columns = size.ws_col;
  rows = size.ws_row;
  return true;
}

// Takes over the terminal on standard input and output: raw input (Ctrl-C is a key, never a
// signal), the alternate screen, autowrap off, the cursor as the frames say. Everything is given
// back by Restore, at normal exit, on SIGINT, SIGTERM, SIGHUP and crash signals, and for the
// time of a stop (SIGTSTP). Null when standard input is not a terminal or another terminal back
// end is active.
std::unique_ptr<Backend> MakeTerminalBackend(const TerminalShare* share) {
  auto backend = std::make_unique<terminal::TerminalBackend>();
  if (!backend->Start(share)) return nullptr;
  return backend;
}

}  // namespace host
