// The KERNEL services of Windows 3.0 that the loader uses: the basic types, files opened with
// OpenFile (their handles are DOS handles, usable with platform/dos/dos.h) and global memory.
//
// Names are spelled as the Windows API spells them. Freestanding-ready: the same calls could be
// bound to the real KERNEL; on a host they stand on platform/dos.
#pragma once

#include <cstdint>

#include "platform/win16/far.h"

// Integer types with the widths they have under 16-bit Windows.
using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using UINT = std::uint16_t;
using BOOL = std::int16_t;
using LONG = std::int32_t;
using LPSTR = char*;
using LPCSTR = const char*;
using LPVOID = void*;

inline constexpr BOOL TRUE = 1;
inline constexpr BOOL FALSE = 0;

// A handle of a Windows object; 0 is no object.
using HANDLE = std::uint16_t;
using HGLOBAL = HANDLE;

// A file handle as OpenFile returns it: a DOS handle, or HFILE_ERROR.
using HFILE = std::int16_t;
inline constexpr HFILE HFILE_ERROR = -1;

// What OpenFile reports about the file it opened.
struct OFSTRUCT {
  BYTE cBytes;           // the size of this structure
  BYTE fFixedDisk;       // nonzero for a file on a fixed disk
  WORD nErrCode;         // the DOS error code when OpenFile failed, else 0
  BYTE reserved[4];      // not used
  char szPathName[128];  // the name as opened, zero-terminated (cut to 127 bytes)
};
static_assert(sizeof(OFSTRUCT) == 136);

// Styles of OpenFile. The access mode is in the two low bits; sharing modes are accepted and
// have no effect on a single-user host.
inline constexpr UINT OF_READ = 0x0000;
inline constexpr UINT OF_WRITE = 0x0001;
inline constexpr UINT OF_READWRITE = 0x0002;
inline constexpr UINT OF_SHARE_DENY_NONE = 0x0040;
inline constexpr UINT OF_DELETE = 0x0200;
inline constexpr UINT OF_CREATE = 0x1000;
inline constexpr UINT OF_EXIST = 0x4000;

// Opens `lpFileName` (a DOS name) as `wStyle` says and fills `lpReOpenBuff` (required).
// OF_CREATE creates the file or empties an existing one (open for reading and writing);
// OF_EXIST opens and closes again, returning the handle number it had; OF_DELETE erases the
// file and returns 1. Otherwise the file is opened with the access mode of the two low bits.
// On failure the result is HFILE_ERROR and nErrCode holds the DOS error code.
HFILE OpenFile(LPCSTR lpFileName, OFSTRUCT* lpReOpenBuff, UINT wStyle);

// Flags of GlobalAlloc.
inline constexpr UINT GMEM_FIXED = 0x0000;
inline constexpr UINT GMEM_MOVEABLE = 0x0002;
inline constexpr UINT GMEM_ZEROINIT = 0x0040;

// A global block of `dwBytes` bytes (memory from dos::Allocate, uninitialised unless
// GMEM_ZEROINIT), or 0 when no memory or no free handle is left.
HGLOBAL GlobalAlloc(UINT wFlags, DWORD dwBytes);

// The far address of the block and one more lock on it; null for a handle that names no block.
win16::FarPtr<void> GlobalLock(HGLOBAL hMem);

// Takes one lock away. TRUE while the block stays locked, FALSE once it is unlocked (also for
// a handle that names no block).
BOOL GlobalUnlock(HGLOBAL hMem);

// Frees the block: 0 on success, the handle itself when it names no block.
HGLOBAL GlobalFree(HGLOBAL hMem);

namespace win16 {

// The DOS read (int 21h function 3Fh) and write (40h) of platform/dos/dos.h with a far buffer,
// DS:DX its selector and offset, as a Windows program moves file bytes into and out of a
// global block: up to `count` bytes; `done` is how many were moved; false with the DOS error
// code in `error` when DOS refused.
bool DosReadFar(std::uint16_t handle, FarPtr<BYTE> buffer, std::uint16_t count, std::uint16_t& done,
                std::uint16_t& error);
bool DosWriteFar(std::uint16_t handle, FarPtr<const BYTE> buffer, std::uint16_t count,
                 std::uint16_t& done, std::uint16_t& error);

}  // namespace win16
