#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "keys.h"
#include "platform/host/terminal_factory.h"
#include "renderer.h"

namespace host {
namespace terminal {
namespace {

// What a signal handler needs to give the terminal back, kept where it can reach it without
// locks or allocation: the saved modes, the descriptors, and whether the terminal is still ours.
struct SignalState {
  termios saved{};
  int input_fd = 0;
  int output_fd = 1;
  int resize_pipe_write = -1;
};
SignalState g_state;
volatile sig_atomic_t g_active = 0;

// The signals after which the process ends: the terminal is given back and the signal is raised
// again with its default action, so the process still ends as the signal says.
constexpr std::array<int, 8> kFatalSignals = {SIGINT,  SIGTERM, SIGHUP, SIGQUIT,
                                              SIGSEGV, SIGABRT, SIGBUS, SIGFPE};
std::array<struct sigaction, kFatalSignals.size()> g_previous_fatal{};
struct sigaction g_previous_winch {};

// Async-signal-safe: only write() and tcsetattr().
void RestoreTerminalNow() {
  if (!g_active) return;
  g_active = 0;
  const char* bytes = kLeaveSequence.data();
  std::size_t left = kLeaveSequence.size();
  while (left > 0) {
    const ssize_t n = write(g_state.output_fd, bytes, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    bytes += n;
    left -= static_cast<std::size_t>(n);
  }
  tcsetattr(g_state.input_fd, TCSANOW, &g_state.saved);
}

void OnFatalSignal(int signal_number) {
  const int saved_errno = errno;
  RestoreTerminalNow();
  // SA_RESETHAND has put the default action back; raised now, the signal is delivered as soon
  // as this handler returns (a fault simply happens again at the same instruction).
  raise(signal_number);
  errno = saved_errno;
}

void OnResize(int) {
  const int saved_errno = errno;
  if (g_state.resize_pipe_write >= 0) {
    const char byte = 'w';
    [[maybe_unused]] const ssize_t n = write(g_state.resize_pipe_write, &byte, 1);
  }
  errno = saved_errno;
}

void RestoreAtExit() {
  RestoreTerminalNow();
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

class TerminalBackend final : public Backend {
 public:
  TerminalBackend() = default;
  ~TerminalBackend() override { Restore(); }

  bool Start();
  void Present(const Frame& frame) override;
  bool ReadKey(Key& key) override;
  void Tone(std::uint16_t frequency_hz) override;
  void Silence() override { tone_on_ = false; }
  void Bell() override { Write("\a"); }
  void Pause(std::uint16_t pause_ms) override;
  void Restore() override;

 private:
  void Write(std::string_view bytes) { WriteAll(g_state.output_fd, bytes.data(), bytes.size()); }
  void ReadSize();
  bool TakeResize();
  void Repaint();

  ScreenRenderer renderer_{ColourMode::k16, false};
  std::unique_ptr<KeyDecoder> keys_;
  bool frame_mark_ = false;
  bool started_ = false;
  bool restored_ = false;
  bool tone_on_ = false;
  int resize_pipe_[2] = {-1, -1};
  bool have_frame_ = false;
  std::array<std::uint8_t, 4000> last_cells_{};
  Frame last_frame_{last_cells_.data(), 0, 0, false};
  std::string out_;
};

bool TerminalBackend::Start() {
  if (g_active) return false;
  if (tcgetattr(g_state.input_fd, &g_state.saved) != 0) return false;
  const char* term = std::getenv("TERM");
  keys_ = std::make_unique<KeyDecoder>(term);
  if (!keys_->ok()) return false;
  if (pipe2(resize_pipe_, O_NONBLOCK | O_CLOEXEC) != 0) return false;
  g_state.resize_pipe_write = resize_pipe_[1];

  const char* mark = std::getenv("ORVEN_FRAME_MARK");
  frame_mark_ = mark != nullptr && std::strcmp(mark, "1") == 0;
  renderer_ = ScreenRenderer(ChooseColourMode(term, std::getenv("COLORTERM")), frame_mark_);

  // Raw input of our own: no echo, no line editing, no signals from keys (Ctrl-C, Ctrl-\ and
  // Ctrl-Z reach the program), no flow control (Ctrl-S and Ctrl-Q are editing keys), no CR
  // translation (Enter is 13), and no output processing.
  termios raw = g_state.saved;
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                        IXON | IXOFF);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;

  // The handlers go in before anything is changed, so that no moment is left in which a signal
  // would leave the terminal raw.
  for (std::size_t i = 0; i < kFatalSignals.size(); ++i) {
    struct sigaction action {};
    action.sa_handler = OnFatalSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    sigaction(kFatalSignals[i], &action, &g_previous_fatal[i]);
  }
  struct sigaction winch {};
  winch.sa_handler = OnResize;
  sigemptyset(&winch.sa_mask);
  winch.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &winch, &g_previous_winch);
  static bool at_exit_registered = false;
  if (!at_exit_registered) {
    std::atexit(RestoreAtExit);
    at_exit_registered = true;
  }

  g_active = 1;
  started_ = true;
  tcsetattr(g_state.input_fd, TCSANOW, &raw);
  Write(kEnterSequence);
  ReadSize();
  return true;
}

void TerminalBackend::ReadSize() {
  winsize size{};
  if (ioctl(g_state.output_fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
    renderer_.Resize(size.ws_col, size.ws_row);
  }
}

// Empties the self-pipe; true when a resize was signalled.
bool TerminalBackend::TakeResize() {
  bool resized = false;
  char buffer[64];
  while (read(resize_pipe_[0], buffer, sizeof buffer) > 0) resized = true;
  return resized;
}

void TerminalBackend::Repaint() {
  ReadSize();
  renderer_.Invalidate();
  if (!have_frame_) return;
  out_.clear();
  renderer_.Render(last_frame_, out_);
  Write(out_);
}

void TerminalBackend::Present(const Frame& frame) {
  if (restored_) return;
  if (TakeResize()) {
    ReadSize();
    renderer_.Invalidate();
  }
  std::memcpy(last_cells_.data(), frame.cells, last_cells_.size());
  last_frame_ = {last_cells_.data(), frame.cursor_column, frame.cursor_row, frame.cursor_visible};
  have_frame_ = true;
  out_.clear();
  renderer_.Render(last_frame_, out_);
  if (!out_.empty()) Write(out_);
}

bool TerminalBackend::ReadKey(Key& key) {
  if (restored_ || keys_ == nullptr) return false;
  bool wait_marked = false;
  for (;;) {
    const KeyDecoder::Result result = keys_->Next(key);
    if (result == KeyDecoder::Result::kKey) return true;
    int timeout_ms = -1;
    if (result == KeyDecoder::Result::kPartial) {
      timeout_ms = keys_->wait_ms();
    } else if (frame_mark_ && !wait_marked) {
      Write(kWaitMark);
      wait_marked = true;
    }
    pollfd fds[2] = {{g_state.input_fd, POLLIN, 0}, {resize_pipe_[0], POLLIN, 0}};
    const int ready = poll(fds, 2, timeout_ms);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (ready == 0) {
      if (keys_->Force(key) == KeyDecoder::Result::kKey) return true;
      continue;
    }
    if (fds[1].revents & POLLIN) {
      if (TakeResize()) Repaint();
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

void TerminalBackend::Tone(std::uint16_t) {
  // A terminal has no speaker to tune; the bell is the nearest thing, rung when a tone starts.
  if (!tone_on_) Write("\a");
  tone_on_ = true;
}

void TerminalBackend::Pause(std::uint16_t pause_ms) {
  tcdrain(g_state.output_fd);
  timespec left{pause_ms / 1000, static_cast<long>(pause_ms % 1000) * 1000000L};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

void TerminalBackend::Restore() {
  if (!started_ || restored_) return;
  restored_ = true;
  RestoreTerminalNow();
  for (std::size_t i = 0; i < kFatalSignals.size(); ++i) {
    sigaction(kFatalSignals[i], &g_previous_fatal[i], nullptr);
  }
  sigaction(SIGWINCH, &g_previous_winch, nullptr);
  g_state.resize_pipe_write = -1;
  close(resize_pipe_[0]);
  close(resize_pipe_[1]);
  keys_.reset();
}

}  // namespace
}  // namespace terminal

// Takes over the terminal on standard input and output: raw input (Ctrl-C is a key, never a
// signal), the alternate screen, autowrap off, the cursor as the frames say. Everything is given
// back by Restore, at normal exit and on SIGINT, SIGTERM, SIGHUP and crash signals. Null when
// standard input is not a terminal or another terminal back end is active.
std::unique_ptr<Backend> MakeTerminalBackend() {
  auto backend = std::make_unique<terminal::TerminalBackend>();
  if (!backend->Start()) return nullptr;
  return backend;
}

}  // namespace host
