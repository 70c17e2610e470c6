// The shared state of the user's tasks in a private folder. Nothing in it is opened through a
// symlink, everything must belong to the user, and a posted message is taken only when the
// kernel vouches that its sender runs as the same user.
#include "ipc.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host.h"
#include "platform/host/little_endian.h"

namespace win16 {

namespace {

// The user's home folder: HOME, else the user's entry in the password database; empty when
// neither names a folder that exists (system users often have /nonexistent).
std::string HomeFolder() {
  std::string home;
  // An empty HOME counts as unset and leads to the password database. A HOME that is set but
  // unusable does not: the checks below then give an empty result.
  if (const char* variable = std::getenv("HOME"); variable != nullptr && *variable != '\0') {
    home = variable;
  } else {
    passwd entry{};
    passwd* found = nullptr;
    char buffer[4096];
    if (getpwuid_r(geteuid(), &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr) {
      // The string found lies in `buffer`, so it is copied before that array goes out of scope.
      home = found->pw_dir;
    }
  }
  struct stat info {};
  // A relative path is refused because its meaning would change with the current folder.
  if (home.empty() || home[0] != '/' || stat(home.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    return {};
  }
  return home;
}

// Creates the folders above `path` that are missing, each with mode 0700 (what a state folder
// of the user's should have); folders that exist are left as they are.
void MakeParents(const std::string& path) {
  // The search starts at 1 to pass over the root's slash, and the last part of the path is left to
  // the caller, since no slash follows it. For /home/u/.local/state/orven-win16 the last folder
  // made here is /home/u/.local/state.
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    // The result is not looked at: an existing folder is the usual case, and a parent that could
    // not be made shows as a failure of the caller's own mkdir.
    mkdir(path.substr(0, slash).c_str(), 0700);
  }
}

}  // namespace

// The first variable that qualifies settles the place; when that folder is then refused, no other
// is tried. `folder` is filled in on failure too, so that SharedFolder can name it in its notice.
bool PrivateFolder(std::string& folder, std::string& reason) {
  // A folder in /tmp is the last resort: any user can make that name first, so it is taken
  // only when the user has no home to keep state in.
  if (const char* dir = std::getenv("ORVEN_WIN16_DIR"); dir != nullptr && *dir != '\0') {
    folder = dir;
  } else if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run != nullptr && *run == '/') {
    folder = std::string(run) + "/orven-win16";
  } else if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && *state == '/') {
    folder = std::string(state) + "/orven-win16";
    MakeParents(folder);
  } else if (const std::string home = HomeFolder(); !home.empty()) {
    folder = home + "/.local/state/orven-win16";
    MakeParents(folder);
  } else {
    folder = "/tmp/orven-win16-" + std::to_string(geteuid());
  }
  // EEXIST is no failure here, since the folder normally outlives the task that made it. Whatever
  // bears the name, new or old, must pass the checks below.
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    reason = std::strerror(errno);
    return false;
  }
  struct stat info {};
  // lstat looks at the name itself; stat would follow a link and report on its target, and the
  // link test below could not fire.
  if (lstat(folder.c_str(), &info) != 0) {
    reason = std::strerror(errno);
    return false;
  }
  if (S_ISLNK(info.st_mode)) {
    reason = "it is a symbolic link";
  } else if (!S_ISDIR(info.st_mode)) {
    reason = "it is not a folder";
  } else if (info.st_uid != geteuid()) {
    // The owner counts as well as the mode: a folder of mode 0700 made by somebody else would
    // still be under that user's control.
    reason = "it belongs to another user";
  } else if ((info.st_mode & 077) != 0) {
    reason = "other users can reach it (mode must be 0700)";
  } else {
    return true;
  }
  return false;
}

}  // namespace win16

namespace win16::detail {
namespace {

// The handles of the windows this task published. WithdrawWindow removes nothing that is not
// listed here, and WithdrawAll works until the list is empty.
std::vector<std::uint16_t> g_published;
// This stays -1 until OwnSocket has bound the socket, and becomes -1 again in WithdrawAll.
int g_socket = -1;
std::string g_socket_path;

std::string ReadAll(int fd) {
  std::string text;
  char chunk[512];
  for (;;) {
    const ssize_t got = read(fd, chunk, sizeof chunk);
    if (got <= 0) break;
    text.append(chunk, static_cast<std::size_t>(got));
  }
  return text;
}

// write may take less than it was given, so the loop goes on from the first byte not yet written.
bool WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t put = write(fd, text.data() + done, text.size() - done);
    if (put <= 0) return false;
    done += static_cast<std::size_t>(put);
  }
  return true;
}

