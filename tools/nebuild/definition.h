// The module definition: the attributes, exports and imports of a module.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace nebuild {

struct Module {
  std::string name;
  std::string description;
  unsigned heap = 0;
  unsigned stack = 0;
  unsigned version = 0x0300;  // minor byte, then major byte
  std::vector<std::pair<std::string, unsigned>> exports;
  std::vector<std::string> imports;
};

// Reads a module definition: one keyword per line (NAME, DESCRIPTION, EXETYPE, HEAPSIZE,
// STACKSIZE, EXPORTS and IMPORTS with their lists); `;` starts a comment. Fails on anything else.
Module ReadDefinition(const std::string& path);

}  // namespace nebuild
