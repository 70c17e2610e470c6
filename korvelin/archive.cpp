// Extraction of INSTALL.QZA: the one walk over its members, which the loader and the qza tool
// share, and the binding of the decompressor to the archive and the member files.
#include "korvelin/archive.h"

#include "korvelin/crc32.h"
#include "korvelin/expand.h"
#include "korvelin/file_layer.h"
#include "platform/dos/names.h"
#include "platform/win16/windows.h"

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

// The load error of a member that did not come out good, from its stream error.
std::uint16_t MemberLoadError(std::uint16_t stream_error) {
  switch (stream_error) {
    case kExpandReadFailed:
      return kLoadErrorDisk;
    case kExpandWriteFailed:
      return kLoadErrorWrite;
    default:
      return kLoadErrorMember;
  }
}

// Expands one member through `write`, with fresh shared state.
BOOL ExpandThrough(ExpandWriteCallback write, HFILE member, HFILE archive,
                   std::uint32_t unpacked_size, std::uint32_t& crc, std::uint16_t& stream_error) {
  g_archive = archive;
  g_member = member;
  g_running_crc = 0xFFFFFFFFu;
  g_stream_error = 0;
  std::uint16_t code = 0;
  const BOOL ok = ExpandStream(ReadArchiveBytes, write, unpacked_size, code);
  if (!ok && code == kExpandDamaged) {
    g_stream_error = kExpandDamaged;
  }
  crc = ~g_running_crc;
  stream_error = g_stream_error;
  return ok;
}

// The write callback of a test: the chunks are only checksummed.
int ChecksumMemberBytes(win16::FarPtr<const std::uint8_t> buffer, std::uint16_t count) {
  g_running_crc = Crc32Update(g_running_crc, buffer, count);
  return 1;
}

// What ExtractArchive hands its member action.
struct ExtractTarget {
  const char* destination;
  MemberStarted started;
  void* context;
};

// Writes one member into the destination, checks and dates it.
BOOL ExtractMember(HFILE archive, const MemberHeader& member, void* context,
                   std::uint16_t& load_error) {
  const ExtractTarget& target = *static_cast<const ExtractTarget*>(context);
  if (target.started != nullptr) {
    target.started(member, target.context);
  }
  char file_name[kMaxMemberName + 1];
  char path[kMaxMemberPath + 1];
  if (!MemberFileName(member.name, file_name) ||
      !BuildMemberPath(path, target.destination, file_name)) {
    load_error = kLoadErrorDisk;
    return FALSE;
  }
  const HFILE file = FileOpen(path, OF_CREATE);
  if (file == -1) {
    load_error = kLoadErrorDisk;
    return FALSE;
  }
  std::uint32_t crc = 0;
  std::uint16_t stream_error = 0;
  const BOOL expanded = ExpandFile(file, archive, member.unpacked_size, crc, stream_error);
  const bool good = expanded && crc == member.crc;
  // A good member is dated through its handle before the close, not by reopening its name.
  if (good) {
    FileSetDateTime(file, member.date_time);
  }
  const LONG closed = FileClose(file);
  if (good && closed == 0) {
    return TRUE;
  }
  load_error = MemberLoadError(stream_error);
  return FALSE;
}

}  // namespace

std::uint16_t ReadArchiveBytes(win16::FarPtr<std::uint8_t> buffer, std::uint16_t capacity) {
  const LONG got = FileReadFar(g_archive, buffer, capacity);
  if (got == -1) {
    g_stream_error = kExpandReadFailed;
    return 0xFFFF;
  }
  return static_cast<std::uint16_t>(got);
}

int WriteMemberBytes(win16::FarPtr<const std::uint8_t> buffer, std::uint16_t count) {
  g_running_crc = Crc32Update(g_running_crc, buffer, count);
  if (FileWriteFar(g_member, buffer, count) != static_cast<LONG>(count)) {
    g_stream_error = kExpandWriteFailed;
    return 0;
  }
  return 1;
}

BOOL ExpandFile(HFILE member, HFILE archive, std::uint32_t unpacked_size, std::uint32_t& crc,
                std::uint16_t& stream_error) {
  return ExpandThrough(WriteMemberBytes, member, archive, unpacked_size, crc, stream_error);
}

