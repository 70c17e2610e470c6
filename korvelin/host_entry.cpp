// What the loader's host entry answers itself: an exact first argument --help or --version.
// Every other command line is the loader's Windows command line, options for the installer
// included.
#include "platform/win16/host/host_entry.h"

namespace {

constexpr win16::host_entry::ProgramInfo kKorvelin = {
    "korvelin",
    "usage: korvelin [OPTIONS] [DIRECTORY...]\n"
    "The loader of the product's installer: finds INSTALL.QZA in the first DIRECTORY that\n"
    "holds it (else beside the loader), extracts it into the Windows temporary directory\n"
    "(TEMP) and starts INSTALL.BIN with \" -l -d \", the OPTIONS and the archive's directory.\n"
    "\n"
    "The arguments are the loader's Windows command line: OPTIONS (-x or /x) go to the\n"
    "installer, DIRECTORYs are DOS paths. A host folder is named through a drive: A:\\ with\n"
    "ORVEN_DRIVE_A=/host/folder, or Z:\\home\\me\\setup for /home/me/setup (Z: is the host\n"
    "root); a relative path (setup\\disk1) is taken from the current folder. A path that\n"
    "starts with / is an option, as on Windows. Only an exact first argument --help or\n"
    "--version is taken here; anywhere else, and -h, they go to the installer like any\n"
    "other option.\n"
    "\n"
    "The members are written as DOS names them: in upper case, the name cut to 8 and the\n"
    "extension to 3 characters (readme.txt is README.TXT).\n"
    "\n"
    "Terminal: the desktop takes its size from the terminal, as Windows takes it from the\n"
    "display: 80 x 30 cells (640 x 480) on 30 rows or more, 80 x 25 (640 x 350) on fewer. A\n"
    "terminal of fewer than 25 rows, down to 80 x 10, shows a window onto it that follows\n"
    "what changes, a red triangle at the right edge marking hidden rows; one narrower than\n"
    "80 columns or lower shows a notice instead, under which keys are thrown away and Ctrl-C\n"
    "ends the loader as SIGINT does. Ctrl+\\ (or Ctrl+Alt+Del) asks to end the task of the\n"
    "top window.\n"
    "\n"
    "      --help     show this help and end\n"
    "      --version  show the version and end\n"};

}  // namespace

namespace win16::host_entry {

// A namespace-scope const is local to its file unless declared extern earlier, so the header has
// to stay included above this definition.
const ProgramInfo* const kProgram = &kKorvelin;

}  // namespace win16::host_entry
