// The installer archive INSTALL.QZA and its extraction.
//
// Layout (little-endian): a 31-byte prologue that nothing reads; members, each a 27-byte header
// ("RSW!", packed size, 2 bytes, CRC-32, 2 bytes, unpacked size, hour, minute, year as 16 bits,
// month, day, name length), the name and the packed -lh5- stream; then the end mark "NOMO".
#pragma once

#include <cstdint>

#include "platform/win16/kernel.h"

// Load error codes of an extraction.
inline constexpr std::uint16_t kLoadErrorDisk = 1000;       // damaged or unreadable archive
inline constexpr std::uint16_t kLoadErrorNoArchive = 2000;  // the archive cannot be opened
inline constexpr std::uint16_t kLoadErrorMember = 2001;     // a member did not expand correctly
inline constexpr std::uint16_t kLoadErrorWrite = 2122;      // writing a member file failed

inline constexpr std::uint32_t kArchivePrologue = 31;
inline constexpr std::uint32_t kMemberHeaderSize = 27;
inline constexpr std::uint32_t kMaxMemberName = 13;
inline constexpr std::uint32_t kMaxMemberPath = 147;
inline constexpr std::uint8_t kMemberMark[4] = {'R', 'S', 'W', '!'};
inline constexpr std::uint8_t kEndMark[4] = {'N', 'O', 'M', 'O'};

// Offsets in a member header.
inline constexpr unsigned kHeaderPackedSize = 4;
inline constexpr unsigned kHeaderCrc = 10;
inline constexpr unsigned kHeaderUnpackedSize = 16;
inline constexpr unsigned kHeaderDateTime = 20;  // hour, minute, year (2), month, day
inline constexpr unsigned kHeaderNameLength = 26;

// Writes every member of the archive `archive_path` into `destination` (DOS paths; a trailing
// backslash is optional), dates each file and checks its CRC-32. 1 when the end mark was
// reached; 0 otherwise, with `load_error` set (it is not written on success). Nothing is
// undone on failure: files written so far stay, the failing one as far as it got.
BOOL ExtractArchive(const char* archive_path, const char* destination, std::uint16_t& load_error);

// Expands the member whose packed data starts at the archive's file position into `member`.
// Always writes the final CRC-32 of the bytes handed to the member file and the stream error
// (0, 1000 read failed, 1001 write failed, 1002 damaged stream). 1 on success, else 0.
BOOL ExpandFile(HFILE member, HFILE archive, std::uint32_t unpacked_size, std::uint32_t& crc,
                std::uint16_t& stream_error);

// The two callbacks ExpandFile gives the decompressor: whole blocks from the archive (0xFFFF
// after a read error, which records stream error 1000), and the member's chunks, checksummed
// before they are written (0 when fewer bytes were written, which records stream error 1001).
std::uint16_t ReadArchiveBytes(std::uint8_t* buffer, std::uint16_t capacity);
int WriteMemberBytes(const std::uint8_t* buffer, std::uint16_t count);
