// The desktop in the terminal: a teal 80 x 30 cell screen on the alternate screen, with boxes
// in the colours of Windows 3.0 (a dark blue caption bar with white text, a white body with
// black text, an OK button). Headless, each box is one line of the event log instead.
#include "screen.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "host.h"
#include "platform/host/backend.h"

namespace win16::detail {
namespace {

constexpr int kColumns = 80;
constexpr int kRows = 30;
constexpr int kCellWidth = 8;
constexpr int kCellHeight = 16;

bool g_open = false;
bool g_raw = false;
termios g_saved{};

void Write(const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t put = write(STDOUT_FILENO, text.data() + done, text.size() - done);
    if (put <= 0) return;
    done += static_cast<std::size_t>(put);
  }
}

int TerminalRows() {
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0) return size.ws_row;
  return kRows;
}

std::string MoveTo(int column, int row) {
  return "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "H";
}

// Paints cells [column, column + width) of `row` with `text` (padded with blanks) in `sgr`.
std::string Paint(int column, int row, int width, const std::string& text, const char* sgr) {
  if (row < 0 || row >= std::min(kRows, TerminalRows()) || width <= 0) return "";
  column = std::clamp(column, 0, kColumns - 1);
  width = std::min(width, kColumns - column);
  std::string cells = text.substr(0, static_cast<std::size_t>(width));
  cells.resize(static_cast<std::size_t>(width), ' ');
  return MoveTo(column, row) + "\x1b[0;" + sgr + "m" + cells;
}

const char* kDesktop = "30;46";
const char* kCaption = "97;44";
const char* kBody = "30;47";
const char* kButton = "30;107";

// A signal that ends the program gives the terminal back first (only async-signal-safe calls).
void RestoreOnSignal(int number) {
  if (g_raw) tcsetattr(STDIN_FILENO, TCSANOW, &g_saved);
  static const char kRestore[] = "\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l";
  if (g_open && write(STDOUT_FILENO, kRestore, sizeof kRestore - 1) < 0) {
    // Nothing more can be done from a signal handler.
  }
  signal(number, SIG_DFL);
  raise(number);
}

// With ORVEN_FRAME_MARK=1 a private OSC sequence follows every finished drawing ("frame") and
// comes before every wait for a key ("wait"), so that a test harness knows where it stands.
// Real terminals ignore it.
void Mark(const char* name) {
  static const bool marks = [] {
    const char* value = std::getenv("ORVEN_FRAME_MARK");
    return value != nullptr && std::string(value) == "1";
  }();
  if (marks) Write(std::string("\x1b]7777;") + name + "\x07");
}

void OpenScreen() {
  if (g_open) return;
  g_open = true;
  for (int number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) signal(number, RestoreOnSignal);
  std::string out = "\x1b[?1049h\x1b[?25l\x1b[?7l";
  for (int row = 0; row < kRows; ++row) out += Paint(0, row, kColumns, "", kDesktop);
  Write(out);
}

std::string Centered(const std::string& text, int width) {
  const int pad = std::max(0, (width - static_cast<int>(text.size())) / 2);
  return std::string(static_cast<std::size_t>(pad), ' ') + text;
}

std::vector<std::string> Lines(const std::string& text, std::size_t wrap) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (;;) {
    const auto end = text.find('\n', start);
    std::string line = text.substr(start, end == std::string::npos ? end : end - start);
    while (line.size() > wrap) {
      auto cut = line.rfind(' ', wrap);
      if (cut == std::string::npos || cut == 0) cut = wrap;
      lines.push_back(line.substr(0, cut));
      line = line.substr(line[cut] == ' ' ? cut + 1 : cut);
    }
    lines.push_back(line);
    if (end == std::string::npos) return lines;
    start = end + 1;
  }
}

