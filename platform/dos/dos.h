// The MS-DOS services the programs use: files by handle, program exit, the environment.
//
// Every call answers as DOS does: true for success, or false with the DOS error code in `error`.
// Names are DOS names ("ACE.CO1", "C:\SETUP\INSTALL.QZA"); on a host they are looked up
// case-insensitively, an exact match first. This header is freestanding-ready: the same calls
// are implemented over int 21h for a real DOS build and over POSIX on the host.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dos {

// A DOS file handle. 0 to 4 are the standard handles; 1 is standard output.
using Handle = std::uint16_t;

inline constexpr Handle kStdin = 0;
inline constexpr Handle kStdout = 1;
inline constexpr Handle kStderr = 2;

// DOS error codes as int 21h reports them.
inline constexpr std::uint16_t kErrorInvalidFunction = 1;
inline constexpr std::uint16_t kErrorFileNotFound = 2;
inline constexpr std::uint16_t kErrorPathNotFound = 3;
inline constexpr std::uint16_t kErrorTooManyOpenFiles = 4;
inline constexpr std::uint16_t kErrorAccessDenied = 5;
inline constexpr std::uint16_t kErrorInvalidHandle = 6;
inline constexpr std::uint16_t kErrorInvalidAccess = 12;

// Access modes of Open (int 21h function 3Dh, AL bits 0-2).
enum class Access : std::uint8_t { kRead = 0, kWrite = 1, kReadWrite = 2 };

// Origins of Seek (int 21h function 42h, AL).
enum class Origin : std::uint8_t { kStart = 0, kCurrent = 1, kEnd = 2 };

// Function 3Ch: creates `name`, or truncates it to 0 bytes if it exists, open for reading and
// writing. A name that exists in another case is that file; a new file keeps the case given.
// On a host an existing name is emptied only when it is a plain file of the user's own with no
// second name; a symbolic link, another user's file or a file linked elsewhere gives 5. Only
// the owner may write a new file (mode 0644 less the umask).
[[nodiscard]] bool Create(const char* name, Handle& handle, std::uint16_t& error);

// Function 3Dh: opens an existing file. Opening a read-only file for writing fails with 5.
[[nodiscard]] bool Open(const char* name, Access access, Handle& handle, std::uint16_t& error);

// Function 3Fh: reads up to `count` bytes; `done` < `count` only at the end of the file.
[[nodiscard]] bool Read(Handle handle, void* buffer, std::uint16_t count, std::uint16_t& done,
                        std::uint16_t& error);

// Function 40h: writes `count` bytes; `done` < `count` means the disk is full (no error code).
// A count of 0 truncates the file at the current position, as DOS does.
[[nodiscard]] bool Write(Handle handle, const void* buffer, std::uint16_t count,
                         std::uint16_t& done, std::uint16_t& error);

// Function 42h: moves the file pointer; `position` receives the new absolute position.
// A position before the start of the file is refused (error 1 here; DOS itself lets it pass).
[[nodiscard]] bool Seek(Handle handle, std::int32_t offset, Origin origin, std::uint32_t& position,
                        std::uint16_t& error);

// Function 3Eh: closes a handle; an unknown handle gives 6.
[[nodiscard]] bool Close(Handle handle, std::uint16_t& error);

// Function 41h: erases a file by name.
[[nodiscard]] bool Erase(const char* name, std::uint16_t& error);

// Function 5701h: sets the date and time of an open file (DOS time and date words, local time).
[[nodiscard]] bool SetDateTime(Handle handle, std::uint16_t time, std::uint16_t date,
                               std::uint16_t& error);

// Function 4Ch: ends the program with `status`. On a host this also writes the headless dumps
// and restores the terminal before the process ends.
[[noreturn]] void Exit(std::uint8_t status);

// The value of environment variable `name`, or null. The text stays valid for the whole run.
const char* GetEnvironment(const char* name);

// The full DOS path under which the program was started (what DOS puts behind the environment).
const char* ProgramPath();

}  // namespace dos
