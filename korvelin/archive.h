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

// One member header as the walk reads it, with its name checked.
struct MemberHeader {
  std::uint32_t packed_size;
  std::uint32_t crc;
  std::uint32_t unpacked_size;
  std::uint8_t date_time[6];      // hour, minute, year (16 bits), month, day
  std::uint32_t name_length;      // 1 to 13
  char name[kMaxMemberName + 1];  // zero-terminated
};

// True for a name extraction accepts: 1 to 13 bytes, none of them a backslash, slash, colon or
// zero byte, and not made of dots only.
bool IsMemberName(const char* name, std::uint32_t length);

// The file a member's name makes when the member is created, as the DOS file services make it:
// a name they refuse (a second dot, a control byte or one of " + , ; < = > [ ] |, a space at
// the start, a device such as CON or NUL.TXT, a folder's "." or "..") gives false, which
// extraction reports as 1000, its create having failed; otherwise the name with the spaces at
// the end of its parts and a dot with nothing behind it dropped, the base cut to 8 bytes and
// the extension to 3, in upper case ("readme.txt" is README.TXT, "ABCDEFGHI.JKL" is
// ABCDEFGH.JKL). Extraction creates this file, and a test of the archive checks the same.
bool MemberFileName(const char* name, char (&file)[kMaxMemberName + 1]);

// What WalkArchive does with a member. The archive's file position stands at the first byte of
// the member's packed data; the action may read on from there. TRUE goes on to the next member;
// FALSE ends the walk and must set `load_error`.
using MemberAction = BOOL (*)(HFILE archive, const MemberHeader& member, void* context,
                              std::uint16_t& load_error);

// Walks the members of the open `archive` from offset 31 to the end mark, reading each header
// and name and handing the member to `action`. Each member lies past the data of the one
// before, so no member is visited twice. TRUE after the end mark; FALSE with load error 1000
// for a failed seek or read, a missing mark, a bad name or a next position beyond 32 bits,
// or with the action's code.
BOOL WalkArchive(HFILE archive, MemberAction action, void* context, std::uint16_t& load_error);

// Told of each member when its extraction begins.
using MemberStarted = void (*)(const MemberHeader& member, void* context);

// Writes every member of the archive `archive_path` into `destination` (DOS paths; a trailing
// backslash is optional), dates each file and checks its CRC-32. 1 when the end mark was
// reached; 0 otherwise, with `load_error` set (it is not written on success). Nothing is
// undone on failure: files written so far stay, the failing one as far as it got. `started`,
// when given, is called before each member is written.
BOOL ExtractArchive(const char* archive_path, const char* destination, std::uint16_t& load_error,
                    MemberStarted started = nullptr, void* context = nullptr);

// Expands the member whose packed data starts at the archive's file position and checks its
// CRC-32 as extraction does, writing nothing. TRUE, or FALSE with the load error extraction
// would give for it (1000 when reading fails, 2001 for a damaged stream or checksum).
BOOL TestMember(HFILE archive, const MemberHeader& member, std::uint16_t& load_error);

// Expands the member whose packed data starts at the archive's file position into `member`.
// Always writes the final CRC-32 of the bytes handed to the member file and the stream error
// (0, 1000 read failed, 1001 write failed, 1002 damaged stream). 1 on success, else 0.
BOOL ExpandFile(HFILE member, HFILE archive, std::uint32_t unpacked_size, std::uint32_t& crc,
                std::uint16_t& stream_error);

// The two callbacks ExpandFile gives the decompressor: whole blocks from the archive (0xFFFF
// after a read error, which records stream error 1000), and the member's chunks, checksummed
// before they are written (0 when fewer bytes were written, which records stream error 1001).
std::uint16_t ReadArchiveBytes(win16::FarPtr<std::uint8_t> buffer, std::uint16_t capacity);
int WriteMemberBytes(win16::FarPtr<const std::uint8_t> buffer, std::uint16_t count);
