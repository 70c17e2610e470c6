// The task of a program on the layer: its instance, whether anyone can answer a box, and the
// one way out.
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "desktop.h"
#include "host.h"
#include "ipc.h"
#include "platform/host/backend.h"
#include "platform/win16/windows.h"
#include "resources.h"
#include "screen.h"

namespace win16 {
namespace {

constexpr std::uint16_t kThisInstance = 0x1000;
constexpr std::uint16_t kOtherInstance = 0x0FF0;
bool g_ending = false;

}  // namespace

bool RunsUnattended() {
  static const int headless = [] {
    const char* events = std::getenv("ORVEN_EVENTS");
    return (events != nullptr && *events != '\0') || !isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)
               ? 1
               : 0;
  }();
  return headless != 0;
}

std::uint16_t ThisInstance() {
  return kThisInstance;
}

std::uint16_t StartTask(const char* program_path, const std::uint8_t* image, std::size_t size) {
  detail::SetImage(image, size);
  // Always set, since it also gives the DOS layer the name rules of the code page.
  const char* cp = std::getenv("ORVEN_WIN16_CODEPAGE");
  SetCodePage(cp != nullptr ? static_cast<unsigned>(std::strtoul(cp, nullptr, 10)) : 1252);
  SetProgramPath(program_path);
  detail::PrepareTaskSignals();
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
