// The walk over the loader's command line: option tokens for the installer, directories that
// may hold the archive, and the fallback to the loader's own folder.
#include <algorithm>
#include <array>

#include "korvelin/loader.h"

namespace {

// Where NextToken goes on when it is called without a text.
char* g_token_position = nullptr;

// Appends `text` to the zero-terminated `buffer` of `capacity` bytes only if all of it fits.
bool AppendBounded(char* buffer, std::size_t capacity, const char* text) {
  const std::size_t used = static_cast<std::size_t>(lstrlen(buffer));
  const std::size_t more = static_cast<std::size_t>(lstrlen(text));
  if (used + more + 1 > capacity) return false;
  lstrcat(buffer, text);
  return true;
}

// True when the last character of `text` (found by stepping back from its end, so the trail
// byte of a double-byte character does not count) is a backslash.
bool EndsInBackslash(const char* text) {
  const char* end = text + lstrlen(text);
  return end != text && *AnsiPrev(text, end) == '\\';
}

}  // namespace

char* NextToken(char* text, const char* separators) {
  std::array<bool, 256> is_separator{};
  for (const char* at = separators; at != nullptr && *at != '\0'; ++at) {
    is_separator[static_cast<unsigned char>(*at)] = true;
  }
  char* at = text != nullptr ? text : g_token_position;
  if (at == nullptr) return nullptr;
  while (*at != '\0' && is_separator[static_cast<unsigned char>(*at)]) ++at;
  if (*at == '\0') return nullptr;  // the saved position stays where it was
  char* token = at;
  while (*at != '\0' && !is_separator[static_cast<unsigned char>(*at)]) ++at;
  if (*at == '\0') {
    g_token_position = at;  // the next call returns null at once
  } else {
    *at = '\0';
    g_token_position = at + 1;
  }
  return token;
}

void LocateArchive(HINSTANCE hInstance, char* command_line, const char* archive_name,
                   char* archive_path, char* installer_command_line) {
  if (command_line != nullptr) {
    for (char* token = NextToken(command_line, " \t"); token != nullptr;
         token = NextToken(nullptr, " \t")) {
      if (token[0] == '/') token[0] = '-';
      if (token[0] == '-') {
        // The option and its blank go in together, or not at all.
        const std::size_t used = static_cast<std::size_t>(lstrlen(installer_command_line));
        if (used + static_cast<std::size_t>(lstrlen(token)) + 2 <= kPathSize) {
          lstrcat(installer_command_line, token);
          lstrcat(installer_command_line, " ");
        }
        continue;
      }
      const bool slash = !EndsInBackslash(token);
      const std::size_t length = static_cast<std::size_t>(lstrlen(token)) + (slash ? 1 : 0) +
                                 static_cast<std::size_t>(lstrlen(archive_name));
      if (length + 1 <= kPathSize) {
        lstrcpy(archive_path, token);
        if (slash) lstrcat(archive_path, "\\");
        lstrcat(archive_path, archive_name);
        if (FileExists(archive_path)) break;
      }
      archive_path[0] = '\0';
    }
  }
  if (archive_path[0] == '\0') {
    // A module path too long for the buffer leaves the archive path empty rather than letting
    // the bare name stand for a file in the current directory.
    if (GetModuleFileName(hInstance, archive_path, static_cast<int>(kPathSize)) == 0) return;
    CutAfterLastBackslash(archive_path);
    const bool slash = archive_path[0] != '\0' && !EndsInBackslash(archive_path);
    bool fits = !slash || AppendBounded(archive_path, kPathSize, "\\");
    fits = fits && AppendBounded(archive_path, kPathSize, archive_name);
    if (!fits) archive_path[0] = '\0';  // the loader's folder is too deep for the name
  }
  AnsiUpper(archive_path);
}

void CutAfterLastBackslash(char* path) {
  char* last = nullptr;
  for (char* at = path; *at != '\0'; at = AnsiNext(at)) {
    if (*at == '\\') last = at;
  }
  if (last == nullptr) {
    path[0] = '\0';
  } else {
    last[1] = '\0';
  }
}

BOOL FileExists(const char* path) {
  OFSTRUCT scratch{};
  return OpenFile(path, &scratch, OF_EXIST | OF_SHARE_DENY_NONE) != HFILE_ERROR ? TRUE : FALSE;
}
