// The DOS file services, exit, environment and program path over POSIX.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/dos/dos.h"
#include "platform/dos/fault_check.h"
#include "platform/dos/faults.h"
#include "platform/dos/host_paths.h"
#include "platform/dos/host/folder_index.h"
#include "platform/dos/host_process.h"
#include "platform/dos/names.h"
#include "platform/host/backend.h"
#include "platform/host/interrupt.h"
#include "platform/host/host_file.h"
#include "platform/host/output.h"

namespace dos {

namespace {

// DOS gives a program 20 handles; 0 to 4 are the standard devices.
constexpr std::size_t kHandleCount = 20;
constexpr Handle kFirstFileHandle = 5;

enum class Slot : std::uint8_t { kFree, kDevice, kFile };

struct HandleEntry {
  Slot slot = Slot::kFree;
  int fd = -1;
  Access access = Access::kRead;
  std::string created;  // the host path of a file this handle created
  // The date and time SetDateTime gave, which DOS writes into the file's entry at the close:
  // a file whose close fails keeps the date it had.
  bool dated = false;
  std::time_t modified = 0;
};

std::array<HandleEntry, kHandleCount>& Handles() {
  static std::array<HandleEntry, kHandleCount>* handles = [] {
    auto* table = new std::array<HandleEntry, kHandleCount>();
    for (Handle h = 0; h < kFirstFileHandle; ++h) (*table)[h].slot = Slot::kDevice;
    return table;
  }();
  return *handles;
}

HandleEntry* Lookup(Handle handle) {
  if (handle >= kHandleCount) return nullptr;
  HandleEntry& entry = Handles()[handle];
  return entry.slot == Slot::kFree ? nullptr : &entry;
}

bool Fail(std::uint16_t code, std::uint16_t& error) {
  error = code;
  return false;
}

// The DOS code for a failed host call on a name.
std::uint16_t CodeForErrno(int host_error, const std::string& host_path) {
  switch (host_error) {
    case ENOENT: {
      const std::size_t slash = host_path.rfind('/');
      if (slash == std::string::npos) return kErrorFileNotFound;
      const std::string parent = slash == 0 ? "/" : host_path.substr(0, slash);
      struct stat info {};
      return (::stat(parent.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) ? kErrorFileNotFound
                                                                           : kErrorPathNotFound;
    }
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kErrorPathNotFound;
    case EMFILE:
    case ENFILE:
      return kErrorTooManyOpenFiles;
    default:
      return kErrorAccessDenied;
  }
}

// The DOS code for a host file the opener refused or could not open: what is not a plain file
// of the right kind is access denied, as DOS refuses a directory.
std::uint16_t DescriptorError(int host_error, const std::string& host_path) {
  switch (host_error) {
    case ELOOP:
    case EISDIR:
    case EINVAL:
    case EPERM:
    case EEXIST:
      return kErrorAccessDenied;
    default:
      return CodeForErrno(host_error, host_path);
  }
}

// DOS has one read-only attribute; on the host it is the owner's write bit. Checked by us, so
// that it holds even for a superuser, whom the host would let write.
bool IsReadOnly(const struct stat& info) {
  return (info.st_mode & S_IWUSR) == 0;
}

bool FreeHandle(Handle& handle) {
  auto& handles = Handles();
  for (Handle h = kFirstFileHandle; h < kHandleCount; ++h) {
    if (handles[h].slot == Slot::kFree) {
      handle = h;
      return true;
    }
  }
  return false;
}

// The descriptor for Create. A created file is always a file of the user's own: a new one, or
// an existing plain file of the same user with no second name, which is then emptied. Anything
// else at the name (a symbolic link, another user's file, a file linked elsewhere too, a device)
// is refused with 5, since in a folder that others can write to it may have been planted there
// to be written into. The checks are made on the open descriptor (host_file), so the name
// cannot be swapped between the check and the use.
int CreateDescriptor(const std::string& path, std::uint16_t& error) {
  // DOS knows only the owner: others may read a new file (as the umask allows) but never
  // write it, so a program extracted into a shared folder cannot be written into by them.
  const int fd = host_file::OpenOwnForWriting(AT_FDCWD, path.c_str(), 0644, O_RDWR, false);
  if (fd < 0) {
    error = DescriptorError(errno, path);
    return -1;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || IsReadOnly(info) || ::ftruncate(fd, 0) != 0) {
    ::close(fd);
    error = kErrorAccessDenied;
    return -1;
  }
  host_paths::folder_index::NoteCreated(path);
  return fd;
}

// The descriptor for Open. Only plain files are DOS files: a folder, and a pipe or device that
// could block the program, are refused as DOS refuses a directory, on the descriptor, which is
// opened without blocking. A file is read through a host link as through its own name; one
// opened to be written must be the user's own with one name, never reached through a link.
int OpenDescriptor(const std::string& path, int flags, Access access, std::uint16_t& error) {
  const int fd = host_file::OpenExisting(AT_FDCWD, path.c_str(), flags, host_file::Links::kFollow);
  if (fd < 0) {
    error = DescriptorError(errno, path);
    return -1;
  }
  struct stat info {};
  if (access != Access::kRead && (::fstat(fd, &info) != 0 || IsReadOnly(info))) {
    ::close(fd);
    error = kErrorAccessDenied;
    return -1;
  }
  return fd;
}

// The host path of the file `name` names once MS-DOS's name rules are applied (names.h): a
// name DOS refuses, or a DOS device, gives DOS's code.
bool HostPathOfFile(const char* name, std::string& path, std::uint16_t& error) {
  if (name == nullptr) return Fail(kErrorFileNotFound, error);
  std::string checked(std::char_traits<char>::length(name) + 1, '\0');
  if (!names::ApplyNameRules(name, checked.data(), checked.size(), error,
                             host_paths::CurrentNameRules().is_lead_byte)) {
    return false;
  }
  unsigned code = 0;
  if (!host_paths::ToHost(checked.c_str(), path, code)) {
    error = static_cast<std::uint16_t>(code);
    return false;
  }
  return true;
}

// Run when the user ends the program with Ctrl-C at a moment it cannot take the key: every
// file it created and still holds open is closed, and one still empty (nothing was written
// into it yet) is erased, as the program would have erased it. A name that no longer leads to
// that file is left alone.
void EraseEmptyCreatedFiles() {
  for (HandleEntry& entry : Handles()) {
    if (entry.slot != Slot::kFile || entry.created.empty()) continue;
    struct stat open_file {};
    struct stat named {};
    const bool empty = ::fstat(entry.fd, &open_file) == 0 && open_file.st_size == 0;
    if (empty && ::lstat(entry.created.c_str(), &named) == 0 && named.st_dev == open_file.st_dev &&
        named.st_ino == open_file.st_ino) {
      ::unlink(entry.created.c_str());
    }
    ::close(entry.fd);
    entry = HandleEntry{};
  }
}

host_paths::NameHook g_name_hook = nullptr;

bool ApplyNameHook(std::string& path, bool creating, bool erasing, std::uint16_t& error) {
  return g_name_hook == nullptr || g_name_hook(path, creating, erasing, error);
}

bool OpenHost(const char* name, int flags, Access access, bool creating, Handle& handle,
              std::uint16_t& error) {
  std::string path;
  if (!HostPathOfFile(name, path, error)) return false;
  if (!ApplyNameHook(path, creating, false, error)) return false;
  Handle free_handle = 0;
  if (!FreeHandle(free_handle)) return Fail(kErrorTooManyOpenFiles, error);

  std::uint16_t open_error = 0;
  const int fd = creating ? CreateDescriptor(path, open_error)
                          : OpenDescriptor(path, flags, access, open_error);
  if (fd < 0) return Fail(open_error, error);
  HandleEntry& entry = Handles()[free_handle];
  entry.slot = Slot::kFile;
  entry.fd = fd;
  entry.access = access;
  if (creating) {
    entry.created = path;
    host::AtInterrupt(EraseEmptyCreatedFiles);
  }
  handle = free_handle;
  return true;
}

std::string& RecordedProgramName() {
  static std::string* name = new std::string();
  return *name;
}

}  // namespace

bool Create(const char* name, Handle& handle, std::uint16_t& error) {
  if (faults::Trip(faults::Kind::kCreate, error)) return false;
  // DOS has no symbolic links: a created file is never written through one. CreateDescriptor
  // opens it and says what else is refused.
  return OpenHost(name, O_RDWR, Access::kReadWrite, true, handle, error);
}

bool Open(const char* name, Access access, Handle& handle, std::uint16_t& error) {
  if (faults::Trip(faults::Kind::kOpen, error)) return false;
  int flags = O_RDONLY;
  if (access == Access::kWrite) flags = O_WRONLY;
  if (access == Access::kReadWrite) flags = O_RDWR;
  if (access != Access::kRead && access != Access::kWrite && access != Access::kReadWrite) {
    return Fail(kErrorInvalidAccess, error);
  }
  return OpenHost(name, flags, access, false, handle, error);
}

bool Read(Handle handle, void* buffer, std::uint16_t count, std::uint16_t& done,
          std::uint16_t& error) {
  done = 0;
  HandleEntry* entry = Lookup(handle);
  if (entry == nullptr) return Fail(kErrorInvalidHandle, error);
  int fd = entry->fd;
  if (entry->slot == Slot::kDevice) {
    if (handle != kStdin) return true;  // the other devices read as empty
    fd = 0;
  } else {
    if (faults::Trip(faults::Kind::kRead, error)) return false;
    if (entry->access == Access::kWrite) return Fail(kErrorAccessDenied, error);
  }
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  while (done < count) {
    const ssize_t n = ::read(fd, bytes + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(kErrorAccessDenied, error);
    }
    if (n == 0) break;
    done = static_cast<std::uint16_t>(done + n);
    // The keyboard device gives one line at a time, as DOS does.
    if (entry->slot == Slot::kDevice) break;
  }
  return true;
}

bool Write(Handle handle, const void* buffer, std::uint16_t count, std::uint16_t& done,
           std::uint16_t& error) {
  done = 0;
  HandleEntry* entry = Lookup(handle);
  if (entry == nullptr) return Fail(kErrorInvalidHandle, error);
  if (entry->slot == Slot::kDevice) {
    if (handle == kStdout || handle == kStderr) {
      done = static_cast<std::uint16_t>(host::WriteOutput(handle, buffer, count));
    } else {
      done = count;  // AUX and PRN take everything and keep nothing
    }
    return true;
  }
  if (entry->access == Access::kRead) return Fail(kErrorAccessDenied, error);
  const faults::Outcome outcome = faults::Check(faults::Kind::kWrite, error);
  if (outcome == faults::Outcome::kFail) return false;
  const bool short_write = outcome == faults::Outcome::kShort;
  if (count == 0) {
    // A write of no bytes sets the end of the file at the current position.
    const off_t position = ::lseek(entry->fd, 0, SEEK_CUR);
    if (position < 0 || ::ftruncate(entry->fd, position) != 0) {
      return Fail(kErrorAccessDenied, error);
    }
    return true;
  }
  // A full disk shows as a short count; the shortwrite fault stands for one.
  const std::uint16_t wanted = short_write ? static_cast<std::uint16_t>(count / 2) : count;
  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  while (done < wanted) {
    const ssize_t n = ::write(entry->fd, bytes + done, wanted - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == ENOSPC || errno == EFBIG || errno == EDQUOT) break;
      if (done > 0) break;
      return Fail(kErrorAccessDenied, error);
    }
    if (n == 0) break;
    done = static_cast<std::uint16_t>(done + n);
  }
  return true;
}

bool Seek(Handle handle, std::int32_t offset, Origin origin, std::uint32_t& position,
          std::uint16_t& error) {
  HandleEntry* entry = Lookup(handle);
  if (entry == nullptr) return Fail(kErrorInvalidHandle, error);
  if (entry->slot == Slot::kDevice) {
    position = 0;
    return true;
  }
  if (faults::Trip(faults::Kind::kSeek, error)) return false;
  int whence = SEEK_SET;
  if (origin == Origin::kCurrent)
    whence = SEEK_CUR;
  else if (origin == Origin::kEnd)
    whence = SEEK_END;
  else if (origin != Origin::kStart)
    return Fail(kErrorInvalidFunction, error);
  off_t base = 0;
  if (whence != SEEK_SET) {
    base = ::lseek(entry->fd, 0, whence);
    if (base < 0) return Fail(kErrorInvalidFunction, error);
  }
  const long long target = static_cast<long long>(base) + offset;
  // The DOS file pointer is 32 bits wide and cannot stand before the start.
  if (target < 0 || target > static_cast<long long>(UINT32_MAX)) {
    return Fail(kErrorInvalidFunction, error);
  }
  if (::lseek(entry->fd, static_cast<off_t>(target), SEEK_SET) < 0) {
    return Fail(kErrorInvalidFunction, error);
  }
  position = static_cast<std::uint32_t>(target);
  return true;
}

bool Close(Handle handle, std::uint16_t& error) {
  HandleEntry* entry = Lookup(handle);
  if (entry == nullptr) return Fail(kErrorInvalidHandle, error);
  if (entry->slot == Slot::kFile) {
    if (faults::Trip(faults::Kind::kClose, error)) return false;
    // The date goes on through a second descriptor once the close has succeeded.
    const int keep = entry->dated ? ::fcntl(entry->fd, F_DUPFD_CLOEXEC, 0) : -1;
    const bool closed = host_file::Close(entry->fd) && (!entry->dated || keep >= 0);
    bool dated = true;
    if (keep >= 0) {
      struct timespec times[2];
      times[0].tv_sec = 0;
      times[0].tv_nsec = UTIME_OMIT;
      times[1].tv_sec = entry->modified;
      times[1].tv_nsec = 0;
      dated = !closed || ::futimens(keep, times) == 0;
      ::close(keep);
    }
    *entry = HandleEntry{};
    if (!closed || !dated) return Fail(kErrorAccessDenied, error);
    return true;
  }
  *entry = HandleEntry{};
  return true;
}

bool Erase(const char* name, std::uint16_t& error) {
  if (faults::Trip(faults::Kind::kErase, error)) return false;
  std::string path;
  if (!HostPathOfFile(name, path, error)) return false;
  if (!ApplyNameHook(path, false, true, error)) return false;
  // The name is looked at and removed in one folder held open, so a folder swapped for a link
  // between the two cannot lead the removal elsewhere.
  std::string last;
  const int folder = host_file::OpenParent(AT_FDCWD, path, last);
  if (folder < 0) return Fail(CodeForErrno(errno, path), error);
  struct stat info {};
  std::uint16_t code = 0;
  if (::fstatat(folder, last.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    code = CodeForErrno(errno, path);
  } else if (S_ISDIR(info.st_mode) || (!S_ISLNK(info.st_mode) && IsReadOnly(info))) {
    code = kErrorAccessDenied;
  } else if (::unlinkat(folder, last.c_str(), 0) != 0) {
    code = CodeForErrno(errno, path);
  }
  ::close(folder);
  if (code != 0) return Fail(code, error);
  host_paths::folder_index::NoteRemoved(path);
  return true;
}

bool SetDateTime(Handle handle, std::uint16_t time, std::uint16_t date, std::uint16_t& error) {
  HandleEntry* entry = Lookup(handle);
  if (entry == nullptr) return Fail(kErrorInvalidHandle, error);
  if (entry->slot == Slot::kDevice) return true;
  std::tm local{};
  local.tm_year = 80 + (date >> 9);
  local.tm_mon = ((date >> 5) & 0x0F) - 1;
  local.tm_mday = date & 0x1F;
  local.tm_hour = time >> 11;
  local.tm_min = (time >> 5) & 0x3F;
  local.tm_sec = (time & 0x1F) * 2;
  local.tm_isdst = -1;
  const std::time_t seconds = std::mktime(&local);
  if (seconds == static_cast<std::time_t>(-1)) return Fail(kErrorInvalidFunction, error);
  entry->dated = true;
  entry->modified = seconds;
  return true;
}

void Exit(std::uint8_t status) {
  host::Shutdown(status);
}

const char* GetEnvironment(const char* name) {
  if (name == nullptr) return nullptr;
  return std::getenv(name);
}

const char* ProgramPath() {
  static std::string* path = [] {
    std::string host;
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n > 0) {
      host.assign(buffer, static_cast<std::size_t>(n));
    } else if (!RecordedProgramName().empty()) {
      if (::realpath(RecordedProgramName().c_str(), buffer) != nullptr) host = buffer;
    }
    return new std::string(host.empty() ? std::string() : host_paths::ToDos(host));
  }();
  return path->c_str();
}

namespace host_paths {

void SetNameHook(NameHook hook) {
  g_name_hook = hook;
}

}  // namespace host_paths

namespace process {

void RecordProgramName(const char* argv0) {
  if (argv0 != nullptr) RecordedProgramName() = argv0;
}

}  // namespace process

}  // namespace dos
