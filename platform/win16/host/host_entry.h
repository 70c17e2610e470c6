// Host only: what the entry point of a program on the Windows layer answers itself. The command
// line is the program's Windows command line, handed on whole; a program that describes itself
// here has only an exact first argument "--help" or "--version" taken by the entry.
#pragma once

namespace win16::host_entry {

struct ProgramInfo {
  const char* name;   // "korvelin"
  const char* usage;  // the whole text of --help, usage line first
};

// Defined by a program that answers --help and --version; the layer's own definition is null,
// so that a program without one (an installer) gets every argument.
extern const ProgramInfo* const kProgram;

}  // namespace win16::host_entry
