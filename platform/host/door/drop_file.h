// Host only: the drop files that a bulletin-board system writes for a door it starts. Three
// formats are read, each a text file of one field a line (CR LF or LF line ends):
//
//   DOOR32.SYS    11 lines: 1 connection (0 local, 1 serial, 2 Telnet), 2 handle, 3 speed,
//                 4 board software, 5 user record, 6 real name, 7 handle, 8 security level,
//                 9 minutes left, 10 emulation (0 ASCII, 1 ANSI, 2 Avatar, 3 RIP, 4 extended),
//                 11 node number
//   DOOR.SYS      52 lines; read: 1 port ("COM0:" is local), 4 node number, 10 caller's name,
//                 18 seconds left, 19 minutes left, 20 graphics ("GR" ANSI, "NG" or "7E" none)
//   DORINFOn.DEF  13 lines; read: 7 and 8 caller's first and last name, 10 graphics (0 ASCII,
//                 1 or 2 ANSI), 12 minutes left; the node is the n of the name (1-9, A-Z for 10
//                 on)
//
// The format is chosen by the file's name, else by its content.
#pragma once

#include <string>
#include <string_view>

namespace host::door {

enum class DropFormat { kDoor32, kDoorSys, kDorInfo };

// What a door needs to know of its caller.
struct DropFile {
  DropFormat format = DropFormat::kDoor32;
  std::string caller;         // the caller's name, for the log (printable ASCII, at most 64)
  int node = 1;               // 1 to 9999
  long time_left_s = -1;      // seconds left for this call; -1 when the file gives none
  bool ansi = true;           // false: the caller's terminal takes no escape sequences
  bool telnet = false;        // the connection carries Telnet commands (IAC ...)
  bool cursor_modes = false;  // the terminal takes the cursor on/off sequences
};

// Reads the drop file `content` (its name `name`, a path or a base name, helps choose the
// format). False with a reason in `error` when it is no drop file of the three formats or a field
// that is read is missing or out of range. Reads at most the first 64 KiB and 64 lines.
bool ParseDropFile(std::string_view name, std::string_view content, DropFile& drop,
                   std::string& error);

// Reads the file at `path` and parses it; false with a reason when it cannot be read.
bool ReadDropFile(const std::string& path, DropFile& drop, std::string& error);

// True when `path` names a drop file by its name (DOOR32.SYS, DOOR.SYS, DORINFOn.DEF in any case)
// or is a readable plain file whose content reads as one.
bool LooksLikeDropFile(const std::string& path);

}  // namespace host::door
