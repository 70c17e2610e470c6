// A tiny DOS-style program for the whole-process tests of the platform: it writes, reads an
// answer, sounds the speaker, sets the cursor shape, then echoes keys until 'q' (status 7).
// PROBE_STDOUT is written to standard output; PROBE_FILE is created and the result reported;
// PROBE_CRASH makes it crash after the first line.
#include "platform/dos/dos.h"
#include "platform/dos/program.h"
#include "platform/host/backend.h"
#include "platform/pc/console.h"
#include "platform/pc/pc.h"

namespace {

// Runs in the exit path before the dumps: its mark must be in the screen dump.
void MarkAtShutdown() {
  const std::uint8_t mark[2] = {'!', 0x70};
  pc::VideoWrite(pc::GetVideoMode() == 7 ? pc::kMonoSegment : pc::kColourSegment, 3998, mark, 2);
}

}  // namespace

int ProgramMain() {
  host::AtShutdown(MarkAtShutdown);
  console::Init();
  console::SetBreakCheck(false);
  console::WriteLine("probe", 5);
  if (dos::GetEnvironment("PROBE_CRASH") != nullptr) __builtin_trap();
  char answer[8];
  const std::uint8_t length = console::ReadAnswer(answer, sizeof answer);
  console::WriteLine(answer, length);
  console::Tone(440);
  console::Pause(100);
  console::Silence();
  pc::SetCursorType(14, 0);
  const char* note = dos::GetEnvironment("PROBE_STDOUT");
  if (note != nullptr) {
    std::uint16_t size = 0;
    while (note[size] != '\0') ++size;
    std::uint16_t done = 0;
    std::uint16_t error = 0;
    static_cast<void>(dos::Write(dos::kStdout, note, size, done, error));
  }
  const char* file = dos::GetEnvironment("PROBE_FILE");
  if (file != nullptr) {
    // Reports what creating the file gave: "create 0" or "create CODE".
    dos::Handle handle = 0;
    std::uint16_t error = 0;
    const bool made = dos::Create(file, handle, error);
    char report[] = "create 0\n";
    if (!made) report[7] = static_cast<char>('0' + error % 10);
    std::uint16_t done = 0;
    static_cast<void>(dos::Write(dos::kStdout, report, sizeof report - 1, done, error));
  }
  for (;;) {
    const std::uint8_t key = console::ReadKeystroke();
    if (key == 'q') return 7;
    const char shown = key == 0 ? '0' : static_cast<char>(key);
    console::WriteText(&shown, 1);
  }
}
