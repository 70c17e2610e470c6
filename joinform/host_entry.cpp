// joinform's side of the host command line (host only, not part of the DOS build): the program
// reads no command line, so only --help and --version are answered and operands are refused.
#include "platform/dos/host_entry.h"

namespace dos::host_entry {

const ProgramInfo kProgram = {
    "joinform", "",
    "The application form of the group: pick a role (courier, supplier or distribution site),\n"
    "answer the questions, and the application file is written to the current folder:\n"
    "ABBREV.COR, .SUP or .DST, ready to upload.\n"
    "\n"
    "In the menu, 4, Esc or Ctrl-C ends the program. A questionnaire, once started, cannot be\n"
    "left: it runs to its end and writes its file.\n"
    "\n"
    "  -h, --help     show this help and end\n"
    "      --version  show the version and end\n"};

int TakeOperands(int count, char** /*operands*/) {
  if (count > 0) return UsageError("takes no arguments");
  return -1;
}

}  // namespace dos::host_entry
