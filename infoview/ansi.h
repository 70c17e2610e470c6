// The ANSI interpreter of the picture loader: a virtual screen of 50 rows of 80 cells, held as
// 50 Rows of a RowList, onto which a picture's bytes are written one at a time.
#pragma once

#include <cstdint>

#include "infoview/items.h"

namespace infoview {

inline constexpr std::int16_t kScreenColumns = 80;
inline constexpr std::int16_t kScreenRows = 50;

// The longest escape sequence collected, ESC included; its last byte is always a final byte.
inline constexpr std::uint16_t kMaxSequence = 41;

// The attribute after one parameter of a colour sequence (ESC[...m), as the viewer reads it:
// 0 is light grey on black, 1 sets the bright bit, 5 the blink bit, 7 swaps the colours, 8 is
// black on black, 30-37 and 40-47 set a colour from the viewer's own map; others change nothing.
std::uint8_t AttributeAfterParameter(std::uint8_t attribute, int parameter);

class AnsiScreen {
 public:
  // Appends 50 Rows of 80 spaces in attribute 0 to `rows` (not owned). If a Row cannot be made
  // or the list refuses it, creation stops there and Error() is true; the Rows appended so far
  // stay in the list for its owner to destroy.
  explicit AnsiScreen(RowList& rows);

  // True when creating the 50 Rows failed.
  bool Error() const { return error_ != 0; }

  // Interprets one picture byte: text, line feed, the collection of an escape sequence.
  void FeedByte(std::uint8_t byte);

  // Cursor and attribute, for inspection.
  std::int16_t CursorColumn() const { return column_; }
  std::int16_t CursorRow() const { return row_; }
  std::uint8_t Attribute() const { return static_cast<std::uint8_t>(attribute_); }

 private:
  // Runs the collected sequence, whose last byte is the final byte, and ends collecting.
  void ExecuteSequence();
  void SetAttributes(const std::int16_t* params, int n);
  void WriteCell(std::uint8_t byte);

  RowList* rows_;
  std::uint16_t error_ = 0;
  std::uint8_t sequence_[kMaxSequence + 1] = {};
  std::int16_t column_ = 1;
  std::int16_t row_ = 1;
  std::int16_t saved_column_ = 1;
  std::int16_t saved_row_ = 1;
  std::uint16_t length_ = 0;
  std::uint16_t attribute_ = 0;  // black on black until a colour sequence arrives, not 7
};

}  // namespace infoview
