#include "keys.h"

#include <termkey.h>

#include <algorithm>
#include <array>
#include <cstdint>

#include "text_cells.h"

namespace host::terminal {
namespace {

// Scan codes of the US keyboard for the printable ASCII characters (shifted characters share
// their key's code); 0 for none.
constexpr std::array<std::uint8_t, 128> MakeAsciiScanCodes() {
  std::array<std::uint8_t, 128> table{};
  const char* rows[] = {"1234567890-=", "qwertyuiop[]", "asdfghjkl;'`", "zxcvbnm,./"};
  const char* shifted[] = {"!@#$%^&*()_+", "QWERTYUIOP{}", "ASDFGHJKL:\"~", "ZXCVBNM<>?"};
  const std::uint8_t first[] = {2, 16, 30, 44};
  for (int r = 0; r < 4; ++r) {
    for (int i = 0; rows[r][i] != '\0'; ++i) {
      table[static_cast<std::size_t>(rows[r][i])] = static_cast<std::uint8_t>(first[r] + i);
      table[static_cast<std::size_t>(shifted[r][i])] = static_cast<std::uint8_t>(first[r] + i);
    }
  }
  table['\\'] = 43;
  table['|'] = 43;
  table[' '] = 57;
  return table;
}
constexpr std::array<std::uint8_t, 128> kAsciiScan = MakeAsciiScanCodes();

constexpr std::size_t kMaxBuffer = 1 << 16;

constexpr bool HasShift(int mods) {
  return (mods & TERMKEY_KEYMOD_SHIFT) != 0;
}
constexpr bool HasAlt(int mods) {
  return (mods & TERMKEY_KEYMOD_ALT) != 0;
}
constexpr bool HasCtrl(int mods) {
  return (mods & TERMKEY_KEYMOD_CTRL) != 0;
}

// Function keys: F1-F10 are 59-68 and F11/F12 133/134, with blocks of their own for Shift, Ctrl
// and Alt. xterm's terminfo numbers the modified keys on in blocks of twelve: F13-F24 with Shift,
// F25-F36 with Ctrl, F37-F48 with Ctrl and Shift, F49-F60 with Alt.
bool MapFunction(int number, int mods, Key& key) {
  constexpr int kBlockModifiers[] = {0, TERMKEY_KEYMOD_SHIFT, TERMKEY_KEYMOD_CTRL,
                                     TERMKEY_KEYMOD_CTRL | TERMKEY_KEYMOD_SHIFT,
                                     TERMKEY_KEYMOD_ALT};
  if (number > 12 && number <= 60) {
    mods |= kBlockModifiers[(number - 1) / 12];
    number = (number - 1) % 12 + 1;
  }
  if (number < 1 || number > 12) return false;
  int scan = 0;
  if (number <= 10) {
    const int base = HasAlt(mods) ? 104 : HasCtrl(mods) ? 94 : HasShift(mods) ? 84 : 59;
    scan = base + number - 1;
  } else {
    const int base = HasAlt(mods) ? 139 : HasCtrl(mods) ? 137 : HasShift(mods) ? 135 : 133;
    scan = base + number - 11;
  }
  key = {0, static_cast<std::uint8_t>(scan)};
  return true;
}

// The cursor block: plain, with Ctrl, with Alt (the enhanced keyboard's codes).
struct CursorKey {
  TermKeySym sym;
  std::uint8_t plain;
  std::uint8_t ctrl;
  std::uint8_t alt;
};
constexpr CursorKey kCursorKeys[] = {
    {TERMKEY_SYM_HOME, 71, 119, 151},   {TERMKEY_SYM_UP, 72, 141, 152},
    {TERMKEY_SYM_PAGEUP, 73, 132, 153}, {TERMKEY_SYM_LEFT, 75, 115, 155},
    {TERMKEY_SYM_RIGHT, 77, 116, 157},  {TERMKEY_SYM_END, 79, 117, 159},
    {TERMKEY_SYM_DOWN, 80, 145, 160},   {TERMKEY_SYM_PAGEDOWN, 81, 118, 161},
    {TERMKEY_SYM_INSERT, 82, 146, 162}, {TERMKEY_SYM_DELETE, 83, 147, 163},
};

bool MapSym(TermKeySym sym, int mods, Key& key) {
  // The VT220 keypad's Find and Select keys send what the Linux console and tmux send for Home
  // and End; with a TERM that does not match the terminal they arrive under those names.
  if (sym == TERMKEY_SYM_FIND || sym == TERMKEY_SYM_BEGIN) sym = TERMKEY_SYM_HOME;
  if (sym == TERMKEY_SYM_SELECT) sym = TERMKEY_SYM_END;
  for (const CursorKey& c : kCursorKeys) {
    if (c.sym == sym) {
      key = {0, HasAlt(mods) ? c.alt : HasCtrl(mods) ? c.ctrl : c.plain};
      return true;
    }
  }
  switch (sym) {
    case TERMKEY_SYM_ENTER:
    case TERMKEY_SYM_KPENTER:
      key = HasAlt(mods) ? Key{0, 28} : HasCtrl(mods) ? Key{10, 28} : Key{13, 28};
      return true;
    case TERMKEY_SYM_ESCAPE:
      key = HasAlt(mods) ? Key{0, 1} : Key{27, 1};
      return true;
    case TERMKEY_SYM_BACKSPACE:
    case TERMKEY_SYM_DEL:
      key = HasAlt(mods) ? Key{0, 14} : HasCtrl(mods) ? Key{127, 14} : Key{8, 14};
      return true;
    case TERMKEY_SYM_TAB:
      key = HasShift(mods) ? Key{0, 15} : Key{9, 15};
      return true;
    case TERMKEY_SYM_SUSPEND:
      // The Linux console's terminfo names Ctrl-Z as its suspend key.
      key = {26, 44};
      return true;
    case TERMKEY_SYM_SPACE:
      key = {' ', 57};
      return true;
    default:
      return false;
  }
}

bool MapUnicode(long code_point, int mods, Key& key) {
  if (code_point < 0) return false;
  if (code_point < 128) {
    const auto ascii = static_cast<std::uint8_t>(code_point);
    const std::uint8_t scan = kAsciiScan[ascii];
    if (HasCtrl(mods)) {
      // Ctrl-Space and Ctrl-@ send a NUL byte, which the PC gives as Ctrl-2: no character.
      if (ascii == ' ' || ascii == '@' || ascii == '2') {
        key = {0, 3};
        return true;
      }
      if (ascii >= 0x40 && ascii < 0x80) {
        key = {static_cast<std::uint8_t>(ascii & 0x1F), scan};
        return true;
      }
      return false;
    }
    if (HasAlt(mods)) {
      if ((ascii >= 'a' && ascii <= 'z') || (ascii >= 'A' && ascii <= 'Z')) {
        key = {0, scan};
      } else if (ascii >= '1' && ascii <= '9') {
        key = {0, static_cast<std::uint8_t>(120 + ascii - '1')};
      } else if (ascii == '0') {
        key = {0, 129};
      } else if (ascii == '-') {
        key = {0, 130};
      } else if (ascii == '=') {
        key = {0, 131};
      } else {
        key = {ascii, scan};
      }
      return true;
    }
    if (ascii < 0x20 || ascii == 0x7F) return false;
    key = {ascii, scan};
    return true;
  }
  std::uint8_t character = 0;
  if (!textcell::UnicodeToCp437(static_cast<char32_t>(code_point), character)) return false;
  key = {character, 0};
  return true;
}

}  // namespace

std::uint8_t AsciiScanCode(std::uint8_t ascii) {
  return ascii < 128 ? kAsciiScan[ascii] : 0;
}

KeyDecoder::KeyDecoder(const char* term) {
  termkey_ =
      termkey_new_abstract(term != nullptr ? term : "",
                           TERMKEY_FLAG_UTF8 | TERMKEY_FLAG_NOTERMIOS | TERMKEY_FLAG_CONVERTKP);
  if (termkey_ == nullptr) return;
  termkey_set_canonflags(termkey_, termkey_get_canonflags(termkey_) | TERMKEY_CANON_DELBS);
  termkey_set_waittime(termkey_, kWaitMs);
}

KeyDecoder::~KeyDecoder() {
  if (termkey_ != nullptr) termkey_destroy(termkey_);
}

void KeyDecoder::Push(const char* bytes, std::size_t count) {
  if (termkey_ == nullptr) return;
  queue_.erase(0, start_);  // what libtermkey has taken
  start_ = 0;
  // Bytes that find no room (a paste of many kilobytes with no key taken out) are dropped.
  const std::size_t waiting = queue_.size();
  if (waiting < kMaxBuffer) queue_.append(bytes, std::min(count, kMaxBuffer - waiting));
  Feed();
}

bool KeyDecoder::HoldsEsc() const {
  return last_fed_esc_ &&
         termkey_get_buffer_size(termkey_) > termkey_get_buffer_remaining(termkey_);
}

void KeyDecoder::Feed() {
  while (start_ < queue_.size()) {
    if (queue_[start_] == '\x1b' && HoldsEsc()) return;  // Take forces the held Esc out first
    // A piece ends after an Esc that another Esc follows.
    std::size_t end = start_ + 1;
    while (end < queue_.size() && !(queue_[end - 1] == '\x1b' && queue_[end] == '\x1b')) ++end;
    // libtermkey's buffer has a fixed size; it grows when a piece does not fit, and what still
    // does not fit waits here until keys are taken out.
    while (start_ < end) {
      const std::size_t taken = termkey_push_bytes(termkey_, queue_.data() + start_, end - start_);
      if (taken == static_cast<std::size_t>(-1) || taken == 0) {
        const std::size_t size = termkey_get_buffer_size(termkey_);
        if (size >= kMaxBuffer || termkey_set_buffer_size(termkey_, size * 2) == 0) return;
        continue;
      }
      start_ += taken;
      last_fed_esc_ = queue_[start_ - 1] == '\x1b';
    }
  }
  queue_.clear();
  start_ = 0;
}

KeyDecoder::Result KeyDecoder::Next(Key& key) {
  return Take(key, false);
}

KeyDecoder::Result KeyDecoder::Force(Key& key) {
  return Take(key, true);
}

KeyDecoder::Result KeyDecoder::Take(Key& key, bool force) {
  if (termkey_ == nullptr) return Result::kNone;
  for (;;) {
    Feed();
    TermKeyKey tk{};
    TermKeyResult result =
        force ? termkey_getkey_force(termkey_, &tk) : termkey_getkey(termkey_, &tk);
    // An Esc with another Esc behind it is the Esc key now, with no wait.
    if (result == TERMKEY_RES_AGAIN && HoldsEsc() && start_ < queue_.size()) {
      result = termkey_getkey_force(termkey_, &tk);
    }
    if (result == TERMKEY_RES_AGAIN) return Result::kPartial;
    if (result != TERMKEY_RES_KEY) return Result::kNone;

    const bool after_prefix = linux_function_prefix_;
    linux_function_prefix_ = false;
    bool mapped = false;
    switch (tk.type) {
      case TERMKEY_TYPE_UNICODE:
        if (after_prefix && tk.modifiers == 0 && tk.code.codepoint >= 'A' &&
            tk.code.codepoint <= 'E') {
          mapped = MapFunction(static_cast<int>(tk.code.codepoint - 'A' + 1), 0, key);
        } else {
          mapped = MapUnicode(tk.code.codepoint, tk.modifiers, key);
        }
        break;
      case TERMKEY_TYPE_FUNCTION:
        mapped = MapFunction(tk.code.number, tk.modifiers, key);
        break;
      case TERMKEY_TYPE_KEYSYM:
        mapped = MapSym(tk.code.sym, tk.modifiers, key);
        break;
      case TERMKEY_TYPE_UNKNOWN_CSI: {
        long args[4];
        size_t nargs = 4;
        unsigned long command = 0;
        if (termkey_interpret_csi(termkey_, &tk, args, &nargs, &command) == TERMKEY_RES_KEY &&
            command == '[') {
          linux_function_prefix_ = true;
        }
        break;
      }
      default:
        break;
    }
    if (mapped) return Result::kKey;
  }
}

}  // namespace host::terminal
