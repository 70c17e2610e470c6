// The browser's keydown events as PC keystrokes: one row per kind of key.
#include "platform/host/browser/keymap.h"

#include <gtest/gtest.h>

namespace {

using host::Key;
using host::browser::Modifiers;
using host::browser::PcKeyFromEvent;

// One keydown event and the keystroke expected from it. `character` and `scan` count only when
// `is_key` is true; a character of 0 marks a key known by its scan code alone, such as the arrows.
struct Case {
  const char* key;
  const char* code;
  Modifiers modifiers;
  bool is_key;
  int character;
  int scan;
};

// The flags stand in the order shift, control, alt. AltGr is control and alt together, which must
// yield the character and not a control code.
constexpr Modifiers kNone{};
constexpr Modifiers kShift{true, false, false};
constexpr Modifiers kCtrl{false, true, false};
constexpr Modifiers kAlt{false, false, true};
constexpr Modifiers kAltGr{false, true, true};

// The rows pair likely confusions: Enter gives 13 but 10 with control, and control with a letter
// keeps its low five bits, so "d", 0x64, gives 4 and "[", 0x5B, gives 27.
TEST(BrowserKeymap, EventsBecomeTheKeysTheBiosGives) {
  const Case cases[] = {
      {"a", "KeyA", kNone, true, 'a', 30},
      {"A", "KeyA", kShift, true, 'A', 30},
      {"1", "Digit1", kNone, true, '1', 2},
      {"!", "Digit1", kShift, true, '!', 2},
      {" ", "Space", kNone, true, ' ', 57},
      {"7", "Numpad7", kNone, true, '7', 71},
      {"Enter", "Enter", kNone, true, 13, 28},
      {"Enter", "NumpadEnter", kCtrl, true, 10, 28},
      {"Escape", "Escape", kNone, true, 27, 1},
      {"Backspace", "Backspace", kNone, true, 8, 14},
      {"Tab", "Tab", kShift, true, 0, 15},
      {"ArrowUp", "ArrowUp", kNone, true, 0, 72},
      {"ArrowUp", "Numpad8", kNone, true, 0, 72},  // the keypad without Num Lock
      {"ArrowLeft", "ArrowLeft", kCtrl, true, 0, 115},
      {"PageDown", "PageDown", kNone, true, 0, 81},
      {"Home", "Home", kAlt, true, 0, 151},
      {"Delete", "Delete", kNone, true, 0, 83},
      {"F1", "F1", kNone, true, 0, 59},
      {"F10", "F10", kShift, true, 0, 93},
      {"F12", "F12", kAlt, true, 0, 140},
      {"d", "KeyD", kCtrl, true, 4, 32},
      {"c", "KeyC", kCtrl, true, 3, 46},
      {"[", "BracketLeft", kCtrl, true, 27, 26},
      {"2", "Digit2", kCtrl, true, 0, 3},
      {"Pause", "Pause", kCtrl, true, 3, 0},  // Ctrl-Break
      {"Cancel", "Pause", kCtrl, true, 3, 0},
      {"x", "KeyX", kAlt, true, 0, 45},
      {"3", "Digit3", kAlt, true, 0, 122},
      {"ü", "BracketLeft", kNone, true, 0x81, 0},  // CP437 has it; the scan code stays the US one's
      {"@", "KeyQ", kAltGr, true, '@', 16},        // AltGr gives the character
      {"€", "KeyE", kAltGr, false, 0, 0},          // not in code page 437
      {"Shift", "ShiftLeft", kShift, false, 0, 0},
      {"Dead", "BracketRight", kNone, false, 0, 0},
      {"F13", "F13", kNone, false, 0, 0},
      {"ab", "KeyA", kNone, false, 0, 0},  // no single character
      {"", "KeyA", kNone, false, 0, 0},
      {nullptr, nullptr, kNone, false, 0, 0},
  };
  for (const Case& c : cases) {
    // The filler 0xEE, 238, is expected by no row, so a field that the function leaves unwritten
    // fails the comparison.
    Key key{0xEE, 0xEE};
    const bool is_key = PcKeyFromEvent(c.key, c.code, c.modifiers, key);
    // The label is the key alone, so rows such as the two for Enter share it; the last row has no
    // text to show.
    const char* shown = c.key != nullptr ? c.key : "(null)";
    EXPECT_EQ(is_key, c.is_key) << shown;
    // A wrong verdict is already reported above. Without a key on both sides there is nothing to
    // compare, and the contents of `key` after a rejected event are left open.
    if (!is_key || !c.is_key) continue;
    EXPECT_EQ(key.character, c.character) << shown;
    EXPECT_EQ(key.scan, c.scan) << shown;
  }
}

}  // namespace
