// The door back end and the session around it: the command line, the drop file, the names a
// session claims, the log line, and the clean end of a session from inside a wait for a key.
//
// Signals reach the main flow through a self-pipe: SIGHUP and SIGTERM (the board hangs up or
// ends the door) leave a byte on it, which ReadKey and Pause see in their poll.
#include "platform/host/door/door.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <vector>

#include "platform/host/door/door_keys.h"
#include "platform/host/door/door_screen.h"
#include "platform/host/machine.h"
#include "platform/host/terminal/renderer.h"

namespace host::door {
namespace {

constexpr long kDefaultIdleMs = 5 * 60 * 1000;

// How a session ended, for the log line.
enum class End { kProgram, kHangUp, kIdle, kTimeUp };

struct Session {
  bool requested = false;  // --door was given
  bool active = false;
  std::string drop_path;
  DropFile caller;
  std::string program;
  std::string log_path;
  int log_fd = -1;
  long idle_ms = kDefaultIdleMs;
  long time_limit_ms = -1;                    // from --time-limit; -1 uses the drop file's
  std::map<std::string, std::string> claims;  // a DOS name's host path -> the path it uses
  std::vector<std::string> created;           // paths this session created
  Describer describer = nullptr;
  End end = End::kProgram;
};

Session& TheSession() {
  static Session* session = new Session();
  return *session;
}

int g_signal_pipe_write = -1;

void OnHangUpSignal(int) {
  const int saved = errno;
  const char byte = 'h';
  if (g_signal_pipe_write >= 0) [[maybe_unused]]
    const ssize_t n = write(g_signal_pipe_write, &byte, 1);
  errno = saved;
}

long NowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long>(now.tv_sec) * 1000L + now.tv_nsec / 1000000L;
}

// "20ms", "30s", "5m", or a bare number of minutes; false when it is none of these.
bool ParseDuration(const std::string& text, long& ms) {
  std::size_t digits = 0;
  long value = 0;
  while (digits < text.size() && digits < 9 &&
         std::isdigit(static_cast<unsigned char>(text[digits]))) {
    value = value * 10 + (text[digits] - '0');
    ++digits;
  }
  if (digits == 0) return false;
  const std::string unit = text.substr(digits);
  if (unit == "ms") {
    ms = value;
  } else if (unit == "s") {
    ms = value * 1000L;
  } else if (unit == "m" || unit.empty()) {
    ms = value * 60000L;
  } else {
    return false;
  }
  return true;
}

bool WriteAllTo(int fd, const char* bytes, std::size_t count) {
  while (count > 0) {
    const ssize_t n = write(fd, bytes, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    count -= static_cast<std::size_t>(n);
  }
  return true;
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// True when `folder` holds an entry named `name` in any case.
bool ExistsInAnyCase(const std::string& folder, const std::string& name) {
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return false;
  const std::string wanted = Upper(name);
  bool found = false;
  while (dirent* entry = readdir(dir)) {
    if (Upper(entry->d_name) == wanted) {
      found = true;
      break;
    }
  }
  closedir(dir);
  return found;
}

// True when `host_path` names an entry of the current folder (the door's folder).
bool InDoorFolder(const std::string& host_path) {
  const std::size_t slash = host_path.rfind('/');
  if (slash == std::string::npos) return true;
  const std::string folder = slash == 0 ? "/" : host_path.substr(0, slash);
  char here[PATH_MAX];
  char there[PATH_MAX];
  if (getcwd(here, sizeof here) == nullptr || realpath(folder.c_str(), there) == nullptr) {
    return false;
  }
  return std::strcmp(here, there) == 0;
}

const char* EndName(End end) {
  switch (end) {
    case End::kHangUp:
      return "hang-up";
    case End::kIdle:
      return "idle";
    case End::kTimeUp:
      return "time up";
    default:
      return "quit";
  }
}

void WriteLogLine(const std::string& what) {
  Session& session = TheSession();
  char stamp[32] = "";
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  if (gmtime_r(&now, &utc) != nullptr)
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
  const std::string line = std::string(stamp) + " " + session.program + ": node " +
                           std::to_string(session.caller.node) + ", caller \"" +
                           session.caller.caller + "\", " + what + "\n";
  WriteAllTo(session.log_fd >= 0 ? session.log_fd : 2, line.data(), line.size());
}

// At the end of the session, by any path: a session the door ended leaves no empty file it
// created (joinform's plain answers file while its questionnaire waits); the log line follows.
void FinishSession() {
  Session& session = TheSession();
  std::vector<std::string> remaining;
  for (const std::string& path : session.created) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    if (session.end != End::kProgram && info.st_size == 0) {
      unlink(path.c_str());
      continue;
    }
    remaining.push_back(path);
  }
  std::string role = "-";
  std::string file = "-";
  if (session.describer != nullptr) {
    session.describer(remaining.data(), remaining.size(), role, file);
  }
  WriteLogLine("role " + role + ", file " + file + ", end " + EndName(session.end));
  if (session.log_fd >= 0) close(session.log_fd);
  session.log_fd = -1;
}

class DoorBackend final : public Backend {
 public:
  DoorBackend() : screen_(TheSession().caller.cursor_modes), keys_(TheSession().caller.telnet) {}
  ~DoorBackend() override { Restore(); }

  bool Start();
  void Present(const Frame& frame) override;
  bool ReadKey(Key& key) override;
  void Tone(std::uint16_t) override {
    if (!tone_on_) Bell();
    tone_on_ = true;
  }
  void Silence() override { tone_on_ = false; }
  void Bell() override { Send("\a"); }
  void Pause(std::uint16_t pause_ms) override;
  void Restore() override;

 private:
  // Writes all of `bytes` to the caller, waiting while the connection takes nothing (EAGAIN) up
  // to the idle limit. A failed write is a hang-up: nothing more is written.
  void Send(std::string_view bytes);
  // Ends the session through the one exit path, after a notice when the caller is still there.
  [[noreturn]] void EndSession(End end, const char* notice);
  bool HangUpSignalled();

  DoorScreen screen_;
  DoorKeyDecoder keys_;
  bool started_ = false;
  bool restored_ = false;
  bool gone_ = false;  // the caller has hung up: nothing is written, nothing is waited for
  bool tone_on_ = false;
  bool frame_mark_ = false;
  bool raw_ = false;
  termios saved_{};
  int signal_pipe_[2] = {-1, -1};
  long last_key_ms_ = 0;
  long deadline_ms_ = -1;  // when the caller's time is up, -1 for never
  std::string out_;
};

bool DoorBackend::Start() {
  Session& session = TheSession();
  if (pipe2(signal_pipe_, O_NONBLOCK | O_CLOEXEC) != 0) return false;
  g_signal_pipe_write = signal_pipe_[1];
  struct sigaction action {};
  action.sa_handler = OnHangUpSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGHUP, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  // A write to a closed connection fails with EPIPE instead of ending the process unseen.
  signal(SIGPIPE, SIG_IGN);
  // Only a terminal has modes to change: raw input, as the terminal back end sets it.
  if (isatty(0) != 0 && tcgetattr(0, &saved_) == 0) {
    termios raw = saved_;
    raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                          ICRNL | IXON | IXOFF);
    raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    raw_ = tcsetattr(0, TCSANOW, &raw) == 0;
  }
  const char* mark = std::getenv("ORVEN_FRAME_MARK");
  frame_mark_ = mark != nullptr && std::strcmp(mark, "1") == 0;
  last_key_ms_ = NowMs();
  long limit_ms = session.time_limit_ms;
  if (session.caller.time_left_s >= 0) {
    const long drop_ms = session.caller.time_left_s * 1000L;
    if (limit_ms < 0 || drop_ms < limit_ms) limit_ms = drop_ms;
  }
  deadline_ms_ = limit_ms < 0 ? -1 : last_key_ms_ + limit_ms;
  started_ = true;
  return true;
}

void DoorBackend::Send(std::string_view bytes) {
  if (gone_ || restored_) return;
  const char* data = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = write(1, data, left);
    if (n > 0) {
      data += n;
      left -= static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A slow connection: wait until it takes more, but not past the idle limit.
      pollfd p{1, POLLOUT, 0};
      const long limit = TheSession().idle_ms;
      if (poll(&p, 1, static_cast<int>(limit > 0x7FFFFFFF ? 0x7FFFFFFF : limit)) > 0 &&
          (p.revents & POLLOUT) != 0) {
        continue;
      }
    }
    // EPIPE, ECONNRESET, EIO or a connection that stays full: the caller is gone.
    gone_ = true;
    return;
  }
}

