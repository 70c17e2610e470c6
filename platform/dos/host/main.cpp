// main() of the DOS-style programs: record the program path, read the host command line (which
// the program itself never sees), choose the back end (a program without a terminal or key
// script says so and ends here), run the program, exit as DOS does.
#include <cstdio>
#include <cstring>
#include <string>

#include "orven/version.h"
#include "platform/dos/dos.h"
#include "platform/dos/host_entry.h"
#include "platform/dos/host_paths.h"
#include "platform/dos/host_process.h"
#include "platform/dos/program.h"
#include "platform/host/backend.h"
#include "platform/host/door/door.h"
#include "platform/host/host_file.h"

namespace dos::host_entry {
namespace {

void PrintUsageLine(std::FILE* to) {
  const ProgramInfo& program = kProgram;
  std::fprintf(to, "usage: %s%s%s\n", program.name, *program.operands != '\0' ? " " : "",
               program.operands);
}

// --help and --version end at once; an unknown option is a usage error; the rest are operands.
// Returns -1 when the program is to start.
int ReadCommandLine(int argc, char** argv) {
  char* operands[64];
  int count = 0;
  bool options_end = false;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (!options_end && arg[0] == '-' && arg[1] != '\0') {
      if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
        PrintUsageLine(stdout);
        std::fputs(kProgram.help, stdout);
        if (kProgram.door) std::fputs(host::door::kHelp, stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
      }
      if (std::strcmp(arg, "--version") == 0) {
        std::printf("%s (%s) %s\n", kProgram.name, orven::kPackageName, orven::kVersion);
        return std::fflush(stdout) == 0 ? 0 : 1;
      }
      if (std::strcmp(arg, "--") == 0) {
        options_end = true;
        continue;
      }
      if (kProgram.door) {
        std::string error;
        const int taken = host::door::TakeOption(argc, argv, i, error);
        if (taken > 0) continue;
        if (taken < 0) return UsageError(error.c_str());
      }
      char what[160];
      std::snprintf(what, sizeof what, "unknown option %.100s", arg);
      return UsageError(what);
    }
    if (count == static_cast<int>(sizeof operands / sizeof operands[0])) {
      return UsageError("too many arguments");
    }
    operands[count++] = argv[i];
  }
  if (kProgram.door) {
    // The drop file and the log are named from the folder the board started the door in.
    std::string error;
    if (!host::door::Prepare(kProgram.name, error)) {
      std::fprintf(stderr, "%s: %s\n", kProgram.name, error.c_str());
      return 1;
    }
    if (host::door::Active()) dos::host_paths::SetNameHook(host::door::ClaimName);
  }
  return TakeOperands(count, operands);
}

}  // namespace

int UsageError(const char* what) {
  std::fprintf(stderr, "%s: %s\n", kProgram.name, what);
  PrintUsageLine(stderr);
  std::fprintf(stderr, "Try '%s --help' for more information.\n", kProgram.name);
  return 2;
}

}  // namespace dos::host_entry

int main(int argc, char** argv) {
  // The folder the user started in is kept before anything can change the current folder.
  host_file::StartFolder();
  dos::process::RecordProgramName(argc > 0 ? argv[0] : nullptr);
  const int early = dos::host_entry::ReadCommandLine(argc, argv);
  if (early >= 0) return early;
  // Ctrl-C is a key, never a signal: the terminal back end makes the terminal raw, and headless
  // runs read no terminal at all.
  host::CurrentBackend();
  const int result = ProgramMain();
  dos::Exit(static_cast<std::uint8_t>(result & 0xFF));
}
