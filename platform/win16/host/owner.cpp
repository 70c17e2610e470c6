// The desktop's owner: one process per desktop that alone touches the terminal. It composes the
// windows of its clients with the terminal back end's renderer, decodes keys with its key
// decoder and gives each key to the task of the top window.
//
// Signals reach the main loop through one self-pipe, one byte per request:
//   'w'  SIGWINCH   the size changed: repaint everything
//   'c'  SIGCONT    continued after a stop: take the terminal again when in the foreground
//   's'  SIGUSR1    write a snapshot of the desktop (cells and PNG)
// A stop (SIGTSTP) gives the terminal back in the handler and then stops the whole job, so no
// task of it stops before the terminal is the shell's again. The terminal is taken only while
// the owner's job is in the foreground, so it is never stopped by SIGTTOU or SIGTTIN.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "desktop.h"
#include "platform/host/terminal/cellpng.h"
#include "platform/host/terminal/keys.h"
#include "platform/host/terminal/renderer.h"
#include "platform/host/terminal_factory.h"
#include "screen.h"

namespace win16::detail {
namespace {

using host::terminal::kEnterSequence;
using host::terminal::kLeaveSequence;

// What the signal handlers need, reachable without locks or allocation.
termios g_saved{};
termios g_raw{};
volatile sig_atomic_t g_active = 0;  // the terminal is set up by this process
int g_signal_pipe_write = -1;

void WriteRaw(std::string_view text) {
  const char* bytes = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const ssize_t n = write(STDOUT_FILENO, bytes, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    bytes += n;
    left -= static_cast<std::size_t>(n);
  }
}

void Request(char what) {
  if (g_signal_pipe_write >= 0) {
    [[maybe_unused]] const ssize_t n = write(g_signal_pipe_write, &what, 1);
  }
}

// Async-signal-safe: write() and tcsetattr() only.
void GiveBackNow() {
  if (!g_active) return;
  g_active = 0;
  WriteRaw(kLeaveSequence);
  tcsetattr(STDIN_FILENO, TCSADRAIN, &g_saved);
}

void OnFatal(int signal_number) {
  const int saved_errno = errno;
  GiveBackNow();
  raise(signal_number);  // SA_RESETHAND put the default action back
  errno = saved_errno;
}

// The whole job stops, after the terminal is given back: the tasks of the job ignore SIGTSTP
// and wait for this SIGSTOP, so the shell sees the job stopped only once its terminal is back.
// SIGSTOP and not SIGTSTP, since a job whose shell is gone would have SIGTSTP discarded.
void OnStop(int) {
  const int saved_errno = errno;
  GiveBackNow();
  kill(0, SIGSTOP);
  Request('c');
  errno = saved_errno;
}

void OnContinue(int) {
  Request('c');
}
void OnResize(int) {
  Request('w');
}
void OnSnapshot(int) {
  Request('s');
}

void Handle(int signal_number, void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;
  sigaction(signal_number, &action, nullptr);
}

// True when the owner's job may use the terminal: it is the terminal's foreground job, or the
// terminal is not the owner's controlling terminal (a task started with setsid), where no job
// control applies.
bool InForeground() {
  const pid_t foreground = tcgetpgrp(STDIN_FILENO);
  if (foreground < 0) return errno == ENOTTY;
  return foreground == getpgrp();
}

bool IsSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && std::strcmp(value, "1") == 0;
}

int TerminalRows() {
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0) return size.ws_row;
  return kVgaGeometry.rows;
}

// A connection: the starter's, or one accepted from the folder's socket.
struct Connection {
  int fd = -1;
  int id = 0;
  bool starter = false;
};

// A task asked to end by the end-task key: killed outright if it is still there after this.
struct Ending {
  int client = 0;
  long pid = 0;
  std::chrono::steady_clock::time_point deadline;
};
constexpr auto kEndGrace = std::chrono::seconds(2);

