// The console service: text written straight into the text buffer, a line editor for answers,
// raw keystrokes and the speaker. Built only on pc.h, so the same code runs on a host and on DOS.
#include "platform/pc/console.h"

#include "platform/pc/pc.h"

namespace console {
namespace {

constexpr std::uint8_t kBlinkBit = 0x80;

// The state of the console; set up by Init.
struct State {
  std::uint8_t attribute = 0x07;
  bool break_check = true;
  // A scan code that ReadKeystroke gives on its next call, after the 0 of an extended key.
  bool scan_pending = false;
  std::uint8_t pending_scan = 0;
  // The previous line typed, the template of Ctrl-D and Ctrl-F.
  char previous[kMaxLine] = {};
  std::uint8_t previous_length = 0;
};

State state;

std::uint16_t TextSegment() {
  return pc::GetVideoMode() == pc::kModeMonoText ? pc::kMonoSegment : pc::kColourSegment;
}

// A cursor 1-based as the console counts, read from and written back to the video BIOS.
struct Cursor {
  std::uint8_t column;
  std::uint8_t row;
};

Cursor ReadCursor() {
  std::uint8_t column = 0;
  std::uint8_t row = 0;
  pc::GetCursorPosition(column, row);
  return Cursor{static_cast<std::uint8_t>(column + 1), static_cast<std::uint8_t>(row + 1)};
}

void StoreCursor(const Cursor& cursor) {
  pc::SetCursorPosition(static_cast<std::uint8_t>(cursor.column - 1),
                        static_cast<std::uint8_t>(cursor.row - 1));
}

// One row down; from row 25 the screen scrolls up and the new row 25 is blank in the current
// text attribute.
void LineFeed(Cursor& cursor) {
  if (cursor.row < pc::kRows) {
    ++cursor.row;
  } else {
    pc::ScrollUp(1, state.attribute, 0, 0, pc::kColumns - 1, pc::kRows - 1);
  }
}

void PutCharacter(std::uint16_t segment, Cursor& cursor, char character) {
  switch (static_cast<std::uint8_t>(character)) {
    case 13:
      cursor.column = 1;
      return;
    case 10:
      LineFeed(cursor);
      return;
    case 8:
      if (cursor.column > 1) --cursor.column;
      return;
    case 7:
      pc::Bell();
      return;
    default:
      break;
  }
  const std::uint8_t cell[2] = {static_cast<std::uint8_t>(character), state.attribute};
  const auto offset =
      static_cast<std::uint16_t>((cursor.row - 1) * pc::kRowBytes + (cursor.column - 1) * 2);
  pc::VideoWrite(segment, offset, cell, 2);
  if (cursor.column < pc::kColumns) {
    ++cursor.column;
  } else {
    // After a character in column 80 the cursor goes on in column 1 of the next row.
    cursor.column = 1;
    LineFeed(cursor);
  }
}

// The line editor echoes through WriteText, so its echo wraps and scrolls like any output.
void Echo(const char* text, std::uint16_t length) {
  WriteText(text, length);
}

void EchoCharacter(char character) {
  Echo(&character, 1);
}

// Removes the last character of the line: backspace, space, backspace.
void RubOut(std::uint8_t& length) {
  if (length == 0) return;
  --length;
  Echo("\b \b", 3);
}

// The line editor shared by ReadAnswer and WaitForEnter. `line` has room for kMaxLine bytes.
std::uint8_t ReadLine(char* line) {
  std::uint8_t length = 0;
  for (;;) {
    std::uint8_t key = ReadKeystroke();
    if (key == 0) {
      // A key without a character code: its scan code is taken as the character typed.
      key = ReadKeystroke();
    }
    switch (key) {
      case 13:
        Echo("\r\n", 2);
        for (std::uint8_t i = 0; i < length; ++i) state.previous[i] = line[i];
        state.previous_length = length;
        return length;
      case 8:
      case 19:
        RubOut(length);
        break;
      case 27:
      case 1:
        while (length > 0) RubOut(length);
        break;
      case 4:
      case 6:
        // The template: the previous line, character by character from the same place.
        do {
          if (length >= state.previous_length || length >= kMaxLine) break;
          line[length] = state.previous[length];
          EchoCharacter(line[length]);
          ++length;
        } while (key == 6);
        break;
      default:
        if (key >= 32 && length < kMaxLine) {
          line[length] = static_cast<char>(key);
          ++length;
          EchoCharacter(static_cast<char>(key));
        }
        break;
    }
  }
}

}  // namespace

void Init() {
  state = State{};
  const std::uint8_t mode = pc::GetVideoMode();
  if (!(mode <= 3 || mode == pc::kModeMonoText)) pc::SetVideoMode(pc::kModeColourText);
  const Cursor cursor = ReadCursor();
  std::uint8_t cell[2] = {0, 0};
  pc::VideoRead(
      TextSegment(),
      static_cast<std::uint16_t>((cursor.row - 1) * pc::kRowBytes + (cursor.column - 1) * 2), cell,
      2);
  state.attribute = static_cast<std::uint8_t>(cell[1] & ~kBlinkBit);
}

void SetBreakCheck(bool on) {
  state.break_check = on;
}

void ClearScreen() {
  std::uint8_t row[pc::kRowBytes];
  for (std::uint16_t i = 0; i < pc::kRowBytes; i += 2) {
    row[i] = ' ';
    row[i + 1] = state.attribute;
  }
  const std::uint16_t segment = TextSegment();
  for (int y = 0; y < pc::kRows; ++y) {
    pc::VideoWrite(segment, static_cast<std::uint16_t>(y * pc::kRowBytes), row, pc::kRowBytes);
  }
  pc::SetCursorPosition(0, 0);
}

void SetForeground(std::uint8_t colour) {
  state.attribute = static_cast<std::uint8_t>((state.attribute & 0x70) | (colour & 0x0F));
}

void SetTextAttribute(std::uint8_t attribute) {
  state.attribute = attribute;
}

std::uint8_t TextAttribute() {
  return state.attribute;
}

void WriteText(const char* text, std::uint16_t length) {
  const std::uint16_t segment = TextSegment();
  Cursor cursor = ReadCursor();
  for (std::uint16_t i = 0; i < length; ++i) PutCharacter(segment, cursor, text[i]);
  StoreCursor(cursor);
}

void WriteLine(const char* text, std::uint16_t length) {
  WriteText(text, length);
  WriteText("\r\n", 2);
}

namespace {

std::uint16_t TextLength(const char* text) {
  std::uint16_t length = 0;
  while (text[length] != '\0') ++length;
  return length;
}

}  // namespace

void WriteText(const char* text) {
  WriteText(text, TextLength(text));
}

void WriteLine(const char* text) {
  WriteLine(text, TextLength(text));
}

std::uint8_t ReadAnswer(char* answer, std::uint8_t limit) {
  char line[kMaxLine];
  const std::uint8_t length = ReadLine(line);
  const std::uint8_t kept = length < limit ? length : limit;
  for (std::uint8_t i = 0; i < kept; ++i) answer[i] = line[i];
  return kept;
}

void WaitForEnter() {
  char line[kMaxLine];
  ReadLine(line);
}

std::uint8_t ReadKeystroke() {
  if (state.scan_pending) {
    state.scan_pending = false;
    return state.pending_scan;
  }
  const pc::Keystroke key = pc::WaitKey();
  if (key.character == 0) {
    state.scan_pending = true;
    state.pending_scan = key.scan;
  }
  return key.character;
}

void GotoXY(std::uint8_t column, std::uint8_t row) {
  if (column < 1 || column > pc::kColumns || row < 1 || row > pc::kRows) return;
  pc::SetCursorPosition(static_cast<std::uint8_t>(column - 1), static_cast<std::uint8_t>(row - 1));
}

std::uint8_t WhereX() {
  return ReadCursor().column;
}

std::uint8_t WhereY() {
  return ReadCursor().row;
}

void PutCells(int x1, int y1, int x2, int y2, const std::uint8_t* cells) {
  if (x2 < x1 || y2 < y1) return;
  const std::uint16_t segment = TextSegment();
  const long width = static_cast<long>(x2) - x1 + 1;
  for (int y = y1; y <= y2; ++y) {
    if (y < 1 || y > pc::kRows) continue;
    const std::uint8_t* source = cells + (static_cast<long>(y) - y1) * width * 2;
    // Only the part of the row that lies on the screen is written.
    const int first = x1 < 1 ? 1 : x1;
    const int last = x2 > pc::kColumns ? pc::kColumns : x2;
    if (first > last) continue;
    const auto offset = static_cast<std::uint16_t>((y - 1) * pc::kRowBytes + (first - 1) * 2);
    pc::VideoWrite(segment, offset, source + (static_cast<long>(first) - x1) * 2,
                   static_cast<std::uint16_t>((last - first + 1) * 2));
  }
}

void Tone(std::uint16_t frequency_hz) {
  // The divisor 1,193,181 / frequency does not fit the timer's 16 bits at 18 Hz and below.
  if (frequency_hz <= 18) return;
  pc::SpeakerOn(frequency_hz);
}

void Silence() {
  pc::SpeakerOff();
}

void Pause(std::uint16_t pause_ms) {
  pc::Pause(pause_ms);
}

}  // namespace console
