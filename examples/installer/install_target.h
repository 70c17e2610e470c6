// What the sample installer does differently on each target: the files beside it, copying,
// making a folder, waiting. install_host.cpp does it over the host's file system for the host
// build, install_win16.cpp over the DOS services for the genuine Windows 3.0 build. Both sides
// and install.cpp build their texts in fixed buffers with Append.
#pragma once

#include <cstddef>
#include <cstdint>

namespace install {

// The room for a path, the command line or a name list.
inline constexpr std::size_t kPath = 128;

// Appends `text` to the zero-terminated string in `to`, cut to fit `capacity` bytes.
inline void Append(char* to, std::size_t capacity, const char* text) {
  std::size_t n = 0;
  while (to[n] != '\0') ++n;
  while (*text != '\0' && n + 1 < capacity) to[n++] = *text++;
  to[n] = '\0';
}

// The names of the plain files in `folder` (a DOS path that ends in a backslash), parted by
// blanks, cut to fit `capacity`: in name order on the host, in the order DOS finds them under
// Windows 3.0.
void ListFiles(const char* folder, char* names, std::size_t capacity);

// Creates `folder` (a DOS path, or on the host also a host path); an existing one is fine.
void MakeFolder(const char* folder);

// Copies the file `name` from `folder` (as given to ListFiles) into `target` (as given to
// MakeFolder), replacing a file of that name; true when the copy is whole.
bool CopyMember(const char* folder, const char* name, const char* target);

// Whether `path` (a DOS path, or on the host also a host path) exists.
bool Exists(const char* path);

// Waits `ms` milliseconds.
void Wait(std::uint32_t ms);

}  // namespace install
