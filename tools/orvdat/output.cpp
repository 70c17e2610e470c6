#include "output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace orvdat {
namespace {

std::string Reason(int error_number) {
  return std::strerror(error_number);
}

// Writes every byte to the descriptor, going on after short writes and interruptions.
bool WriteAll(int fd, std::string_view bytes, int& error_number) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error_number = n < 0 ? errno : ENOSPC;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool WriteDirectly(const std::string& path, std::string_view bytes, std::string& error) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) {
    error = path + ": cannot be opened for writing: " + Reason(errno);
    return false;
  }
  int error_number = 0;
  const bool written = WriteAll(fd, bytes, error_number);
  const int closed = ::close(fd);
  if (!written || closed != 0) {
    error = path + ": cannot be written: " + Reason(written ? errno : error_number);
    return false;
  }
  return true;
}

}  // namespace

bool WriteOutputFile(const std::string& path, std::string_view bytes, std::string& error) {
  namespace fs = std::filesystem;
  struct stat info {};
  // A name that exists and is no regular file is written through: a device cannot be replaced.
  // A symbolic link to a regular file is replaced in its target's place.
  fs::path target = path;
  if (::stat(path.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) {
      error = path + ": is a folder";
      return false;
    }
    if (!S_ISREG(info.st_mode)) return WriteDirectly(path, bytes, error);
    std::error_code ec;
    const fs::path resolved = fs::canonical(target, ec);
    if (!ec) target = resolved;
  }
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  std::string temporary = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) {
    error = path + ": cannot be written: " + Reason(errno);
    return false;
  }
  // mkstemp makes the file private; the result gets the mode a new file would get, or the mode
  // of the file it replaces.
  mode_t mode = 0;
  if (::stat(target.c_str(), &info) == 0) {
    mode = info.st_mode & 07777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  // Each step runs only when the ones before it succeeded; the first failure is the reason.
  int error_number = 0;
  bool ok = WriteAll(fd, bytes, error_number);
  const auto step = [&](auto run) {
    if (ok && !run()) {
      ok = false;
      error_number = errno;
    }
  };
  step([&] { return ::fchmod(fd, mode) == 0; });
  step([&] { return ::fsync(fd) == 0; });
  if (::close(fd) != 0 && ok) {  // closed whatever went before
    ok = false;
    error_number = errno;
  }
  step([&] { return ::rename(temporary.c_str(), target.c_str()) == 0; });
  if (!ok) {
    ::unlink(temporary.c_str());
    error = path + ": cannot be written: " + Reason(error_number);
    return false;
  }
  return true;
}

}  // namespace orvdat
