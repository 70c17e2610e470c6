// FeedByte over random picture bytes: whatever arrives, the virtual screen stays 50 rows of 80
// cells, every one of them present, and the rows are the same objects from start to end. Outside
// an escape sequence every byte is checked as it lands: text goes into the cell under the cursor
// (or is dropped off the screen), a line feed goes to column 1 of the next row, CR does nothing.
#include <cstddef>
#include <cstdint>

#include "common.h"
#include "infoview/ansi.h"
#include "infoview/items.h"

namespace {

void CheckScreen(const infoview::RowList& rows, infoview::Row* const (&first)[50]) {
  FUZZ_CHECK(rows.Count() == infoview::kScreenRows, "the screen lost or gained rows");
  for (std::int16_t i = 0; i < infoview::kScreenRows; ++i) {
    const infoview::Row* row = rows.RowAt(i);
    FUZZ_CHECK(row == first[i], "a row was replaced");
    FUZZ_CHECK(row->cells != nullptr && row->n == infoview::kScreenColumns,
               "a row not of 80 cells");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  infoview::RowList rows{50, 10};
  infoview::AnsiScreen screen(rows);
  FUZZ_CHECK(!screen.Error(), "the screen could not be made");
  infoview::Row* first[50];
  for (std::int16_t i = 0; i < infoview::kScreenRows; ++i) first[i] = rows.RowAt(i);
  // The collection of a sequence, followed from outside: its length and its second byte.
  unsigned length = 0;
  std::uint8_t second = 0;
  for (std::size_t i = 0; i < size; ++i) {
    const std::uint8_t b = data[i];
    const std::int16_t column = screen.CursorColumn();
    const std::int16_t row = screen.CursorRow();
    const std::uint8_t attribute = screen.Attribute();
    screen.FeedByte(b);
    if (length > 0) {
      ++length;
      if (length == 2) second = b;
      const bool collecting = ((b >= '0' && b <= '9') || b == '[' || b == ';') && second == '[';
      if (!collecting || length > 40) length = 0;
      continue;
    }
    if (b == 27) {
      length = 1;
      FUZZ_CHECK(screen.CursorColumn() == column && screen.CursorRow() == row, "ESC moved");
    } else if (b == 10) {
      FUZZ_CHECK(
          screen.CursorColumn() == 1 && screen.CursorRow() == static_cast<std::int16_t>(row + 1),
          "a line feed");
    } else if (b == 13) {
      FUZZ_CHECK(screen.CursorColumn() == column && screen.CursorRow() == row, "CR moved");
    } else if (column >= 1 && column <= 80 && row >= 1 && row <= 50) {
      const std::uint8_t* cell =
          rows.RowAt(static_cast<std::int16_t>(row - 1))->cells + 2 * (column - 1);
      FUZZ_CHECK(cell[0] == b && cell[1] == attribute, "a character not in its cell");
      FUZZ_CHECK(screen.CursorColumn() == column + 1 && screen.CursorRow() == row,
                 "a character did not move the cursor one column on");
    } else {
      FUZZ_CHECK(screen.CursorColumn() == column && screen.CursorRow() == row,
                 "a dropped character moved the cursor");
    }
    FUZZ_CHECK(screen.Attribute() == attribute, "text changed the attribute");
    if ((i & 63) == 63) CheckScreen(rows, first);
  }
  CheckScreen(rows, first);
  return 0;
}