bool DoorBackend::HangUpSignalled() {
  char buffer[16];
  return read(signal_pipe_[0], buffer, sizeof buffer) > 0;
}

void DoorBackend::EndSession(End end, const char* notice) {
  Session& session = TheSession();
  session.end = end;
  if (notice != nullptr && !gone_) {
    // One line at the foot of the screen, in plain colours.
    out_ = "\x1b[0m\x1b[25;1H";
    out_ += notice;
    out_ += "\r\n";
    Send(out_);
  }
  gone_ = true;
  Shutdown(end == End::kHangUp ? kStatusHangUp : end == End::kIdle ? kStatusIdle : kStatusTimeUp);
}

void DoorBackend::Present(const Frame& frame) {
  if (gone_ || restored_) return;
  out_.clear();
  screen_.Render(frame, out_);
  if (TheSession().caller.telnet) EscapeTelnet(out_);
  if (frame_mark_) out_ += terminal::kFrameMark;
  if (!out_.empty()) Send(out_);
}

bool DoorBackend::ReadKey(Key& key) {
  if (restored_) return false;
  bool wait_marked = false;
  for (;;) {
    if (gone_) EndSession(End::kHangUp, nullptr);
    const long now = NowMs();
    if (deadline_ms_ >= 0 && now >= deadline_ms_) {
      EndSession(End::kTimeUp, "Your time is up: the door closes now. Goodbye!");
    }
    DoorKeyDecoder::Result result = keys_.Next(key);
    if (result == DoorKeyDecoder::Result::kKey) {
      last_key_ms_ = now;
      return true;
    }
    const long idle_end = last_key_ms_ + TheSession().idle_ms;
    if (now >= idle_end) {
      EndSession(End::kIdle, "No key for too long: the door closes now. Goodbye!");
    }
    long timeout = idle_end - now;
    if (deadline_ms_ >= 0 && deadline_ms_ - now < timeout) timeout = deadline_ms_ - now;
    if (result == DoorKeyDecoder::Result::kPartial && timeout > DoorKeyDecoder::wait_ms()) {
      timeout = DoorKeyDecoder::wait_ms();
    }
    if (result == DoorKeyDecoder::Result::kNone && frame_mark_ && !wait_marked) {
      Send(terminal::kWaitMark);
      wait_marked = true;
    }
    // Standard output is watched too: a connection closed for writing ends the session even
    // while no frame is written.
    pollfd fds[3] = {{0, POLLIN, 0}, {signal_pipe_[0], POLLIN, 0}, {1, 0, 0}};
    const int ready = poll(fds, 3, static_cast<int>(timeout > 0x7FFFFFFF ? 0x7FFFFFFF : timeout));
    if (ready < 0) {
      if (errno == EINTR) continue;
      EndSession(End::kHangUp, nullptr);
    }
    if (((fds[1].revents & POLLIN) != 0 && HangUpSignalled()) ||
        (fds[2].revents & (POLLHUP | POLLERR)) != 0) {
      gone_ = true;
      EndSession(End::kHangUp, nullptr);
    }
    if (ready == 0) {
      if (result == DoorKeyDecoder::Result::kPartial &&
          keys_.Force(key) == DoorKeyDecoder::Result::kKey) {
        last_key_ms_ = NowMs();
        return true;
      }
      continue;
    }
    if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      std::uint8_t buffer[1024];
      const ssize_t n = read(0, buffer, sizeof buffer);
      if (n > 0) {
        keys_.Push(buffer, static_cast<std::size_t>(n));
        wait_marked = false;
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
        // End of input, ECONNRESET or EIO: the caller has hung up.
        gone_ = true;
        EndSession(End::kHangUp, nullptr);
      }
    }
  }
}

