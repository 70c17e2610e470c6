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

namespace {

// ---- the parts of the image --------------------------------------------------------------------
//
// The tables follow the Windows header in this order: segment table, resource table, resident
// names, module references, imported names, entry table; then the nonresident names, the
// resources and the segments, each resource and segment on an alignment unit. A record that
// holds the file position of bytes laid behind the tables is appended with that field 0 and
// stored again once the bytes are placed.

std::uint16_t Low16(std::size_t value) {
  return static_cast<std::uint16_t>(value & 0xFFFF);
}

// Stores `record` over the bytes at `at`, which the image already holds.
template <typename Record>
void StoreRecord(Bytes& out, std::size_t at, const Record& record) {
  static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the records are stored as held");
  std::memcpy(out.data() + at, &record, sizeof record);
}

// Appends `record` to the image and gives the offset it was stored at.
template <typename Record>
std::size_t AppendRecord(Bytes& out, const Record& record) {
  const std::size_t at = out.size();
  out.resize(at + sizeof record);
  StoreRecord(out, at, record);
  return at;
}

// A record appended before a field of it is known: where it lies and what it holds.
template <typename Record>
struct Placed {
  std::size_t at = 0;
  Record record{};
};

// The end of the image so far, counted from the Windows header as its table offsets are.
std::uint16_t HeaderOffset(const Bytes& out, std::size_t ne) {
  return Low16(out.size() - ne);
}

// Pads the image to the next alignment unit and gives its file position in those units; fails
// when `what` (resources or segments) would lie beyond what 16 bits of units reach.
std::uint16_t AlignedPosition(Bytes& out, const char* what) {
  Align(out);
  if ((out.size() >> kAlignShift) > 0xFFFF) {
    Fail("image", std::string(what) + " beyond the 1 MB reach");
  }
  return static_cast<std::uint16_t>(out.size() >> kAlignShift);
}

// A name of the name tables: its length byte and its characters.
void AppendName(Bytes& out, const std::string& name) {
  out.push_back(static_cast<std::uint8_t>(name.size()));
  out.insert(out.end(), name.begin(), name.end());
}

// The segment table of a module with code: code (segment 1) and data (segment 2, DGROUP).
struct SegmentTable {
  Placed<SegmentRecord> code;
  Placed<SegmentRecord> data;
};

SegmentTable WriteSegmentTable(Bytes& out, const Segments& segments) {
  const bool relocated = !segments.relocations.empty();
  SegmentTable table;
  table.code.record.length = Low16(segments.code.size());
  table.code.record.flags =
      static_cast<std::uint16_t>(kSegMoveable | kSegPreload | (relocated ? kSegRelocations : 0));
  table.code.record.min_alloc = Low16(segments.code.size());
  table.code.at = AppendRecord(out, table.code.record);
  table.data.record.length = Low16(segments.data.size());
  table.data.record.flags = kSegData | kSegMoveable | kSegPreload;
  table.data.record.min_alloc = Low16(segments.data_in_memory);
  table.data.at = AppendRecord(out, table.data.record);
  return table;
}

// A resource's record in the resource table, and the resource it stands for.
struct PlacedResource {
  Placed<ResourceRecord> place;
  const Resource* resource = nullptr;
};

// The resource table: the alignment shift, the records grouped by type (each type in the order
// it first appears), a type of 0, and no resource names: the name table maps them to numbers.
std::vector<PlacedResource> WriteResourceTable(Bytes& out, const std::vector<Resource>& resources) {
  le::Append16(out, kAlignShift);
  std::vector<std::uint16_t> types;
  for (const Resource& r : resources) {
    if (std::find(types.begin(), types.end(), r.type) == types.end()) types.push_back(r.type);
  }
  std::vector<PlacedResource> placed;
  for (std::uint16_t type : types) {
    ResourceTypeRecord head{};
    head.type = type;
    head.count = Low16(static_cast<std::size_t>(std::count_if(
        resources.begin(), resources.end(), [&](const Resource& r) { return r.type == type; })));
    AppendRecord(out, head);
    for (const Resource& r : resources) {
      if (r.type != type) continue;
      PlacedResource entry;
      entry.place.record.length = Low16((r.data.size() + (1u << kAlignShift) - 1) >> kAlignShift);
      entry.place.record.flags = r.flags;
      entry.place.record.id = r.id;
      entry.place.at = AppendRecord(out, entry.place.record);
      entry.resource = &r;
      placed.push_back(entry);
    }
  }
  le::Append16(out, 0);  // the type that ends the records
  out.push_back(0);      // the empty list of resource names
  return placed;
}

// The resident names (the module, then the exported names with their ordinals), the module
// references and the imported names they point into, which start with an empty name.
void WriteNames(Bytes& out, std::size_t ne, const Module& module, WindowsHeader& header) {
  header.resident_names = HeaderOffset(out, ne);
  AppendName(out, module.name);
  le::Append16(out, 0);
  for (const auto& [name, ordinal] : module.exports) {
    AppendName(out, name);
    le::Append16(out, Low16(ordinal));
  }
  out.push_back(0);

  header.module_ref_table = HeaderOffset(out, ne);
  header.module_ref_count = Low16(module.imports.size());
  std::size_t name_offset = 1;
  for (const std::string& name : module.imports) {
    le::Append16(out, Low16(name_offset));
    name_offset += name.size() + 1;
  }
  header.imported_names = HeaderOffset(out, ne);
  out.push_back(0);
  for (const std::string& name : module.imports) AppendName(out, name);
}

// The entry table over ordinals 1 to the last export. Without code the exported ordinals exist
// but have no segment to point into, so they are recorded as unused entries. With code each
// export is a moveable entry of segment 1; ordinals without an export are unused entries.
void WriteEntryTable(Bytes& out, std::size_t ne, const Module& module, const Segments* segments,
                     WindowsHeader& header) {
  header.entry_table = HeaderOffset(out, ne);
  std::map<unsigned, bool> exported;
  unsigned last_ordinal = 0;
  for (const auto& [name, ordinal] : module.exports) {
    exported[ordinal] = true;
    last_ordinal = std::max(last_ordinal, ordinal);
  }
  const auto moveable = [&](unsigned ordinal) {
    return segments != nullptr && exported.count(ordinal) != 0;
  };
  for (unsigned ordinal = 1; ordinal <= last_ordinal;) {
    const bool used = moveable(ordinal);
    EntryBundle bundle{0, used ? kBundleMoveable : kBundleUnused};
    while (ordinal + bundle.count <= last_ordinal && bundle.count < 255 &&
           moveable(ordinal + bundle.count) == used) {
      ++bundle.count;
    }
    AppendRecord(out, bundle);
    for (unsigned i = 0; used && i < bundle.count; ++i) {
      const MoveableEntry entry{kEntryExported, kOpcodeInt, kSegmentLoaderInterrupt, 1,
                                Low16(segments->exports.at(ordinal + i))};
      AppendRecord(out, entry);
      ++header.movable_entries;
    }
    ordinal += bundle.count;
  }
  out.push_back(0);  // a count of 0 ends the table
  header.entry_table_length = Low16(HeaderOffset(out, ne) - header.entry_table);
}

// The nonresident names: the description.
void WriteNonresidentNames(Bytes& out, const Module& module, WindowsHeader& header) {
  header.nonresident_names = static_cast<std::uint32_t>(out.size());
  AppendName(out, module.description);
  le::Append16(out, 0);
  out.push_back(0);
  header.nonresident_size = Low16(out.size() - header.nonresident_names);
}

// The resources behind the tables, each on an alignment unit, their records told where.
void WriteResourceData(Bytes& out, std::vector<PlacedResource>& placed) {
  for (PlacedResource& entry : placed) {
    entry.place.record.offset = AlignedPosition(out, "resources");
    StoreRecord(out, entry.place.at, entry.place.record);
    out.insert(out.end(), entry.resource->data.begin(), entry.resource->data.end());
  }
  Align(out);
}

// The segments behind the resources; the code segment's relocation records follow its bytes,
// after their count.
void WriteSegmentData(Bytes& out, const Segments& segments, SegmentTable& table) {
  table.code.record.sector = AlignedPosition(out, "segments");
  StoreRecord(out, table.code.at, table.code.record);
  out.insert(out.end(), segments.code.begin(), segments.code.end());
  if (!segments.relocations.empty()) {
    le::Append16(out, Low16(segments.relocations.size()));
    for (const Relocation& r : segments.relocations) {
      RelocationRecord record{};
      record.source = kRelocFarPointer;
      record.offset = Low16(r.offset);
      if (r.import) {
        record.target = kRelocImportOrdinal;
        record.first = Low16(r.module);
      } else {
        record.target = kRelocInternal;
        record.first = kRelocMoveableSegment;
      }
      record.second = Low16(r.ordinal);
      AppendRecord(out, record);
    }
  }
  table.data.record.sector = AlignedPosition(out, "segments");
  StoreRecord(out, table.data.at, table.data.record);
  out.insert(out.end(), segments.data.begin(), segments.data.end());
  Align(out);
}

}  // namespace

