// Shared pieces of the fuzz targets: a private scratch folder per process, file helpers, and a
// check that stops the run with a message when a property does not hold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

// Stops the run (libFuzzer then saves the input) when `condition` is false.
#define FUZZ_CHECK(condition, what)                                                    \
  do {                                                                                 \
    if (!(condition)) {                                                                \
      std::fprintf(stderr, "property broken: %s (%s:%d)\n", what, __FILE__, __LINE__); \
      std::abort();                                                                    \
    }                                                                                  \
  } while (0)

namespace fuzz {

// A folder of this process under the system's temporary folder, removed at exit. The same
// folder for every call with the same `tag`.
std::filesystem::path ScratchFolder(const char* tag);

// Replaces the file `path` with `size` bytes of `data`; false when the host refuses.
bool WriteFile(const std::filesystem::path& path, const std::uint8_t* data, std::size_t size);

// Empties `folder` (removing everything inside) and makes sure it exists.
void EmptyFolder(const std::filesystem::path& folder);

}  // namespace fuzz
