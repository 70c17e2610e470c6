#include "platform/host/door/door_screen.h"

#include "platform/host/terminal/renderer.h"

namespace host::door {
namespace {

// PC colours 0-7 are blue-green-red bits; ANSI colours are red-green-blue.
constexpr int kPcToAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

void AppendNumber(int value, std::string& out) {
  out += std::to_string(value);
}

}  // namespace

std::uint8_t DoorByte(std::uint8_t character) {
  switch (character) {
    case 0x00:
      return ' ';
    case 0x07:  // bullet
      return 0xF9;
    case 0x08:  // inverse bullet
    case 0x0A:  // inverse circle
      return 0xDB;
    case 0x09:  // circle
      return 'o';
    case 0x0C:      // female sign
      return 0x0B;  // male sign, the nearest glyph that moves nothing
    case 0x0D:      // quaver
      return 0x0E;
    case 0x1B:  // left arrow
      return '<';
    default:
      return character;
  }
}

void EscapeTelnet(std::string& bytes) {
  if (bytes.find('\xff') == std::string::npos) return;
  std::string escaped;
  escaped.reserve(bytes.size() + 16);
  for (const char c : bytes) {
    escaped.push_back(c);
    if (c == '\xff') escaped.push_back(c);
  }
  bytes.swap(escaped);
}

void DoorScreen::AppendAttribute(std::uint8_t attribute, std::string& out) {
  out += "\x1b[0";
  if (attribute & 0x08) out += ";1";
  if (attribute & 0x80) out += ";5";
  out += ";3";
  AppendNumber(kPcToAnsi[attribute & 0x07], out);
  out += ";4";
  AppendNumber(kPcToAnsi[(attribute >> 4) & 0x07], out);
  out.push_back('m');
}

void DoorScreen::AppendMove(int column, int row, std::string& out) {
  if (column == cursor_column_ && row == cursor_row_) return;
  out += "\x1b[";
  AppendNumber(row + 1, out);
  out.push_back(';');
  AppendNumber(column + 1, out);
  out.push_back('H');
  cursor_column_ = column;
  cursor_row_ = row;
}

void DoorScreen::Render(const Frame& frame, std::string& out) {
  if (!valid_) {
    // ANSI.SYS and the board terminals clear in the current colours: reset them first.
    out += "\x1b[0m\x1b[2J\x1b[1;1H";
    attribute_ = 0x07;
    cursor_column_ = 0;
    cursor_row_ = 0;
    shown_.fill(0);
    for (std::size_t i = 0; i < shown_.size(); i += 2) {
      shown_[i] = ' ';
      shown_[i + 1] = 0x07;
    }
    valid_ = true;
  }
  const int rows = frame.rows < kRows ? frame.rows : kRows;
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < kColumns; ++column) {
      if (row == kRows - 1 && column == kColumns - 1) continue;
      const std::size_t i = static_cast<std::size_t>(row * kColumns + column) * 2;
      std::uint8_t character = frame.cells[i];
      std::uint8_t attribute = frame.cells[i + 1];
      if (frame.monochrome) attribute = terminal::MonochromeAttribute(attribute).colour_attribute;
      if (shown_[i] == character && shown_[i + 1] == attribute) continue;
      AppendMove(column, row, out);
      if (attribute_ != attribute) {
        AppendAttribute(attribute, out);
        attribute_ = attribute;
      }
      out.push_back(static_cast<char>(DoorByte(character)));
      shown_[i] = character;
      shown_[i + 1] = attribute;
      // After the last column the terminal has wrapped, or waits to: the position is unknown.
      cursor_column_ = column + 1 < kColumns ? column + 1 : -1;
    }
  }
  const bool inside = frame.cursor_column >= 0 && frame.cursor_column < kColumns &&
                      frame.cursor_row >= 0 && frame.cursor_row < rows;
  const bool visible = frame.cursor_visible && inside;
  // A terminal that cannot hide its cursor shows it where the PC has it, hidden or not.
  if (inside) AppendMove(frame.cursor_column, frame.cursor_row, out);
  if (cursor_modes_ && cursor_visible_ != (visible ? 1 : 0)) {
    out += visible ? "\x1b[?25h" : "\x1b[?25l";
    cursor_visible_ = visible ? 1 : 0;
  }
}

}  // namespace host::door
