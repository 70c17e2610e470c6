#include "platform/dos/names.h"

#include "platform/dos/dos.h"

namespace dos::names {
namespace {

char Upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool Refused(std::uint8_t c) {
  if (c < 32 || c == 127) return true;
  for (const char* p = "\"+,:;<=>[]|"; *p != 0; ++p) {
    if (c == static_cast<std::uint8_t>(*p)) return true;
  }
  return false;
}

bool IsLead(LeadBytePredicate is_lead_byte, char c) {
  return is_lead_byte != nullptr && is_lead_byte(static_cast<unsigned char>(c));
}

}  // namespace

bool IsDeviceName(const char* name, std::size_t length) {
  // A second dot makes no name at all (DOS says file not found), so no device either.
  std::size_t dots = 0;
  for (std::size_t i = 0; i < length; ++i) dots += name[i] == '.' ? 1 : 0;
  if (dots > 1) return false;
  // The base name, up to the first dot, without the spaces DOS pads names with.
  std::size_t base = 0;
  while (base < length && name[base] != '.') ++base;
  while (base > 0 && name[base - 1] == ' ') --base;
  static constexpr const char* kDevices[] = {"CON",  "AUX",  "PRN",  "NUL",  "COM1", "COM2",
                                             "COM3", "COM4", "LPT1", "LPT2", "LPT3", "CLOCK$"};
  for (const char* device : kDevices) {
    std::size_t i = 0;
    while (i < base && device[i] != 0 && Upper(name[i]) == device[i]) ++i;
    if (i == base && device[i] == 0) return true;
  }
  return false;
}

std::size_t LastComponent(const char* path, LeadBytePredicate is_lead_byte) {
  std::size_t start = 0;
  for (std::size_t i = 0; path[i] != 0; ++i) {
    if (IsLead(is_lead_byte, path[i]) && path[i + 1] != 0) {
      ++i;  // the second byte of the character
      continue;
    }
    if (path[i] == '\\' || path[i] == '/' || (i == 1 && path[i] == ':')) start = i + 1;
  }
  return start;
}

bool ApplyNameRules(const char* path, char* out, std::size_t capacity, std::uint16_t& error,
                    LeadBytePredicate is_lead_byte) {
  const std::size_t start = LastComponent(path, is_lead_byte);
  std::size_t end = start;
  while (path[end] != 0) ++end;
  if (end + 1 > capacity) {
    error = kErrorPathNotFound;
    return false;
  }
  for (std::size_t i = 0; i < start; ++i) out[i] = path[i];
  const char* name = path + start;
  const std::size_t length = end - start;
  // "." and ".." are directories, which the file services refuse on their own.
  const bool dot_entry =
      (length == 1 && name[0] == '.') || (length == 2 && name[0] == '.' && name[1] == '.');
  std::size_t dots = 0;
  for (std::size_t i = 0; i < length && !dot_entry; ++i) {
    if (IsLead(is_lead_byte, name[i]) && i + 1 < length) {
      ++i;  // a double-byte character is taken whole
      continue;
    }
    const auto c = static_cast<std::uint8_t>(name[i]);
    if (Refused(c)) {
      error = kErrorPathNotFound;
      return false;
    }
    if (c == '.') ++dots;
  }
  if (!dot_entry && (dots > 1 || (length > 0 && name[0] == ' '))) {
    error = kErrorFileNotFound;
    return false;
  }
  if (IsDeviceName(name, length)) {
    error = kErrorAccessDenied;
    return false;
  }
  // Copy the name with the trailing spaces of its base and of its extension dropped.
  std::size_t at = start;
  std::size_t pending = 0;  // spaces seen but not yet written
  for (std::size_t i = 0; i < length; ++i) {
    const char c = name[i];
    if (c == ' ') {
      ++pending;
      continue;
    }
    if (c != '.') {
      while (pending > 0) {
        out[at++] = ' ';
        --pending;
      }
    }
    pending = c == '.' ? 0 : pending;
    out[at++] = c;
  }
  // A dot with no extension behind it names the file without one ("AB." is AB).
  if (!dot_entry && at > start && out[at - 1] == '.') --at;
  out[at] = 0;
  return true;
}

}  // namespace dos::names
