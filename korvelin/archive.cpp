// Extraction of INSTALL.QZA.
#include "korvelin/archive.h"

#include "korvelin/crc32.h"
#include "korvelin/expand.h"
#include "korvelin/file_layer.h"

namespace {

// What ExpandFile shares with its two callbacks, for the one member being expanded.
HFILE g_archive = 0;
HFILE g_member = 0;
std::uint32_t g_running_crc = 0;
std::uint16_t g_stream_error = 0;

std::uint32_t Get32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
         (std::uint32_t{p[3]} << 24);
}

bool SameFour(const std::uint8_t* p, const std::uint8_t (&mark)[4]) {
  return p[0] == mark[0] && p[1] == mark[1] && p[2] == mark[2] && p[3] == mark[3];
}

// A plain file name: not empty, no path separators or drive colon, not made of dots only. A
// zero byte is refused too: the name would end early and name another file than stored.
bool IsPlainName(const char* name, std::uint32_t length) {
  if (length == 0) {
    return false;
  }
  bool only_dots = true;
  for (std::uint32_t i = 0; i < length; ++i) {
    const char c = name[i];
    if (c == '\\' || c == '/' || c == ':' || c == '\0') {
      return false;
    }
    if (c != '.') {
      only_dots = false;
    }
  }
  return !only_dots;
}

// Joins the destination directory and the name; false when the path would not fit.
bool BuildMemberPath(char (&path)[kMaxMemberPath + 1], const char* destination, const char* name) {
  std::uint32_t n = 0;
  for (const char* p = destination; *p != '\0'; ++p) {
    if (n >= kMaxMemberPath) {
      return false;
    }
    path[n++] = *p;
  }
  if (n == 0 || path[n - 1] != '\\') {
    if (n >= kMaxMemberPath) {
      return false;
    }
    path[n++] = '\\';
  }
  for (const char* p = name; *p != '\0'; ++p) {
    if (n >= kMaxMemberPath) {
      return false;
    }
    path[n++] = *p;
  }
  path[n] = '\0';
  return true;
}

// The member loop; the caller owns the archive handle.
BOOL ExtractMembers(HFILE archive, const char* destination, std::uint16_t& load_error) {
  std::uint32_t position = kArchivePrologue;
  for (;;) {
    const LONG landed = FileSeek(archive, static_cast<LONG>(position), 0);
    if (landed == -1 || static_cast<std::uint32_t>(landed) != position) {
      load_error = kLoadErrorDisk;
      return FALSE;
    }
    std::uint8_t header[kMemberHeaderSize];
    const LONG got = FileRead(archive, header, kMemberHeaderSize);
    if (got == -1) {
      load_error = kLoadErrorDisk;
      return FALSE;
    }
    if (got >= 4 && SameFour(header, kEndMark)) {
      return TRUE;
    }
    if (got != static_cast<LONG>(kMemberHeaderSize) || !SameFour(header, kMemberMark)) {
      load_error = kLoadErrorDisk;
      return FALSE;
    }
    const std::uint32_t name_length = header[kHeaderNameLength];
    char name[kMaxMemberName + 1];
    if (name_length > kMaxMemberName ||
        FileRead(archive, name, name_length) != static_cast<LONG>(name_length) ||
        !IsPlainName(name, name_length)) {
      load_error = kLoadErrorDisk;
      return FALSE;
    }
    name[name_length] = '\0';
    char path[kMaxMemberPath + 1];
    if (!BuildMemberPath(path, destination, name)) {
      load_error = kLoadErrorDisk;
      return FALSE;
    }
    const HFILE member = FileOpen(path, OF_CREATE);
    if (member == -1) {
      load_error = kLoadErrorDisk;
      return FALSE;
    }
    std::uint32_t crc = 0;
    std::uint16_t stream_error = 0;
    const BOOL expanded =
        ExpandFile(member, archive, Get32(header + kHeaderUnpackedSize), crc, stream_error);
    const bool good = expanded && crc == Get32(header + kHeaderCrc);
    // A good member is dated through its handle before the close, not by reopening its name.
    if (good) {
      FileSetDateTime(member, header + kHeaderDateTime);
    }
    const LONG closed = FileClose(member);
    if (good && closed == 0) {
      position += kMemberHeaderSize + name_length + Get32(header + kHeaderPackedSize);
      continue;
    }
    switch (stream_error) {
      case kExpandReadFailed:
        load_error = kLoadErrorDisk;
        break;
      case kExpandWriteFailed:
        load_error = kLoadErrorWrite;
        break;
      default:
        load_error = kLoadErrorMember;
        break;
    }
    return FALSE;
  }
}

}  // namespace

std::uint16_t ReadArchiveBytes(std::uint8_t* buffer, std::uint16_t capacity) {
  const LONG got = FileRead(g_archive, buffer, capacity);
  if (got == -1) {
    g_stream_error = kExpandReadFailed;
    return 0xFFFF;
  }
  return static_cast<std::uint16_t>(got);
}

int WriteMemberBytes(const std::uint8_t* buffer, std::uint16_t count) {
  g_running_crc = Crc32Update(g_running_crc, buffer, count);
  if (FileWrite(g_member, buffer, count) != static_cast<LONG>(count)) {
    g_stream_error = kExpandWriteFailed;
    return 0;
  }
  return 1;
}

BOOL ExpandFile(HFILE member, HFILE archive, std::uint32_t unpacked_size, std::uint32_t& crc,
                std::uint16_t& stream_error) {
  g_archive = archive;
  g_member = member;
  g_running_crc = 0xFFFFFFFFu;
  g_stream_error = 0;
  std::uint16_t code = 0;
  const BOOL ok = ExpandStream(ReadArchiveBytes, WriteMemberBytes, unpacked_size, code);
  if (!ok && code == kExpandDamaged) {
    g_stream_error = kExpandDamaged;
  }
  crc = ~g_running_crc;
  stream_error = g_stream_error;
  return ok;
}

BOOL ExtractArchive(const char* archive_path, const char* destination, std::uint16_t& load_error) {
  const HFILE archive = FileOpen(archive_path, OF_READ);
  if (archive == -1) {
    load_error = kLoadErrorNoArchive;
    return FALSE;
  }
  const BOOL result = ExtractMembers(archive, destination, load_error);
  FileClose(archive);
  return result;
}
