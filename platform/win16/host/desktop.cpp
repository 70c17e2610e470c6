// A task's side of the desktop (see desktop.h): it finds the owner of its terminal, or starts
// one, sends its windows' pictures and reads the keys the owner gives it. The task itself never
// touches the terminal.
//
// Which owner a task joins, in this order:
//   1. the owner of its own job (the socket named after its process group);
//   2. an owner that shows the desktop now (a task of another job, or one started with setsid,
//      shows its boxes on top of the desktop already there);
//   3. none: once its job is in the foreground it starts its own. Until then it waits, as a
//      program in the background waits for its terminal, without touching it.
#include "desktop.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host.h"
#include "ipc.h"
#include "platform/host/little_endian.h"
#include "platform/host/terminal/renderer.h"
#include "resources.h"

namespace win16::detail {
namespace {

// This task's link to its desktop.
struct Link {
  bool tried = false;
  bool left = false;
  bool starter = false;  // this task started the owner
  std::string path;      // of the owner's socket, for the starter
  long owner_pgrp = 0;   // the job of the owner
  int fd = -1;
  Geometry geometry = kVgaGeometry;
  unsigned next_handle = 1;
};

Link& Me() {
  static Link* me = new Link();
  return *me;
}

// The terminal's modes as the starter found them before it started the owner.
termios g_found_modes{};
bool g_have_found_modes = false;

// For the signal handlers: the connection of a starter, and the owner to pass snapshots to.
volatile sig_atomic_t g_starter_fd = -1;
volatile sig_atomic_t g_owner_pid = 0;

constexpr int kOwnJobWaitMs = 2000;     // the welcome of this job's owner
constexpr int kOtherJobWaitMs = 300;    // the welcome of another job's owner, which may be stopped
constexpr int kBackgroundPollMs = 200;  // how often a task in the background looks again
constexpr int kLeaveWaitMs = 2000;  // how long a starter waits for the terminal to be given back

void PutNumber(std::string& out, std::uint32_t value, int size) {
  for (int i = 0; i < size; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

std::string Hex(unsigned long long value) {
  char text[24];
  std::snprintf(text, sizeof text, "%llx", value);
  return text;
}

bool SendPacket(int fd, const std::string& packet) {
  for (;;) {
    const ssize_t sent = send(fd, packet.data(), packet.size(), MSG_NOSIGNAL);
    if (sent == static_cast<ssize_t>(packet.size())) return true;
    if (sent < 0 && errno == EINTR) continue;
    return false;
  }
}

// Reads one packet within `timeout_ms` (-1 for ever): its size, 0 when the owner is gone, -1 on
// a timeout.
ssize_t ReceivePacket(int fd, std::uint8_t* buffer, std::size_t size, int timeout_ms) {
  for (;;) {
    pollfd waiting{fd, POLLIN, 0};
    const int ready = poll(&waiting, 1, timeout_ms);
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) return -1;
    if (ready < 0) return 0;
    const ssize_t got = recv(fd, buffer, size, MSG_DONTWAIT);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    return got < 0 ? 0 : got;
  }
}

bool SameUser(int fd) {
  ucred who{};
  socklen_t size = sizeof who;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &who, &size) == 0 && who.uid == geteuid();
}

// The address of the socket at `path`. A path too long for an address is reached through a
// descriptor of its folder (/proc/self/fd/N/NAME), which `folder_fd` keeps open until the
// caller has bound or connected; -1 when there is none.
bool AddressOf(const std::string& path, sockaddr_un& address, int& folder_fd) {
  folder_fd = -1;
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  std::string name = path;
  if (path.size() >= sizeof address.sun_path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return false;
    folder_fd = open(path.substr(0, slash).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder_fd < 0) return false;
    name = "/proc/self/fd/" + std::to_string(folder_fd) + path.substr(slash);
    if (name.size() >= sizeof address.sun_path) {
      close(folder_fd);
      folder_fd = -1;
      return false;
    }
  }
  std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
  return true;
}

// Connects to the owner's socket at `path`, a socket of this user's; -1 when none answers.
int ConnectTo(const std::string& path) {
  struct stat info {};
  sockaddr_un address{};
  int folder_fd = -1;
  if (lstat(path.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode) || info.st_uid != geteuid() ||
      !AddressOf(path, address, folder_fd)) {
    return -1;
  }
  int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd >= 0 && (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
                  !SameUser(fd))) {
    close(fd);
    fd = -1;
  }
  if (folder_fd >= 0) close(folder_fd);
  return fd;
}

struct Welcome {
  bool showing = false;
  Geometry geometry = kVgaGeometry;
  long owner_pid = 0;
  long owner_pgrp = 0;
};

// Says hello and reads the owner's welcome.
bool Greet(int fd, int timeout_ms, Welcome& welcome) {
  std::string hello(1, static_cast<char>(desk::kHello));
  PutNumber(hello, static_cast<std::uint32_t>(getpgrp()), 4);
  hello += std::string(ModuleName()).substr(0, desk::kMostNameBytes);
  if (!SendPacket(fd, hello)) return false;
  std::uint8_t packet[32];
  const ssize_t got = ReceivePacket(fd, packet, sizeof packet, timeout_ms);
  if (got != 14 || packet[0] != desk::kWelcome) return false;
  welcome.showing = packet[1] == 1;
  const int rows = le::Load16(packet + 2);
  welcome.geometry = rows == kEgaGeometry.rows ? kEgaGeometry : kVgaGeometry;
  welcome.owner_pid = static_cast<long>(le::Load32(packet + 6));
  welcome.owner_pgrp = static_cast<long>(le::Load32(packet + 10));
  return true;
}

// True when the task's job may take the terminal: it is the foreground job, or the terminal is
// not its controlling terminal (started with setsid), where no job control applies.
bool InForeground() {
  const pid_t foreground = tcgetpgrp(STDIN_FILENO);
  if (foreground < 0) return errno == ENOTTY;
  return foreground == getpgrp();
}

// Removes what owners that are gone left in the folder: sockets and locks of desktops whose lock
// nobody holds, and the stack files of an older layout.
void SweepStaleDesktops(const std::string& folder, const std::string& mine) {
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return;
  std::vector<std::string> names;
  while (const dirent* item = readdir(dir)) {
    if (std::strncmp(item->d_name, "desk-", 5) == 0) names.emplace_back(item->d_name);
  }
  closedir(dir);
  for (const std::string& name : names) {
    const std::string path = folder + "/" + name;
    if (path == mine || path == mine + ".lock") continue;
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0 || info.st_uid != geteuid()) continue;
    const bool lock = name.size() > 5 && name.compare(name.size() - 5, 5, ".lock") == 0;
    if (lock) {
      const int fd = OpenEntry(path, O_RDWR);
      if (fd < 0) continue;
      if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
        unlink(path.substr(0, path.size() - 5).c_str());
        unlink(path.c_str());
      }
      close(fd);
    } else if (S_ISREG(info.st_mode)) {
      unlink(path.c_str());  // a window stack of the older layout
    } else if (S_ISSOCK(info.st_mode) && access((path + ".lock").c_str(), F_OK) != 0) {
      unlink(path.c_str());  // a socket whose owner never had a lock
    }
  }
}

