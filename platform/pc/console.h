// The text console service of the PC platform: output straight into the text buffer of the
// current video mode, a cursor, a current text attribute, a line editor for typed answers, raw
// keystrokes, tones and pauses. Built only on the services of pc.h, so it is the same code on a
// host and on real DOS. Positions count from (1, 1); the screen is 80 x 25. Console input and
// output report no errors.
#pragma once

#include <cstdint>

namespace console {

// The longest line the line editor accepts.
inline constexpr std::uint8_t kMaxLine = 126;

// Sets the console up: a screen that is not in a text mode (0 to 3 or 7) is switched to mode 3;
// the cursor position is taken from the BIOS; the current text attribute becomes the attribute
// of the cell under the cursor with the blink bit cleared.
void Init();

// Turns the Ctrl-Break check on or off. With it off, Ctrl-Break reaches the program as key 3.
// On a host the keyboard has no Ctrl-Break of its own (pc::WaitKey gives it as key 3 and never
// ends the program), so there the setting changes nothing; it matters to a real DOS build.
void SetBreakCheck(bool on);

// Fills all 2,000 cells with spaces in the current text attribute; cursor to (1, 1).
void ClearScreen();

// Colour 0 to 15 into attribute bits 0-3, blink bit cleared, background kept.
void SetForeground(std::uint8_t colour);

// The whole current text attribute.
void SetTextAttribute(std::uint8_t attribute);
std::uint8_t TextAttribute();

// Writes `length` characters at the cursor in the current text attribute. After column 80 the
// cursor goes to column 1 of the next row; CR goes to column 1, LF one row down, BS one column
// left (not past column 1), BEL beeps. Moving down from row 25 scrolls the screen up one row and
// blanks row 25 in the current text attribute.
void WriteText(const char* text, std::uint16_t length);

// WriteText followed by CR and LF.
void WriteLine(const char* text, std::uint16_t length);

// The same for a zero-terminated text (the zero is not written).
void WriteText(const char* text);
void WriteLine(const char* text);

// Reads one line with the line editor and stores at most `limit` of its characters in `answer`
// (which has room for `limit` bytes); returns how many were stored. The rest is discarded.
//
// Line editor: 32-255 are added and echoed while the line holds fewer than 126 characters;
// BS or Ctrl-S removes the last character, Esc or Ctrl-A all of them; Ctrl-D brings back the
// next character of the previous line, Ctrl-F all its remaining characters; Enter ends the line
// (echo CR LF). Other control characters are ignored; an extended key's 0 is ignored and its
// scan code is taken as a character.
std::uint8_t ReadAnswer(char* answer, std::uint8_t limit);

// Reads one line with the line editor and discards it.
void WaitForEnter();

// Waits for a key without echo and returns its character code; for a key without one it
// returns 0 and the next call returns the scan code. Ctrl-Break returns 3.
std::uint8_t ReadKeystroke();

// Moves the cursor; a position outside 1-80 x 1-25 is ignored.
void GotoXY(std::uint8_t column, std::uint8_t row);

// The cursor's column and row, 1-based.
std::uint8_t WhereX();
std::uint8_t WhereY();

// Writes a rectangle of cells (x1, y1)-(x2, y2), inclusive and 1-based, from `cells` (character
// and attribute bytes, row by row) into the text buffer. Cells outside the screen are skipped.
void PutCells(int x1, int y1, int x2, int y2, const std::uint8_t* cells);

// The speaker: a tone of `frequency_hz` (18 Hz and below are ignored), silence, a pause.
void Tone(std::uint16_t frequency_hz);
void Silence();
void Pause(std::uint16_t pause_ms);

}  // namespace console
