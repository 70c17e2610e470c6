// The host side of a DOS-style program that has none of its own (the platform's test probes):
// a plain usage, and the operands are ignored, as DOS programs ignore their command tail. A
// program that defines kProgram and TakeOperands itself never pulls this file out of the library.
#include "platform/dos/host_entry.h"

namespace dos::host_entry {

const ProgramInfo kProgram = {"program", "", ""};

int TakeOperands(int /*count*/, char** /*operands*/) {
  return -1;
}

}  // namespace dos::host_entry
