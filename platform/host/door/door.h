// Host only: a program run as a door of a bulletin-board system. The board starts it with the
// caller's connection on standard input and output and, usually, a drop file that names the
// caller (drop_file.h). The door back end writes CP437 and the ANSI of the boards to standard
// output and reads the caller's keys from standard input, whether that is a terminal, a pipe or
// a socket; it changes a terminal's modes only when standard input is one.
//
// A caller's session ends cleanly whatever the caller does: at a hang-up (end of input, a write
// that fails with EPIPE, ECONNRESET or EIO, SIGHUP or SIGTERM), after the idle limit without a
// key and when the caller's time is up (both with a one-line notice), the program is ended
// through the one exit path (Shutdown) from its next wait for a key. Pauses do not wait once the
// caller is gone. At that end the empty files this session created are erased, and one line
// describes the session in the log.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/host/backend.h"
#include "platform/host/door/drop_file.h"

namespace host::door {

// The exit statuses of a session that the door ended.
inline constexpr int kStatusHangUp = 251;
inline constexpr int kStatusIdle = 252;
inline constexpr int kStatusTimeUp = 253;

// The lines --help adds for the door options.
inline constexpr char kHelp[] =
    "      --door [DROPFILE]      run as a door of a bulletin board (CP437 and ANSI on\n"
    "                             standard input and output; see the README)\n"
    "      --door-log=FILE        the door's log line per caller (default: standard error)\n"
    "      --idle-limit=DURATION  end a door session after no key for so long (default 5m)\n"
    "      --time-limit=DURATION  end a door session after so long at most\n";

// Takes one command-line option at argv[i] if it is a door option, advancing `i` over a value it
// consumes:
//   --door[=DROPFILE] or --door DROPFILE (the next argument is taken when it names a drop file
//       by its name or content), --door-log=FILE, --idle-limit=DURATION, --time-limit=DURATION
// (DURATION: a number with ms, s or m; a bare number is minutes). Returns 1 when taken, 0 when
// argv[i] is no door option, -1 with `error` set for a bad value.
int TakeOption(int argc, char** argv, int& i, std::string& error);

// After the command line of `program` ("joinform", for the log): reads ORVEN_DOOR (a drop file,
// or empty for none) when --door was not given, then the drop file, and opens the log file.
// Returns false with `error` set when the drop file or the log cannot be used, and when the
// caller's terminal takes no ANSI (the caller is told so on standard output).
bool Prepare(const char* program, std::string& error);

// True once a door run has been asked for (by option or ORVEN_DOOR) and prepared.
bool Active();

// The drop file of this run (defaults when none was given: node 1, ANSI, no Telnet, no time
// limit). Only meaningful while Active().
const DropFile& Caller();

// What the log line says of the session: set by the program's host side (joinform names the role
// chosen and the application written). It gets the files this session created that still exist
// at the end, by their host paths, and fills `role` and `file`.
using Describer = void (*)(const std::string* created, std::size_t count, std::string& role,
                           std::string& file);
void SetDescriber(Describer describer);

// The DOS layer's hook for names (installed by the start-up code in door runs). A file this
// session creates never replaces a file it did not create: when `host_path` names a file that
// exists already (another caller's), the name becomes STEM~N (N the node number; the stem cut so
// that it stays at most 8 characters), then STEM~NA to STEM~NZ, and the session keeps using that
// name for the same DOS name. `creating`: a create (the name is claimed atomically) rather than
// an open or erase. False with DOS error 5 when every candidate is taken.
bool ClaimName(std::string& host_path, bool creating, bool erasing, std::uint16_t& error);

// The door back end on standard input and output, for CurrentBackend.
std::unique_ptr<Backend> MakeDoorBackend();

}  // namespace host::door
