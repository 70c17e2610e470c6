// The parts of the Windows 3.0 segmented-executable (NE) format that the module builder writes
// and the Windows layer reads back: header offsets, resource types and flags.
#pragma once

#include <cstdint>

namespace nebuild {

// The DOS header and stub fill the first 0x600 bytes; the Windows header follows.
inline constexpr std::uint32_t kStubSize = 0x600;
inline constexpr std::uint32_t kWindowsHeaderOffset = 0x600;

// Offsets of the fields in the 64-byte Windows header.
inline constexpr int kNeEntryTable = 0x04;
inline constexpr int kNeEntryTableLength = 0x06;
inline constexpr int kNeFlags = 0x0C;
inline constexpr int kNeAutoData = 0x0E;
inline constexpr int kNeHeap = 0x10;
inline constexpr int kNeStack = 0x12;
inline constexpr int kNeInitialIp = 0x14;
inline constexpr int kNeInitialCs = 0x16;
inline constexpr int kNeInitialSp = 0x18;
inline constexpr int kNeInitialSs = 0x1A;
inline constexpr int kNeSegmentCount = 0x1C;
inline constexpr int kNeModuleRefCount = 0x1E;
inline constexpr int kNeNonResidentSize = 0x20;
inline constexpr int kNeSegmentTable = 0x22;
inline constexpr int kNeResourceTable = 0x24;
inline constexpr int kNeResidentNames = 0x26;
inline constexpr int kNeModuleRefTable = 0x28;
inline constexpr int kNeImportedNames = 0x2A;
inline constexpr int kNeNonResidentNames = 0x2C;  // 32 bits, from the start of the file
inline constexpr int kNeMovableEntries = 0x30;
inline constexpr int kNeAlignShift = 0x32;
inline constexpr int kNeResourceSegments = 0x34;
inline constexpr int kNeTargetOs = 0x36;
inline constexpr int kNeExpectedVersion = 0x3E;
inline constexpr int kNeHeaderSize = 0x40;

// Header flags: one data segment per instance, an application that uses the Windows API.
inline constexpr std::uint16_t kFlagMultipleData = 0x0002;
inline constexpr std::uint16_t kFlagWindowsApi = 0x0300;
inline constexpr std::uint8_t kTargetWindows = 2;

// Segment flags, entry flags and relocation records.
inline constexpr std::uint16_t kSegData = 0x0001;
inline constexpr std::uint16_t kSegMoveable = 0x0010;
inline constexpr std::uint16_t kSegPreload = 0x0040;
inline constexpr std::uint16_t kSegRelocations = 0x0100;
inline constexpr std::uint8_t kEntryExported = 0x01;
inline constexpr std::uint8_t kRelocFarPointer = 3;     // source: a 16:16 far pointer
inline constexpr std::uint8_t kRelocInternal = 0;       // target: an entry of this module
inline constexpr std::uint8_t kRelocImportOrdinal = 1;  // target: module and ordinal

// Resource types (bit 15 marks a number) and resource flags.
inline constexpr std::uint16_t kTypeIcon = 0x8003;
inline constexpr std::uint16_t kTypeDialog = 0x8005;
inline constexpr std::uint16_t kTypeString = 0x8006;
inline constexpr std::uint16_t kTypeGroupIcon = 0x800E;
inline constexpr std::uint16_t kTypeNameTable = 0x800F;
inline constexpr std::uint16_t kResMoveable = 0x0010;
inline constexpr std::uint16_t kResPure = 0x0020;
inline constexpr std::uint16_t kResPreload = 0x0040;

// The resources are aligned on 16 bytes: lengths and offsets count in units of 1 << 4.
inline constexpr int kAlignShift = 4;

}  // namespace nebuild
