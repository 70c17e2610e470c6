/*
 * Turns a picture's byte stream into character and attribute cells, written straight into the rows
 * of the caller's list. Between calls the object carries the cursor, the saved cursor, the current
 * attribute and a partly collected escape sequence. A nonzero length_ means a sequence is open, so
 * each byte goes to it first; once it ends, it is run and text resumes. Rows are addressed from
 * the list's index 0, so the list must be empty when the constructor runs.
 */
#include "infoview/ansi.h"

namespace infoview {
namespace {

constexpr std::uint8_t kEsc = 27;

// ANSI colour numbers 0-7 as PC colours. Yellow and white take the bright values 14 and 15.
constexpr std::uint8_t kColourMap[8] = {0, 4, 2, 14, 1, 5, 3, 15};

constexpr int kMaxParams = 10;
constexpr int kMaxParamText = 10;

std::int16_t Wrap16(int value) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(value));
}

// The text's leading decimal digits as a number, low 16 bits kept; 0 without a leading digit.
std::int16_t ConvertParam(const std::uint8_t* text, int length) {
  std::uint16_t value = 0;
  for (int i = 0; i < length && text[i] >= '0' && text[i] <= '9'; ++i) {
    // Overflow wraps at each digit: "70000" gives 4464, and results above 32767 come out negative.
    value = static_cast<std::uint16_t>(value * 10u + static_cast<unsigned>(text[i] - '0'));
  }
  return static_cast<std::int16_t>(value);
}

bool IsCollected(std::uint8_t byte) {
  return (byte >= '0' && byte <= '9') || byte == '[' || byte == ';';
}

}  // namespace

std::uint8_t AttributeAfterParameter(std::uint8_t attribute, int parameter) {
  const int p = parameter;
  unsigned a = attribute;
  if (p == 0) {
    a = 7;
  } else if (p == 1) {
    a |= 8;
  } else if (p == 5) {
    a |= 128;
  } else if (p == 7) {
    // Blink and bright stay in place while the two 3-bit colours trade places: 0x1E becomes 0x69.
    a = (a & 0x88u) | ((a & 0x07u) << 4) | ((a >> 4) & 0x07u);
  } else if (p == 8) {
    a = 0;
  } else if (p >= 30 && p <= 37) {
    // The colour replaces the bright bit too: ESC[1;31m is dark red, ESC[31;1m bright red.
    a = (a & 0xF0u) | kColourMap[p - 30];
  } else if (p >= 40 && p <= 47) {
    // The bright map entries set bit 7 as a background.
    a = (a & 0x0Fu) | static_cast<unsigned>(kColourMap[p - 40] << 4);
  }
  return static_cast<std::uint8_t>(a & 0xFFu);
}

AnsiScreen::AnsiScreen(RowList& rows) : rows_(&rows) {
  std::uint8_t blank[kScreenColumns * 2];
  for (int i = 0; i < kScreenColumns; ++i) {
    blank[2 * i] = ' ';
    blank[2 * i + 1] = 0;
  }
  for (int y = 0; y < kScreenRows; ++y) {
    const dos::FarPtr<Row> row = CreateRow(blank, sizeof blank);
    if (!RowComplete(row) || rows_->AddRow(row) == 0) {
      // A refused row never entered the list, so it must be released here; rows already added
      // belong to the list.
      DestroyRow(row);
      error_ = 1;
      return;
    }
  }
}

void AnsiScreen::FeedByte(std::uint8_t byte) {
  if (length_ > 0) {
    sequence_[length_] = byte;
    ++length_;
    sequence_[length_] = 0;
    // Any byte but '[' right after ESC ends the sequence at once, and both bytes are dropped. The
    // length limit forces an end at 41 bytes, leaving the last array element for the NUL.
    if (IsCollected(byte) && sequence_[1] == '[' && length_ <= kMaxSequence - 1) return;
    ExecuteSequence();
    return;
  }
  switch (byte) {
    case kEsc:
      sequence_[0] = kEsc;
      sequence_[1] = 0;
      length_ = 1;
      break;
    case 10:
      column_ = 1;
      row_ = Wrap16(row_ + 1);
      break;
    case 13:
      // A carriage return alone does not go back to column 1; the line feed does that.
      break;
    default:
      // Other control bytes, tab and NUL included, are drawn as cells.
      WriteCell(byte);
      break;
  }
}