// Closes every descriptor from 3 up but those in `keep`.
void CloseAllBut(std::vector<int> keep) {
  std::sort(keep.begin(), keep.end());
  unsigned from = 3;
  for (const int fd : keep) {
    if (fd < 3) continue;
    if (static_cast<unsigned>(fd) > from) close_range(from, static_cast<unsigned>(fd) - 1, 0);
    from = static_cast<unsigned>(fd) + 1;
  }
  close_range(from, ~0U, 0);
}

// Starts the owner of this job's desktop and returns this task's connection to it, or -1.
// `path` is empty when there is no private folder: the owner then serves this task alone.
int StartOwner(const std::string& folder, const std::string& path) {
  int lock = -1;
  int listener = -1;
  if (!path.empty()) {
    lock = OpenEntry(path + ".lock", O_RDWR | O_CREAT);
    if (lock < 0) return -1;
    // The lock is the owner's for its life: while it is held, the socket is a live owner's.
    if (flock(lock, LOCK_EX | LOCK_NB) != 0) {
      close(lock);
      return -1;
    }
    SweepStaleDesktops(folder, path);
    unlink(path.c_str());  // a socket of an owner that is gone
    sockaddr_un address{};
    int folder_fd = -1;
    if (AddressOf(path, address, folder_fd)) {
      listener = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
      if (listener >= 0 &&
          (bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
           chmod(path.c_str(), 0600) != 0 || listen(listener, 16) != 0)) {
        close(listener);
        listener = -1;
      }
      if (folder_fd >= 0) close(folder_fd);
    }
  }
  g_have_found_modes = tcgetattr(STDIN_FILENO, &g_found_modes) == 0;
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
    if (listener >= 0) close(listener);
    if (lock >= 0) close(lock);
    return -1;
  }
  std::fflush(nullptr);
  // Two forks: the owner is nobody's child to reap, and stays in this task's job, so that the
  // job's stops and continues reach it.
  const pid_t middle = fork();
  if (middle == 0) {
    if (fork() != 0) _exit(0);
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
      signal(signal_number, SIG_DFL);
    }
    CloseAllBut({listener, pair[1], lock});
    RunOwner(listener, pair[1], path);
  }
  close(pair[1]);
  if (listener >= 0) close(listener);
  if (lock >= 0) close(lock);  // the owner's copy holds the lock
  if (middle < 0) {
    close(pair[0]);
    return -1;
  }
  while (waitpid(middle, nullptr, 0) < 0 && errno == EINTR) {
  }
  return pair[0];
}

