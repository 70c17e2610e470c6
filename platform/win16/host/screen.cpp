// The boxes of the layer in the colours of Windows 3.0 (a dark blue caption bar with white text,
// a grey body with black text, an OK button), drawn as cells and put on the desktop. Headless,
// each box is one line of the event log instead.
#include "screen.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "host.h"
#include "platform/host/backend.h"

namespace win16::detail {
namespace {

constexpr std::uint8_t kCaption = 0x1F;   // white on blue
constexpr std::uint8_t kBody = 0x70;      // black on grey
constexpr std::uint8_t kButton = 0x0F;    // white on black
constexpr std::uint8_t kIconMark = 0x0E;  // yellow on black

// The exclamation icon of MB_ICONEXCLAMATION: a black disc with a yellow mark, 5 x 3 cells of
// half and full blocks on the box's grey.
constexpr int kIconWidth = 5;
constexpr std::uint8_t kIcon[3][kIconWidth][2] = {
    {{0xDC, kBody}, {0xDB, kBody}, {0xDB, kBody}, {0xDB, kBody}, {0xDC, kBody}},
    {{0xDB, kBody}, {0xDB, kBody}, {'!', kIconMark}, {0xDB, kBody}, {0xDB, kBody}},
    {{0xDF, kBody}, {0xDB, kBody}, {0xDB, kBody}, {0xDB, kBody}, {0xDF, kBody}},
};

// A picture of `width` x `height` cells at (column, row), filled with blanks in `attribute`.
Cells Blank(int column, int row, int width, int height, std::uint8_t attribute) {
  Cells box;
  box.column = column;
  box.row = row;
  box.width = width;
  box.height = height;
  box.cells.resize(static_cast<std::size_t>(width * height * 2));
  for (std::size_t i = 0; i < box.cells.size(); i += 2) {
    box.cells[i] = ' ';
    box.cells[i + 1] = attribute;
  }
  return box;
}

void Put(Cells& box, int column, int row, std::uint8_t character, std::uint8_t attribute) {
  if (column < 0 || column >= box.width || row < 0 || row >= box.height) return;
  const std::size_t at = static_cast<std::size_t>(row * box.width + column) * 2;
  box.cells[at] = character;
  box.cells[at + 1] = attribute;
}

// Writes `text` from `column` of `row`, cut at `limit` columns (the box's edge at most).
void PutText(Cells& box, int column, int row, const std::string& text, std::uint8_t attribute,
             int limit) {
  const int end = std::min(box.width, column + limit);
  for (std::size_t i = 0; i < text.size() && column + static_cast<int>(i) < end; ++i) {
    Put(box, column + static_cast<int>(i), row, static_cast<std::uint8_t>(text[i]), attribute);
  }
}

std::string Centered(const std::string& text, int width) {
  const int pad = std::max(0, (width - static_cast<int>(text.size())) / 2);
  return std::string(static_cast<std::size_t>(pad), ' ') + text;
}

// The lines of `text`: its own line feeds, and long lines broken at a blank before `wrap`.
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

// Tests only: with ORVEN_WIN16_HOLD_DESTROY=FILE a dialog box stays until FILE exists (at most
// 30 seconds), so that a test can fix the order in which two tasks change the desktop.
void HoldForTest() {
  const char* hold = std::getenv("ORVEN_WIN16_HOLD_DESTROY");
  if (hold == nullptr || *hold == '\0') return;
  struct stat info {};
  for (int waited_ms = 0; waited_ms < 30000 && stat(hold, &info) != 0; waited_ms += 10) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace

Cells MessageBoxCells(const char* caption, const char* text, bool exclamation, int rows) {
  rows = std::clamp(rows, 1, kDesktopRows);
  const std::vector<std::string> lines = Lines(text, 60);
  std::size_t widest = 0;
  for (const auto& line : lines) widest = std::max(widest, line.size());
  // The icon stands at the left of the text, two columns in; the text two columns after it.
  const int text_column = exclamation ? 2 + kIconWidth + 2 : 3;
  const int width = std::clamp(std::max(static_cast<int>(std::string(caption).size()) + 4,
                                        std::max(28, static_cast<int>(widest) + text_column + 2)),
                               1, kDesktopColumns);
  const int text_rows = std::max(exclamation ? 2 : 1, static_cast<int>(lines.size()));
  const int height = std::min(rows, text_rows + 5);
  Cells box = Blank((kDesktopColumns - width) / 2, (rows - height) / 2, width, height, kBody);
  for (int c = 0; c < width; ++c) Put(box, c, 0, ' ', kCaption);
  PutText(box, 0, 0, Centered(caption, width), kCaption, width);
  for (int r = 0; exclamation && r < 3; ++r) {
    for (int c = 0; c < kIconWidth; ++c) Put(box, 2 + c, 2 + r, kIcon[r][c][0], kIcon[r][c][1]);
  }
  for (std::size_t i = 0; i < lines.size(); ++i) {
    PutText(box, text_column, 2 + static_cast<int>(i), lines[i], kBody, width - text_column - 1);
  }
  PutText(box, (width - 8) / 2, height - 2, "   OK   ", kButton, 8);
  return box;
}

Cells DialogBoxCells(int x, int y, int width, int height, const std::string& caption,
                     const std::vector<std::string>& texts, int cell_height) {
  cell_height = std::max(1, cell_height);
  const int columns = std::clamp(width / kCellWidth, 1, kDesktopColumns);
  const int rows = std::clamp(height / cell_height, 2, kDesktopRows);
  Cells box = Blank(x / kCellWidth, y / cell_height, columns, rows, kBody);
  for (int c = 0; c < columns; ++c) Put(box, c, 0, ' ', kCaption);
  PutText(box, 0, 0, Centered(caption, columns), kCaption, columns);
  int row = 2;
  for (const auto& text : texts) {
    for (const auto& line : Lines(text, static_cast<std::size_t>(std::max(1, columns - 4)))) {
      PutText(box, 2, row++, Centered(line, columns - 4), kBody, columns - 4);
    }
  }
  return box;
}

void Event(const std::string& line) {
  host::LogEvent(line.c_str());
}

void ShowMessageBox(const char* caption, const char* text, bool exclamation) {
  if (caption == nullptr) caption = "Error";
  if (text == nullptr) text = "";
  if (RunsUnattended()) {
    Event(std::string("messagebox ") + Escaped(caption) + "\t" + Escaped(text));
    return;
  }
  // A box whose desktop ends unanswered (the desktop of another job, which it was shown on) is
  // shown again on the next desktop it joins: it is never taken as answered.
  for (int shown = 0; shown < 10; ++shown) {
    const unsigned handle =
        AddToDesktop(MessageBoxCells(caption, text, exclamation, DesktopGeometry().rows));
    if (handle == 0) return;
    host::Key key{};
    while (ReadDesktopKey(key)) {
      const std::uint8_t c = key.character;
      if (c == '\r' || c == ' ' || c == 0x1B || c == 'o' || c == 'O') {
        RemoveFromDesktop(handle);
        return;
      }
    }
  }
}

unsigned ShowDialogBox(unsigned id, int x, int y, int width, int height, const std::string& caption,
                       const std::vector<std::string>& texts) {
  if (RunsUnattended()) {
    Event("dialog-show " + std::to_string(id) + " " + std::to_string(x) + " " + std::to_string(y));
    return 0;
  }
  return AddToDesktop(
      DialogBoxCells(x, y, width, height, caption, texts, DesktopGeometry().cell_height));
}

void MoveDialogBox(unsigned handle, int x, int y) {
  MoveOnDesktop(handle, x / kCellWidth, y / DesktopGeometry().cell_height);
}

void HideDialogBox(unsigned id, unsigned handle) {
  HoldForTest();
  if (RunsUnattended()) {
    Event("dialog-destroy " + std::to_string(id));
    return;
  }
  RemoveFromDesktop(handle);
}

void CloseScreen() {
  LeaveDesktop();
}

}  // namespace win16::detail
