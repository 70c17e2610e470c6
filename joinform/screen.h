// The text screen layer of joinform: the packed screen image decoder, the adapter kind and its
// cursor shapes, cursor moves and upper-casing. Everything else on the screen goes through the
// platform's console service.
#pragma once

#include <cstdint>

#include "pstring.h"

namespace joinform {

// Receives one decoded cell of a packed image: its byte offset in the 4,000-byte text buffer
// (always inside it), the character and the attribute.
using CellSink = void (*)(void* context, std::uint16_t offset, std::uint8_t character,
                          std::uint8_t attribute);

// Decodes `length` bytes of a packed image whose top-left cell is (column, row), 1-based, and
// hands every cell that falls on the 80 x 25 screen to `sink`; cells off the screen (also those
// of a start position outside it) are dropped. A length of 0 draws nothing; a run whose count or
// character lies beyond `length` ends the decoding without being drawn.
void UnpackImage(std::uint8_t column, std::uint8_t row, const std::uint8_t* image,
                 std::uint16_t length, CellSink sink, void* context);

// Unpacks the image straight into the colour text buffer (segment 0xB800, whatever the adapter),
// cell by cell. The console's cursor and text attribute are not touched.
void DrawPackedImage(std::uint8_t column, std::uint8_t row, const std::uint8_t* image,
                     std::uint16_t length);

enum class Adapter : std::uint8_t { kColour, kMonochrome };

// Asks the video BIOS for the mode: 7 is a monochrome adapter, anything else colour. Called once
// at start-up; the kind only chooses the normal cursor shape.
void DetectAdapter();

// The adapter kind found by DetectAdapter (colour before it runs).
Adapter CurrentAdapter();

// Sets the cursor's top and bottom scan lines through the video BIOS.
void SetCursorShape(std::uint8_t top, std::uint8_t bottom);

// The normal shape of the adapter kind: 12-13 monochrome, 6-7 colour.
void SetNormalCursor();

// The hidden shape 14-0: its top line lies below its bottom line and beyond the cell.
void SetHiddenCursor();

// Moves the console cursor to (column, row); a position off the 80 x 25 screen is ignored and
// the cursor stays where it was.
void MoveCursor(std::uint8_t column, std::uint8_t row);

// The console cursor's column and row, 1-based.
std::uint8_t CursorColumn();
std::uint8_t CursorRow();

// A copy of `text` with a-z made capitals; every other byte, accented letters included, stays.
PString UpperCase(const PString& text);

}  // namespace joinform