// A starter that is ended by a signal first lets the owner give the terminal back, so that the
// shell that waits for it finds its terminal as it left it. Async-signal-safe.
void OnEndSignal(int signal_number) {
  const int saved_errno = errno;
  const int fd = g_starter_fd;
  if (fd >= 0) {
    const char leave = static_cast<char>(desk::kLeave);
    send(fd, &leave, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    for (int waited_ms = 0; waited_ms < kLeaveWaitMs; waited_ms += 100) {
      pollfd waiting{fd, POLLIN, 0};
      if (poll(&waiting, 1, 100) <= 0) continue;
      char packet[16];
      const ssize_t got = recv(fd, packet, sizeof packet, MSG_DONTWAIT);
      if (got <= 0 || static_cast<std::uint8_t>(packet[0]) == desk::kLeft) break;
    }
  }
  signal(signal_number, SIG_DFL);
  raise(signal_number);
  errno = saved_errno;
}

// A snapshot asked of a task is the owner's to take.
void OnSnapshot(int) {
  const int saved_errno = errno;
  if (g_owner_pid > 0) kill(static_cast<pid_t>(g_owner_pid), SIGUSR1);
  errno = saved_errno;
}

void Joined(int fd, const Welcome& welcome, bool starter) {
  Link& me = Me();
  me.fd = fd;
  me.geometry = welcome.geometry;
  me.starter = starter;
  me.owner_pgrp = welcome.owner_pgrp;
  g_owner_pid = static_cast<sig_atomic_t>(welcome.owner_pid);
  // The owner of this job stops the whole job once the terminal is back; a task of it waits
  // for that instead of stopping on its own first.
  if (welcome.owner_pgrp == getpgrp()) signal(SIGTSTP, SIG_IGN);
  if (starter) {
    g_starter_fd = fd;
    struct sigaction action {};
    action.sa_handler = OnEndSignal;
    sigemptyset(&action.sa_mask);
    for (const int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
      sigaction(signal_number, &action, nullptr);
    }
  }
}

bool Join() {
  Link& me = Me();
  if (me.tried) return me.fd >= 0;
  me.tried = true;
  if (RunsUnattended()) return false;
  std::string folder;
  const bool shared = SharedFolder(folder);
  struct stat terminal {};
  if (fstat(STDOUT_FILENO, &terminal) != 0) return false;
  const std::string prefix = "desk-" + Hex(terminal.st_rdev) + "-";
  const std::string mine = shared ? folder + "/" + prefix + Hex(getpgrp()) : std::string();
  for (int failures = 0; failures < 10;) {
    Welcome welcome;
    if (shared) {
      int fd = ConnectTo(mine);
      if (fd >= 0 && Greet(fd, kOwnJobWaitMs, welcome)) {
        Joined(fd, welcome, false);
        return true;
      }
      if (fd >= 0) close(fd);
      std::vector<std::string> others;
      if (DIR* dir = opendir(folder.c_str())) {
        while (const dirent* item = readdir(dir)) {
          const std::string name = item->d_name;
          if (name.compare(0, prefix.size(), prefix) == 0 && name.find('.') == std::string::npos &&
              folder + "/" + name != mine) {
            others.push_back(folder + "/" + name);
          }
        }
        closedir(dir);
      }
      for (const std::string& other : others) {
        fd = ConnectTo(other);
        if (fd < 0) continue;
        if (Greet(fd, kOtherJobWaitMs, welcome) && welcome.showing) {
          Joined(fd, welcome, false);
          return true;
        }
        close(fd);
      }
    }
    if (!InForeground()) {
      poll(nullptr, 0, kBackgroundPollMs);
      continue;
    }
    const int fd = StartOwner(folder, mine);
    if (fd >= 0) {
      Welcome welcome_mine;
      if (Greet(fd, kOwnJobWaitMs, welcome_mine)) {
        Joined(fd, welcome_mine, true);
        me.path = mine;
        return true;
      }
      close(fd);
    }
    ++failures;
    poll(nullptr, 0, 50);  // another task of the job may be starting the owner just now
  }
  return false;
}

// The owner is gone without giving the terminal back (it was killed outright): the task that
// started it does so, as the last resort, when the terminal is still raw and its job still in
// the foreground.
void GiveBackAfterOwner() {
  termios now{};
  if (!g_have_found_modes || !InForeground() || tcgetattr(STDIN_FILENO, &now) != 0 ||
      (now.c_lflag & (ICANON | ECHO)) != 0 || (g_found_modes.c_lflag & ICANON) == 0) {
    return;
  }
  const std::string_view leave = host::terminal::kLeaveSequence;
  [[maybe_unused]] const ssize_t n = write(STDOUT_FILENO, leave.data(), leave.size());
  tcsetattr(STDIN_FILENO, TCSADRAIN, &g_found_modes);
}

// What an owner that was killed outright leaves in the folder: its socket, once its lock is
// free.
void RemoveAfterOwner(const std::string& path) {
  if (path.empty()) return;
  const int lock = OpenEntry(path + ".lock", O_RDWR);
  if (lock < 0) return;
  // The owner's connection may close a moment before its lock is let go, as it ends.
  for (int tries = 0; tries < 20; ++tries) {
    if (flock(lock, LOCK_EX | LOCK_NB) == 0) {
      unlink(path.c_str());
      break;
    }
    poll(nullptr, 0, 10);
  }
  close(lock);
}

void Lost() {
  Link& me = Me();
  if (me.fd >= 0) close(me.fd);
  if (me.starter) {
    g_starter_fd = -1;
    GiveBackAfterOwner();
    RemoveAfterOwner(me.path);
  }
  me.fd = -1;
  g_owner_pid = 0;
  // A task shown on another job's desktop joins again at its next box (that desktop ended with
  // its own job); the desktop of its own job is not started anew.
  if (me.starter || me.owner_pgrp == getpgrp()) {
    me.left = true;
  } else {
    me.tried = false;
  }
}

bool Send(const std::string& packet) {
  Link& me = Me();
  if (me.fd < 0 || me.left) return false;
  if (SendPacket(me.fd, packet)) return true;
  Lost();
  return false;
}

}  // namespace

