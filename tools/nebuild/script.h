// The resource-script compiler: ICON, DIALOG, STRINGTABLE, custom types, #include and #define,
// compiled to the resources of a module in their 16-bit forms, with the name table that maps
// named types and identifiers to numbers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bytes.h"

namespace nebuild {

struct Resource {
  std::uint16_t type = 0;  // with bit 15 set
  std::uint16_t id = 0;    // with bit 15 set
  std::uint16_t flags = 0;
  Bytes data;
};

// Compiles the script at `path` (files it names are relative to its folder). Fails with the
// line of the first error.
std::vector<Resource> CompileScript(const std::string& path);

}  // namespace nebuild