void AnsiScreen::WriteCell(std::uint8_t byte) {
  // There is no wrap or scroll: after column 80 the cursor rests at 81, and text is dropped there
  // without moving it.
  if (column_ < 1 || column_ > kScreenColumns || row_ < 1 || row_ > kScreenRows) return;
  const std::int16_t index = static_cast<std::int16_t>(row_ - 1);
  if (index >= rows_->Count()) return;
  const dos::FarPtr<Row> far_row = rows_->RowAt(index);
  if (far_row.IsNull()) return;
  const Row row = far_row.Load();
  if (row.cells.IsNull() || column_ > row.n) return;
  const std::uint8_t cell[2] = {byte, static_cast<std::uint8_t>(attribute_)};
  dos::FarWrite(row.cells.At(static_cast<std::uint32_t>((column_ - 1) * 2)).Address(), cell, 2);
  column_ = Wrap16(column_ + 1);
}

void AnsiScreen::ExecuteSequence() {
  const int length = length_;
  length_ = 0;
  if (length < 2 || sequence_[1] != '[') return;
  const std::uint8_t final_byte = sequence_[length - 1];

  // The zero fill matters: absent parameters must read as 0 for the defaults below.
  std::int16_t params[kMaxParams] = {};
  int n = 0;
  std::uint8_t text[kMaxParamText];
  int text_length = 0;
  for (int i = 2; i < length - 1; ++i) {
    // A parameter of ten bytes ends parsing at the next byte, even a ';', so later parameters are
    // lost.
    if (n == kMaxParams || text_length == kMaxParamText) break;
    const std::uint8_t byte = sequence_[i];
    if (byte == ';') {
      params[n++] = ConvertParam(text, text_length);
      text_length = 0;
    } else {
      text[text_length++] = byte;
    }
  }
  // An empty last parameter is not counted: ESC[1;m has one parameter, while ESC[;1m has two, 0
  // and 1.
  if (text_length > 0 && n < kMaxParams) params[n++] = ConvertParam(text, text_length);

  std::int16_t p1 = params[0];
  const std::int16_t p2 = params[1];
  if ((final_byte == 'A' || final_byte == 'B' || final_byte == 'C' || final_byte == 'D') &&
      p1 == 0) {
    p1 = 1;
  }
  // Movements are not limited: the cursor may stand off the virtual screen, and what is
  // written there is dropped.
  switch (final_byte) {
    case 'A':
      row_ = Wrap16(row_ - p1);
      break;
    case 'B':
      row_ = Wrap16(row_ + p1);
      break;
    case 'C':
      column_ = Wrap16(column_ + p1);
      break;
    case 'D':
      column_ = Wrap16(column_ - p1);
      break;
    case 'H':
    case 'f':
      // Row comes first: ESC[5;10H goes to row 5, column 10.
      column_ = p2 == 0 ? std::int16_t{1} : p2;
      row_ = p1 == 0 ? std::int16_t{1} : p1;
      break;
    case 's':
      saved_column_ = column_;
      saved_row_ = row_;
      break;
    case 'u':
      column_ = saved_column_;
      row_ = saved_row_;
      break;
    case 'm':
      SetAttributes(params, n);
      break;
    default:
      break;
  }
}

void AnsiScreen::SetAttributes(const std::int16_t* params, int n) {
  // ESC[m counts as ESC[0m.
  const int count = n == 0 ? 1 : n;
  auto a = static_cast<std::uint8_t>(attribute_);
  // Order matters, since each parameter works on the attribute the previous one left.
  for (int i = 0; i < count; ++i) a = AttributeAfterParameter(a, params[i]);
  attribute_ = a;
}

}  // namespace infoview