Geometry DesktopGeometry() {
  if (RunsUnattended() || !Join()) return kVgaGeometry;
  return Me().geometry;
}

unsigned AddToDesktop(const Cells& window) {
  if (window.width < 1 || window.width > kDesktopColumns || window.height < 1 ||
      window.height > kDesktopRows ||
      window.cells.size() != static_cast<std::size_t>(window.width * window.height * 2)) {
    return 0;
  }
  Link& me = Me();
  if (me.left || !Join()) return 0;
  const unsigned handle = me.next_handle++;
  std::string packet(1, static_cast<char>(desk::kAdd));
  PutNumber(packet, handle, 4);
  PutNumber(packet, static_cast<std::uint16_t>(std::clamp(window.column, -32768, 32767)), 2);
  PutNumber(packet, static_cast<std::uint16_t>(std::clamp(window.row, -32768, 32767)), 2);
  PutNumber(packet, static_cast<std::uint32_t>(window.width), 2);
  PutNumber(packet, static_cast<std::uint32_t>(window.height), 2);
  packet.append(reinterpret_cast<const char*>(window.cells.data()), window.cells.size());
  return Send(packet) ? handle : 0;
}

void MoveOnDesktop(unsigned handle, int column, int row) {
  if (handle == 0) return;
  std::string packet(1, static_cast<char>(desk::kMove));
  PutNumber(packet, handle, 4);
  PutNumber(packet, static_cast<std::uint16_t>(std::clamp(column, -32768, 32767)), 2);
  PutNumber(packet, static_cast<std::uint16_t>(std::clamp(row, -32768, 32767)), 2);
  Send(packet);
}

