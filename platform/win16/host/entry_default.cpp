// A program on the layer that does not describe itself gets its whole command line, --help and
// --version included. A program that defines kProgram never pulls this file out of the library.
#include "platform/win16/host/host_entry.h"

namespace win16::host_entry {

const ProgramInfo* const kProgram = nullptr;

}  // namespace win16::host_entry
