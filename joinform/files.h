// Text files over the DOS file services, with the input/output error test that follows every
// file operation: a failed operation writes "Runtime error NNN at XXXX:XXXX." to standard output
// and ends the program with the error's number. Nothing is cleaned up on that path.
#pragma once

#include <cstdint>

#include "platform/dos/dos.h"
#include "pstring.h"

namespace joinform {

// Where in the program a file operation stands; printed in the run-time error report.
struct CodeLocation {
  std::uint16_t segment;
  std::uint16_t offset;
};

// Each file step has a location of its own, so a report tells which step failed.
namespace locations {
inline constexpr CodeLocation kCreatePlain{0x0000, 0x01A4};
inline constexpr CodeLocation kWritePlain{0x0000, 0x0236};
inline constexpr CodeLocation kClosePlain{0x0000, 0x02C9};
inline constexpr CodeLocation kCreateApplication{0x0151, 0x0048};
inline constexpr CodeLocation kOpenPlain{0x0151, 0x006E};
inline constexpr CodeLocation kReadPlain{0x0151, 0x0095};
inline constexpr CodeLocation kWriteApplication{0x0151, 0x00C3};
inline constexpr CodeLocation kCloseApplication{0x0151, 0x00E9};
inline constexpr CodeLocation kClosePlainAfterRead{0x0151, 0x0104};
inline constexpr CodeLocation kEmptyPlain{0x0151, 0x012A};
inline constexpr CodeLocation kCloseEmptiedPlain{0x0151, 0x0145};
inline constexpr CodeLocation kErasePlain{0x0151, 0x0163};
}  // namespace locations

// The error number of a short write, which DOS reports as success with fewer bytes written.
inline constexpr std::uint8_t kErrorDiskFull = 101;

// Writes the run-time error report for `error` at `where` to standard output and ends the
// program with `error` as its status.
[[noreturn]] void RuntimeError(std::uint16_t error, CodeLocation where);

// The report without its line end, such as "Runtime error 002 at 0151:0048.".
PString RuntimeErrorText(std::uint16_t error, CodeLocation where);

// A text file of the current directory, named once and then created, opened, read, written,
// closed and erased by name. Lines end with CR LF.
struct TextFile {
  PString name;
  dos::Handle handle = 0;
  bool open = false;
  // Read-ahead of an open file: bytes [next, filled) of `buffer` are not yet consumed.
  std::uint8_t buffer[128] = {};
  std::uint16_t next = 0;
  std::uint16_t filled = 0;
  bool at_end = false;
};

// Gives `file` its name; it is not opened.
void Assign(TextFile& file, const PString& name);

// Creates the file (an existing one is emptied), open for writing.
void Rewrite(TextFile& file, CodeLocation where);

// Opens the existing file for reading from its start.
void Reset(TextFile& file, CodeLocation where);

// Writes `line` and CR LF in one write to a file open for writing (Rewrite); a short write is
// error 101.
void WriteLn(TextFile& file, const PString& line, CodeLocation where);

// True when a file open for reading (Reset) has no byte left; a failed read ends the program.
bool AtEnd(TextFile& file, CodeLocation where);

// Reads one line of a file open for reading: at most 255 characters are kept, the rest of a longer
// line and the line end (CR LF, a lone CR or a lone LF) are skipped. At the end of the file it
// gives an empty line.
PString ReadLn(TextFile& file, CodeLocation where);

// Closes the file; closing a file that is not open fails with DOS error 6.
void Close(TextFile& file, CodeLocation where);

// Erases the file by name; it must be closed.
void Erase(TextFile& file, CodeLocation where);

}  // namespace joinform
