// Host only: the maker of the terminal back end, written in platform/host/terminal/. A build
// without it links a fallback that returns null, and the program then says so and ends.
#pragma once

#include <memory>

#include "platform/host/backend.h"

namespace host {

// A back end on the user's terminal (standard input and output), or null when this build has
// none. The terminal is set up by the back end itself and given back by its Restore.
std::unique_ptr<host::Backend> MakeTerminalBackend();

}  // namespace host
