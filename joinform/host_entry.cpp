// joinform's side of the host command line (host only, not part of the DOS build): the program
// reads no command line, so only --help and --version are answered and operands are refused.
#include "platform/dos/host_entry.h"

#include "platform/dos/host_paths.h"

namespace dos::host_entry {

const ProgramInfo kProgram = {
    "joinform", "",
    "The application form of the group: pick a role (courier, supplier or distribution site),\n"
    "answer the questions, and the application file is written to the current folder:\n"
    "ABBREV.COR, .SUP or .DST, ready to upload. The files never leave that folder: it is the\n"
    "root of drive C:, so \\AB, ..\\AB and C:\\AB all name AB there; other drives exist only\n"
    "as ORVEN_DRIVE_X names them.\n"
    "\n"
    "In the menu, 4, Esc or Ctrl-C ends the program. A questionnaire, once started, cannot be\n"
    "left: it runs to its end and writes its file.\n"
    "\n"
    "  -h, --help     show this help and end\n"
    "      --version  show the version and end\n"};

int TakeOperands(int count, char** /*operands*/) {
  if (count > 0) return UsageError("takes no arguments");
  // The form's files stay in the folder it was started in, whatever the abbreviation says.
  dos::host_paths::ConfineToStartFolder();
  return -1;
}

}  // namespace dos::host_entry