void DoorBackend::Pause(std::uint16_t pause_ms) {
  // Once the caller is gone, pauses do not wait: the program runs on to its next wait for a key,
  // where the session ends (joinform so finishes an application whose answers are all given).
  const long end = NowMs() + pause_ms;
  while (!gone_) {
    const long left = end - NowMs();
    if (left <= 0) return;
    // Keys typed meanwhile stay unread; only a hang-up is looked for.
    pollfd fds[3] = {{signal_pipe_[0], POLLIN, 0}, {0, POLLRDHUP, 0}, {1, 0, 0}};
    if (poll(fds, 3, static_cast<int>(left)) <= 0) continue;
    if ((fds[0].revents & POLLIN) != 0 && HangUpSignalled()) gone_ = true;
    if ((fds[1].revents & (POLLHUP | POLLRDHUP | POLLERR)) != 0) gone_ = true;
    if ((fds[2].revents & (POLLHUP | POLLERR)) != 0) gone_ = true;
  }
}

void DoorBackend::Restore() {
  if (!started_ || restored_) return;
  restored_ = true;
  if (raw_) tcsetattr(0, TCSANOW, &saved_);
  raw_ = false;
  // The session is ending: a hang-up signal that comes late must not cut that end short.
  signal(SIGHUP, SIG_IGN);
  signal(SIGTERM, SIG_IGN);
  g_signal_pipe_write = -1;
  close(signal_pipe_[0]);
  close(signal_pipe_[1]);
  signal_pipe_[0] = signal_pipe_[1] = -1;
}

}  // namespace

