// The image writer: the DOS stub, the Windows header and its tables, the resources and, for a
// module with code, its segments with their relocation records.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "bytes.h"
#include "definition.h"
#include "script.h"

namespace nebuild {

// One relocation record of the code segment: a 4-byte far pointer that the loader fills.
struct Relocation {
  unsigned offset = 0;   // where the far pointer lies in the segment
  bool import = false;   // an entry of another module, else an entry of this one
  unsigned module = 0;   // the module reference (1 = the first IMPORTS name)
  unsigned ordinal = 0;  // the entry number in that module
};

struct Segments {
  Bytes code;
  Bytes data;
  unsigned data_in_memory = 0;  // the data segment's size with its zeroed part
  unsigned entry = 0;           // the offset of the task's first instruction
  std::vector<Relocation> relocations;
  std::map<unsigned, unsigned> exports;  // ordinal -> offset of its code
};

// Reads the code and data images and the linker's symbols (nm -P) of a module with code, and
// turns the marking symbols into relocations and entry offsets:
//   win16_entry         the task's first instruction (CS:IP = 1:value)
//   __dgroup_bytes      the data segment's size in memory, zeroed data included
//   ne_import.MOD.ORD   a far pointer in the code that receives entry ORD of module MOD
//   ne_entry.ORD        a far pointer in the code that receives this module's entry ORD; left
//                       alone when no export has that ordinal
//   ne_export.ORD       the code of exported entry ORD
Segments ReadSegments(const std::string& code, const std::string& data, const std::string& symbols,
                      const Module& module);

// Prints the segment sizes and fails when a segment would pass 64 KB.
void CheckSizes(const Module& module, const Segments& segments);

// The default stub, which prints the default text; or the stub file at `path` (0x600 bytes).
Bytes MinimalStub();
Bytes LoadStub(const std::string& path);

// The whole module image; `segments` is null for a module without code.
Bytes BuildImage(const Module& module, const std::vector<Resource>& resources, Bytes stub,
                 const Segments* segments);

// A C++ source that embeds the image as win16::kModuleImage.
std::string EmbedSource(const Bytes& image);

void WriteFile(const std::string& path, const std::string& bytes);

}  // namespace nebuild
