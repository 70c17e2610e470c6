// infoview's side of the host command line (host only, not part of the DOS build). The viewer
// reads ORV.DAT from the current folder and nothing else; on the host it may be started on a
// folder, which becomes the current folder, or on a data file of any name, which is seen as
// ORV.DAT through a link in a private folder. Once the viewer has ended and the terminal is
// given back, a data file that could not be opened is named on standard error; the viewer itself
// ends silently, as it always has.
#include "platform/dos/host_entry.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/dos/host_paths.h"
#include "platform/host/backend.h"
#include "platform/host/host_file.h"
#include "platform/host/output.h"

namespace {

constexpr char kDataName[] = "ORV.DAT";

// What the closing message names: the data file given on the command line, else empty (the
// folder the viewer ran in is named then).
std::string& GivenFile() {
  static std::string* file = new std::string();
  return *file;
}

// The private folder that holds the link to a given data file, removed at the end. It is held
// by descriptors, its own and its parent's, so that the link and the folder are removed where
// they were made even when a name on the way is swapped for a link in a shared folder. Kept
// where a signal handler can reach it without allocation.
struct LinkFolderState {
  int parent_fd = -1;
  int folder_fd = -1;
  char name[64] = {};  // the folder's name in its parent
};
LinkFolderState g_link;

std::string& LinkFolder() {
  static std::string* folder = new std::string();
  return *folder;
}

// Async-signal-safe: only unlinkat().
void RemoveLinkFolder() {
  if (g_link.folder_fd >= 0) ::unlinkat(g_link.folder_fd, kDataName, 0);
  if (g_link.parent_fd >= 0 && g_link.name[0] != '\0') {
    ::unlinkat(g_link.parent_fd, g_link.name, AT_REMOVEDIR);
  }
  g_link.name[0] = '\0';
}

// SIGTERM, SIGHUP and SIGINT end the viewer as they always did, and the link folder goes too.
// The terminal back end gives the terminal back first and then hands the signal on to here.
void RemoveLinkFolderOnSignal(int signal_number) {
  const int saved_errno = errno;
  RemoveLinkFolder();
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
  errno = saved_errno;
}

void RemoveLinkFolderOnSignals() {
  struct sigaction action {};
  action.sa_handler = RemoveLinkFolderOnSignal;
  sigemptyset(&action.sa_mask);
  for (const int signal_number : {SIGTERM, SIGHUP, SIGINT}) {
    ::sigaction(signal_number, &action, nullptr);
  }
}

std::string CurrentFolder() {
  char buffer[PATH_MAX];
  return ::getcwd(buffer, sizeof buffer) != nullptr ? std::string(buffer) : std::string(".");
}

std::string Absolute(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  return CurrentFolder() + "/" + path;
}

void Say(const std::string& text) {
  const std::string line = "infoview: " + text + "\n";
  host::WriteOutput(2, line.data(), line.size());
}

// At the end, by any path: the data file is checked as the viewer opens it, and what kept it
// from being read is said once. The link folder of a given file goes away.
void ReportUnreadableData() {
  std::string path;
  unsigned code = 0;
  const bool mapped = dos::host_paths::ToHost(kDataName, path, code);
  const std::string& given = GivenFile();
  const std::string shown = !given.empty() ? given : Absolute(path);
  struct stat info {};
  if (!mapped) {
    Say(std::string("cannot name ") + kDataName + " in " + CurrentFolder());
  } else if (::stat(path.c_str(), &info) != 0) {
    if (errno == ENOENT && given.empty()) {
      Say(std::string("no ") + kDataName + " in " + CurrentFolder());
    } else {
      Say(shown + ": " + std::strerror(errno));
    }
  } else if (!S_ISREG(info.st_mode)) {
    Say(shown + ": not a plain file");
  } else {
    const int fd =
        host_file::OpenExisting(AT_FDCWD, path.c_str(), O_RDONLY, host_file::Links::kFollow);
    if (fd < 0 && (errno == EINVAL || errno == EISDIR)) {
      Say(shown + ": not a plain file");
    } else if (fd < 0) {
      Say(shown + ": cannot be read: " + std::strerror(errno));
    } else {
      ::close(fd);
    }
  }
  RemoveLinkFolder();
}

// The file variables of the platform name files from the folder the user started in; they are
// made absolute before the current folder changes.
void KeepFileVariables() {
  std::string names[] = {"ORVEN_KEYS", "ORVEN_SCREEN", "ORVEN_EVENTS", "ORVEN_RECORD"};
  for (const std::string& name : names) {
    const char* value = std::getenv(name.c_str());
    if (value != nullptr && *value != '\0' && *value != '/') {
      ::setenv(name.c_str(), Absolute(value).c_str(), 1);
    }
  }
  for (char drive = 'A'; drive <= 'Z'; ++drive) {
    const std::string name = std::string("ORVEN_DRIVE_") + drive;
    const char* value = std::getenv(name.c_str());
    if (value != nullptr && *value != '\0' && *value != '/') {
      ::setenv(name.c_str(), Absolute(value).c_str(), 1);
    }
  }
}

int Refuse(const std::string& what) {
  const std::string line = "infoview: " + what + "\n";
  std::fputs(line.c_str(), stderr);
  return 1;
}

// Makes a data file of any name the ORV.DAT of a new private folder.
bool LinkDataFile(const std::string& file, std::string& error) {
  char real[PATH_MAX];
  if (::realpath(file.c_str(), real) == nullptr) {
    error = std::strerror(errno);
    return false;
  }
  const char* temp = std::getenv("TMPDIR");
  const std::string parent = temp != nullptr && *temp == '/' ? temp : "/tmp";
  g_link.parent_fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  std::string pattern = parent + "/infoview-XXXXXX";
  if (g_link.parent_fd < 0 || ::mkdtemp(pattern.data()) == nullptr) {
    error = std::string("cannot make a folder for it: ") + std::strerror(errno);
    return false;
  }
  const std::string name = pattern.substr(pattern.rfind('/') + 1);
  std::memcpy(g_link.name, name.c_str(), std::min(name.size() + 1, sizeof g_link.name - 1));
  // The folder just made, as this user's private folder, or nothing: in a folder that others
  // can write to, the name may have been swapped since.
  g_link.folder_fd = host_file::OpenFolder(g_link.parent_fd, g_link.name);
  struct stat info {};
  if (g_link.folder_fd < 0 || ::fstat(g_link.folder_fd, &info) != 0 || info.st_uid != ::geteuid() ||
      (info.st_mode & 0777) != 0700) {
    error = "cannot make a folder for it: the folder was changed under it";
    RemoveLinkFolder();
    return false;
  }
  RemoveLinkFolderOnSignals();
  if (::symlinkat(real, g_link.folder_fd, kDataName) != 0) {
    error = std::string("cannot link it: ") + std::strerror(errno);
    RemoveLinkFolder();
    return false;
  }
  LinkFolder() = pattern;
  return true;
}

// Makes FOLDER the current folder, or FILE the data file.
int UseDataPlace(const std::string& place) {
  struct stat info {};
  if (::stat(place.c_str(), &info) != 0) return Refuse(place + ": " + std::strerror(errno));
  std::string folder;
  if (S_ISDIR(info.st_mode)) {
    folder = place;
  } else if (S_ISREG(info.st_mode)) {
    GivenFile() = place;
    const std::size_t slash = place.rfind('/');
    const std::string base = slash == std::string::npos ? place : place.substr(slash + 1);
    if (base == kDataName) {
      folder = slash == std::string::npos ? "." : place.substr(0, slash + 1);
    } else {
      std::string error;
      if (!LinkDataFile(place, error)) return Refuse(place + ": " + error);
      folder = LinkFolder();
    }
  } else {
    return Refuse(place + ": not a folder or a plain file");
  }
  KeepFileVariables();
  const bool changed =
      g_link.folder_fd >= 0 ? ::fchdir(g_link.folder_fd) == 0 : ::chdir(folder.c_str()) == 0;
  if (!changed) {
    const int saved = errno;
    RemoveLinkFolder();
    return Refuse(folder + ": " + std::strerror(saved));
  }
  return -1;
}

}  // namespace