class Owner {
 public:
  Owner(int listener, int starter, std::string socket_path)
      : listener_(listener),
        socket_path_(std::move(socket_path)),
        desk_(GeometryForRows(TerminalRows()), getpid(), getpgrp()),
        renderer_(host::terminal::ChooseColourMode(std::getenv("TERM"), std::getenv("COLORTERM")),
                  IsSet("ORVEN_FRAME_MARK"), IsSet("ORVEN_CENTRE")),
        keys_(std::getenv("TERM")),
        frame_mark_(IsSet("ORVEN_FRAME_MARK")) {
    Add(starter, true);
  }

  [[noreturn]] void Run();

 private:
  void Add(int fd, bool starter);
  void Drop(std::size_t index);
  void Accept();
  void Receive(std::size_t index);
  void TakeRequests();
  void TakeTerminal();
  void ReadTerminal();
  void Deliver(const host::Key& key);
  void AskToEndTask();
  void AnswerEndTask(const host::Key& key);
  void Present(bool whole = false);
  void Snapshot();
  void Send(int client, const std::string& packet);
  int PollTimeout() const;
  [[noreturn]] void End();

  int listener_;
  std::string socket_path_;
  Desk desk_;
  host::terminal::ScreenRenderer renderer_;
  host::terminal::KeyDecoder keys_;
  bool frame_mark_;
  std::vector<Connection> connections_;
  int next_id_ = 1;
  int signal_pipe_[2] = {-1, -1};
  bool taken_ = false;    // the terminal is set up and shows the desktop
  bool partial_ = false;  // the key decoder holds the start of a sequence
  bool wait_marked_ = false;
  int end_target_ = -1;  // the client the end-task box asks about
  std::vector<Ending> endings_;
  int snapshots_ = 0;
  std::string notes_;
  bool starter_left_ = false;
};

void Owner::Add(int fd, bool starter) {
  ucred who{};
  socklen_t size = sizeof who;
  // Only a task of this user is taken; the kernel vouches for its ids.
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &who, &size) != 0 || who.uid != geteuid()) {
    close(fd);
    if (starter) End();
    return;
  }
  Connection connection{fd, next_id_++, starter};
  connections_.push_back(connection);
  desk_.Connect(connection.id, who.pid);
}

void Owner::Drop(std::size_t index) {
  const Connection gone = connections_[index];
  connections_.erase(connections_.begin() + static_cast<std::ptrdiff_t>(index));
  close(gone.fd);
  const int focus = desk_.Focus();
  if (desk_.Disconnect(gone.id)) Present();
  if (desk_.Focus() != focus) wait_marked_ = false;
  std::erase_if(endings_, [&](const Ending& ending) { return ending.client == gone.id; });
  if (end_target_ == gone.id) {
    end_target_ = -1;
    desk_.SetOwnBox(nullptr);
    wait_marked_ = false;
    Present();
  }
  if (gone.starter) End();
}

void Owner::Accept() {
  const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd >= 0) Add(fd, false);
}

