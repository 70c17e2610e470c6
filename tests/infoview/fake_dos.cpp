// A stand-in for the DOS layer while the platform library is not part of the build: files by
// POSIX handle, memory by malloc, and the faults that the tests arm.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/dos/dos.h"
#include "platform/dos/faults.h"
#include "platform/dos/memory.h"

namespace {

struct Fault {
  int nth = 0;
  std::uint16_t error = 5;
};
Fault g_faults[9];
int g_counts[9];

// True when this operation of `kind` is the one armed to fail.
bool Fails(dos::faults::Kind kind, std::uint16_t& error) {
  const auto k = static_cast<int>(kind);
  ++g_counts[k];
  if (g_faults[k].nth != 0 && g_counts[k] == g_faults[k].nth) {
    error = g_faults[k].error;
    return true;
  }
  return false;
}

}  // namespace

namespace dos {

bool Open(const char* name, Access access, Handle& handle, std::uint16_t& error) {
  if (Fails(faults::Kind::kOpen, error)) return false;
  int flags = O_RDONLY;
  if (access == Access::kWrite) flags = O_WRONLY;
  if (access == Access::kReadWrite) flags = O_RDWR;
  struct stat st {};
  if (::stat(name, &st) != 0) {
    error = kErrorFileNotFound;
    return false;
  }
  // DOS refuses writing to a read-only file even for a privileged user.
  if (access != Access::kRead && (st.st_mode & S_IWUSR) == 0) {
    error = kErrorAccessDenied;
    return false;
  }
  const int fd = ::open(name, flags);
  if (fd < 0) {
    error = kErrorAccessDenied;
    return false;
  }
  handle = static_cast<Handle>(fd);
  return true;
}

bool Read(Handle handle, void* buffer, std::uint16_t count, std::uint16_t& done,
          std::uint16_t& error) {
  if (Fails(faults::Kind::kRead, error)) return false;
  const ssize_t got = ::read(handle, buffer, count);
  if (got < 0) {
    error = kErrorInvalidHandle;
    return false;
  }
  done = static_cast<std::uint16_t>(got);
  return true;
}

bool Seek(Handle handle, std::int32_t offset, Origin origin, std::uint32_t& position,
          std::uint16_t& error) {
  if (Fails(faults::Kind::kSeek, error)) return false;
  const int whence = origin == Origin::kStart     ? SEEK_SET
                     : origin == Origin::kCurrent ? SEEK_CUR
                                                  : SEEK_END;
  const off_t at = ::lseek(handle, offset, whence);
  if (at < 0) {
    error = kErrorInvalidFunction;
    return false;
  }
  position = static_cast<std::uint32_t>(at);
  return true;
}

bool Close(Handle handle, std::uint16_t& error) {
  if (Fails(faults::Kind::kClose, error)) return false;
  return ::close(handle) == 0 || (error = kErrorInvalidHandle, false);
}

void* Allocate(std::uint32_t bytes) {
  std::uint16_t error = 0;
  if (Fails(faults::Kind::kAlloc, error)) return nullptr;
  return std::malloc(bytes == 0 ? 1 : bytes);
}

void Release(void* block) {
  std::free(block);
}

}  // namespace dos

namespace dos::faults {

void FailNth(Kind kind, int nth, std::uint16_t error) {
  const auto k = static_cast<int>(kind);
  g_faults[k] = Fault{g_counts[k] + nth, error};
}

void Reset() {
  for (auto& fault : g_faults) fault = Fault{};
  for (auto& count : g_counts) count = 0;
}

int Count(Kind kind) {
  return g_counts[static_cast<int>(kind)];
}

}  // namespace dos::faults

// The unit tests draw into cell buffers and never reach the console; these only satisfy the
// linker until the platform library is part of the build.
#include "platform/pc/console.h"
#include "platform/pc/pc.h"

namespace console {
void ClearScreen() {
  std::abort();
}
void SetTextAttribute(std::uint8_t) {
  std::abort();
}
void PutCells(int, int, int, int, const std::uint8_t*) {
  std::abort();
}
std::uint8_t ReadKeystroke() {
  std::abort();
}
void GotoXY(std::uint8_t, std::uint8_t) {
  std::abort();
}
}  // namespace console

namespace pc {
std::uint8_t GetVideoMode() {
  std::abort();
}
void SetCursorType(std::uint8_t, std::uint8_t) {
  std::abort();
}
}  // namespace pc