BOOL TestMember(HFILE archive, const MemberHeader& member, std::uint16_t& load_error) {
  char file_name[kMaxMemberName + 1];
  if (!MemberFileName(member.name, file_name)) {
    load_error = kLoadErrorDisk;  // the member's file could not be created
    return FALSE;
  }
  std::uint32_t crc = 0;
  std::uint16_t stream_error = 0;
  if (ExpandThrough(ChecksumMemberBytes, 0, archive, member.unpacked_size, crc, stream_error) &&
      crc == member.crc) {
    return TRUE;
  }
  load_error = MemberLoadError(stream_error);
  return FALSE;
}

bool IsMemberName(const char* name, std::uint32_t length) {
  if (length == 0 || length > kMaxMemberName) {
    return false;
  }
  bool only_dots = true;
  for (std::uint32_t i = 0; i < length; ++i) {
    const char c = name[i];
    // A zero byte would end the name early, so that it named another file than stored.
    if (c == '\\' || c == '/' || c == ':' || c == '\0') {
      return false;
    }
    if (c != '.') {
      only_dots = false;
    }
  }
  return !only_dots;
}

bool MemberFileName(const char* name, char (&file)[kMaxMemberName + 1]) {
  char checked[kMaxMemberName + 1];
  std::uint16_t error = 0;
  std::uint32_t length = 0;
  while (length <= kMaxMemberName && name[length] != '\0') {
    ++length;
  }
  // "." and ".." name folders, never a member's file.
  const bool dot_entry =
      (length == 1 && name[0] == '.') || (length == 2 && name[0] == '.' && name[1] == '.');
  if (length > kMaxMemberName || dot_entry || !IsMemberName(name, length) ||
      !dos::names::ApplyNameRules(name, checked, sizeof checked, error)) {
    return false;
  }
  // The base name keeps 8 bytes and the extension 3, as a DOS directory entry does, without
  // the spaces that then end either.
  std::uint32_t out = 0;
  std::uint32_t kept = 0;
  bool extension = false;
  for (const char* at = checked; *at != '\0'; ++at) {
    if (*at == '.') {
      while (out > 0 && file[out - 1] == ' ') {
        --out;
      }
      file[out++] = '.';
      extension = true;
      kept = 0;
      continue;
    }
    if (kept < (extension ? 3u : 8u)) {
      file[out++] = *at;
      ++kept;
    }
  }
  while (out > 0 && file[out - 1] == ' ') {
    --out;
  }
  file[out] = '\0';
  AnsiUpper(file);
  return true;
}

BOOL WalkArchive(HFILE archive, MemberAction action, void* context, std::uint16_t& load_error) {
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
    MemberHeader member;
    member.name_length = header[kHeaderNameLength];
    if (member.name_length > kMaxMemberName ||
        FileRead(archive, member.name, member.name_length) !=
            static_cast<LONG>(member.name_length) ||
        !IsMemberName(member.name, member.name_length)) {
      load_error = kLoadErrorDisk;
      return FALSE;
    }
    member.name[member.name_length] = '\0';
    member.packed_size = Get32(header + kHeaderPackedSize);
    member.crc = Get32(header + kHeaderCrc);
    member.unpacked_size = Get32(header + kHeaderUnpackedSize);
    for (unsigned i = 0; i < sizeof member.date_time; ++i) {
      member.date_time[i] = header[kHeaderDateTime + i];
    }
    if (!action(archive, member, context, load_error)) {
      return FALSE;
    }
    // The next member starts past this one's data. Added in 32 bits, a packed size near 4 GB
    // would wrap the position back onto this member or one before it, and the walk would
    // never end; a position past 32 bits lies beyond any archive.
    const std::uint64_t next =
        std::uint64_t{position} + kMemberHeaderSize + member.name_length + member.packed_size;
    if (next > 0xFFFFFFFFu) {
      load_error = kLoadErrorDisk;
      return FALSE;
    }
    position = static_cast<std::uint32_t>(next);
  }
}

BOOL ExtractArchive(const char* archive_path, const char* destination, std::uint16_t& load_error,
                    MemberStarted started, void* context) {
  const HFILE archive = FileOpen(archive_path, OF_READ);
  if (archive == -1) {
    load_error = kLoadErrorNoArchive;
    return FALSE;
  }
  ExtractTarget target{destination, started, context};
  const BOOL result = WalkArchive(archive, ExtractMember, &target, load_error);
  FileClose(archive);
  return result;
}
