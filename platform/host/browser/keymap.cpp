/*
 * Turns one browser keydown event into the character and scan code that the PC keyboard BIOS would
 * report. Key text that is a single character goes through the character rules and takes its scan
 * code from the physical key; a longer name is looked up among the cursor, editing and function
 * keys, whose scan codes are fixed here. A false result means no PC keystroke and leaves the
 * output key as it was, and the browser back end then waits for the next event. Nothing is kept
 * between calls.
 */
#include "platform/host/browser/keymap.h"

#include <cstring>

#include "platform/host/terminal/text_cells.h"

namespace host::browser {
namespace {

bool Equal(const char* a, const char* b) {
  return a != nullptr && std::strcmp(a, b) == 0;
}

// The US keyboard's scan codes by the physical key of KeyboardEvent.code.
struct CodeScan {
  const char* code;
  std::uint8_t scan;
};
// The keypad has entries of its own: a 7 typed there carries scan code 71, one from the top row 8.
constexpr CodeScan kCodeScans[] = {
    {"Escape", 1},          {"Digit1", 2},         {"Digit2", 3},         {"Digit3", 4},
    {"Digit4", 5},          {"Digit5", 6},         {"Digit6", 7},         {"Digit7", 8},
    {"Digit8", 9},          {"Digit9", 10},        {"Digit0", 11},        {"Minus", 12},
    {"Equal", 13},          {"Backspace", 14},     {"Tab", 15},           {"KeyQ", 16},
    {"KeyW", 17},           {"KeyE", 18},          {"KeyR", 19},          {"KeyT", 20},
    {"KeyY", 21},           {"KeyU", 22},          {"KeyI", 23},          {"KeyO", 24},
    {"KeyP", 25},           {"BracketLeft", 26},   {"BracketRight", 27},  {"Enter", 28},
    {"KeyA", 30},           {"KeyS", 31},          {"KeyD", 32},          {"KeyF", 33},
    {"KeyG", 34},           {"KeyH", 35},          {"KeyJ", 36},          {"KeyK", 37},
    {"KeyL", 38},           {"Semicolon", 39},     {"Quote", 40},         {"Backquote", 41},
    {"Backslash", 43},      {"KeyZ", 44},          {"KeyX", 45},          {"KeyC", 46},
    {"KeyV", 47},           {"KeyB", 48},          {"KeyN", 49},          {"KeyM", 50},
    {"Comma", 51},          {"Period", 52},        {"Slash", 53},         {"NumpadMultiply", 55},
    {"Space", 57},          {"Numpad7", 71},       {"Numpad8", 72},       {"Numpad9", 73},
    {"NumpadSubtract", 74}, {"Numpad4", 75},       {"Numpad5", 76},       {"Numpad6", 77},
    {"NumpadAdd", 78},      {"Numpad1", 79},       {"Numpad2", 80},       {"Numpad3", 81},
    {"Numpad0", 82},        {"NumpadDecimal", 83}, {"IntlBackslash", 86}, {"NumpadEnter", 28},
    {"NumpadDivide", 53},
};

std::uint8_t ScanOfCode(const char* code) {
  if (code == nullptr) return 0;
  for (const CodeScan& entry : kCodeScans) {
    if (std::strcmp(entry.code, code) == 0) return entry.scan;
  }
  // A key without an entry can still deliver its character, with scan code 0.
  return 0;
}

// The cursor block by KeyboardEvent.key: plain, with Ctrl, with Alt (the enhanced keyboard's
// codes, as the terminal back end gives them).
struct CursorKey {
  const char* name;
  std::uint8_t plain;
  std::uint8_t ctrl;
  std::uint8_t alt;
};
constexpr CursorKey kCursorKeys[] = {
    {"Home", 71, 119, 151},      {"ArrowUp", 72, 141, 152},    {"PageUp", 73, 132, 153},
    {"ArrowLeft", 75, 115, 155}, {"ArrowRight", 77, 116, 157}, {"End", 79, 117, 159},
    {"ArrowDown", 80, 145, 160}, {"PageDown", 81, 118, 161},   {"Insert", 82, 146, 162},
    {"Delete", 83, 147, 163},
};

// F1-F10 are 59-68 and F11/F12 133/134, with blocks of their own for Shift, Ctrl and Alt.
bool MapFunctionKey(const char* key, Modifiers modifiers, Key& out) {
  // The tests stop at the terminator, so a short name is not read past its end.
  if (key[0] != 'F' || key[1] < '1' || key[1] > '9') return false;
  int number = key[1] - '0';
  if (key[2] != '\0') {
    if (key[2] < '0' || key[2] > '9' || key[3] != '\0') return false;
    number = number * 10 + (key[2] - '0');
  }
  if (number < 1 || number > 12) return false;
  int scan = 0;
  if (number <= 10) {
    // Alt wins over Ctrl, and Ctrl over Shift. Each base is the code of F1 in its block: Shift-F3
    // is 84 + 3 - 1 = 86.
    const int base = modifiers.alt ? 104 : modifiers.ctrl ? 94 : modifiers.shift ? 84 : 59;
    scan = base + number - 1;
  } else {
    // Here each base is the code of F11, so Ctrl-F12 is 137 + 12 - 11 = 138.
    const int base = modifiers.alt ? 139 : modifiers.ctrl ? 137 : modifiers.shift ? 135 : 133;
    scan = base + number - 11;
  }
  out = {0, static_cast<std::uint8_t>(scan)};
  return true;
}

bool MapNamedKey(const char* key, Modifiers modifiers, Key& out) {
  for (const CursorKey& c : kCursorKeys) {
    if (std::strcmp(c.name, key) == 0) {
      // Character 0 marks an extended key. Shift changes nothing here: Shift-Home gives 71 like
      // Home.
      out = {0, modifiers.alt ? c.alt : modifiers.ctrl ? c.ctrl : c.plain};
      return true;
    }
  }
  if (std::strcmp(key, "Enter") == 0) {
    out = modifiers.alt ? Key{0, 28} : modifiers.ctrl ? Key{10, 28} : Key{13, 28};
  } else if (std::strcmp(key, "Escape") == 0) {
    out = modifiers.alt ? Key{0, 1} : Key{27, 1};
  } else if (std::strcmp(key, "Backspace") == 0) {
    out = modifiers.alt ? Key{0, 14} : modifiers.ctrl ? Key{127, 14} : Key{8, 14};
  } else if (std::strcmp(key, "Tab") == 0) {
    out = modifiers.shift ? Key{0, 15} : Key{9, 15};
  } else if (std::strcmp(key, "Cancel") == 0 ||
             (std::strcmp(key, "Pause") == 0 && modifiers.ctrl)) {
    // Ctrl-Break gives the character of Ctrl-C. Pause without Ctrl drops to the function key test,
    // which refuses it.
    out = {3, 0};
  } else {
    return MapFunctionKey(key, modifiers, out);
  }
  return true;
}

// The code point of `text` when it is exactly one UTF-8 character, else -1.
long SingleCodePoint(const char* text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  const unsigned char lead = bytes[0];
  int length = 0;
  long value = 0;
  if (lead < 0x80) {
    length = 1;
    value = lead;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2;
    value = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    value = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    value = lead & 0x07;
  } else {
    return -1;
  }
  for (int i = 1; i < length; ++i) {
    // A terminator fails this test too, so a sequence cut short ends here and not behind the
    // string.
    if ((bytes[i] & 0xC0) != 0x80) return -1;
    // For the bytes C3 A9, 3 shifted left by 6 is C0, and with 29 it makes E9, the code point of
    // é.
    value = (value << 6) | (bytes[i] & 0x3F);
  }
  // More text behind the first character means a name: "Enter" gives -1, not E.
  return bytes[length] == '\0' ? value : -1;
}

bool MapCharacter(long code_point, std::uint8_t scan, Modifiers modifiers, Key& out) {
  // Browsers may report AltGr as Ctrl and Alt together. Such a character skips both modifier
  // blocks and counts as plainly typed.
  const bool altgr = modifiers.ctrl && modifiers.alt;
  if (code_point < 128 && !altgr) {
    const auto ascii = static_cast<std::uint8_t>(code_point);
    if (modifiers.ctrl) {
      // Ctrl-Space and Ctrl-@ send a NUL byte, which the PC gives as Ctrl-2: no character.
      if (ascii == ' ' || ascii == '@' || ascii == '2') {
        out = {0, 3};
        return true;
      }
      if (ascii == '6') {
        // 6 and - lie below the range masked further down, so they need cases of their own: 30 and
        // 31 are the control codes of ^ and _, their shifted characters on a US keyboard.
        out = {30, scan};
        return true;
      }
      if (ascii == '-') {
        out = {31, scan};
        return true;
      }
      if (ascii >= 0x40 && ascii < 0x80) {
        // Both cases of a letter give the same code: c (0x63) and C (0x43) become 3.
        out = {static_cast<std::uint8_t>(ascii & 0x1F), scan};
        return true;
      }
      return false;
    }
    if (modifiers.alt) {
      if ((ascii >= 'a' && ascii <= 'z') || (ascii >= 'A' && ascii <= 'Z')) {
        out = {0, scan};
      } else if (ascii >= '1' && ascii <= '9') {
        // Alt with the digits has codes of its own, not the scan codes of the keys: 1 is 120 and 9
        // is 128.
        out = {0, static_cast<std::uint8_t>(120 + ascii - '1')};
      } else if (ascii == '0') {
        out = {0, 129};
      } else if (ascii == '-') {
        out = {0, 130};
      } else if (ascii == '=') {
        out = {0, 131};
      } else {
        out = {ascii, scan};
      }
      return true;
    }
  }
  if (code_point < 0x20 || code_point == 0x7F) return false;
  std::uint8_t character = 0;
  if (!textcell::UnicodeToCp437(static_cast<char32_t>(code_point), character)) return false;
  // Characters from the upper half of the code page carry scan code 0, whatever key typed them.
  out = {character, character < 128 ? scan : std::uint8_t{0}};
  return true;
}

}  // namespace

bool PcKeyFromEvent(const char* key, const char* code, Modifiers modifiers, Key& out) {
  // SingleCodePoint needs at least one byte before the terminator, so empty text has to stop here.
  if (key == nullptr || key[0] == '\0') return false;
  const long code_point = SingleCodePoint(key);
  if (code_point >= 0) {
    // Alt with a letter names the key, whatever the layout's letter: the scan code comes from
    // the physical key.
    return MapCharacter(code_point, ScanOfCode(code), modifiers, out);
  }
  // MapNamedKey has no entry for the space bar, so it is recognised by its physical key when the
  // key text is not a single character.
  if (Equal(code, "Space")) return MapCharacter(' ', 57, modifiers, out);
  return MapNamedKey(key, modifiers, out);
}

}  // namespace host::browser
