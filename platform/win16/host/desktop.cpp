// The desktop's window stack, shared by the tasks of one terminal through a file in the private
// per-user folder (see desktop.h). The file is the user's own (mode 0600, never opened through a
// symlink) and is read with bounds on every count and size; a file that does not read as a
// stack counts as an empty desktop.
//
// File layout (little-endian):
//   "ODK1"                       signature
//   u32 n, n bytes               the terminal modes the first task found (n = sizeof(termios))
//   u8 valid, 4,800 bytes        what the terminal shows, when valid is 1
//   u32                          the next z-order number
//   u16 m, m x (u32, u64)        the tasks on the desktop: process id and start time
//   u16 k, k x window            the windows, bottom first:
//     u32 task, u32 handle, i16 column, i16 row, u16 width, u16 height, width*height*2 cells
#include "desktop.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ipc.h"
#include "platform/host/backend.h"
#include "platform/host/terminal_factory.h"

namespace win16::detail {
namespace {

constexpr std::size_t kDesktopBytes = kDesktopColumns * kDesktopRows * 2;
constexpr char kSignature[4] = {'O', 'D', 'K', '1'};
constexpr std::size_t kMostTasks = 256;
constexpr std::size_t kMostWindows = 1024;

struct StackWindow {
  std::uint32_t task = 0;
  std::uint32_t handle = 0;
  Cells picture;
};

// A task on the desktop. Its start time tells it from a later process that got the same id
// after it ended without leaving.
struct Member {
  std::uint32_t task = 0;
  std::uint64_t started = 0;
};

struct Stack {
  termios original{};
  bool shown_valid = false;
  std::vector<std::uint8_t> shown = std::vector<std::uint8_t>(kDesktopBytes, 0);
  std::uint32_t next_order = 1;
  std::vector<Member> tasks;
  std::vector<StackWindow> windows;  // bottom first
};

// A reader that refuses to run past the end of its bytes.
struct Reader {
  const std::string& bytes;
  std::size_t at = 0;
  bool ok = true;

