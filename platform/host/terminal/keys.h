// Keys of a modern terminal turned into the keystrokes of a PC keyboard. libtermkey decodes the
// terminal's byte sequences (whatever TERM says, the common sequences of xterm, the Linux console,
// screen and tmux are all understood); this class maps its keys to character and scan codes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/host/backend.h"

struct TermKey;

namespace host::terminal {

// The US keyboard's scan code for printable ASCII character `ascii` (shifted characters share
// their key's code); 0 for none and for bytes above 127.
std::uint8_t AsciiScanCode(std::uint8_t ascii);

// A byte-fed key decoder: push what the terminal sent, take PC keystrokes out.
class KeyDecoder {
 public:
  // What Next found.
  enum class Result {
    kKey,      // `key` holds the next keystroke
    kNone,     // no bytes wait
    kPartial,  // bytes wait that may be the start of a longer sequence (a lone Esc, say);
               // call Force once wait_ms() has passed without more bytes
  };

  // `term` is the TERM value; null or empty uses only the built-in sequences (libtermkey's own
  // terminfo lookup aborts on a null TERM, so it is never given one).
  explicit KeyDecoder(const char* term);
  ~KeyDecoder();
  KeyDecoder(const KeyDecoder&) = delete;
  KeyDecoder& operator=(const KeyDecoder&) = delete;

  // False when libtermkey could not be set up; such a decoder never yields keys.
  bool ok() const { return termkey_ != nullptr; }

  // Adds bytes read from the terminal. Past 64 KiB of bytes waiting unread, the rest is dropped.
  // Esc bytes that come together are as many Esc keys.
  void Push(const char* bytes, std::size_t count);

  // Takes the next keystroke. Terminal keys that have no PC keystroke (mouse reports, unknown
  // sequences) are skipped.
  Result Next(Key& key);

  // Like Next, but a waiting partial sequence is taken as it stands (Esc as the Esc key).
  Result Force(Key& key);

  // How long to wait for the rest of a partial sequence: about 25 ms.
  int wait_ms() const { return kWaitMs; }

 private:
  static constexpr int kWaitMs = 25;
  Result Take(Key& key, bool force);
  // Gives libtermkey the bytes waiting in queue_, as far as it takes them.
  void Feed();
  // True while the last byte given to libtermkey is an Esc that it still holds.
  bool HoldsEsc() const;

  TermKey* termkey_ = nullptr;
  // The Linux console sends F1-F5 as Esc [ [ A-E, which a TERM of another terminal reads as an
  // unknown sequence followed by a letter; the letter then names the function key.
  bool linux_function_prefix_ = false;
  // Bytes pushed and not yet given to libtermkey (from start_ on). An Esc right behind another
  // Esc waits here until the first has been taken as a key: libtermkey would read the two as
  // one Esc with Alt, where they are two presses of Esc.
  std::string queue_;
  std::size_t start_ = 0;
  bool last_fed_esc_ = false;
};

}  // namespace host::terminal
