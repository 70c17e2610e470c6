// KERNEL and USER string services: the l-string copies, character stepping with double-byte
// characters, upper-casing and wsprintf.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "host.h"
#include "platform/win16/windows.h"

namespace win16 {
namespace {

// Read by IsLeadByte and AnsiUpper, so one call of SetCodePage changes how all later stepping and
// upper-casing treat bytes. Only 932 turns on double-byte handling.
unsigned g_code_page = 1252;

// Under 932 the gap from 0xA0 to 0xDF holds single-byte characters, so those bytes must not count
// as lead bytes.
bool IsLeadByte(unsigned char byte) {
  if (g_code_page != 932) return false;
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

}  // namespace

void SetCodePage(unsigned code_page) {
  g_code_page = code_page;
}

}  // namespace win16

LPSTR lstrcpy(LPSTR to, LPCSTR from) {
  if (to == nullptr || from == nullptr) return nullptr;
  // The + 1 takes the terminator along, and memmove allows the two strings to overlap. The caller
  // must provide enough room in `to`.
  std::memmove(to, from, std::strlen(from) + 1);
  return to;
}

LPSTR lstrcat(LPSTR to, LPCSTR from) {
  if (to == nullptr || from == nullptr) return nullptr;
  std::memmove(to + std::strlen(to), from, std::strlen(from) + 1);
  return to;
}

int lstrlen(LPCSTR text) {
  return text == nullptr ? 0 : static_cast<int>(std::strlen(text));
}

LPSTR AnsiNext(LPCSTR current) {
  if (current == nullptr) return nullptr;
  // Stepping stops at the terminator, and AnsiPrev relies on this to notice the end of the text.
  if (*current == '\0') return const_cast<LPSTR>(current);
  // A lead byte takes its trail byte along, unless the text ends right after it.
  if (win16::IsLeadByte(static_cast<unsigned char>(*current)) && current[1] != '\0') {
    return const_cast<LPSTR>(current + 2);
  }
  return const_cast<LPSTR>(current + 1);
}

// Walks forward until the next step would reach or pass `current`. With code page 932 and the
// bytes 83 41 42, a `current` of start + 2 gives start, because 83 41 is one character.
LPSTR AnsiPrev(LPCSTR start, LPCSTR current) {
  if (start == nullptr || current == nullptr || current <= start) {
    return const_cast<LPSTR>(start);
  }
  // Only a walk from the start tells a trail byte from a character of its own.
  LPCSTR at = start;
  for (;;) {
    LPCSTR next = AnsiNext(at);
    if (next >= current || next == at) return const_cast<LPSTR>(at);
    at = next;
  }
}

LPSTR AnsiUpper(LPSTR text) {
  if (text == nullptr) return nullptr;
  for (char* at = text; *at != '\0';) {
    const auto byte = static_cast<unsigned char>(*at);
    // A trail byte can have the value of a small letter, such as 0x61, and changing it would turn
    // the pair into another character.
    if (win16::IsLeadByte(byte)) {
      at = AnsiNext(at);
      continue;
    }
    // Capitals lie 0x20 below: 0xE9 becomes 0xC9. 0xF7 is the division sign, not a letter, so it
    // stays.
    if (byte >= 'a' && byte <= 'z') {
      *at = static_cast<char>(byte - 0x20);
    } else if (win16::g_code_page != 932 && byte >= 0xE0 && byte <= 0xFE && byte != 0xF7) {
      *at = static_cast<char>(byte - 0x20);  // the accented letters of the Windows set
    }
    ++at;
  }
  return text;
}

int wsprintf(LPSTR out, LPCSTR format, ...) {
  if (out == nullptr || format == nullptr) return 0;
  constexpr std::size_t kLimit = 1024;
  std::size_t used = 0;
  auto put = [&](char c) {
    // Keeps one byte free for the terminator, so at most 1023 characters are stored and the rest
    // is dropped without an error.
    if (used + 1 < kLimit) out[used++] = c;
  };
  va_list args;
  va_start(args, format);
  for (LPCSTR at = format; *at != '\0'; ++at) {
    if (*at != '%') {
      put(*at);
      continue;
    }
    ++at;
    bool is_long = false;
    if (*at == 'l') {
      is_long = true;
      ++at;
    }
    char digits[24];
    const char* piece = digits;
    switch (*at) {
      case 's': {
        piece = va_arg(args, const char*);
        if (piece == nullptr) piece = "(null)";
        break;
      }
      case 'c':
        digits[0] = static_cast<char>(va_arg(args, int));
        digits[1] = '\0';
        break;
      case 'd':
        // Without `l` the value is cut to 16 signed bits, as an int has on Win16: 40000 prints as
        // -25536. With `l` the argument is still fetched as a host int.
        std::snprintf(digits, sizeof digits, "%ld",
                      is_long ? static_cast<long>(va_arg(args, int))
                              : static_cast<long>(static_cast<std::int16_t>(va_arg(args, int))));
        break;
      case 'u':
        std::snprintf(digits, sizeof digits, "%lu",
                      is_long ? static_cast<unsigned long>(va_arg(args, unsigned))
                              : static_cast<unsigned long>(
                                    static_cast<std::uint16_t>(va_arg(args, unsigned))));
        break;
      case 'x':
      case 'X':
        std::snprintf(digits, sizeof digits, *at == 'x' ? "%lx" : "%lX",
                      is_long ? static_cast<unsigned long>(va_arg(args, unsigned))
                              : static_cast<unsigned long>(
                                    static_cast<std::uint16_t>(va_arg(args, unsigned))));
        break;
      case '%':
        digits[0] = '%';
        digits[1] = '\0';
        break;
      case '\0':
        // Stepping back lets the loop's own ++at land on the terminator again; otherwise it would
        // read past the end of the format.
        --at;  // a lone % at the end is dropped
        digits[0] = '\0';
        break;
      default:
        // An unknown letter prints as itself and takes no argument.
        digits[0] = *at;
        digits[1] = '\0';
        break;
    }
    for (; *piece != '\0'; ++piece) put(*piece);
  }
  va_end(args);
  out[used] = '\0';
  return static_cast<int>(used);
}