// Signal 0 sends nothing and just asks whether the process exists; EPERM means that it does but
// may not be signalled. Numbers of 0 and below are ruled out first, because kill takes them for
// process groups.
bool Alive(long pid) {
  return pid > 0 && (kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

bool SocketAddress(const std::string& path, sockaddr_un& address) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  // The path needs room for its closing zero, so a length equal to the array's size is already too
  // long.
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

// The socket of this task, bound at the first window.
bool OwnSocket() {
  if (g_socket >= 0) return true;
  std::string folder;
  if (!SharedFolder(folder)) return false;
  g_socket_path = folder + "/q" + std::to_string(getpid());
  sockaddr_un address{};
  if (!SocketAddress(g_socket_path, address)) return false;
  const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  unlink(g_socket_path.c_str());  // a leftover of a task that had this number before
  const int on = 1;
  // Credentials are switched on before bind gives the socket its name, so no message can arrive
  // without them; ReceiveFromTasks drops those that have none.
  if (setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0 ||
      bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return false;
  }
  chmod(g_socket_path.c_str(), 0600);
  // The descriptor is stored after every step that can fail, so a failed attempt leaves -1 and the
  // next call tries again.
  g_socket = fd;
  // The message sockets of tasks that ended without removing theirs (killed, crashed) go.
  if (DIR* dir = opendir(folder.c_str())) {
    // The names are gathered first and removed after the folder is closed, so that it does not
    // change while it is being read.
    std::vector<std::string> stale;
    while (const dirent* item = readdir(dir)) {
      char* end = nullptr;
      // The whole rest of the name must be a number: "q812" gives 812, while "q81x" stops at the x
      // and is passed over. For other names `pid` is 0, and the test below never touches the null
      // `end`.
      const long pid = item->d_name[0] == 'q' ? std::strtol(item->d_name + 1, &end, 10) : 0;
      if (pid > 0 && *end == '\0' && !Alive(pid)) stale.push_back(folder + "/" + item->d_name);
    }
    closedir(dir);
    for (const std::string& path : stale) {
      struct stat info {};
      if (lstat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode)) unlink(path.c_str());
    }
  }
  return true;
}

struct WindowEntry {
  long pid = 0;
  std::string class_name;
  std::string title;
};

// Reads the entry of `hwnd` and, as a side effect, removes it when its task is dead. PublishWindow
// relies on this to use such a handle again.
bool ReadWindow(const std::string& folder, std::uint16_t hwnd, WindowEntry& entry) {
  char name[8];
  std::snprintf(name, sizeof name, "w%04X", hwnd);
  const int fd = OpenEntry(folder + "/" + name, O_RDONLY);
  if (fd < 0) return false;
  const std::string text = ReadAll(fd);
  close(fd);
  const auto first = text.find('\n');
  const auto second = first == std::string::npos ? first : text.find('\n', first + 1);
  const auto third = second == std::string::npos ? second : text.find('\n', second + 1);
  // All three line ends must be there. An entry that another task has created but not yet filled
  // fails here and is left in place.
  if (third == std::string::npos) return false;
  // For "812\nEdit\nNotes\n" the line ends are at 3, 8 and 14: the class is 4 characters from 4,
  // the title 5 characters from 9.
  entry.pid = std::strtol(text.c_str(), nullptr, 10);
  entry.class_name = text.substr(first + 1, second - first - 1);
  entry.title = text.substr(second + 1, third - second - 1);
  if (!Alive(entry.pid)) {
    unlink((folder + "/" + name).c_str());  // its task ended without cleaning up
    return false;
  }
  return true;
}

}  // namespace

// Checks that the entry is the user's own regular file.
int OpenEntry(const std::string& path, int flags) {
  const int fd = open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  struct stat info {};
  // The checks are made on the open descriptor, not on the name, so they hold for the very file
  // the caller goes on to use.
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid()) {
    close(fd);
    return -1;
  }
  return fd;
}

bool SharedFolder(std::string& folder) {
  // The outcome is kept for the life of the task: a folder refused once stays refused, even if it
  // is put right meanwhile. `folder` receives the path in either case.
  static int state = 0;  // 0 unchecked, 1 usable, 2 refused
  static std::string checked;
  if (state == 0) {
    std::string reason;
    if (PrivateFolder(checked, reason)) {
      state = 1;
    } else {
      state = 2;
      std::fprintf(stderr,
                   "win16: the private folder %s cannot be used: %s; windows and messages "
                   "between programs are not available (ORVEN_WIN16_DIR can name another "
                   "folder, of your own with mode 0700).\n",
                   checked.c_str(), reason.c_str());
    }
  }
  folder = checked;
  return state == 1;
}