void DrawBox(int column, int row, int width, int height, const std::string& caption,
             const std::vector<std::string>& lines, bool button) {
  std::string out = Paint(column, row, width, Centered(caption, width), kCaption);
  for (int r = 1; r < height; ++r) {
    const std::size_t index = static_cast<std::size_t>(r - 2);
    std::string text = r >= 2 && index < lines.size() ? lines[index] : "";
    out += Paint(column, row + r, width, "", kBody);
    if (!text.empty()) out += Paint(column + 2, row + r, width - 4, text, kBody);
  }
  if (button) {
    const int at = column + (width - 8) / 2;
    out += Paint(at, row + height - 2, 8, "   OK   ", kButton);
  }
  out += "\x1b[0m";
  Write(out);
  Mark("frame");
}

void RawInput() {
  if (g_raw || tcgetattr(STDIN_FILENO, &g_saved) != 0) return;
  termios raw = g_saved;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) g_raw = true;
}

// Enter, a blank, Esc or O presses the OK button.
void WaitForOk() {
  RawInput();
  Mark("wait");
  for (;;) {
    char key = 0;
    if (read(STDIN_FILENO, &key, 1) != 1) return;
    if (key == '\r' || key == '\n' || key == ' ' || key == 0x1B || key == 'o' || key == 'O') return;
  }
}

std::string Escaped(const char* text) {
  std::string out;
  for (const char* at = text; *at != '\0'; ++at) {
    if (*at == '\n') {
      out += "\\n";
    } else {
      out += *at;
    }
  }
  return out;
}

}  // namespace

void Event(const std::string& line) {
  host::LogEvent(line.c_str());
}

void ShowMessageBox(const char* caption, const char* text) {
  if (caption == nullptr) caption = "Error";
  if (text == nullptr) text = "";
  if (RunsUnattended()) {
    Event(std::string("messagebox ") + Escaped(caption) + "\t" + Escaped(text));
    return;
  }
  OpenScreen();
  const std::vector<std::string> lines = Lines(text, 60);
  std::size_t widest = std::string(caption).size();
  for (const auto& line : lines) widest = std::max(widest, line.size());
  const int width = std::max(24, static_cast<int>(widest) + 4);
  const int height = static_cast<int>(lines.size()) + 5;
  const int column = (kColumns - width) / 2;
  const int row = (kRows - height) / 2;
  DrawBox(column, row, width, height, caption, lines, true);
  WaitForOk();
  std::string out;
  for (int r = 0; r < height; ++r) out += Paint(column, row + r, width, "", kDesktop);
  Write(out);
}

void ShowDialogBox(unsigned id, int x, int y, int width, int height, const std::string& caption,
                   const std::vector<std::string>& texts) {
  if (RunsUnattended()) {
    Event("dialog-show " + std::to_string(id) + " " + std::to_string(x) + " " + std::to_string(y));
    return;
  }
  OpenScreen();
  const int columns = std::max(1, width / kCellWidth);
  std::vector<std::string> lines;
  for (const auto& text : texts) {
    for (auto& line : Lines(text, static_cast<std::size_t>(std::max(1, columns - 4)))) {
      lines.push_back(Centered(line, columns - 4));
    }
  }
  DrawBox(x / kCellWidth, y / kCellHeight, columns, std::max(2, height / kCellHeight), caption,
          lines, false);
}

void HideDialogBox(unsigned id, int x, int y, int width, int height, bool was_shown) {
  if (RunsUnattended()) {
    Event("dialog-destroy " + std::to_string(id));
    return;
  }
  if (!was_shown || !g_open) return;
  std::string out;
  for (int r = 0; r < std::max(2, height / kCellHeight); ++r) {
    out +=
        Paint(x / kCellWidth, y / kCellHeight + r, std::max(1, width / kCellWidth), "", kDesktop);
  }
  Write(out);
}

void CloseScreen() {
  if (g_raw) {
    tcsetattr(STDIN_FILENO, TCSANOW, &g_saved);
    g_raw = false;
  }
  if (g_open) {
    Write("\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l");
    g_open = false;
  }
}

}  // namespace win16::detail
