// Host only: standard output and standard error of the programs. While the terminal back end
// owns the screen, such text would be lost under the alternate screen, so it is held back and
// written once the terminal has been restored (by Shutdown).
#pragma once

#include <cstddef>

namespace host {

// Writes `size` bytes to host descriptor `fd` (1 or 2), or holds them back while the terminal
// back end is active. Returns how many bytes were taken (fewer only when the host write fails).
std::size_t WriteOutput(int fd, const void* data, std::size_t size);

// Writes what was held back, in order, and holds nothing from then on. Called by Shutdown after
// the back end has been restored.
void FlushHeldOutput();

}  // namespace host
