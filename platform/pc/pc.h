// The PC hardware and BIOS services the text-mode programs use: the two text buffers, the video
// BIOS (int 10h), the keyboard BIOS (int 16h), the speaker (timer channel 2) and a pause.
//
// Freestanding-ready: on a real PC the text buffers are video memory at segments 0xB800 and
// 0xB000; on a host they are plain 4,000-byte arrays that a back end shows or dumps.
#pragma once

#include <cstdint>

namespace pc {

// Segments of the two text buffers.
inline constexpr std::uint16_t kColourSegment = 0xB800;
inline constexpr std::uint16_t kMonoSegment = 0xB000;

// 80 x 25 cells, a character byte then an attribute byte each; cell (x, y) counted from (1, 1)
// lies at byte (y - 1) * 160 + (x - 1) * 2.
inline constexpr int kColumns = 80;
inline constexpr int kRows = 25;
inline constexpr std::uint16_t kRowBytes = 160;
inline constexpr std::uint16_t kTextBufferBytes = 4000;

// Video modes the programs meet: 3 is 80 x 25 colour text, 7 monochrome text.
inline constexpr std::uint8_t kModeColourText = 3;
inline constexpr std::uint8_t kModeMonoText = 7;

// --- Text video memory -------------------------------------------------------------------------

// Copies `count` bytes into the text buffer of `segment` (0xB800 or 0xB000) at `offset`.
// Bytes that would fall at or past byte 4,000, and any other segment, are ignored.
void VideoWrite(std::uint16_t segment, std::uint16_t offset, const std::uint8_t* bytes,
                std::uint16_t count);

// Copies `count` bytes out of the text buffer; bytes past its end read as 0.
void VideoRead(std::uint16_t segment, std::uint16_t offset, std::uint8_t* bytes,
               std::uint16_t count);

// --- Video BIOS (int 10h) ----------------------------------------------------------------------

// Function 0Fh: the current video mode.
std::uint8_t GetVideoMode();

// Function 00h: sets a video mode; a text mode clears its buffer to spaces in attribute 7.
void SetVideoMode(std::uint8_t mode);

// Function 01h: the cursor's top and bottom scan lines (0 to 31). A top line above the bottom
// line, or bit 5 of the top line set, hides the cursor.
void SetCursorType(std::uint8_t top, std::uint8_t bottom);

// Functions 02h and 03h: the cursor position, 0-based as the BIOS counts (column 0-79, row 0-24).
// A position off the screen is ignored and the cursor stays where it was.
void SetCursorPosition(std::uint8_t column, std::uint8_t row);
void GetCursorPosition(std::uint8_t& column, std::uint8_t& row);

// Function 06h: scrolls the window (left, top)-(right, bottom), 0-based and inclusive, up by
// `lines` rows, filling new rows with spaces in `attribute`; 0 lines blanks the window.
void ScrollUp(std::uint8_t lines, std::uint8_t attribute, std::uint8_t left, std::uint8_t top,
              std::uint8_t right, std::uint8_t bottom);

// --- Keyboard BIOS (int 16h) -------------------------------------------------------------------

// One keystroke: the character code (0 for a key without one) and the scan code.
struct Keystroke {
  std::uint8_t character;
  std::uint8_t scan;
};

// Function 00h: waits for a key. Ctrl-Break arrives as character 3 and never ends the program.
Keystroke WaitKey();

// --- Speaker and timer -------------------------------------------------------------------------

// Starts the speaker on `frequency_hz` (timer channel 2 with divisor 1,193,181 / frequency).
void SpeakerOn(std::uint16_t frequency_hz);

// Stops the speaker.
void SpeakerOff();

// The beep of the bell character written to the screen.
void Bell();

// Waits `pause_ms` milliseconds.
void Pause(std::uint16_t pause_ms);

}  // namespace pc
