// Keys of a web page's KeyboardEvent turned into the keystrokes of a PC keyboard: the character
// code and the scan code the keyboard BIOS gives. Plain C++ (no browser needed), so that the
// table is tested on the host as well.
#pragma once

#include <cstdint>

#include "platform/host/backend.h"

namespace host::browser {

// The modifier keys held with a KeyboardEvent.
struct Modifiers {
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
};

// The PC keystroke of one keydown event. `key` is the event's `key` (the character typed, in
// UTF-8, or a key name such as "ArrowUp"), `code` its `code` (the physical key, "KeyA"); either
// may be null. Returns false for an event that is no PC keystroke: a modifier key on its own, a
// dead key, a character outside code page 437, or a key the PC keyboard does not have.
//
// Printable characters give their CP437 code and the US keyboard's scan code of the physical
// key (0 where it has none); the cursor block and the function keys give character 0 and their
// scan codes, with the blocks of their own for Shift, Ctrl and Alt; Ctrl with a letter gives
// the control character 1 to 26; Alt with a letter or digit gives character 0 and the key's scan
// code; Ctrl-Break (Ctrl with Pause, or the Cancel key) gives character 3, as the platform's
// keyboard promises. Ctrl and Alt together with a character are taken as AltGr: the character.
bool PcKeyFromEvent(const char* key, const char* code, Modifiers modifiers, Key& out);

}  // namespace host::browser
