// Linked when the build has no terminal back end: only the headless interface is available.
#include "platform/host/terminal_factory.h"

namespace host {

std::unique_ptr<host::Backend> MakeTerminalBackend() {
  return nullptr;
}

}  // namespace host
