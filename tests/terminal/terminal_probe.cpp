// A small program for the harness tests: it takes the terminal through the terminal back end,
// shows its working folder and every CP437 character in a spread of colours, and writes the last
// key it read as "key CHAR SCAN". Some keys do more: q ends normally, s crashes with a
// segmentation fault, a aborts, b rings the bell, t starts a tone, u stops it, h hides the
// cursor, w writes the terminal's size as "size COLS x ROWS", r restores the terminal (twice) and
// ends PROBE_LINGER_MS later.
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/host/terminal_factory.h"

namespace {

std::array<std::uint8_t, 4000> g_cells;

void Put(int column, int row, const char* text, std::uint8_t attribute) {
  for (int i = 0; text[i] != '\0' && column + i < 80; ++i) {
    const std::size_t at = static_cast<std::size_t>(row * 80 + column + i) * 2;
    g_cells[at] = static_cast<std::uint8_t>(text[i]);
    g_cells[at + 1] = attribute;
  }
}

[[noreturn]] void Crash() {
  // A real fault: a page that may not be touched.
  void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  *static_cast<volatile int*>(page) = 1;
  std::abort();
}

}  // namespace

int main() {
  auto backend = host::MakeTerminalBackend();
  if (!backend) {
    std::fprintf(stderr, "terminal_probe: no terminal\n");
    return 1;
  }
  for (std::size_t i = 0; i < g_cells.size(); i += 2) {
    g_cells[i] = ' ';
    g_cells[i + 1] = 0x07;
  }
  Put(0, 0, "terminal probe", 0x1E);
  // The working folder, cut to the 79 characters that fit a row.
  char folder[4096] = {};
  if (getcwd(folder, sizeof folder) != nullptr) {
    folder[79] = '\0';
    Put(0, 3, folder, 0x07);
  }
  // Rows 10-17: the 256 characters, each cell in its own attribute (character c in attribute c),
  // which covers every foreground, background and the blink bit.
  for (int c = 0; c < 256; ++c) {
    const std::size_t at = static_cast<std::size_t>((10 + c / 32) * 80 + (c % 32) * 2) * 2;
    g_cells[at] = static_cast<std::uint8_t>(c);
    g_cells[at + 1] = static_cast<std::uint8_t>(c);
  }
  host::Frame frame{g_cells.data(), 5, 2, true};
  int keys = 0;
  for (;;) {
    backend->Present(frame);
    host::Key key{};
    if (!backend->ReadKey(key)) {
      backend->Restore();
      return 250;
    }
    ++keys;
    char line[40];
    std::snprintf(line, sizeof line, "key %3d %3d #%d   ", key.character, key.scan, keys);
    Put(0, 2, line, 0x0F);
    switch (key.character) {
      case 'r':
        // Gives the terminal back and stays PROBE_LINGER_MS, so that its state can be looked at.
        backend->Restore();
        backend->Restore();
        if (const char* linger = std::getenv("PROBE_LINGER_MS")) usleep(1000u * std::atoi(linger));
        return 0;
      case 'q':
        backend->Present(frame);
        backend->Restore();
        return 0;
      case 's':
        Crash();
      case 'a':
        std::abort();
      case 'b':
        backend->Bell();
        break;
      case 't':
        backend->Tone(440);
        break;
      case 'u':
        backend->Silence();
        break;
      case 'h':
        frame.cursor_visible = false;
        break;
      case 'w': {
        int columns = 0;
        int rows = 0;
        if (host::TerminalSize(columns, rows)) {
          std::snprintf(line, sizeof line, "size %d x %d   ", columns, rows);
          Put(0, 4, line, 0x0F);
        }
        break;
      }
      default:
        break;
    }
  }
}
