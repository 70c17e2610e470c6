/*
 * Builds, grows, compares and converts length-prefixed strings. The builders start from an empty
 * string, and every append tests the length before it stores a character, so the length byte
 * cannot wrap past 255. Text that does not fit is dropped without any sign to the caller.
 */
#include "pstring.h"

namespace joinform {

PString MakePString(const char* text) {
  PString result;
  Append(result, text);
  return result;
}

PString MakePString(const char* text, std::size_t length) {
  PString result;
  // A zero byte is copied like any other, since only `length` ends the input.
  for (std::size_t i = 0; i < length && result.length < PString::kCapacity; ++i) {
    result.text[result.length++] = text[i];
  }
  return result;
}

void Append(PString& target, const PString& tail) {
  for (std::size_t i = 0; i < tail.length && target.length < PString::kCapacity; ++i) {
    target.text[target.length++] = tail.text[i];
  }
}

void Append(PString& target, const char* tail) {
  for (; *tail != '\0' && target.length < PString::kCapacity; ++tail) {
    target.text[target.length++] = *tail;
  }
}

void AppendChar(PString& target, char character) {
  if (target.length < PString::kCapacity) target.text[target.length++] = character;
}

void AppendRepeated(PString& target, char character, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) AppendChar(target, character);
}

bool Equal(const PString& a, const PString& b) {
  if (a.length != b.length) return false;
  for (std::size_t i = 0; i < a.length; ++i) {
    if (a.text[i] != b.text[i]) return false;
  }
  return true;
}

void ToZeroTerminated(const PString& text, char (&buffer)[256]) {
  for (std::size_t i = 0; i < text.length; ++i) buffer[i] = text.text[i];
  // The length is at most 255, so the terminator lands on the last byte of the buffer at the
  // latest.
  buffer[text.length] = '\0';
}

}  // namespace joinform