Bytes BuildImage(const Module& module, const std::vector<Resource>& resources, Bytes stub,
                 const Segments* segments) {
  Bytes out = std::move(stub);
  const std::size_t ne = out.size();
  out.resize(ne + sizeof(WindowsHeader), 0);
  WindowsHeader header{};
  header.signature[0] = 'N';
  header.signature[1] = 'E';
  header.linker_major = 1;  // builder version 1.0

  header.segment_table = HeaderOffset(out, ne);
  SegmentTable segment_table;
  if (segments != nullptr) {
    segment_table = WriteSegmentTable(out, *segments);
    header.segment_count = 2;
    header.auto_data = 2;
    header.ip = Low16(segments->entry);
    header.cs = 1;
    header.sp = 0;  // Windows puts the stack at the end of the data
    header.ss = 2;
  }
  header.resource_table = HeaderOffset(out, ne);
  std::vector<PlacedResource> placed = WriteResourceTable(out, resources);
  WriteNames(out, ne, module, header);
  WriteEntryTable(out, ne, module, segments, header);
  WriteNonresidentNames(out, module, header);
  StoreRecord(out, ne, header);

  const unsigned code_flags = segments != nullptr ? kFlagProtectedModeOnly | kFlag386 : 0;
  Poke16(out, ne + offsetof(WindowsHeader, flags),
         kFlagMultipleData | kFlagWindowsApi | code_flags);
  Poke16(out, ne + offsetof(WindowsHeader, heap), module.heap);
  Poke16(out, ne + offsetof(WindowsHeader, stack), module.stack);
  Poke16(out, ne + offsetof(WindowsHeader, align_shift), kAlignShift);
  out[ne + offsetof(WindowsHeader, target_os)] = kTargetWindows;
  Poke16(out, ne + offsetof(WindowsHeader, expected_version), module.version);

  WriteResourceData(out, placed);
  if (segments != nullptr) WriteSegmentData(out, *segments, segment_table);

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
