// The loader's small file layer over OpenFile and the DOS file services (3Eh, 42h, 3Fh, 40h,
// 5701h). Every operation returns -1 on failure and then, if `error` is not null, stores the
// DOS error code there; on success `error` is left alone.
#pragma once

#include <cstdint>

#include "platform/win16/kernel.h"

// Opens `path` with an OpenFile style (OF_READ, OF_CREATE, ...); the handle, or -1.
HFILE FileOpen(const char* path, UINT style, std::uint16_t* error = nullptr);

// Closes `file`: 0, or -1. Handle 0 is refused with DOS error 6 without asking DOS.
LONG FileClose(HFILE file, std::uint16_t* error = nullptr);

// Moves the file pointer by `offset` from `origin` (0 start, 1 current, 2 end, as DOS counts);
// the new position, or -1 (also for a position before the start of the file).
LONG FileSeek(HFILE file, LONG offset, std::uint16_t origin, std::uint16_t* error = nullptr);

// Reads up to `count` bytes in pieces that never cross a 64 KB boundary counted from the start
// of the buffer (as in a global block at offset 0), whatever its host address; so every read
// of the loader, none above 64 KB, is one DOS call. Stops early at the end of the file. The total
// read, or -1 after a DOS error in any piece.
LONG FileRead(HFILE file, void* buffer, DWORD count, std::uint16_t* error = nullptr);

// Writes `count` bytes in the same pieces; stops early when a piece is cut short (a full disk).
// The total written, or -1 after a DOS error in any piece. A count of 0 writes nothing.
LONG FileWrite(HFILE file, const void* buffer, DWORD count, std::uint16_t* error = nullptr);

// FileRead and FileWrite for a buffer in a global block, given by its far address.
LONG FileReadFar(HFILE file, win16::FarPtr<BYTE> buffer, DWORD count,
                 std::uint16_t* error = nullptr);
LONG FileWriteFar(HFILE file, win16::FarPtr<const BYTE> buffer, DWORD count,
                  std::uint16_t* error = nullptr);

// The DOS time and date words for the 6-byte record of a member header (hour, minute, year as
// 16 bits, month, day): seconds 0, years counted from 1980, every field masked to its bits.
void DosDateTimeWords(const std::uint8_t record[6], std::uint16_t& time, std::uint16_t& date);

// Gives the open file `file` the date and time of `record` (local time) with DOS function
// 5701h: 0, or -1. The file is dated through its handle, never reopened by name, since in a
// shared folder the name could be made to lead elsewhere between the close and the reopen.
LONG FileSetDateTime(HFILE file, const std::uint8_t record[6], std::uint16_t* error = nullptr);