std::uint16_t RegisterName(const char* name) {
  std::string folder;
  // A line end in the name would make two lines of it and shift the number of each name registered
  // later.
  if (name == nullptr || *name == '\0' || std::strchr(name, '\n') != nullptr ||
      !SharedFolder(folder)) {
    return 0;
  }
  const int fd = OpenEntry(folder + "/atoms", O_RDWR | O_CREAT);
  if (fd < 0) return 0;
  // The lock spans both the search and the append. Without it two tasks could miss each other's
  // new name and give the same number to different names.
  flock(fd, LOCK_EX);
  const std::string text = ReadAll(fd);
  std::uint16_t number = 0;
  unsigned index = 0;
  std::size_t at = 0;
  for (; at < text.size(); ++index) {
    const auto end = text.find('\n', at);
    if (end == std::string::npos) break;
    if (strcasecmp(text.substr(at, end - at).c_str(), name) == 0) {
      // The number is the line's position, so a name on the third line (index 2) is 0xC002. Lines
      // must therefore never be removed or reordered while tasks use the numbers. Names match
      // without regard to case.
      number = static_cast<std::uint16_t>(0xC000 + index);
      break;
    }
    at = end + 1;
  }
  // After a search without a match `index` is the number of lines read, which is the position of
  // the new one. The limit keeps the result in 16 bits: 0xC000 + 0x3FFF is 0xFFFF.
  if (number == 0 && index <= 0x3FFF) {
    lseek(fd, 0, SEEK_END);
    if (WriteAll(fd, std::string(name) + "\n")) number = static_cast<std::uint16_t>(0xC000 + index);
  }
  flock(fd, LOCK_UN);
  close(fd);
  return number;
}

bool TakeModuleLock(const char* module) {
  std::string folder;
  if (!SharedFolder(folder)) return true;  // without the folder every copy stands alone
  const int fd = OpenEntry(folder + "/lock-" + module, O_RDWR | O_CREAT);
  if (fd < 0) return true;
  // The lock belongs to this opening of the file, and the kernel drops it when the task ends, even
  // by a crash; a lock file left behind blocks nobody. A second call for the same module in one
  // task would open the file anew and be refused.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return false;
  }
  return true;  // the descriptor stays open (not inherited) for the life of the task
}

std::uint16_t PublishWindow(const char* class_name, const char* title) {
  std::string folder;
  // The socket comes first, so that a window others can find belongs to a task they can post to.
  if (!SharedFolder(folder) || !OwnSocket()) return 0;
  const std::string text = std::to_string(getpid()) + "\n" + class_name + "\n" + title + "\n";
  // Exactly three line ends are allowed: one more, inside the class or the title, would make
  // ReadWindow split the fields wrongly.
  if (std::count(text.begin(), text.end(), '\n') != 3) return 0;
  // Handles are spread by task so that two tasks rarely try the same one first.
  unsigned candidate = 0x100u + (static_cast<unsigned>(getpid()) * 16u) % 0xEF00u;
  for (unsigned tries = 0; tries < 0xEF00u; ++tries, ++candidate) {
    if (candidate >= 0xF000u) candidate = 0x100u;
    char name[8];
    std::snprintf(name, sizeof name, "w%04X", candidate);
    const std::string path = folder + "/" + name;
    // O_EXCL makes creating the file the claim to the handle: of two tasks trying the same one, a
    // single one succeeds.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST) {
      WindowEntry stale;
      if (ReadWindow(folder, static_cast<std::uint16_t>(candidate), stale)) continue;
      // ReadWindow has removed the entry if its task was dead, so creating it can work now. If the
      // entry was merely incomplete, or another task was quicker, this fails again and the next
      // handle is tried.
      fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    }
    if (fd < 0) continue;
    const bool written = WriteAll(fd, text);
    close(fd);
    if (!written) {
      unlink(path.c_str());
      return 0;
    }
    g_published.push_back(static_cast<std::uint16_t>(candidate));
    return static_cast<std::uint16_t>(candidate);
  }
  return 0;
}

// A handle that this task did not publish is ignored, so no task takes away another's window
// through this call.
void WithdrawWindow(std::uint16_t hwnd) {
  std::string folder;
  if (!SharedFolder(folder)) return;
  for (auto it = g_published.begin(); it != g_published.end(); ++it) {
    if (*it != hwnd) continue;
    char name[8];
    std::snprintf(name, sizeof name, "w%04X", hwnd);
    unlink((folder + "/" + name).c_str());
    // Erasing makes `it` invalid, so the function must return without going round the loop again.
    g_published.erase(it);
    return;
  }
}

