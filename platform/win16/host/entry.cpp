// The entry of a program on the layer: sets the task up, hands WinMain the command tail as
// Windows does, and ends the task with WinMain's result.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host.h"
#include "host_entry.h"
#include "orven/version.h"
#include "platform/dos/host_paths.h"
#include "platform/host/host_file.h"
#include "platform/win16/windows.h"

namespace {

// An exact first argument --help or --version, for a program that describes itself; every
// other command line is the program's own. Returns -1 when the program is to start.
int AnswerHostOptions(int argc, char** argv) {
  const win16::host_entry::ProgramInfo* program = win16::host_entry::kProgram;
  if (program == nullptr || argc < 2) return -1;
  if (std::strcmp(argv[1], "--help") == 0) {
    std::fputs(program->usage, stdout);
  } else if (std::strcmp(argv[1], "--version") == 0) {
    std::printf("%s (%s) %s\n", program->name, orven::kPackageName, orven::kVersion);
  } else {
    return -1;
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // The folder the user started in is kept before anything can change the current folder.
  host_file::StartFolder();
  const int answered = AnswerHostOptions(argc, argv);
  if (answered >= 0) return answered;
  // The program's DOS path, from the file the host started.
  char self[PATH_MAX + 1];
  const ssize_t length = readlink("/proc/self/exe", self, PATH_MAX);
  std::string path = length > 0 ? std::string(self, static_cast<std::size_t>(length))
                                : std::string(argc > 0 ? argv[0] : "");
  const std::string dos_path = dos::host_paths::ToDos(path);
  const std::uint16_t previous =
      win16::StartTask(dos_path.c_str(), win16::kModuleImage, win16::kModuleImageSize);

  // The command tail: the arguments after the program name, parted by single blanks. A program
  // started by LoadModule gets the tail as one argument, so it arrives exactly as given.
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) tail += ' ';
    tail += argv[i];
  }
  std::vector<char> command_line(tail.begin(), tail.end());
  command_line.push_back('\0');
  const int result = WinMain(win16::ThisInstance(), previous, command_line.data(), SW_SHOWNORMAL);
  win16::EndTask(result);
}