void Owner::Send(int client, const std::string& packet) {
  for (const Connection& connection : connections_) {
    if (connection.id != client) continue;
    // A task that reads none of its keys loses the ones that no longer fit; it is not waited for.
    [[maybe_unused]] const ssize_t sent =
        send(connection.fd, packet.data(), packet.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    return;
  }
}

void Owner::Receive(std::size_t index) {
  const Connection connection = connections_[index];
  std::array<std::uint8_t, desk::kMostPacketBytes + 1> packet{};
  // MSG_TRUNC gives a packet's whole length, so one that is too long is seen as such.
  const ssize_t got = recv(connection.fd, packet.data(), packet.size(), MSG_DONTWAIT | MSG_TRUNC);
  if (got < 0 && (errno == EAGAIN || errno == EINTR)) return;
  if (got <= 0 || static_cast<std::size_t>(got) > desk::kMostPacketBytes) {
    Drop(index);
    return;
  }
  std::string reply;
  bool changed = false;
  const int focus = desk_.Focus();
  if (!desk_.Take(connection.id, packet.data(), static_cast<std::size_t>(got), taken_, reply,
                  changed)) {
    Drop(index);  // garbage: the client is not trusted further
    return;
  }
  // A harness is told again that the keyboard waits when a new wait begins or another task's
  // window comes on top, not when a window beneath changes.
  if (packet[0] == desk::kWaiting || desk_.Focus() != focus) wait_marked_ = false;
  if (changed) Present();
  const Desk::Client* client = desk_.Find(connection.id);
  if (client != nullptr && client->leaving && connection.starter) {
    // The desktop ends with its starter; the terminal is given back before it is told so.
    starter_left_ = true;
    End();
  }
  if (!reply.empty()) Send(connection.id, reply);
}

void Owner::TakeTerminal() {
  if (taken_ || !InForeground()) return;
  if (tcgetattr(STDIN_FILENO, &g_saved) != 0) return;
  g_raw = host::RawModeOf(g_saved);
  g_active = 1;
  tcsetattr(STDIN_FILENO, TCSADRAIN, &g_raw);
  WriteRaw(kEnterSequence);
  taken_ = true;
  Present(true);
}

void Owner::TakeRequests() {
  char buffer[64];
  bool repaint = false, snapshot = false, resumed = false;
  ssize_t n = 0;
  while ((n = read(signal_pipe_[0], buffer, sizeof buffer)) > 0) {
    for (ssize_t i = 0; i < n; ++i) {
      if (buffer[i] == 's') snapshot = true;
      if (buffer[i] == 'w') repaint = true;
      if (buffer[i] == 'c') resumed = true;
    }
  }
  if (resumed && taken_ && !g_active) {
    // The stop gave the terminal back; it is taken again once the job is in the foreground.
    taken_ = false;
  }
  if (!taken_) TakeTerminal();
  if (repaint && taken_) Present(true);
  if (snapshot) Snapshot();
}

void Owner::Present(bool whole) {
  if (!taken_) return;
  if (whole) {
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
      renderer_.Resize(size.ws_col, size.ws_row);
    }
    renderer_.Invalidate();
    wait_marked_ = false;
  }
  const std::vector<std::uint8_t> cells = desk_.Compose();
  std::string out;
  renderer_.Render(host::Frame{cells.data(), 0, 0, false, desk_.geometry().rows, false}, out);
  if (!out.empty()) WriteRaw(out);
}