namespace dos::host_entry {

const ProgramInfo kProgram = {
    "infoview", "[FOLDER|FILE]",
    "The viewer of the group's information file ORV.DAT: categories, entries, ANSI pictures\n"
    "and articles. It reads ORV.DAT in FOLDER, or FILE under any name, or ORV.DAT in the\n"
    "current folder.\n"
    "\n"
    "Up/Down, PgUp/PgDn, Home/End move, Enter opens, Esc goes back; Esc at the categories\n"
    "ends the viewer. A data file that cannot be read ends it at once; it is named on\n"
    "standard error afterwards.\n"
    "\n"
    "Terminal: 80 x 25 shows the whole screen. 80 x 24, and down to 80 x 10, show a window\n"
    "onto it that follows what changes, a red triangle at the right edge marking hidden rows.\n"
    "Narrower or lower, a notice shows instead: keys typed under it are thrown away, and\n"
    "Ctrl-C ends the viewer as SIGINT does (status 130 in the shell).\n"
    "\n"
    "Exit status: 0 whenever the viewer ran and ended by itself; 1 when FOLDER or FILE is not\n"
    "there or is neither a folder nor a plain file (the viewer does not start), or without a\n"
    "terminal and without ORVEN_KEYS; 250 when the key script of ORVEN_KEYS runs out while\n"
    "the viewer waits for a key; 2 for a usage error; ended by Ctrl-C at the notice, SIGINT\n"
    "(130 in the shell). In a door session, 1 when the drop file or the log cannot be used or\n"
    "the caller's terminal takes no ANSI; 251 when the caller hung up, 252 after the idle\n"
    "limit, 253 when the caller's time was up.\n"
    "\n"
    "  -h, --help     show this help and end\n"
    "      --version  show the version and end\n",
    true};

int TakeOperands(int count, char** operands) {
  if (count > 1) return UsageError("takes at most one FOLDER or FILE");
  if (count == 1) {
    const int status = UseDataPlace(operands[0]);
    if (status >= 0) return status;
  }
  host::AtShutdown(ReportUnreadableData);
  return -1;
}

}  // namespace dos::host_entry
