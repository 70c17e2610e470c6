#include "platform/dos/dos16/environment.h"

namespace dos16 {
namespace {

// The length of the string at `at`, or `size` when it has no zero byte inside the block.
std::size_t StringLength(const char* block, std::size_t size, std::size_t at) {
  std::size_t n = at;
  while (n < size && block[n] != 0) ++n;
  return n < size ? n - at : size;
}

// The offset just behind the empty string that ends the variables, or `size`.
std::size_t EndOfVariables(const char* block, std::size_t size) {
  std::size_t at = 0;
  while (at < size) {
    std::size_t length = StringLength(block, size, at);
    if (length == size) return size;
    if (length == 0) return at + 1;
    at += length + 1;
  }
  return size;
}

}  // namespace

const char* FindVariable(const char* block, std::size_t size, const char* name) {
  std::size_t at = 0;
  while (at < size) {
    std::size_t length = StringLength(block, size, at);
    if (length == 0 || length == size) return nullptr;
    const char* entry = block + at;
    std::size_t i = 0;
    while (name[i] != 0 && i < length && entry[i] == name[i]) ++i;
    if (name[i] == 0 && i < length && entry[i] == '=') return entry + i + 1;
    at += length + 1;
  }
  return nullptr;
}

const char* FindProgramPath(const char* block, std::size_t size) {
  std::size_t at = EndOfVariables(block, size);
  if (at + 2 >= size) return nullptr;
  unsigned count = static_cast<unsigned char>(block[at]) |
                   (static_cast<unsigned>(static_cast<unsigned char>(block[at + 1])) << 8);
  if (count != 1) return nullptr;
  at += 2;
  if (StringLength(block, size, at) == size) return nullptr;
  return block + at;
}

}  // namespace dos16
