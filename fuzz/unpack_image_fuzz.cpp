// The packed screen image decoder against a model of the format: the first two bytes are the
// start column and row, the rest is the image. Every cell handed out must lie in the 4,000-byte
// buffer and be the very cell the model puts there, in the same order.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common.h"
#include "joinform/screen.h"

namespace {

struct Cell {
  std::uint16_t offset;
  std::uint8_t character;
  std::uint8_t attribute;
  bool operator==(const Cell&) const = default;
};

void Record(void* context, std::uint16_t offset, std::uint8_t character, std::uint8_t attribute) {
  static_cast<std::vector<Cell>*>(context)->push_back({offset, character, attribute});
}

// The format, read byte by byte: characters move one cell on through the linear buffer, code 24
// goes to the row below the previous row start, runs write n + 1 cells, a run cut by the end of
// the image is not drawn. Cells off the buffer are dropped.
std::vector<Cell> Model(int column, int row, const std::uint8_t* image, std::size_t length) {
  std::vector<Cell> cells;
  long position = (row - 1) * 160L + (column - 1) * 2L;
  long row_start = position;
  int attribute = 0;
  const auto put = [&](std::uint8_t character) {
    if (position >= 0 && position < 4000) {
      cells.push_back(
          {static_cast<std::uint16_t>(position), character, static_cast<std::uint8_t>(attribute)});
    }
    position += 2;
  };
  for (std::size_t i = 0; i < length;) {
    const std::uint8_t code = image[i++];
    if (code >= 32) {
      put(code);
    } else if (code <= 15) {
      attribute = (attribute & 0xF0) | code;
    } else if (code <= 23) {
      attribute = (attribute & 0x8F) | ((code - 16) << 4);
    } else if (code == 24) {
      row_start += 160;
      position = row_start;
    } else if (code == 25) {
      if (i + 1 > length) break;
      const int n = image[i++] + 1;
      for (int k = 0; k < n; ++k) put(' ');
    } else if (code == 26) {
      if (i + 2 > length) break;
      const int n = image[i] + 1;
      const std::uint8_t character = image[i + 1];
      i += 2;
      for (int k = 0; k < n; ++k) put(character);
    } else if (code == 27) {
      attribute ^= 0x80;
    }
  }
  return cells;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2 || size - 2 > 0xFFFF) return -1;
  const std::uint8_t column = data[0];
  const std::uint8_t row = data[1];
  const std::uint8_t* image = data + 2;
  const auto length = static_cast<std::uint16_t>(size - 2);
  std::vector<Cell> cells;
  joinform::UnpackImage(column, row, image, length, Record, &cells);
  for (const Cell& cell : cells) {
    FUZZ_CHECK(cell.offset < 4000 && cell.offset % 2 == 0, "a cell outside the text buffer");
  }
  FUZZ_CHECK(cells == Model(column, row, image, length), "cells differ from the format");
  return 0;
}
