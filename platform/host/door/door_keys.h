// Host only: the bytes a caller's board terminal sends, turned into PC keystrokes. A pure
// byte-fed decoder:
//
//   bytes -> [Telnet: IAC commands removed, IAC IAC is 255] -> [CR LF, CR NUL: one CR]
//         -> [ESC sequences of the board terminals: cursor keys, Home/End, PgUp/PgDn, Ins/Del,
//             F1-F10] -> keys
//
// Bytes above 127 are CP437 characters; DEL and BS are Backspace; a lone ESC is the Esc key once
// nothing follows it within wait_ms().
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

#include "platform/host/backend.h"

namespace host::door {

class DoorKeyDecoder {
 public:
  explicit DoorKeyDecoder(bool telnet) : telnet_(telnet) {}

  // Adds bytes read from the connection. Past 4 KiB of keys and bytes waiting, more are dropped.
  void Push(const std::uint8_t* bytes, std::size_t count);

  enum class Result { kKey, kNone, kPartial };
  // Takes the next keystroke; kPartial when an escape sequence may still be incomplete (call
  // Force once wait_ms() has passed without more bytes).
  Result Next(Key& key);
  // Takes a waiting partial sequence as it stands: ESC as the Esc key, the rest as typed.
  Result Force(Key& key);

  static constexpr int wait_ms() { return 25; }

 private:
  static constexpr std::size_t kMaxWaiting = 4096;
  void Decode(bool force);
  bool TakeSequence();  // ESC at pending_[0]: true when it was taken (as a key or dropped)

  bool telnet_;
  // The Telnet filter: 0 data, 1 after IAC, 2 after IAC WILL/WONT/DO/DONT, 3 in a
  // subnegotiation, 4 after IAC inside one.
  int telnet_state_ = 0;
  bool after_cr_ = false;
  std::string pending_;  // bytes after the filters, not yet keys
  std::deque<Key> keys_;
};

}  // namespace host::door