// Entries come in the folder's own order, so with several matches any of them may be returned.
// `pid` is left untouched when there is none.
std::uint16_t LookUpWindow(const char* class_name, const char* title, long& pid) {
  std::string folder;
  if (!SharedFolder(folder)) return 0;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return 0;
  std::uint16_t found = 0;
  while (const dirent* item = readdir(dir)) {
    // Five characters are the "w" and four hex digits, as PublishWindow writes them.
    if (item->d_name[0] != 'w' || std::strlen(item->d_name) != 5) continue;
    char* end = nullptr;
    const unsigned long hwnd = std::strtoul(item->d_name + 1, &end, 16);
    if (*end != '\0' || hwnd == 0 || hwnd > 0xFFFF) continue;
    WindowEntry entry;
    // Windows of dead tasks are passed over, and ReadWindow clears their entries away during the
    // search.
    if (!ReadWindow(folder, static_cast<std::uint16_t>(hwnd), entry)) continue;
    if (class_name != nullptr && strcasecmp(entry.class_name.c_str(), class_name) != 0) continue;
    if (title != nullptr && strcasecmp(entry.title.c_str(), title) != 0) continue;
    found = static_cast<std::uint16_t>(hwnd);
    pid = entry.pid;
    break;
  }
  closedir(dir);
  return found;
}

long OwnerOf(std::uint16_t hwnd) {
  std::string folder;
  WindowEntry entry;
  if (!SharedFolder(folder) || !ReadWindow(folder, hwnd, entry)) return 0;
  return entry.pid;
}

bool SendToTask(long pid, const Posted& message) {
  std::string folder;
  if (!SharedFolder(folder)) return false;
  const std::string path = folder + "/q" + std::to_string(pid);
  struct stat info {};
  // A task that has bound no socket, or has withdrawn it, fails here, and the caller learns that
  // the message was not delivered.
  if (lstat(path.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode) || info.st_uid != geteuid()) {
    return false;
  }
  sockaddr_un address{};
  if (!SocketAddress(path, address)) return false;
  // The sending socket needs no name of its own: the receiver tells senders apart by the
  // credentials the kernel adds.
  const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  std::uint8_t packet[10];
  // The packet is 10 bytes without padding: hwnd at 0, message at 2, wparam at 4, lparam at 6.
  // ReceiveFromTasks reads the same offsets and insists on this length, so both must change
  // together.
  le::Store16(packet, message.hwnd);
  le::Store16(packet + 2, message.message);
  le::Store16(packet + 4, message.wparam);
  le::Store32(packet + 6, static_cast<std::uint32_t>(message.lparam));
  const ssize_t sent = sendto(fd, packet, sizeof packet, 0,
                              reinterpret_cast<const sockaddr*>(&address), sizeof address);
  close(fd);
  return sent == static_cast<ssize_t>(sizeof packet);
}

bool ReceiveFromTasks(Posted& message, int timeout_ms) {
  if (!OwnSocket()) return false;
  for (;;) {
    pollfd waiting{g_socket, POLLIN, 0};
    const int ready = poll(&waiting, 1, timeout_ms);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    // The buffer is larger than a message on purpose: a datagram that is too long then shows a
    // length other than 10 and is dropped, instead of being cut down to look valid.
    std::uint8_t packet[16];
    iovec part{packet, sizeof packet};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
    msghdr header{};
    header.msg_iov = &part;
    header.msg_iovlen = 1;
    header.msg_control = control;
    header.msg_controllen = sizeof control;
    const ssize_t got = recvmsg(g_socket, &header, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // Only a sender whose credentials the kernel passed along and who is this user counts.
    bool same_user = false;
    for (cmsghdr* c = CMSG_FIRSTHDR(&header); c != nullptr; c = CMSG_NXTHDR(&header, c)) {
      if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS) {
        ucred who{};
        // The credentials are copied out because the control data need not be aligned for a ucred.
        std::memcpy(&who, CMSG_DATA(c), sizeof who);
        same_user = who.uid == geteuid();
      }
    }
    // A message without credentials leaves `same_user` false and is dropped like one from another
    // user; the wait then goes on.
    if (!same_user || got != 10) continue;
    message.hwnd = le::Load16(packet);
    message.message = le::Load16(packet + 2);
    message.wparam = le::Load16(packet + 4);
    message.lparam = static_cast<std::int32_t>(le::Load32(packet + 6));
    return true;
  }
}

// The question itself binds the socket if that has not happened yet.
bool CanReceive() {
  return OwnSocket();
}

// The loop over the windows ends because a listed handle means SharedFolder has already succeeded,
// and it keeps that answer, so each call takes one handle off the list. Calling this again does
// nothing more.
void WithdrawAll() {
  while (!g_published.empty()) WithdrawWindow(g_published.back());
  if (g_socket >= 0) {
    close(g_socket);
    unlink(g_socket_path.c_str());
    g_socket = -1;
  }
}

}  // namespace win16::detail
