#include "platform/host/host_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace host_file {
namespace {

constexpr int kOpenFlags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

// The error for a descriptor that is not a plain file (a folder, a pipe, a device, a socket).
int KindError(const struct stat& info) {
  return S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
}

bool IsOwnSingleFile(const struct stat& info) {
  return info.st_uid == ::geteuid() && info.st_nlink == 1;
}

// Checks the open `fd` as a plain file (and the user's own, with one name, when `own`), and
// makes it block again. Closes it and returns -1 with errno otherwise.
int Checked(int fd, bool own) {
  if (fd < 0) return -1;
  struct stat info {};
  int error = 0;
  if (::fstat(fd, &info) != 0) {
    error = errno;
  } else if (!S_ISREG(info.st_mode)) {
    error = KindError(info);
  } else if (own && !IsOwnSingleFile(info)) {
    error = EPERM;
  } else if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    error = errno;
  }
  if (error == 0) return fd;
  ::close(fd);
  errno = error;
  return -1;
}

}  // namespace

int OpenExisting(int at, const char* name, int access, Links links) {
  const bool writing = (access & O_ACCMODE) != O_RDONLY;
  int flags = (access & (O_ACCMODE | O_APPEND)) | kOpenFlags;
  if (links == Links::kFollow && !writing) flags &= ~O_NOFOLLOW;
  const int fd = ::openat(at, name, flags);
  // A pipe without a reader, opened to be written without blocking, says ENXIO.
  if (fd < 0 && errno == ENXIO) errno = EINVAL;
  return Checked(fd, writing);
}

int CreateNew(int at, const char* name, mode_t mode, int access) {
  const int fd =
      ::openat(at, name, (access & (O_ACCMODE | O_APPEND)) | O_CREAT | O_EXCL | kOpenFlags, mode);
  return Checked(fd, true);
}

int OpenOwnForWriting(int at, const char* name, mode_t mode, int access, bool empty) {
  // A name that disappears between the two opens is tried again, a few times.
  for (int attempt = 0; attempt < 3; ++attempt) {
    int fd = CreateNew(at, name, mode, access);
    if (fd >= 0 || errno != EEXIST) return fd;
    fd = OpenExisting(at, name, access, Links::kRefuse);
    if (fd < 0) {
      if (errno == ENOENT) continue;
      return -1;
    }
    if (empty && ::ftruncate(fd, 0) != 0) {
      const int error = errno;
      ::close(fd);
      errno = error;
      return -1;
    }
    return fd;
  }
  errno = EEXIST;
  return -1;
}

int OpenFolder(int at, const char* name) {
  return ::openat(at, name, O_RDONLY | O_DIRECTORY | kOpenFlags);
}

bool WriteAll(int fd, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) {
      errno = ENOSPC;
      return false;
    }
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool Close(int fd) {
  // Linux frees the descriptor even when close fails; it is never closed twice.
  return ::close(fd) == 0 || errno == EINTR;
}

namespace {

struct Start {
  int fd = -1;
  std::string path;
};

const Start& TheStart() {
  static const Start* start = [] {
    auto* made = new Start();
    made->fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    char buffer[PATH_MAX];
    made->path = ::getcwd(buffer, sizeof buffer) != nullptr ? buffer : ".";
    return made;
  }();
  return *start;
}

}  // namespace

int StartFolder() {
  const int fd = TheStart().fd;
  return fd >= 0 ? fd : AT_FDCWD;
}

const std::string& StartFolderPath() {
  return TheStart().path;
}

int OpenParent(int at, const std::string& path, std::string& last) {
  const std::size_t slash = path.find_last_of('/');
  last = slash == std::string::npos ? path : path.substr(slash + 1);
  if (last.empty() || last == "." || last == "..") {
    errno = EISDIR;
    return -1;
  }
  const std::string folder =
      slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  return ::openat(at, folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

}  // namespace host_file
