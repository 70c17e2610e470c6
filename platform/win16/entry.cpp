// The entry of a program on the layer: sets the task up, hands WinMain the command tail as
// Windows does, and ends the task with WinMain's result.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../dos/host_paths.h"
#include "../host/backend.h"
#include "host.h"
#include "ipc.h"
#include "resources.h"
#include "screen.h"
#include "windows.h"

namespace win16::detail {
void SetProgramPath(const std::string& dos_path);
}

namespace win16 {
namespace {

constexpr std::uint16_t kThisInstance = 0x1000;
constexpr std::uint16_t kOtherInstance = 0x0FF0;
bool g_ending = false;

}  // namespace

bool IsHeadless() {
  static const int headless = [] {
    const char* events = std::getenv("ORVEN_EVENTS");
    return (events != nullptr && *events != '\0') || !isatty(STDIN_FILENO) ||
                   !isatty(STDOUT_FILENO)
               ? 1
               : 0;
  }();
  return headless != 0;
}

std::uint16_t ThisInstance() { return kThisInstance; }

std::uint16_t StartTask(const char* program_path) {
  detail::SetImage(kModuleImage, kModuleImageSize);
  if (const char* cp = std::getenv("ORVEN_WIN16_CODEPAGE"); cp != nullptr) {
    SetCodePage(static_cast<unsigned>(std::strtoul(cp, nullptr, 10)));
  }
  detail::SetProgramPath(program_path == nullptr ? "" : program_path);
  const char* module = detail::ModuleName();
  if (*module == '\0') return 0;
  return detail::TakeModuleLock(module) ? 0 : kOtherInstance;
}

[[noreturn]] void EndTask(int status) {
  if (!g_ending) {
    g_ending = true;
    detail::WithdrawAll();
    detail::CloseScreen();
  }
  host::Shutdown(status);
}

}  // namespace win16

int main(int argc, char** argv) {
  // The program's DOS path, from the file the host started.
  char self[PATH_MAX + 1];
  const ssize_t length = readlink("/proc/self/exe", self, PATH_MAX);
  std::string path = length > 0 ? std::string(self, static_cast<std::size_t>(length))
                                : std::string(argc > 0 ? argv[0] : "");
  const std::string dos_path = dos::host_paths::ToDos(path);
  const std::uint16_t previous = win16::StartTask(dos_path.c_str());

  // The command tail: the arguments after the program name, parted by single blanks. A program
  // started by LoadModule gets the tail as one argument, so it arrives exactly as given.
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) tail += ' ';
    tail += argv[i];
  }
  std::vector<char> command_line(tail.begin(), tail.end());
  command_line.push_back('\0');
  const int result = WinMain(win16::ThisInstance(), previous, command_line.data(), SW_SHOWNORMAL);
  win16::EndTask(result);
}
