// A tiny DOS-style program for the whole-process tests of the platform: it writes, reads an
// answer, sounds the speaker, sets the cursor shape, then echoes keys until 'q' (status 7).
#include "platform/dos/dos.h"
#include "platform/dos/program.h"
#include "platform/pc/console.h"
#include "platform/pc/pc.h"

int ProgramMain() {
  console::Init();
  console::SetBreakCheck(false);
  console::WriteLine("probe", 5);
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
    dos::Write(dos::kStdout, note, size, done, error);
  }
  for (;;) {
    const std::uint8_t key = console::ReadKeystroke();
    if (key == 'q') return 7;
    const char shown = key == 0 ? '0' : static_cast<char>(key);
    console::WriteText(&shown, 1);
  }
}
