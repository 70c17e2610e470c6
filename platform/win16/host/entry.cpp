// The entry of a program on the layer: sets the task up, hands WinMain the command tail as
// Windows does, and ends the task with WinMain's result.
#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

#include "host.h"
#include "platform/dos/host_paths.h"
#include "platform/win16/windows.h"

int main(int argc, char** argv) {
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
