// The Windows 3.0 segmented-executable (NE) format, as the module builder writes it and the
// Windows layer, the DOS stub's tests and the image tests read it back: the records as structs
// with their sizes checked, the fields by name, and the numbers that the records hold.
//
// All numbers are little-endian. Offsets inside the Windows header count from its first byte;
// file positions of resources and segments count in units of 1 << alignment shift.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>

namespace ne {

// ---- the DOS header in front -------------------------------------------------------------------

inline constexpr std::size_t kDosRelocationTableField = 0x18;  // 16 bits; 0x40 in a Windows file
inline constexpr std::size_t kDosWindowsHeaderField = 0x3C;    // 32 bits: the Windows header
inline constexpr std::uint16_t kDosRelocationTable = 0x40;

// The builder's DOS header and stub fill the first 0x600 bytes; the Windows header follows.
inline constexpr std::uint32_t kStubSize = 0x600;
inline constexpr std::uint32_t kWindowsHeaderOffset = 0x600;

// ---- the records -------------------------------------------------------------------------------

#pragma pack(push, 1)

// The Windows header, 64 bytes.
struct WindowsHeader {
  char signature[2];  // "NE"
  std::uint8_t linker_major;
  std::uint8_t linker_minor;
  std::uint16_t entry_table;  // offsets from the header
  std::uint16_t entry_table_length;
  std::uint32_t file_crc;
  std::uint16_t flags;
  std::uint16_t auto_data;  // the segment number of DGROUP
  std::uint16_t heap;
  std::uint16_t stack;
  std::uint16_t ip;  // CS:IP of the task's first instruction
  std::uint16_t cs;
  std::uint16_t sp;  // SS:SP; SP 0 puts the stack at the end of DGROUP
  std::uint16_t ss;
  std::uint16_t segment_count;
  std::uint16_t module_ref_count;
  std::uint16_t nonresident_size;
  std::uint16_t segment_table;
  std::uint16_t resource_table;
  std::uint16_t resident_names;
  std::uint16_t module_ref_table;
  std::uint16_t imported_names;
  std::uint32_t nonresident_names;  // from the start of the file
  std::uint16_t movable_entries;
  std::uint16_t align_shift;
  std::uint16_t resource_segments;
  std::uint8_t target_os;
  std::uint8_t other_flags;
  std::uint16_t return_thunks;
  std::uint16_t segment_ref_thunks;
  std::uint16_t min_code_swap;
  std::uint16_t expected_version;  // minor byte, then major byte
};

// One entry of the segment table.
struct SegmentRecord {
  std::uint16_t sector;  // file position in alignment units
  std::uint16_t length;  // bytes in the file (0: 64 KB)
  std::uint16_t flags;
  std::uint16_t min_alloc;  // bytes in memory (0: 64 KB)
};

// The head of one resource type in the resource table (which starts with the alignment shift
// and ends with a type of 0); `count` resource records follow it.
struct ResourceTypeRecord {
  std::uint16_t type;  // bit 15: a number, else an offset to a name
  std::uint16_t count;
  std::uint32_t reserved;
};

struct ResourceRecord {
  std::uint16_t offset;  // in alignment units
  std::uint16_t length;  // in alignment units
  std::uint16_t flags;
  std::uint16_t id;  // bit 15: a number
  std::uint32_t reserved;
};

// One relocation record of a segment; the records follow the segment's bytes, after a count.
struct RelocationRecord {
  std::uint8_t source;  // what is patched (kRelocFarPointer)
  std::uint8_t target;  // what it receives (kRelocInternal, kRelocImportOrdinal)
  std::uint16_t offset;
  std::uint16_t first;   // module reference, or segment (0xFF: moveable, by entry)
  std::uint16_t second;  // ordinal, or offset / entry number
};

// The head of one bundle of the entry table: `count` consecutive ordinals of one kind follow
// it, as entries of `segment` (kBundleMoveable: MoveableEntry records), or as no bytes at all
// for unused ordinals (kBundleUnused). A lone count byte of 0 ends the table.
struct EntryBundle {
  std::uint8_t count;
  std::uint8_t segment;
};

// One entry of a bundle of moveable entries: a discarded segment is loaded through the INT 3Fh
// it holds before the entry is called.
struct MoveableEntry {
  std::uint8_t flags;       // kEntryExported
  std::uint8_t int_op;      // kOpcodeInt
  std::uint8_t int_number;  // kSegmentLoaderInterrupt
  std::uint8_t segment;
  std::uint16_t offset;
};

// The fixed part of an entry of the name table (resource type 15): the type and identifier
// names follow, each zero-terminated; `length` counts the whole entry, 0 ends the table.
struct NameTableEntry {
  std::uint16_t length;
  std::uint16_t type;
  std::uint16_t id;
};

#pragma pack(pop)

static_assert(sizeof(WindowsHeader) == 64);
static_assert(offsetof(WindowsHeader, entry_table) == 0x04);
static_assert(offsetof(WindowsHeader, flags) == 0x0C);
static_assert(offsetof(WindowsHeader, ip) == 0x14);
static_assert(offsetof(WindowsHeader, segment_table) == 0x22);
static_assert(offsetof(WindowsHeader, resource_table) == 0x24);
static_assert(offsetof(WindowsHeader, resident_names) == 0x26);
static_assert(offsetof(WindowsHeader, nonresident_names) == 0x2C);
static_assert(offsetof(WindowsHeader, align_shift) == 0x32);
static_assert(offsetof(WindowsHeader, target_os) == 0x36);
static_assert(offsetof(WindowsHeader, expected_version) == 0x3E);
static_assert(sizeof(SegmentRecord) == 8);
static_assert(sizeof(ResourceTypeRecord) == 8);
static_assert(sizeof(ResourceRecord) == 12);
static_assert(sizeof(RelocationRecord) == 8);
static_assert(sizeof(NameTableEntry) == 6);
static_assert(sizeof(EntryBundle) == 2);
static_assert(sizeof(MoveableEntry) == 6);

// ---- the numbers -------------------------------------------------------------------------------

// Header flags: one data segment per instance, an application that uses the Windows API; and,
// for a module with code, code that runs in protected mode only and needs a 386 (32-bit operands
// and addresses, FS and GS), so that a Windows in real mode or on a 286 refuses to load it.
inline constexpr std::uint16_t kFlagMultipleData = 0x0002;
inline constexpr std::uint16_t kFlagProtectedModeOnly = 0x0008;
inline constexpr std::uint16_t kFlag386 = 0x0040;
inline constexpr std::uint16_t kFlagWindowsApi = 0x0300;
inline constexpr std::uint8_t kTargetWindows = 2;

// The KERNEL services that grow the local heap inside DGROUP, by ordinal.
inline constexpr unsigned kLocalAlloc = 5;
inline constexpr unsigned kLocalReAlloc = 6;

// Segment flags, entry flags and relocation kinds.
inline constexpr std::uint16_t kSegData = 0x0001;
inline constexpr std::uint16_t kSegMoveable = 0x0010;
inline constexpr std::uint16_t kSegPreload = 0x0040;
inline constexpr std::uint16_t kSegRelocations = 0x0100;
inline constexpr std::uint8_t kEntryExported = 0x01;
inline constexpr std::uint8_t kBundleUnused = 0x00;
inline constexpr std::uint8_t kBundleMoveable = 0xFF;
inline constexpr std::uint8_t kOpcodeInt = 0xCD;
inline constexpr std::uint8_t kSegmentLoaderInterrupt = 0x3F;
inline constexpr std::uint8_t kRelocFarPointer = 3;     // source: a 16:16 far pointer
inline constexpr std::uint8_t kRelocInternal = 0;       // target: an entry of this module
inline constexpr std::uint8_t kRelocImportOrdinal = 1;  // target: module and ordinal
// The `first` of an internal target in a moveable segment: `second` is its entry ordinal.
inline constexpr std::uint16_t kRelocMoveableSegment = 0x00FF;

// Resource types (bit 15 marks a number) and resource flags.
inline constexpr std::uint16_t kTypeIcon = 0x8003;
inline constexpr std::uint16_t kTypeDialog = 0x8005;
inline constexpr std::uint16_t kTypeString = 0x8006;
inline constexpr std::uint16_t kTypeGroupIcon = 0x800E;
inline constexpr std::uint16_t kTypeNameTable = 0x800F;
inline constexpr std::uint16_t kResMoveable = 0x0010;
inline constexpr std::uint16_t kResPure = 0x0020;
inline constexpr std::uint16_t kResPreload = 0x0040;

// The builder aligns resources and segments on 16 bytes.
inline constexpr int kAlignShift = 4;

// ---- reading -----------------------------------------------------------------------------------

// The record of type T at `at` in `bytes`, or nothing when it does not lie wholly inside.
template <typename T>
std::optional<T> Read(std::span<const std::uint8_t> bytes, std::size_t at) {
  static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the records are read as stored");
  if (at > bytes.size() || bytes.size() - at < sizeof(T)) return std::nullopt;
  T record;
  std::memcpy(&record, bytes.data() + at, sizeof(T));
  return record;
}

// The file position of the Windows header: from the DOS header's field, checked for "NE".
inline std::optional<std::size_t> FindWindowsHeader(std::span<const std::uint8_t> bytes) {
  const auto at = Read<std::uint32_t>(bytes, kDosWindowsHeaderField);
  if (!at) return std::nullopt;
  const auto header = Read<WindowsHeader>(bytes, *at);
  if (!header || header->signature[0] != 'N' || header->signature[1] != 'E') return std::nullopt;
  return *at;
}

}  // namespace ne
