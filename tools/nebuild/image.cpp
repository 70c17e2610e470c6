// The image writer.
#include "image.h"

#include <algorithm>
#include <cstddef>
#include <sstream>

#include "platform/win16/ne_format.h"

namespace nebuild {

using namespace ne;

namespace {

// The linker's symbols (nm -P: NAME TYPE VALUE [SIZE]), by name.
std::map<std::string, unsigned> ReadSymbols(const std::string& path) {
  std::map<std::string, unsigned> symbols;
  std::istringstream lines(ReadText(path));
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string name, type, value;
    if (!(words >> name >> type >> value)) continue;
    symbols[name] = static_cast<unsigned>(std::stoul(value, nullptr, 16));
  }
  return symbols;
}

Bytes ReadBytes(const std::string& path) {
  const std::string text = ReadText(path);
  return Bytes(text.begin(), text.end());
}

void Align(Bytes& out) {
  while (out.size() % (1u << kAlignShift) != 0) out.push_back(0);
}

}  // namespace

Segments ReadSegments(const std::string& code, const std::string& data, const std::string& symbols,
                      const Module& module) {
  Segments segments;
  segments.code = ReadBytes(code);
  segments.data = ReadBytes(data);
  const auto names = ReadSymbols(symbols);
  const auto need = [&](const char* name) {
    const auto found = names.find(name);
    if (found == names.end()) Fail(symbols, std::string("symbol ") + name + " missing");
    return found->second;
  };
  segments.entry = need("win16_entry");
  segments.data_in_memory = need("__dgroup_bytes");
  std::map<unsigned, bool> exported;
  for (const auto& [name, ordinal] : module.exports) exported[ordinal] = true;
  for (const auto& symbol : names) {
    const std::string& name = symbol.first;
    const auto value = symbol.second;
    const auto part = [&](std::size_t from) {
      return static_cast<unsigned>(std::stoul(name.substr(from), nullptr, 10));
    };
    if (name.rfind("ne_import.", 0) == 0) {
      const auto dot = name.find('.', 10);
      if (dot == std::string::npos) Fail(symbols, "ne_import.MODULE.ORDINAL expected: " + name);
      const std::string target = name.substr(10, dot - 10);
      const auto at = std::find(module.imports.begin(), module.imports.end(), target);
      if (at == module.imports.end()) Fail(symbols, "module " + target + " is not imported");
      // The check of DGROUP below holds only while nothing grows the local heap at run time;
      // the linker keeps an import only when some code calls it.
      if (target == "KERNEL" && (part(dot + 1) == kLocalAlloc || part(dot + 1) == kLocalReAlloc)) {
        Fail(symbols,
             "the program allocates in DGROUP at run time (LocalAlloc or LocalReAlloc): "
             "data, heap and stack could pass 64 KB");
      }
      segments.relocations.push_back(
          {value, true, static_cast<unsigned>(at - module.imports.begin()) + 1, part(dot + 1)});
    } else if (name.rfind("ne_entry.", 0) == 0) {
      if (exported.count(part(9)) != 0) segments.relocations.push_back({value, false, 0, part(9)});
    } else if (name.rfind("ne_export.", 0) == 0) {
      segments.exports[part(10)] = value;
    }
  }
  for (const Relocation& r : segments.relocations) {
    if (r.offset + 4 > segments.code.size()) Fail(symbols, "relocation outside the code");
    // A far pointer that the loader fills ends its chain with offset 0xFFFF.
    if (Peek16(segments.code, r.offset) != 0xFFFF) Fail(symbols, "relocated pointer not 0xFFFF");
  }
  for (const auto& [name, ordinal] : module.exports) {
    if (segments.exports.count(ordinal) == 0) {
      Fail(symbols, "no code for export " + name + " (ne_export." + std::to_string(ordinal) + ")");
    }
  }
  return segments;
}

