// main() of the DOS-style programs: record the program path, choose the back end (a program
// without a terminal or key script says so and ends here), run the program, exit as DOS does.
#include "platform/dos/dos.h"
#include "platform/dos/host_process.h"
#include "platform/dos/program.h"
#include "platform/host/backend.h"

int main(int argc, char** argv) {
  dos::process::RecordProgramName(argc > 0 ? argv[0] : nullptr);
  // Ctrl-C is a key, never a signal: the terminal back end makes the terminal raw, and headless
  // runs read no terminal at all.
  host::CurrentBackend();
  const int result = ProgramMain();
  dos::Exit(static_cast<std::uint8_t>(result & 0xFF));
}