void RemoveFromDesktop(unsigned handle) {
  if (handle == 0) return;
  std::string packet(1, static_cast<char>(desk::kRemove));
  PutNumber(packet, handle, 4);
  Send(packet);
}

bool ReadDesktopKey(host::Key& key) {
  Link& me = Me();
  if (me.fd < 0 || me.left) return false;
  std::array<std::uint8_t, 16> packet{};
  bool told = false;
  for (;;) {
    // A key typed ahead is taken at once; otherwise the owner hears that this task waits.
    ssize_t got = ReceivePacket(me.fd, packet.data(), packet.size(), 0);
    if (got < 0 && !told) {
      if (!Send(std::string(1, static_cast<char>(desk::kWaiting)))) return false;
      told = true;
      continue;
    }
    if (got < 0) got = ReceivePacket(me.fd, packet.data(), packet.size(), -1);
    if (got <= 0) {
      Lost();
      return false;
    }
    if (got == 3 && packet[0] == desk::kKey) {
      key.character = packet[1];
      key.scan = packet[2];
      return true;
    }
  }
}

void ServiceDesktop() {
  Link& me = Me();
  if (me.fd < 0 || me.left) return;
  std::array<std::uint8_t, 16> packet{};
  for (;;) {
    const ssize_t got = ReceivePacket(me.fd, packet.data(), packet.size(), 0);
    if (got < 0) return;  // nothing waits
    if (got == 0) {
      Lost();
      return;
    }
    // Keys that no box of this task waits for are dropped, as Windows drops keys for a window
    // that has none to take them.
  }
}

void LeaveDesktop() {
  Link& me = Me();
  if (me.left) return;
  me.left = true;
  if (me.fd < 0) return;
  if (me.starter) g_starter_fd = -1;
  bool answered = false;
  if (SendPacket(me.fd, std::string(1, static_cast<char>(desk::kLeave)))) {
    // The owner answers once this task's windows are gone and, for the starter, once the
    // terminal is given back.
    std::array<std::uint8_t, 16> packet{};
    for (;;) {
      const ssize_t got = ReceivePacket(me.fd, packet.data(), packet.size(), kLeaveWaitMs);
      if (got <= 0) break;
      if (packet[0] == desk::kLeft) {
        answered = true;
        break;
      }
    }
  }
  if (me.starter && !answered) {
    GiveBackAfterOwner();
    RemoveAfterOwner(me.path);
  }
  close(me.fd);
  me.fd = -1;
}

void PrepareTaskSignals() {
  if (RunsUnattended()) return;
  struct sigaction action {};
  action.sa_handler = OnSnapshot;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGUSR1, &action, nullptr);
}

}  // namespace win16::detail