void CheckSizes(const Module& module, const Segments& segments) {
  const unsigned code = static_cast<unsigned>(segments.code.size());
  const unsigned dgroup = segments.data_in_memory + module.heap + module.stack;
  std::cout << module.name << ": code segment " << code << " bytes; data segment "
            << segments.data.size() << " stored, " << segments.data_in_memory
            << " in memory + heap " << module.heap << " + stack " << module.stack << " = " << dgroup
            << " of 65536\n";
  if (code > 0x10000) Fail(module.name, "the code segment passes 64 KB");
  if (dgroup > 0x10000) Fail(module.name, "data, heap and stack pass 64 KB");
  if (segments.data.size() > segments.data_in_memory) Fail(module.name, "data image too long");
}

// The default stub: loads its own data segment (the relocated operand at offset 1), prints the
// default text through int 21h function 09h and ends with exit code 1.
Bytes MinimalStub() {
  Bytes stub(kStubSize, 0);
  const std::uint8_t header[] = {'M',  'Z',  0x61, 0x01, 0x16, 0x00, 0x01, 0x00, 0x20, 0x00,
                                 0x00, 0x00, 0xFF, 0xFF, 0x33, 0x00, 0x00, 0x01, 0x00, 0x00,
                                 0x00, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00};
  std::memcpy(stub.data(), header, sizeof header);
  Poke32(stub, kDosWindowsHeaderField, kWindowsHeaderOffset);
  Poke16(stub, kDosRelocationTable, 1);  // relocation: offset 1, segment 0
  const std::uint8_t code[] = {
      0xB8, 0x00, 0x00,  // mov ax, stub segment
      0x8E, 0xD8,        // mov ds, ax
      0xBA, 0x20, 0x00,  // mov dx, message
      0xB4, 0x09,        // mov ah, 09h
      0xCD, 0x21,        // int 21h
      0xB8, 0x01, 0x4C,  // mov ax, 4C01h
      0xCD, 0x21,        // int 21h
  };
  std::memcpy(stub.data() + 0x200, code, sizeof code);
  const char message[] = "This program requires Microsoft Windows!\r\n$";
  std::memcpy(stub.data() + 0x220, message, sizeof message - 1);
  return stub;
}

Bytes LoadStub(const std::string& path) {
  const std::string text = ReadText(path);
  Bytes stub(text.begin(), text.end());
  if (stub.size() != kStubSize) Fail(path, "a stub is exactly 0x600 bytes");
  if (stub[0] != 'M' || stub[1] != 'Z' ||
      Peek16(stub, kDosRelocationTableField) != kDosRelocationTable) {
    Fail(path, "not a DOS header with its relocation table at 0x40");
  }
  Poke32(stub, kDosWindowsHeaderField, kWindowsHeaderOffset);
  return stub;
}