  const std::uint8_t* Take(std::size_t count) {
    if (!ok || count > bytes.size() - at) {
      ok = false;
      return nullptr;
    }
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data() + at);
    at += count;
    return data;
  }
  std::uint32_t Number(int size) {
    const std::uint8_t* data = Take(static_cast<std::size_t>(size));
    std::uint32_t value = 0;
    for (int i = 0; data != nullptr && i < size; ++i) value |= std::uint32_t{data[i]} << (8 * i);
    return value;
  }
};

void PutNumber(std::string& out, std::uint32_t value, int size) {
  for (int i = 0; i < size; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

bool Parse(const std::string& bytes, Stack& stack) {
  Reader in{bytes};
  const std::uint8_t* signature = in.Take(sizeof kSignature);
  if (signature == nullptr || std::memcmp(signature, kSignature, sizeof kSignature) != 0) {
    return false;
  }
  if (in.Number(4) != sizeof(termios)) return false;
  const std::uint8_t* modes = in.Take(sizeof(termios));
  if (modes == nullptr) return false;
  std::memcpy(&stack.original, modes, sizeof(termios));
  stack.shown_valid = in.Number(1) == 1;
  const std::uint8_t* shown = in.Take(kDesktopBytes);
  if (shown == nullptr) return false;
  stack.shown.assign(shown, shown + kDesktopBytes);
  stack.next_order = in.Number(4);
  const std::uint32_t tasks = in.Number(2);
  if (!in.ok || tasks > kMostTasks) return false;
  for (std::uint32_t i = 0; i < tasks; ++i) {
    Member member;
    member.task = in.Number(4);
    member.started = in.Number(4);
    member.started |= std::uint64_t{in.Number(4)} << 32;
    stack.tasks.push_back(member);
  }
  const std::uint32_t windows = in.Number(2);
  if (!in.ok || windows > kMostWindows) return false;
  for (std::uint32_t i = 0; i < windows; ++i) {
    StackWindow window;
    window.task = in.Number(4);
    window.handle = in.Number(4);
    window.picture.column = static_cast<std::int16_t>(in.Number(2));
    window.picture.row = static_cast<std::int16_t>(in.Number(2));
    window.picture.width = static_cast<int>(in.Number(2));
    window.picture.height = static_cast<int>(in.Number(2));
    if (!in.ok || window.picture.width < 1 || window.picture.width > kDesktopColumns ||
        window.picture.height < 1 || window.picture.height > kDesktopRows) {
      return false;
    }
    const std::size_t size = static_cast<std::size_t>(window.picture.width) *
                             static_cast<std::size_t>(window.picture.height) * 2;
    const std::uint8_t* cells = in.Take(size);
    if (cells == nullptr) return false;
    window.picture.cells.assign(cells, cells + size);
    stack.windows.push_back(std::move(window));
  }
  return in.ok && in.at == bytes.size();
}

std::string Serialize(const Stack& stack) {
  std::string out(kSignature, sizeof kSignature);
  PutNumber(out, sizeof(termios), 4);
  out.append(reinterpret_cast<const char*>(&stack.original), sizeof(termios));
  PutNumber(out, stack.shown_valid ? 1 : 0, 1);
  out.append(reinterpret_cast<const char*>(stack.shown.data()), kDesktopBytes);
  PutNumber(out, stack.next_order, 4);
  PutNumber(out, static_cast<std::uint32_t>(stack.tasks.size()), 2);
  for (const Member& member : stack.tasks) {
    PutNumber(out, member.task, 4);
    PutNumber(out, static_cast<std::uint32_t>(member.started), 4);
    PutNumber(out, static_cast<std::uint32_t>(member.started >> 32), 4);
  }
  PutNumber(out, static_cast<std::uint32_t>(stack.windows.size()), 2);
  for (const StackWindow& window : stack.windows) {
    PutNumber(out, window.task, 4);
    PutNumber(out, window.handle, 4);
    PutNumber(out, static_cast<std::uint16_t>(window.picture.column), 2);
    PutNumber(out, static_cast<std::uint16_t>(window.picture.row), 2);
    PutNumber(out, static_cast<std::uint32_t>(window.picture.width), 2);
    PutNumber(out, static_cast<std::uint32_t>(window.picture.height), 2);
    out.append(reinterpret_cast<const char*>(window.picture.cells.data()),
               window.picture.cells.size());
  }
  return out;
}

// The start time of process `task` in clock ticks since boot (field 22 of /proc/PID/stat), or
// 0 when it is not known.
std::uint64_t StartTime(std::uint32_t task) {
  char path[32];
  std::snprintf(path, sizeof path, "/proc/%u/stat", static_cast<unsigned>(task));
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[1024];
  const ssize_t got = read(fd, text, sizeof text - 1);
  close(fd);
  if (got <= 0) return 0;
  text[got] = '\0';
  // The command name in parentheses may hold blanks: the fields are counted after its end.
  const char* at = std::strrchr(text, ')');
  if (at == nullptr) return 0;
  int field = 2;
  while (*at != '\0' && field < 22) {
    if (*at++ == ' ') ++field;
  }
  return field == 22 ? std::strtoull(at, nullptr, 10) : 0;
}

bool Alive(const Member& member) {
  if (member.task == 0 || (kill(static_cast<pid_t>(member.task), 0) != 0 && errno != EPERM)) {
    return false;
  }
  return StartTime(member.task) == member.started;
}

bool HasTask(const Stack& stack, std::uint32_t task) {
  return std::any_of(stack.tasks.begin(), stack.tasks.end(),
                     [&](const Member& member) { return member.task == task; });
}

// Tasks that ended without leaving (killed, crashed) and their windows are dropped.
void Prune(Stack& stack) {
  std::erase_if(stack.tasks, [](const Member& member) { return !Alive(member); });
  std::erase_if(stack.windows,
                [&](const StackWindow& window) { return !HasTask(stack, window.task); });
}

// The state of this task on the desktop.
struct Membership {
  bool joined = false;
  bool left = false;
  bool shared = false;  // the stack is in the private folder (else it is this task's alone)
  std::string path;     // of the stack file
  Stack alone;          // the stack when it cannot be shared
  unsigned next_handle = 1;
  host::Backend* backend = nullptr;
};

Membership& Me() {
  static Membership* me = new Membership();
  return *me;
}

std::uint32_t ThisTask() {
  return static_cast<std::uint32_t>(getpid());
}

// The stack under its lock for the life of the object.
class Locked {
 public:
  Locked() {
    Membership& me = Me();
    if (!me.shared) return;
    fd_ = OpenEntry(me.path, O_RDWR | O_CREAT);
    if (fd_ < 0) return;
    while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
    std::string bytes;
    char chunk[8192];
    ssize_t got = 0;
    while ((got = pread(fd_, chunk, sizeof chunk, static_cast<off_t>(bytes.size()))) > 0) {
      bytes.append(chunk, static_cast<std::size_t>(got));
      if (bytes.size() > (std::size_t{1} << 24)) break;  // no stack is this large
    }
    if (!Parse(bytes, stack_)) stack_ = Stack();
  }
  ~Locked() {
    if (fd_ >= 0) {
      const std::string bytes = Serialize(stack_);
      if (ftruncate(fd_, 0) == 0) {
        std::size_t done = 0;
        while (done < bytes.size()) {
          const ssize_t put =
              pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
          if (put <= 0) break;
          done += static_cast<std::size_t>(put);
        }
      }
      flock(fd_, LOCK_UN);
      close(fd_);
    }
  }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

  Stack& stack() { return fd_ >= 0 ? stack_ : Me().alone; }

 private:
  int fd_ = -1;
  Stack stack_;
};

std::vector<std::uint8_t> Compose(const Stack& stack) {
  std::vector<const Cells*> pictures;
  for (const StackWindow& window : stack.windows) pictures.push_back(&window.picture);
  return ComposeDesktop(pictures);
}

// Draws the stack as it now stands. `whole`: the terminal's content is unknown (a repaint).
void Show(Stack& stack, bool whole) {
  Membership& me = Me();
  if (me.backend == nullptr) return;
  const std::vector<std::uint8_t> cells = Compose(stack);
  host::Frame shown{stack.shown.data(), 0, 0, false, kDesktopRows, false};
  if (!whole) me.backend->Assume(stack.shown_valid ? &shown : nullptr);
  me.backend->Present(host::Frame{cells.data(), 0, 0, false, kDesktopRows, false});
  stack.shown = cells;
  stack.shown_valid = true;
}

void Repaint() {
  Locked locked;
  Prune(locked.stack());
  Show(locked.stack(), true);
}

bool Join() {
  Membership& me = Me();
  if (me.joined) return me.backend != nullptr;
  me.joined = true;
  std::string folder;
  struct stat terminal {};
  if (SharedFolder(folder) && fstat(STDOUT_FILENO, &terminal) == 0) {
    char name[32];
    std::snprintf(name, sizeof name, "/desk-%llx",
                  static_cast<unsigned long long>(terminal.st_rdev));
    me.path = folder + name;
    me.shared = true;
  }
  Locked locked;
  Stack& stack = locked.stack();
  Prune(stack);
  host::TerminalShare share;
  share.joined = !stack.tasks.empty();
  if (share.joined) {
    share.original = stack.original;
  } else {
    // The first task: the modes it finds are the ones the last task gives back.
    stack = Stack();
    // Without a terminal on standard input (a back end for tests) there are no modes to keep.
    if (tcgetattr(STDIN_FILENO, &stack.original) != 0) stack.original = termios{};
    share.original = stack.original;
  }
  host::ShareTerminal(share);
  me.backend = &host::CurrentBackend();
  stack.tasks.push_back(Member{ThisTask(), StartTime(ThisTask())});
  me.backend->SetRepaint(Repaint);
  Show(stack, !share.joined);
  return true;
}

}  // namespace

std::vector<std::uint8_t> ComposeDesktop(const std::vector<const Cells*>& windows) {
  std::vector<std::uint8_t> cells(kDesktopBytes);
  for (std::size_t i = 0; i < cells.size(); i += 2) {
    cells[i] = ' ';
    cells[i + 1] = kDesktopAttribute;
  }
  for (const Cells* window : windows) {
    if (window == nullptr) continue;
    const std::size_t needed =
        static_cast<std::size_t>(std::max(0, window->width)) * std::max(0, window->height) * 2;
    if (window->cells.size() < needed) continue;
    for (int r = 0; r < window->height; ++r) {
      const int row = window->row + r;
      if (row < 0 || row >= kDesktopRows) continue;
      for (int c = 0; c < window->width; ++c) {
        const int column = window->column + c;
        if (column < 0 || column >= kDesktopColumns) continue;
        const std::size_t from = static_cast<std::size_t>(r * window->width + c) * 2;
        const std::size_t to = static_cast<std::size_t>(row * kDesktopColumns + column) * 2;
        cells[to] = window->cells[from];
        cells[to + 1] = window->cells[from + 1];
      }
    }
  }
  return cells;
}

unsigned AddToDesktop(const Cells& window) {
  if (window.width < 1 || window.width > kDesktopColumns || window.height < 1 ||
      window.height > kDesktopRows ||
      window.cells.size() != static_cast<std::size_t>(window.width * window.height * 2)) {
    return 0;
  }
  Membership& me = Me();
  if (me.left || !Join()) return 0;
  Locked locked;
  Stack& stack = locked.stack();
  Prune(stack);
  if (!HasTask(stack, ThisTask())) stack.tasks.push_back(Member{ThisTask(), StartTime(ThisTask())});
  if (stack.windows.size() >= kMostWindows) return 0;
  const unsigned handle = me.next_handle++;
  stack.windows.push_back(StackWindow{ThisTask(), handle, window});
  Show(stack, false);
  return handle;
}

void MoveOnDesktop(unsigned handle, int column, int row) {
  Membership& me = Me();
  if (handle == 0 || me.backend == nullptr || me.left) return;
  Locked locked;
  Stack& stack = locked.stack();
  Prune(stack);
  for (StackWindow& window : stack.windows) {
    if (window.task == ThisTask() && window.handle == handle) {
      window.picture.column = std::clamp(column, -kDesktopColumns, kDesktopColumns);
      window.picture.row = std::clamp(row, -kDesktopRows, kDesktopRows);
    }
  }
  Show(stack, false);
}

void RemoveFromDesktop(unsigned handle) {
  Membership& me = Me();
  if (handle == 0 || me.backend == nullptr || me.left) return;
  Locked locked;
  Stack& stack = locked.stack();
  Prune(stack);
  std::erase_if(stack.windows, [&](const StackWindow& window) {
    return window.task == ThisTask() && window.handle == handle;
  });
  Show(stack, false);
}

bool ReadDesktopKey(host::Key& key) {
  Membership& me = Me();
  if (me.backend == nullptr || me.left) return false;
  return me.backend->ReadKey(key);
}

void ServiceDesktop() {
  Membership& me = Me();
  if (me.backend != nullptr && !me.left) me.backend->Service();
}

void LeaveDesktop() {
  Membership& me = Me();
  if (me.backend == nullptr || me.left) return;
  me.left = true;
  Locked locked;
  Stack& stack = locked.stack();
  std::erase_if(stack.tasks, [](const Member& member) { return member.task == ThisTask(); });
  Prune(stack);
  me.backend->SetRepaint(nullptr);
  if (stack.tasks.empty()) {
    // The last task on the terminal gives it back as the first one found it.
    me.backend->Restore();
    stack = Stack();
    return;
  }
  Show(stack, false);
  me.backend->Detach();
}

}  // namespace win16::detail
