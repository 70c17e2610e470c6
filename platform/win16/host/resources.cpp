// Resources of the module image, looked up as Windows does: through the resource table of the
// Windows header, with names mapped to numbers by the name table.
#include "resources.h"

#include <strings.h>

#include <cstring>
#include <span>

#include "host.h"
#include "platform/host/little_endian.h"
#include "platform/win16/ne_format.h"
#include "platform/win16/windows.h"

namespace win16::detail {
namespace {

// The image is borrowed, not copied, and FindResource hands out pointers into it, so it must
// outlive every Bytes found in it.
const std::uint8_t* g_image = nullptr;
std::size_t g_size = 0;
char g_module_name[9] = "";

std::span<const std::uint8_t> Image() {
  return g_image == nullptr ? std::span<const std::uint8_t>() : std::span(g_image, g_size);
}

bool Word(std::size_t at, std::uint16_t& value) {
  const std::optional<std::uint16_t> read = le::Read16(Image(), at);
  if (!read) return false;
  value = *read;
  return true;
}

// The file offset of the Windows header, or 0 when the image has none.
std::size_t WindowsHeader() {
  // 0 can stand for "none" because offset 0 of an image is the start of its DOS header.
  return ne::FindWindowsHeader(Image()).value_or(0);
}

}  // namespace

void SetImage(const std::uint8_t* image, std::size_t size) {
  g_image = image;
  g_size = size;
  // Cleared first, so that each early return below leaves "" and not the name of an image set
  // before.
  g_module_name[0] = '\0';
  const std::size_t ne = WindowsHeader();
  if (ne == 0) return;
  const std::size_t at = ne + ne::Read<ne::WindowsHeader>(Image(), ne)->resident_names;
  if (at >= g_size) return;
  const std::size_t length = g_image[at];
  // A length byte comes before the name. Eight characters and the terminator just fill
  // g_module_name.
  if (length > 8 || at + 1 + length > g_size) return;
  std::memcpy(g_module_name, g_image + at + 1, length);
  g_module_name[length] = '\0';
}

bool FindResource(std::uint16_t type, std::uint16_t id, Bytes& found) {
  const std::size_t ne = WindowsHeader();
  if (ne == 0) return false;
  const std::size_t table = ne + ne::Read<ne::WindowsHeader>(Image(), ne)->resource_table;
  std::uint16_t shift = 0;
  // Offsets and lengths in the table count units of 1 << shift bytes: with shift 4, offset 0x30 is
  // byte 0x300 of the image.
  if (!Word(table, shift) || shift > 15) return false;
  std::size_t at = table + 2;
  for (;;) {
    const auto head = ne::Read<ne::ResourceTypeRecord>(Image(), at);
    if (!head || head->type == 0) return false;
    at += sizeof(ne::ResourceTypeRecord);
    // Records of other types are stepped over one by one too, since the next type record starts
    // right after them.
    for (unsigned i = 0; i < head->count; ++i, at += sizeof(ne::ResourceRecord)) {
      const auto record = ne::Read<ne::ResourceRecord>(Image(), at);
      if (!record) return false;
      if (head->type != type || record->id != id) continue;
      const std::size_t start = static_cast<std::size_t>(record->offset) << shift;
      std::size_t size = static_cast<std::size_t>(record->length) << shift;
      if (start > g_size) return false;
      // A resource that runs past the end of the image is cut there, not refused.
      if (size > g_size - start) size = g_size - start;
      found.data = g_image + start;
      found.size = size;
      return true;
    }
  }
}

std::uint16_t NamedId(std::uint16_t type, const char* name) {
  Bytes table;
  // The name table is itself a resource, found under number 1 with bit 15 set.
  if (name == nullptr || !FindResource(ne::kTypeNameTable, 0x8001, table)) return 0;
  std::size_t at = 0;
  const std::span<const std::uint8_t> names(table.data, table.size);
  while (const auto entry = ne::Read<ne::NameTableEntry>(names, at)) {
    const std::size_t length = entry->length;
    // Room for two terminators at least. This also refuses length 0, with which the loop would
    // never advance.
    if (length < sizeof(ne::NameTableEntry) + 2 || at + length > table.size) return 0;
    const unsigned entry_type = entry->type;
    const auto entry_id = entry->id;
    // The type name comes first, then the identifier name, both zero-terminated in the entry.
    const char* type_name =
        reinterpret_cast<const char*>(table.data + at + sizeof(ne::NameTableEntry));
    const std::size_t room = length - sizeof(ne::NameTableEntry);
    const std::size_t type_length = strnlen(type_name, room);
    // The type is matched by number, with or without bit 15 in the entry; its name only has to be
    // terminated, with a byte left after it.
    if (type_length + 1 < room && (entry_type | 0x8000) == type) {
      const char* id_name = type_name + type_length + 1;
      const std::size_t id_length = strnlen(id_name, room - type_length - 1);
      // The terminator must lie inside the entry before strcasecmp may read the name; case is
      // ignored.
      if (id_length < room - type_length - 1 && strcasecmp(id_name, name) == 0) return entry_id;
    }
    at += length;
  }
  return 0;
}

const char* ModuleName() {
  return g_module_name;
}

}  // namespace win16::detail

int LoadString(HINSTANCE hInstance, UINT id, LPSTR buffer, int size) {
  if (buffer == nullptr || size <= 0) return 0;
  // Every failure below leaves the caller an empty string.
  buffer[0] = '\0';
  if (hInstance != win16::ThisInstance()) return 0;
  win16::detail::Bytes block;
  // Strings are stored in blocks of 16, numbered from 1: id 35 is in block 3 (0x8003), at index 3.
  const auto block_id = static_cast<std::uint16_t>(0x8000 | ((id >> 4) + 1));
  if (!win16::detail::FindResource(ne::kTypeString, block_id, block)) return 0;
  std::size_t at = 0;
  for (unsigned index = 0; index < (id & 15u); ++index) {
    if (at >= block.size) return 0;
    // Steps over the length byte and the text; an empty slot takes one byte.
    at += 1 + block.data[at];
  }
  if (at >= block.size) return 0;
  std::size_t length = block.data[at];
  if (length == 0) return 0;
  if (at + 1 + length > block.size) length = block.size - at - 1;
  // Leaves room for the terminator: a buffer of 10 gets 9 characters at most.
  if (length > static_cast<std::size_t>(size - 1)) length = static_cast<std::size_t>(size - 1);
  std::memcpy(buffer, block.data + at + 1, length);
  buffer[length] = '\0';
  return static_cast<int>(length);
}
