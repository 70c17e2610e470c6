// KERNEL module services on a host: the program's own path, temporary file names, starting
// other programs, and ending the session.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host.h"
#include "platform/dos/host_paths.h"
#include "platform/host/host_file.h"
#include "platform/win16/windows.h"
#include "screen.h"

namespace win16::detail {
namespace {

std::vector<pid_t> g_children;
std::string g_program_path;
HINSTANCE g_next_module = 0x4000;

constexpr std::size_t kPathLimit = 128;  // OFSTRUCT's path, zero included

// A DOS path or a host path: the host form of `path`, or false.
bool HostPathOf(const std::string& path, std::string& host) {
  if (!path.empty() && path[0] == '/') {
    host = path;
    return true;
  }
  unsigned error = 0;
  return dos::host_paths::ToHost(path.c_str(), host, error);
}

// The folder for temporary files: TEMP, else the user's private folder's "temp".
bool TemporaryFolder(std::string& dos_folder) {
  if (const char* temp = std::getenv("TEMP"); temp != nullptr && *temp != '\0') {
    dos_folder = temp[0] == '/' ? dos::host_paths::ToDos(temp) : temp;
    return true;
  }
  std::string folder, reason;
  if (!win16::PrivateFolder(folder, reason)) return false;
  const std::string temp = folder + "/temp";
  if (mkdir(temp.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat info {};
  if (lstat(temp.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid() ||
      (info.st_mode & 077) != 0) {
    return false;
  }
  dos_folder = dos::host_paths::ToDos(temp);
  return true;
}

}  // namespace

bool ChildrenRunning() {
  bool running = false;
  for (auto& pid : g_children) {
    if (pid <= 0) continue;
    int status = 0;
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid || (done < 0 && errno == ECHILD)) {
      pid = 0;
    } else {
      running = true;
    }
  }
  return running;
}

}  // namespace win16::detail

void win16::SetProgramPath(const char* dos_path) {
  detail::g_program_path = dos_path == nullptr ? "" : dos_path;
}

int GetModuleFileName(HINSTANCE hInstance, LPSTR buffer, int size) {
  if (buffer == nullptr || size <= 0) return 0;
  buffer[0] = '\0';
  const std::string& path = win16::detail::g_program_path;
  if (hInstance != win16::ThisInstance() || path.size() + 1 > static_cast<std::size_t>(size)) {
    return 0;
  }
  std::memcpy(buffer, path.c_str(), path.size() + 1);
  return static_cast<int>(path.size());
}

UINT GetTempFileName(BYTE, LPCSTR prefix, UINT unique, LPSTR buffer) {
  using namespace win16::detail;
  if (buffer == nullptr) return 0;
  buffer[0] = '\0';
  std::string folder;
  if (!TemporaryFolder(folder)) return 0;
  // The last character, found as AnsiPrev finds it: the second byte of a double-byte
  // character may have a backslash's value without being one.
  if (!folder.empty() && *AnsiPrev(folder.c_str(), folder.c_str() + folder.size()) != '\\') {
    folder += '\\';
  }
  const std::string start =
      folder + "~" + std::string(prefix == nullptr ? "" : prefix).substr(0, 3);
  UINT number = unique;
  for (unsigned tries = 0; tries < 0x10000u; ++tries) {
    if (unique == 0) number = static_cast<UINT>((static_cast<unsigned>(getpid()) + tries) & 0xFFFF);
    if (number == 0) continue;
    char digits[8];
    std::snprintf(digits, sizeof digits, "%04X", number);
    const std::string name = start + digits + ".TMP";
    if (name.size() + 1 > kPathLimit) return 0;
    if (unique != 0) {
      std::memcpy(buffer, name.c_str(), name.size() + 1);
      return number;
    }
    // A number of our own choosing: the file is created, never through a symlink.
    std::string host;
    if (!HostPathOf(name, host)) return 0;
    const int fd = host_file::CreateNew(AT_FDCWD, host.c_str(), 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return 0;
    }
    close(fd);
    std::memcpy(buffer, name.c_str(), name.size() + 1);
    return number;
  }
  return 0;
}

HINSTANCE LoadModule(LPCSTR path, const LOADPARMS* params) {
  using namespace win16::detail;
  const char* tail = params != nullptr && params->lpszCmdLine != nullptr ? params->lpszCmdLine : "";
  auto finish = [&](HINSTANCE result) {
    Event(std::string("loadmodule ") + (path == nullptr ? "" : path) + "\t" + tail + "\t" +
          std::to_string(result));
    return result;
  };
  if (path == nullptr || *path == '\0') return finish(2);
  std::string host;
  if (!HostPathOf(path, host)) return finish(3);
  // The program is checked and started through one descriptor, so the file that passed the
  // checks is the file that runs even if its name is made to lead elsewhere in between. Only a
  // plain file of the user's own that nobody else can write to is started: in a temporary
  // folder open to everybody another user could have planted it or written into it.
  const int program = open(host.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (program < 0) return finish(errno == ENOENT ? 2 : errno == ENOTDIR ? 3 : 5);
  struct stat info {};
  if (fstat(program, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid() ||
      (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    close(program);
    return finish(5);
  }
  // An extracted program has no execute bit yet; its owner gets it.
  if ((info.st_mode & S_IXUSR) == 0 && fchmod(program, info.st_mode | S_IXUSR) != 0) {
    close(program);
    return finish(5);
  }
  // A script's interpreter reads the script through the descriptor, so it must stay open
  // across the exec; a compiled program does not need it.
  char magic[2] = {};
  const bool script =
      pread(program, magic, sizeof magic, 0) == 2 && magic[0] == '#' && magic[1] == '!';
  // The events of a started program go to a log of their own (ORVEN_EVENTS.childN), since the
  // platform starts each log afresh.
  std::string child_events;
  if (const char* events = std::getenv("ORVEN_EVENTS"); events != nullptr && *events != '\0') {
    child_events = std::string(events) + ".child" + std::to_string(g_children.size() + 1);
  }
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    close(program);
    return finish(0);
  }
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child < 0) {
    close(program);
    close(report[0]);
    close(report[1]);
    return finish(0);
  }
  if (child == 0) {
    close(report[0]);
    if (!child_events.empty()) setenv("ORVEN_EVENTS", child_events.c_str(), 1);
    // The program starts with the signals as a program should find them (a task of a desktop
    // leaves stops to its owner).
    signal(SIGTSTP, SIG_DFL);
    char* argv[] = {const_cast<char*>(host.c_str()), const_cast<char*>(tail), nullptr};
    if (script) fcntl(program, F_SETFD, 0);
    fexecve(program, argv, environ);
    const int failure = errno;
    if (write(report[1], &failure, sizeof failure) < 0) _exit(127);
    _exit(127);
  }
  close(program);
  close(report[1]);
  int failure = 0;
  ssize_t got = 0;
  do {
    got = read(report[0], &failure, sizeof failure);
  } while (got < 0 && errno == EINTR);
  close(report[0]);
  if (got == static_cast<ssize_t>(sizeof failure)) {
    waitpid(child, nullptr, 0);
    switch (failure) {
      case ENOENT:
        return finish(2);
      case ENOTDIR:
        return finish(3);
      case EACCES:
      case EPERM:
        return finish(5);
      case ENOMEM:
        return finish(0);
      default:
        return finish(11);  // not a program this machine can run
    }
  }
  g_children.push_back(child);
  const HINSTANCE instance = g_next_module;
  g_next_module = static_cast<HINSTANCE>(g_next_module + 0x10);
  return finish(instance);
}

BOOL ExitWindows(DWORD flags, UINT) {
  using namespace win16::detail;
  char number[16];
  std::snprintf(number, sizeof number, "0x%lX", static_cast<unsigned long>(flags));
  Event(std::string("exitwindows ") + number);
  const char* notice =
      (flags & 0xFF) == EW_RESTARTWINDOWS
          ? "The session must be restarted to finish the installation.\nPlease end this "
            "session and start it again."
          : "This session cannot be ended from here.\nPlease end it yourself.";
  if (win16::RunsUnattended()) {
    std::printf("%s\n", notice);
    std::fflush(stdout);
  } else {
    ShowMessageBox("Windows", notice);
  }
  // Windows would end every task; here the calling task ends.
  win16::EndTask(0);
}
