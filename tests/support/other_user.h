// Files of another user, for the tests of what a shared folder may hold. Only a superuser can
// act as another user; callers skip their test otherwise.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace orven_test {

// The user and group "nobody" has on Debian.
inline constexpr uid_t kNobody = 65534;

inline bool CanActAsAnotherUser() {
  return ::geteuid() == 0;
}

// Creates `path` with `bytes` as user nobody, mode 0666, the way another user of the machine
// would plant it in a folder that everybody can write to. True when the file was made.
inline bool PlantAsNobody(const std::string& path, const std::string& bytes) {
  const pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(2);
    ::umask(0);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (fd < 0) ::_exit(3);
    const bool written =
        ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    ::_exit(written && ::close(fd) == 0 ? 0 : 4);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Runs `action` in a child process as user nobody (with umask 0), as another user of the machine
// would act in a folder that everybody can write to. True when it returned true.
template <typename Action>
bool AsNobody(Action action) {
  const pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(2);
    ::umask(0);
    ::_exit(action() ? 0 : 3);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace orven_test
