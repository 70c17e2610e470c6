/*
 * Decodes packed screen images into text cells and controls the cursor. UnpackImage walks the code
 * bytes with a running write position and attribute and passes each visible cell to a sink;
 * DrawPackedImage supplies the sink that writes to video memory. DetectAdapter stores the adapter
 * kind that SetNormalCursor reads later, so it has to run first; until then colour is assumed.
 */
#include "screen.h"

#include "platform/pc/console.h"
#include "platform/pc/pc.h"

namespace joinform {

namespace {

// Codes of the packed image format; bytes 32 to 255 are characters.
constexpr std::uint8_t kLastForeground = 15;
constexpr std::uint8_t kFirstBackground = 16;
constexpr std::uint8_t kLastBackground = 23;
constexpr std::uint8_t kNextRow = 24;
constexpr std::uint8_t kSpaceRun = 25;
constexpr std::uint8_t kCharacterRun = 26;
constexpr std::uint8_t kToggleBlink = 27;
constexpr std::uint8_t kFirstCharacter = 32;

constexpr std::int32_t kScreenBytes = pc::kTextBufferBytes;

Adapter g_adapter = Adapter::kColour;

// The write position of an unpacking image and the cells it produces.
struct Unpacker {
  std::int32_t position;  // byte offset in the text buffer; may run off the screen
  std::uint8_t attribute;
  CellSink sink;
  void* context;

  // The position moves on even when the cell is dropped, so later cells keep their places. Only
  // the whole screen is checked, not the row: a cell past column 80 lands in the next row.
  void Put(std::uint8_t character) {
    if (position >= 0 && position < kScreenBytes) {
      sink(context, static_cast<std::uint16_t>(position), character, attribute);
    }
    position += 2;
  }
};

void WriteToColourBuffer(void*, std::uint16_t offset, std::uint8_t character,
                         std::uint8_t attribute) {
  const std::uint8_t cell[2] = {character, attribute};
  pc::VideoWrite(pc::kColourSegment, offset, cell, 2);
}

}  // namespace

void UnpackImage(std::uint8_t column, std::uint8_t row, const std::uint8_t* image,
                 std::uint16_t length, CellSink sink, void* context) {
  // Signed arithmetic lets a start off the screen go negative: column 1, row 0 gives -160, and Put
  // drops cells until the offset reaches 0.
  const std::int32_t start = (static_cast<std::int32_t>(row) - 1) * pc::kRowBytes +
                             (static_cast<std::int32_t>(column) - 1) * 2;
  std::int32_t row_start = start;
  Unpacker out{start, 0, sink, context};
  std::uint16_t index = 0;
  while (index < length) {
    const std::uint8_t code = image[index++];
    if (code >= kFirstCharacter) {
      out.Put(code);
    } else if (code <= kLastForeground) {
      out.attribute = static_cast<std::uint8_t>((out.attribute & 0xF0) | code);
    } else if (code <= kLastBackground) {
      // Replaces bits 4 to 6 and keeps blink and foreground: code 17 on attribute 0x0F gives 0x1F.
      out.attribute =
          static_cast<std::uint8_t>((out.attribute & 0x8F) | ((code - kFirstBackground) << 4));
    } else if (code == kNextRow) {
      // Counts from the start of the current row, not from the write position, so each row begins
      // in the image's first column.
      row_start += pc::kRowBytes;
      out.position = row_start;
    } else if (code == kSpaceRun) {
      if (length - index < 1) return;
      // The stored count is one less than the run: 0 gives one cell, 255 gives 256.
      const int count = image[index++] + 1;
      for (int i = 0; i < count; ++i) out.Put(' ');
    } else if (code == kCharacterRun) {
      if (length - index < 2) return;
      const int count = image[index++] + 1;
      const std::uint8_t character = image[index++];
      for (int i = 0; i < count; ++i) out.Put(character);
    } else if (code == kToggleBlink) {
      out.attribute ^= 0x80;
    }
    // 28 to 31 have no effect.
  }
}

void DrawPackedImage(std::uint8_t column, std::uint8_t row, const std::uint8_t* image,
                     std::uint16_t length) {
  UnpackImage(column, row, image, length, WriteToColourBuffer, nullptr);
}

void DetectAdapter() {
  g_adapter = pc::GetVideoMode() == pc::kModeMonoText ? Adapter::kMonochrome : Adapter::kColour;
}

Adapter CurrentAdapter() {
  return g_adapter;
}

void SetCursorShape(std::uint8_t top, std::uint8_t bottom) {
  pc::SetCursorType(top, bottom);
}

void SetNormalCursor() {
  if (g_adapter == Adapter::kMonochrome) {
    SetCursorShape(12, 13);
  } else {
    SetCursorShape(6, 7);
  }
}

void SetHiddenCursor() {
  SetCursorShape(14, 0);
}

void MoveCursor(std::uint8_t column, std::uint8_t row) {
  if (column < 1 || column > pc::kColumns || row < 1 || row > pc::kRows) return;
  console::GotoXY(column, row);
}

std::uint8_t CursorColumn() {
  return console::WhereX();
}

std::uint8_t CursorRow() {
  return console::WhereY();
}

PString UpperCase(const PString& text) {
  PString result = text;
  // The length is a byte, so `i` reaches 255 at most and the loop ends without wrapping.
  for (std::uint8_t i = 0; i < result.length; ++i) {
    const char c = result.text[i];
    if (c >= 'a' && c <= 'z') result.text[i] = static_cast<char>(c - 'a' + 'A');
  }
  return result;
}

}  // namespace joinform