void Owner::Snapshot() {
  const std::vector<std::uint8_t> cells = desk_.Compose();
  const int rows = desk_.geometry().rows;
  ++snapshots_;
  const char* folder = std::getenv("ORVEN_SNAPSHOT_DIR");
  std::string base = folder != nullptr && *folder != '\0' ? std::string(folder) + "/" : "";
  base += "orven-screen-" + std::to_string(getpid()) + "-" + std::to_string(snapshots_);
  const std::string dump = base + ".bin";
  const std::string picture = base + ".png";
  const int fd = open(dump.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  bool written = fd >= 0;
  for (std::size_t done = 0; written && done < cells.size();) {
    const ssize_t n = write(fd, cells.data() + done, cells.size() - done);
    written = n > 0;
    if (written) done += static_cast<std::size_t>(n);
  }
  notes_ +=
      written ? "orven: screen cells written to " + dump + " (80 x " + std::to_string(rows) + ")\n"
              : "orven: cannot write " + dump + ": " + std::strerror(errno) + "\n";
  if (fd >= 0) close(fd);
  std::string error;
  notes_ += cellpng::RenderCellsPng(cells.data(), 80, rows, picture, error)
                ? "orven: screen picture written to " + picture + "\n"
                : "orven: no picture: " + error + "\n";
  // On this terminal the lines would land in the desktop; they wait for the end.
  if (isatty(STDERR_FILENO) == 0) {
    [[maybe_unused]] const ssize_t n = write(STDERR_FILENO, notes_.data(), notes_.size());
    notes_.clear();
  }
}

bool IsEndTaskKey(const host::Key& key) {
  // Ctrl+\ (every terminal sends it), and Ctrl+Alt+Del where the terminal passes it on: it
  // arrives as the enhanced keyboard's Alt+Del.
  return (key.character == 0x1C && key.scan == 43) || (key.character == 0 && key.scan == 163);
}

void Owner::AskToEndTask() {
  int target = desk_.Focus();
  if (target < 0) {
    // A bare desktop: the task that joined last and is still there (the loader waiting with its
    // window hidden, say).
    for (const Desk::Client& client : desk_.clients()) {
      if (client.hello && !client.leaving) target = client.id;
    }
  }
  const Desk::Client* client = desk_.Find(target);
  if (client == nullptr) return;
  end_target_ = target;
  const std::string name = client->name.empty() ? "(unnamed)" : client->name;
  const std::string text = "End the task " + name +
                           "?\n\nIt does not answer, or you want it to "
                           "stop now.\nAny work it has not saved is lost.\n\nEnter ends the task. "
                           "Esc goes back to it.";
  const Cells box = MessageBoxCells("End Task", text.c_str(), true, desk_.geometry().rows);
  desk_.SetOwnBox(&box);
  wait_marked_ = false;
  Present();
}

void Owner::AnswerEndTask(const host::Key& key) {
  if (key.character == 0x1B) {
    end_target_ = -1;
  } else if (key.character == '\r') {
    const Desk::Client* client = desk_.Find(end_target_);
    if (client != nullptr && client->pid > 0 && client->pid != getpid()) {
      kill(static_cast<pid_t>(client->pid), SIGTERM);
      endings_.push_back(
          Ending{end_target_, client->pid, std::chrono::steady_clock::now() + kEndGrace});
    }
    end_target_ = -1;
  } else {
    return;
  }
  desk_.SetOwnBox(nullptr);
  wait_marked_ = false;
  Present();
}

void Owner::Deliver(const host::Key& key) {
  if (renderer_.too_small()) {
    // Nothing changes out of sight: a key typed under the notice is thrown away, since held for
    // later it would act unseen. Ctrl-C ends the loader as SIGINT ends a terminal program; the
    // loader then ends the desktop, which gives the terminal back.
    if (key.character == 3) {
      for (const Connection& connection : connections_) {
        const Desk::Client* client = connection.starter ? desk_.Find(connection.id) : nullptr;
        if (client != nullptr) kill(static_cast<pid_t>(client->pid), SIGINT);
      }
    }
    return;
  }
  if (end_target_ >= 0) {
    AnswerEndTask(key);
    return;
  }
  if (IsEndTaskKey(key)) {
    AskToEndTask();
    return;
  }
  const int focus = desk_.Focus();
  if (focus < 0) return;
  std::string packet(1, static_cast<char>(desk::kKey));
  packet.push_back(static_cast<char>(key.character));
  packet.push_back(static_cast<char>(key.scan));
  Send(focus, packet);
  if (Desk::Client* client = desk_.Find(focus)) client->waiting = false;
  wait_marked_ = false;
}

void Owner::ReadTerminal() {
  char buffer[1024];
  const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
  if (n > 0) {
    keys_.Push(buffer, static_cast<std::size_t>(n));
  } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
    if (!InForeground()) {
      // The job went to the background: the terminal is the shell's now.
      g_active = 0;
      taken_ = false;
      return;
    }
    End();  // the terminal is gone
  }
}

int Owner::PollTimeout() const {
  int timeout = -1;
  if (partial_) timeout = keys_.wait_ms();
  if (!taken_) timeout = 250;  // the job may come to the foreground without a signal
  if (!endings_.empty()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          endings_.front().deadline - std::chrono::steady_clock::now())
                          .count();
    const int wait = static_cast<int>(std::max<long long>(0, left));
    timeout = timeout < 0 ? wait : std::min(timeout, wait);
  }
  return timeout;
}

