// The terminal back end: shows the PC text screen on the user's terminal (standard input and
// output) and reads its keys. See renderer.h for the drawing and keys.h for the keyboard.
#pragma once

#include <memory>

#include "platform/host/backend.h"

namespace host {

// Takes over the terminal on standard input and output: raw input (Ctrl-C is a key, never a
// signal), the alternate screen, autowrap off, the cursor as the frames say. Everything is given
// back by Restore, at normal exit and on SIGINT, SIGTERM, SIGHUP and crash signals. Returns null
// when standard input is not a terminal or another terminal back end is active.
std::unique_ptr<Backend> MakeTerminalBackend();

}  // namespace host
