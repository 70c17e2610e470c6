// A DOS-style program on the platform for the harness tests: it draws a title and a few cells
// straight into video memory, then echoes every key through the console (an extended key as
// "[SCAN]"), until q ends it.
#include <cstdint>

#include "platform/dos/program.h"
#include "platform/pc/console.h"
#include "platform/pc/pc.h"

namespace {

void WriteNumber(std::uint8_t value) {
  char digits[3];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value = static_cast<std::uint8_t>(value / 10);
  } while (value > 0);
  char text[3];
  for (int i = 0; i < n; ++i) text[i] = digits[n - 1 - i];
  console::WriteText(text, static_cast<std::uint16_t>(n));
}

}  // namespace

int ProgramMain() {
  console::Init();
  console::SetBreakCheck(false);
  console::ClearScreen();
  console::SetForeground(14);
  console::WriteLine("pc probe", 8);
  // A framed strip in assorted colours, blink included, written as the title screens are.
  const std::uint8_t strip[] = {0xC9, 0x1F, 0xCD, 0x1F, 0xBB, 0x1F, ' ',  0x00, 0x03, 0x4E,
                                0xB1, 0x6A, 0xDB, 0xCE, 0xF9, 0x70, 0x00, 0x07, 0xFF, 0x8F};
  pc::VideoWrite(pc::kColourSegment, 4 * pc::kRowBytes + 20, strip, sizeof strip);
  pc::VideoWrite(pc::kColourSegment, 3998, strip, 2);  // the bottom-right cell
  console::SetForeground(7);
  console::GotoXY(1, 8);
  for (;;) {
    const std::uint8_t key = console::ReadKeystroke();
    if (key == 'q') return 0;
    if (key == 0) {
      console::WriteText("[", 1);
      WriteNumber(console::ReadKeystroke());
      console::WriteText("]", 1);
      continue;
    }
    const char text = static_cast<char>(key);
    if (key == 13) {
      console::WriteLine("", 0);
    } else {
      console::WriteText(&text, 1);
    }
  }
}
