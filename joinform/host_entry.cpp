// joinform's side of the host command line (host only, not part of the DOS build): the program
// reads no command line, so only --help, --version and the door options are answered and
// operands are refused.
#include "platform/dos/host_entry.h"

#include <string>

#include "platform/host/door/door.h"

namespace {

// The door's log line names the role by the application file's extension.
void DescribeApplications(const std::string* created, std::size_t count, std::string& role,
                          std::string& file) {
  const struct {
    const char* extension;
    const char* role;
  } kRoles[] = {{".COR", "courier"}, {".SUP", "supplier"}, {".DST", "distribution site"}};
  std::string roles;
  std::string files;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string& path = created[i];
    if (path.size() < 4) continue;
    std::string extension = path.substr(path.size() - 4);
    for (char& c : extension) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    for (const auto& known : kRoles) {
      if (extension != known.extension) continue;
      roles += (roles.empty() ? "" : " + ") + std::string(known.role);
      files += (files.empty() ? "" : " ") + path;
    }
  }
  if (!roles.empty()) {
    role = roles;
    file = files;
  }
}

}  // namespace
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
    "Terminal: 80 x 25 shows the whole screen. 80 x 24, and down to 80 x 10, show a window\n"
    "onto it that follows the cursor and what changes, a red triangle at the right edge\n"
    "marking hidden rows. Narrower or lower, a notice shows instead: keys typed under it are\n"
    "thrown away, and Ctrl-C ends the program as SIGINT does (status 130 in the shell; an open\n"
    "plain answers file, still empty, is erased).\n"
    "\n"
    "Exit status: 0 when left from the menu; a failed file operation's \"Runtime error\"\n"
    "number (2, 3, 4, 5, 101); 250 when the key script of ORVEN_KEYS runs out; 1 without a\n"
    "terminal and without ORVEN_KEYS; 2 for a usage error; ended by Ctrl-C at the notice,\n"
    "SIGINT (130 in the shell). In a door session, 1 when the drop file or the log cannot be\n"
    "used or the caller's terminal takes no ANSI; 251 when the caller hung up, 252 after the\n"
    "idle limit, 253 when the caller's time was up.\n"
    "\n"
    "  -h, --help     show this help and end\n"
    "      --version  show the version and end\n",
    true};

int TakeOperands(int count, char** /*operands*/) {
  if (count > 0) return UsageError("takes no arguments");
  host::door::SetDescriber(DescribeApplications);
  // The form's files stay in the folder it was started in, whatever the abbreviation says.
  dos::host_paths::ConfineToStartFolder();
  return -1;
}

}  // namespace dos::host_entry
