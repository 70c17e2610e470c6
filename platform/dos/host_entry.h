// Host only: the command line of a DOS-style program on the host. The programs read none, as
// under DOS; main() answers --help, -h and --version itself and hands the other arguments to
// the program's host side, a host-only source beside the program that is never part of its DOS
// build. That side may prepare the run (infoview's folder) or refuse the arguments.
#pragma once

namespace dos::host_entry {

// What --help and --version say about the program.
struct ProgramInfo {
  const char* name;      // "infoview"
  const char* operands;  // the operands of the usage line, "[FOLDER|FILE]", or "" for none
  const char* help;      // the lines that follow the usage line in --help
  bool door = false;     // takes the door options (platform/host/door/door.h)
};

// Defined by the program's host side.
extern const ProgramInfo kProgram;

// Defined by the program's host side: called before the platform is set up, with the arguments
// that are not options (after "--" every argument is one). Returns -1 to start the program, or
// the exit status to end with at once.
int TakeOperands(int count, char** operands);

// Prints "NAME: WHAT" and the usage line on standard error and returns 2, the status of a usage
// error.
int UsageError(const char* what);

}  // namespace dos::host_entry