int TakeOption(int argc, char** argv, int& i, std::string& error) {
  Session& session = TheSession();
  const std::string arg = argv[i];
  auto value_of = [&](const char* name, std::string& value) {
    const std::string prefix = std::string(name) + "=";
    if (arg.compare(0, prefix.size(), prefix) != 0) return false;
    value = arg.substr(prefix.size());
    return true;
  };
  std::string value;
  if (arg == "--door") {
    session.requested = true;
    if (i + 1 < argc && argv[i + 1][0] != '-' && LooksLikeDropFile(argv[i + 1])) {
      session.drop_path = argv[++i];
    }
    return 1;
  }
  if (value_of("--door", value)) {
    session.requested = true;
    session.drop_path = value;
    return 1;
  }
  if (value_of("--door-log", value)) {
    if (value.empty()) {
      error = "--door-log needs a file name";
      return -1;
    }
    session.log_path = value;
    return 1;
  }
  for (const char* name : {"--idle-limit", "--time-limit"}) {
    if (!value_of(name, value)) continue;
    long ms = 0;
    if (!ParseDuration(value, ms) || ms <= 0) {
      error = std::string(name) + " takes a duration such as 5m, 90s or 500ms";
      return -1;
    }
    (std::strcmp(name, "--idle-limit") == 0 ? session.idle_ms : session.time_limit_ms) = ms;
    return 1;
  }
  return 0;
}

bool Prepare(const char* program, std::string& error) {
  Session& session = TheSession();
  session.program = program;
  if (!session.requested) {
    const char* variable = std::getenv("ORVEN_DOOR");
    if (variable == nullptr) return true;
    session.requested = true;
    session.drop_path = variable;
  }
  if (!session.drop_path.empty() && !ReadDropFile(session.drop_path, session.caller, error)) {
    error = "drop file " + session.drop_path + ": " + error;
    return false;
  }
  if (!session.log_path.empty()) {
    session.log_fd = open(session.log_path.c_str(),
                          O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (session.log_fd < 0) {
      error = "log file " + session.log_path + ": " + std::strerror(errno);
      return false;
    }
  }
  if (!session.caller.ansi) {
    // The screens are forms and pages drawn by position and colour; a terminal without ANSI
    // cannot show them, so the caller is told so instead of getting a garbled screen.
    static const char kRefusal[] =
        "\r\nThis door needs a terminal with ANSI graphics. Please turn ANSI on and call "
        "again.\r\n";
    signal(SIGPIPE, SIG_IGN);
    WriteAllTo(1, kRefusal, sizeof kRefusal - 1);
    WriteLogLine("refused: the caller's terminal has no ANSI");
    error = "the caller's terminal has no ANSI (the drop file says ASCII); the door was refused";
    return false;
  }
  session.active = true;
  return true;
}

bool Active() {
  return TheSession().active;
}

const DropFile& Caller() {
  return TheSession().caller;
}

void SetDescriber(Describer describer) {
  TheSession().describer = describer;
}

bool ClaimName(std::string& host_path, bool creating, bool erasing, std::uint16_t& error) {
  Session& session = TheSession();
  if (!session.active) return true;
  const auto claimed = session.claims.find(host_path);
  if (claimed != session.claims.end()) {
    host_path = claimed->second;
    // Once erased, the name is free again: a later create claims it anew.
    if (erasing) session.claims.erase(claimed);
    return true;
  }
  // A caller's name can only make or remove a file in the door's own folder: the DOS layer
  // has resolved `\`, `..` and drive letters, and anything that lands elsewhere is refused.
  if ((creating || erasing) && !InDoorFolder(host_path)) {
    error = 3;  // path not found
    return false;
  }
  if (!creating) return true;

  const std::size_t slash = host_path.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : host_path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? host_path : host_path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
  const std::string extension = dot == std::string::npos ? "" : name.substr(dot);
  const std::string node = std::to_string(session.caller.node);
  for (int candidate = -1; candidate < 27; ++candidate) {
    std::string path = host_path;
    if (candidate >= 0) {
      std::string suffix = "~" + node;
      if (candidate > 0) suffix.push_back(static_cast<char>('A' + candidate - 1));
      const std::size_t keep = suffix.size() >= 8 ? 1 : 8 - suffix.size();
      // DOS names are upper case; the candidates are made so whatever case was found on disk.
      path = folder + Upper(stem.substr(0, keep)) + suffix + Upper(extension);
      if (ExistsInAnyCase(folder, path.substr(folder.size()))) continue;
    }
    // The claim is made by creating the file, so that two sessions cannot both take a name.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return true;  // the DOS layer reports why the name cannot be created
    }
    close(fd);
    session.claims[host_path] = path;
    char here[PATH_MAX];
    if (path[0] != '/' && getcwd(here, sizeof here) != nullptr) {
      session.created.push_back(std::string(here) + "/" + path);
    } else {
      session.created.push_back(path);
    }
    host_path = path;
    return true;
  }
  error = 5;  // access denied: every name is taken
  return false;
}

std::unique_ptr<Backend> MakeDoorBackend() {
  auto backend = std::make_unique<DoorBackend>();
  if (!backend->Start()) return nullptr;
  AtShutdown(FinishSession);
  return backend;
}

}  // namespace host::door
