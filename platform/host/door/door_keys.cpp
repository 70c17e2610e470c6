#include "platform/host/door/door_keys.h"

#include <cstring>

#include "platform/host/terminal/keys.h"

namespace host::door {
namespace {

constexpr std::uint8_t kIac = 255;
constexpr std::uint8_t kSb = 250;
constexpr std::uint8_t kSe = 240;
constexpr std::uint8_t kWill = 251;
constexpr std::uint8_t kDont = 254;

// Scan codes of the cursor block and the function keys.
constexpr std::uint8_t kHome = 71, kUp = 72, kPgUp = 73, kLeft = 75, kRight = 77, kEnd = 79,
                       kDown = 80, kPgDn = 81, kIns = 82, kDel = 83, kF1 = 59;

// The sequences the board terminals send, after ESC: the ANSI-BBS and VT100 cursor keys, the
// VT220 editing keys and function keys, the Linux console's F1-F5 and the SCO forms some board
// terminals use for Home, End, PgUp and PgDn.
struct Sequence {
  const char* text;
  std::uint8_t scan;
};
constexpr Sequence kSequences[] = {
    {"[A", kUp},       {"[B", kDown},     {"[C", kRight},    {"[D", kLeft},     {"OA", kUp},
    {"OB", kDown},     {"OC", kRight},    {"OD", kLeft},     {"[H", kHome},     {"[F", kEnd},
    {"[K", kEnd},      {"OH", kHome},     {"OF", kEnd},      {"[1~", kHome},    {"[7~", kHome},
    {"[4~", kEnd},     {"[8~", kEnd},     {"[2~", kIns},     {"[@", kIns},      {"[3~", kDel},
    {"[5~", kPgUp},    {"[V", kPgUp},     {"[6~", kPgDn},    {"[U", kPgDn},     {"OP", kF1},
    {"OQ", kF1 + 1},   {"OR", kF1 + 2},   {"OS", kF1 + 3},   {"Ot", kF1 + 4},   {"[11~", kF1},
    {"[12~", kF1 + 1}, {"[13~", kF1 + 2}, {"[14~", kF1 + 3}, {"[15~", kF1 + 4}, {"[17~", kF1 + 5},
    {"[18~", kF1 + 6}, {"[19~", kF1 + 7}, {"[20~", kF1 + 8}, {"[21~", kF1 + 9}, {"[[A", kF1},
    {"[[B", kF1 + 1},  {"[[C", kF1 + 2},  {"[[D", kF1 + 3},  {"[[E", kF1 + 4},
};

// The keystroke of a plain byte.
Key KeyOfByte(std::uint8_t byte) {
  switch (byte) {
    case 13:
      return {13, 28};
    case 27:
      return {27, 1};
    case 8:
    case 127:
      return {8, 14};
    case 9:
      return {9, 15};
    default:
      break;
  }
  if (byte >= 128) return {byte, 0};
  if (byte < 32) {
    // Ctrl and a letter: the letter's key.
    return {byte, terminal::AsciiScanCode(static_cast<std::uint8_t>(byte + 'a' - 1))};
  }
  return {byte, terminal::AsciiScanCode(byte)};
}

}  // namespace

void DoorKeyDecoder::Push(const std::uint8_t* bytes, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t byte = bytes[i];
    if (telnet_) {
      switch (telnet_state_) {
        case 1:                     // after IAC
          if (byte == kIac) break;  // a data byte 255
          telnet_state_ = byte == kSb ? 3 : (byte >= kWill && byte <= kDont) ? 2 : 0;
          continue;
        case 2:  // the option of WILL, WONT, DO or DONT
          telnet_state_ = 0;
          continue;
        case 3:  // inside a subnegotiation
          if (byte == kIac) telnet_state_ = 4;
          continue;
        case 4:
          telnet_state_ = byte == kSe ? 0 : 3;
          continue;
        default:
          if (byte == kIac) {
            telnet_state_ = 1;
            continue;
          }
          break;
      }
      telnet_state_ = 0;
    }
    // CR LF and CR NUL are one Enter.
    if (after_cr_) {
      after_cr_ = false;
      if (byte == '\n' || byte == 0) continue;
    }
    if (byte == '\r') after_cr_ = true;
    if (byte == 0) continue;  // NUL is no key
    if (pending_.size() + keys_.size() >= kMaxWaiting) continue;
    pending_.push_back(static_cast<char>(byte));
  }
}

bool DoorKeyDecoder::TakeSequence() {
  // pending_[0] is ESC. A sequence is at most five bytes after it.
  const std::string rest = pending_.substr(1, 5);
  for (const Sequence& s : kSequences) {
    const std::size_t length = std::strlen(s.text);
    if (rest.compare(0, length, s.text) == 0) {
      keys_.push_back({0, s.scan});
      pending_.erase(0, 1 + length);
      return true;
    }
  }
  // An ESC [ sequence that is complete but unknown (a final byte has come) is dropped whole.
  if (rest.size() >= 2 && rest[0] == '[') {
    for (std::size_t i = 1; i < rest.size(); ++i) {
      const char c = rest[i];
      if (c >= 0x40 && c <= 0x7E && c != '[') {
        pending_.erase(0, 1 + i + 1);
        return true;
      }
    }
  }
  return false;
}

void DoorKeyDecoder::Decode(bool force) {
  while (!pending_.empty()) {
    const auto byte = static_cast<std::uint8_t>(pending_[0]);
    if (byte != 27) {
      keys_.push_back(KeyOfByte(byte));
      pending_.erase(0, 1);
      continue;
    }
    if (TakeSequence()) continue;
    // ESC followed by what can start no sequence, or by nothing for long enough, is the Esc key.
    const bool may_continue =
        pending_.size() == 1 || ((pending_[1] == '[' || pending_[1] == 'O') && pending_.size() < 6);
    if (may_continue && !force) return;
    keys_.push_back(KeyOfByte(27));
    pending_.erase(0, 1);
  }
}

DoorKeyDecoder::Result DoorKeyDecoder::Next(Key& key) {
  Decode(false);
  if (!keys_.empty()) {
    key = keys_.front();
    keys_.pop_front();
    return Result::kKey;
  }
  return pending_.empty() ? Result::kNone : Result::kPartial;
}

DoorKeyDecoder::Result DoorKeyDecoder::Force(Key& key) {
  Decode(true);
  return Next(key);
}

}  // namespace host::door