void Owner::Run() {
  prctl(PR_SET_NAME, "orven-desktop", 0, 0, 0);
  if (pipe2(signal_pipe_, O_NONBLOCK | O_CLOEXEC) != 0) End();
  g_signal_pipe_write = signal_pipe_[1];
  for (const int signal_number :
       {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGABRT, SIGBUS, SIGFPE}) {
    Handle(signal_number, OnFatal, SA_RESETHAND);
  }
  Handle(SIGTSTP, OnStop, SA_RESTART);
  Handle(SIGCONT, OnContinue, SA_RESTART);
  Handle(SIGWINCH, OnResize, SA_RESTART);
  Handle(SIGUSR1, OnSnapshot, SA_RESTART);
  for (const int signal_number : {SIGTTOU, SIGTTIN, SIGPIPE}) signal(signal_number, SIG_IGN);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);

  TakeTerminal();
  for (;;) {
    // Keys decoded: to the top window's task, or to the end-task box.
    for (;;) {
      host::Key key{};
      const auto result = keys_.Next(key);
      partial_ = result == host::terminal::KeyDecoder::Result::kPartial;
      if (result != host::terminal::KeyDecoder::Result::kKey) break;
      Deliver(key);
    }
    // Tasks asked to end that are still there are ended outright.
    const auto now = std::chrono::steady_clock::now();
    for (const Ending& ending : endings_) {
      if (ending.deadline <= now) kill(static_cast<pid_t>(ending.pid), SIGKILL);
    }
    std::erase_if(endings_, [&](const Ending& ending) { return ending.deadline <= now; });
    // A harness is told when the keyboard waits: a box of the top window's task, or the owner's
    // own, waits for a key and none is left to give.
    if (frame_mark_ && taken_ && !wait_marked_ && !partial_ && !renderer_.too_small()) {
      const Desk::Client* focus = desk_.Find(desk_.Focus());
      if (end_target_ >= 0 || (focus != nullptr && focus->waiting)) {
        WriteRaw(host::terminal::kWaitMark);
        wait_marked_ = true;
      }
    }

    std::vector<pollfd> fds;
    fds.push_back({signal_pipe_[0], POLLIN, 0});
    fds.push_back({taken_ ? STDIN_FILENO : -1, POLLIN, 0});
    fds.push_back({listener_, POLLIN, 0});
    for (const Connection& connection : connections_) fds.push_back({connection.fd, POLLIN, 0});
    const int ready = poll(fds.data(), fds.size(), PollTimeout());
    if (ready < 0 && errno != EINTR) End();
    if (ready == 0 && partial_) {
      host::Key key{};
      if (keys_.Force(key) == host::terminal::KeyDecoder::Result::kKey) Deliver(key);
      partial_ = false;
    }
    if (ready <= 0) {
      TakeRequests();  // a job that came to the foreground takes the terminal
      continue;
    }
    if (fds[0].revents & POLLIN) TakeRequests();
    if (taken_ && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) ReadTerminal();
    if (fds[2].revents & POLLIN) Accept();
    // Connections from the end, so that a dropped one does not shift those still to be read.
    for (std::size_t i = connections_.size(); i-- > 0;) {
      const std::size_t slot = i + 3;
      if (slot < fds.size() && fds[slot].fd == connections_[i].fd &&
          (fds[slot].revents & (POLLIN | POLLHUP | POLLERR))) {
        Receive(i);
      }
    }
  }
}

void Owner::End() {
  GiveBackNow();
  // The tasks of the job end with the desktop, as Windows ends its tasks with the session; tasks
  // of other jobs that showed here lose their connection.
  for (const Desk::Client& client : desk_.clients()) {
    if (client.pid > 0 && client.pgrp == getpgrp() && client.pid != getpid()) {
      bool starter = false;
      for (const Connection& connection : connections_) {
        if (connection.id == client.id) starter = connection.starter;
      }
      if (!starter) kill(static_cast<pid_t>(client.pid), SIGTERM);
    }
  }
  if (listener_ >= 0) unlink(socket_path_.c_str());
  if (starter_left_) {
    for (const Connection& connection : connections_) {
      if (connection.starter) {
        const char left = static_cast<char>(desk::kLeft);
        [[maybe_unused]] const ssize_t sent =
            send(connection.fd, &left, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
      }
    }
  }
  if (!notes_.empty()) {
    [[maybe_unused]] const ssize_t n = write(STDERR_FILENO, notes_.data(), notes_.size());
  }
  _exit(0);
}

}  // namespace

void RunOwner(int listener, int starter, const std::string& socket_path) {
  Owner owner(listener, starter, socket_path);
  owner.Run();
}

}  // namespace win16::detail