Bytes BuildImage(const Module& module, std::vector<Resource>& resources, Bytes stub,
                 const Segments* segments) {
  Bytes out = std::move(stub);
  const std::size_t ne = out.size();
  out.resize(ne + sizeof(WindowsHeader), 0);
  out[ne] = 'N';
  out[ne + 1] = 'E';
  out[ne + 2] = 1;  // builder version 1.0
  out[ne + 3] = 0;
  const auto here = [&] { return static_cast<unsigned>(out.size() - ne); };

  // The segment table: code (1) and data (2), or empty when the image carries no code. The
  // file offsets are filled in when the segments are written behind the resources.
  Poke16(out, ne + offsetof(WindowsHeader, segment_table), here());
  std::size_t code_entry = 0, data_entry = 0;
  if (segments != nullptr) {
    const bool relocated = !segments->relocations.empty();
    code_entry = out.size();
    Put16(out, 0);
    Put16(out, static_cast<unsigned>(segments->code.size() & 0xFFFF));
    Put16(out, kSegMoveable | kSegPreload | (relocated ? kSegRelocations : 0));
    Put16(out, static_cast<unsigned>(segments->code.size() & 0xFFFF));
    data_entry = out.size();
    Put16(out, 0);
    Put16(out, static_cast<unsigned>(segments->data.size() & 0xFFFF));
    Put16(out, kSegData | kSegMoveable | kSegPreload);
    Put16(out, segments->data_in_memory & 0xFFFF);
    Poke16(out, ne + offsetof(WindowsHeader, segment_count), 2);
    Poke16(out, ne + offsetof(WindowsHeader, auto_data), 2);
    Poke16(out, ne + offsetof(WindowsHeader, ip), segments->entry);
    Poke16(out, ne + offsetof(WindowsHeader, cs), 1);
    Poke16(out, ne + offsetof(WindowsHeader, sp),
           0);  // Windows puts the stack at the end of the data
    Poke16(out, ne + offsetof(WindowsHeader, ss), 2);
  }

  // Resource table: records grouped by type, each type in the order it first appears.
  Poke16(out, ne + offsetof(WindowsHeader, resource_table), here());
  Put16(out, kAlignShift);
  std::vector<std::uint16_t> types;
  for (const Resource& r : resources) {
    if (std::find(types.begin(), types.end(), r.type) == types.end()) types.push_back(r.type);
  }
  std::vector<std::pair<std::size_t, const Resource*>> places;
  for (std::uint16_t type : types) {
    unsigned count = 0;
    for (const Resource& r : resources) count += r.type == type ? 1 : 0;
    Put16(out, type);
    Put16(out, count);
    Put32(out, 0);
    for (const Resource& r : resources) {
      if (r.type != type) continue;
      places.emplace_back(out.size(), &r);
      Put16(out, 0);  // offset, filled below
      Put16(out, static_cast<unsigned>((r.data.size() + 15) >> kAlignShift));
      Put16(out, r.flags);
      Put16(out, r.id);
      Put32(out, 0);
    }
  }
  Put16(out, 0);
  Put8(out, 0);  // no resource names: the name table maps them to numbers

  // Resident names: the module name, then the exported names with their ordinals.
  Poke16(out, ne + offsetof(WindowsHeader, resident_names), here());
  auto put_name = [&](const std::string& name, unsigned ordinal) {
    Put8(out, static_cast<unsigned>(name.size()));
    out.insert(out.end(), name.begin(), name.end());
    Put16(out, ordinal);
  };
  put_name(module.name, 0);
  unsigned last_ordinal = 0;
  for (const auto& [name, ordinal] : module.exports) {
    put_name(name, ordinal);
    last_ordinal = std::max(last_ordinal, ordinal);
  }
  Put8(out, 0);

  // Module references point into the imported names, which start with an empty name.
  Poke16(out, ne + offsetof(WindowsHeader, module_ref_table), here());
  Poke16(out, ne + offsetof(WindowsHeader, module_ref_count),
         static_cast<unsigned>(module.imports.size()));
  unsigned name_offset = 1;
  for (const std::string& name : module.imports) {
    Put16(out, name_offset);
    name_offset += static_cast<unsigned>(name.size() + 1);
  }
  Poke16(out, ne + offsetof(WindowsHeader, imported_names), here());
  Put8(out, 0);
  for (const std::string& name : module.imports) {
    Put8(out, static_cast<unsigned>(name.size()));
    out.insert(out.end(), name.begin(), name.end());
  }

  // Entry table. Without code the exported ordinals exist but have no segment to point into,
  // so they are recorded as unused entries. With code each export is a moveable entry of
  // segment 1 (flags, the INT 3Fh that reloads a discarded segment, segment, offset); ordinals
  // without an export are bundles of unused entries.
  Poke16(out, ne + offsetof(WindowsHeader, entry_table), here());
  const unsigned entry_start = here();
  std::map<unsigned, bool> exported;
  for (const auto& [name, ordinal] : module.exports) exported[ordinal] = true;
  unsigned moveable = 0;
  for (unsigned ordinal = 1; ordinal <= last_ordinal;) {
    const bool used = segments != nullptr && exported.count(ordinal) != 0;
    unsigned run = 0;
    while (ordinal + run <= last_ordinal && run < 255 &&
           (segments != nullptr && exported.count(ordinal + run) != 0) == used) {
      ++run;
    }
    Put8(out, run);
    Put8(out, used ? 0xFF : 0);
    for (unsigned i = 0; used && i < run; ++i) {
      Put8(out, kEntryExported);
      Put8(out, 0xCD);
      Put8(out, 0x3F);
      Put8(out, 1);
      Put16(out, segments->exports.at(ordinal + i));
      ++moveable;
    }
    ordinal += run;
  }
  Put8(out, 0);
  Poke16(out, ne + offsetof(WindowsHeader, movable_entries), moveable);
  Poke16(out, ne + offsetof(WindowsHeader, entry_table_length), here() - entry_start);

  // Nonresident names: the description.
  Poke32(out, ne + offsetof(WindowsHeader, nonresident_names),
         static_cast<std::uint32_t>(out.size()));
  const unsigned nonresident_start = static_cast<unsigned>(out.size());
  put_name(module.description, 0);
  Put8(out, 0);
  Poke16(out, ne + offsetof(WindowsHeader, nonresident_size),
         static_cast<unsigned>(out.size()) - nonresident_start);

  const unsigned code_flags = segments != nullptr ? kFlagProtectedModeOnly | kFlag386 : 0;
  Poke16(out, ne + offsetof(WindowsHeader, flags),
         kFlagMultipleData | kFlagWindowsApi | code_flags);
  Poke16(out, ne + offsetof(WindowsHeader, heap), module.heap);
  Poke16(out, ne + offsetof(WindowsHeader, stack), module.stack);
  Poke16(out, ne + offsetof(WindowsHeader, align_shift), kAlignShift);
  out[ne + offsetof(WindowsHeader, target_os)] = kTargetWindows;
  Poke16(out, ne + offsetof(WindowsHeader, expected_version), module.version);

  for (auto& [place, resource] : places) {
    Align(out);
    if ((out.size() >> kAlignShift) > 0xFFFF) Fail("image", "resources beyond the 1 MB reach");
    Poke16(out, place, static_cast<unsigned>(out.size() >> kAlignShift));
    out.insert(out.end(), resource->data.begin(), resource->data.end());
  }
  Align(out);

  // The segments behind the resources; the code segment's relocation records follow its bytes.
  if (segments != nullptr) {
    if ((out.size() >> kAlignShift) > 0xFFFF) Fail("image", "segments beyond the 1 MB reach");
    Poke16(out, code_entry, static_cast<unsigned>(out.size() >> kAlignShift));
    out.insert(out.end(), segments->code.begin(), segments->code.end());
    if (!segments->relocations.empty()) {
      Put16(out, static_cast<unsigned>(segments->relocations.size()));
      for (const Relocation& r : segments->relocations) {
        Put8(out, kRelocFarPointer);
        Put8(out, r.import ? kRelocImportOrdinal : kRelocInternal);
        Put16(out, r.offset);
        if (r.import) {
          Put16(out, r.module);
          Put16(out, r.ordinal);
        } else {
          Put8(out, 0xFF);  // a moveable segment: the target is named by its entry ordinal
          Put8(out, 0);
          Put16(out, r.ordinal);
        }
      }
    }
    Align(out);
    Poke16(out, data_entry, static_cast<unsigned>(out.size() >> kAlignShift));
    out.insert(out.end(), segments->data.begin(), segments->data.end());
    Align(out);
  }

  // The DOS header's page counts say how much DOS loads for the stub; the file must be at
  // least that long, so it is padded to the length they give.
  const unsigned last = Peek16(out, 2), pages = Peek16(out, 4);
  const std::size_t described = pages == 0 ? 0 : (pages - 1) * 512u + (last == 0 ? 512 : last);
  if (out.size() < described) out.resize(described, 0);
  return out;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) Fail(path, "cannot write");
}

std::string EmbedSource(const Bytes& image) {
  std::ostringstream cpp;
  cpp << "// Generated by nebuild: the module image this program reads its resources from.\n"
         "#include <cstddef>\n#include <cstdint>\n\nnamespace win16 {\n"
         "extern const std::uint8_t kModuleImage[];\nextern const std::size_t kModuleImageSize;\n"
         "const std::uint8_t kModuleImage[] = {";
  for (std::size_t i = 0; i < image.size(); ++i) {
    if (i % 16 == 0) cpp << "\n   ";
    cpp << ' ' << static_cast<unsigned>(image[i]) << ',';
  }
  cpp << "\n};\nconst std::size_t kModuleImageSize = " << image.size()
      << ";\n}  // namespace win16\n";
  return cpp.str();
}

}  // namespace nebuild
