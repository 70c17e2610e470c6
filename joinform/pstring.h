// Length-prefixed strings of at most 255 characters, the only string type of joinform.
//
// A PString holds its length in one byte and its characters without a terminator. Every
// operation that would grow it past 255 characters keeps the first 255 and drops the rest.
#pragma once

#include <cstddef>
#include <cstdint>

namespace joinform {

struct PString {
  static constexpr std::uint8_t kCapacity = 255;

  std::uint8_t length = 0;
  char text[kCapacity] = {};
};

// A string holding the first at most 255 characters of `text` (zero-terminated).
PString MakePString(const char* text);

// A string of the `length` bytes at `text`, cut to 255 characters.
PString MakePString(const char* text, std::size_t length);

// Appends to `target` whatever fits of `tail`, of a zero-terminated text, of a character, or of
// `count` copies of a character.
void Append(PString& target, const PString& tail);
void Append(PString& target, const char* tail);
void AppendChar(PString& target, char character);
void AppendRepeated(PString& target, char character, std::size_t count);

// True when both strings hold the same characters.
bool Equal(const PString& a, const PString& b);

// The string as a zero-terminated text in `buffer` (256 bytes), for the platform's name calls.
void ToZeroTerminated(const PString& text, char (&buffer)[256]);

}  // namespace joinform
