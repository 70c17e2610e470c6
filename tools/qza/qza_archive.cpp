// The archive as the qza tool writes and reads it.
#include "qza_archive.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <ctime>

#include "korvelin/archive.h"
#include "korvelin/crc32.h"
#include "korvelin/expand.h"

namespace qza {
namespace {

// Ours: a readable tag, a DOS end-of-file byte for anyone who types the file, then zeros.
constexpr char kPrologue[] = "QZA installer archive 1.0\r\n\x1a";
static_assert(sizeof kPrologue <= kArchivePrologue);

// The two header words nothing reads hold the method (5 for -lh5-) and zero.
constexpr std::uint16_t kMethodWord = 5;

void Put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  Put16(out, static_cast<std::uint16_t>(v));
  Put16(out, static_cast<std::uint16_t>(v >> 16));
}
std::uint32_t Get32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
         (std::uint32_t{p[3]} << 24);
}

// The one member being tested: ExpandStream takes plain functions.
struct TestState {
  std::span<const std::uint8_t> input;
  std::size_t offset = 0;
  std::uint32_t crc = 0;
};
TestState g_test;

std::uint16_t ReadTestBytes(std::uint8_t* buffer, std::uint16_t capacity) {
  const std::size_t left = g_test.input.size() - g_test.offset;
  const std::size_t n = std::min<std::size_t>(left, capacity);
  if (n > 0) {
    std::memcpy(buffer, g_test.input.data() + g_test.offset, n);
  }
  g_test.offset += n;
  return static_cast<std::uint16_t>(n);
}

int CheckTestBytes(const std::uint8_t* buffer, std::uint16_t count) {
  g_test.crc = Crc32Update(g_test.crc, buffer, count);
  return 1;
}

}  // namespace

bool IsMemberName(const std::string& name) {
  if (name.empty() || name.size() > kMaxMemberName) {
    return false;
  }
  if (name.find_first_of(std::string("\\/:\0", 4)) != std::string::npos) {
    return false;
  }
  return name.find_first_not_of('.') != std::string::npos;
}

bool BuildArchive(const std::vector<InputMember>& members, std::vector<std::uint8_t>& archive,
                  std::string& reason, const CompressOptions& options) {
  archive.assign(kArchivePrologue, 0);
  std::memcpy(archive.data(), kPrologue, sizeof kPrologue - 1);
  for (const InputMember& m : members) {
    if (!IsMemberName(m.name)) {
      reason = "'" + m.name + "' is not a DOS file name of 1 to 13 bytes";
      return false;
    }
    if (m.data.size() > 0xFFFFFFFFu) {
      reason = "'" + m.name + "' is larger than 4 GB";
      return false;
    }
    std::vector<std::uint8_t> packed = CompressLh5(m.data, options);
    if (packed.size() > 0xFFFFFFFFu) {
      reason = "'" + m.name + "' packs larger than 4 GB";
      return false;
    }
    const std::uint32_t crc = ~Crc32UpdateLong(0xFFFFFFFFu, m.data.data(), m.data.size());
    archive.insert(archive.end(), std::begin(kMemberMark), std::end(kMemberMark));
    Put32(archive, static_cast<std::uint32_t>(packed.size()));
    Put16(archive, kMethodWord);
    Put32(archive, crc);
    Put16(archive, 0);
    Put32(archive, static_cast<std::uint32_t>(m.data.size()));
    archive.push_back(m.time.hour);
    archive.push_back(m.time.minute);
    Put16(archive, m.time.year);
    archive.push_back(m.time.month);
    archive.push_back(m.time.day);
    archive.push_back(static_cast<std::uint8_t>(m.name.size()));
    archive.insert(archive.end(), m.name.begin(), m.name.end());
    archive.insert(archive.end(), packed.begin(), packed.end());
  }
  archive.insert(archive.end(), std::begin(kEndMark), std::end(kEndMark));
  return true;
}

bool ReadDirectory(std::span<const std::uint8_t> archive, std::vector<MemberEntry>& members,
                   std::string& reason) {
  members.clear();
  std::uint64_t position = kArchivePrologue;
  for (;;) {
    if (position > archive.size()) {
      reason = "a member lies beyond the end of the archive";
      return false;
    }
    const std::size_t left = archive.size() - position;
    const std::uint8_t* h = archive.data() + position;
    if (left >= 4 && std::equal(h, h + 4, std::begin(kEndMark))) {
      return true;
    }
    if (left < kMemberHeaderSize || !std::equal(h, h + 4, std::begin(kMemberMark))) {
      reason = left < 4 ? "the archive ends without its end mark"
                        : "no member or end mark where one belongs";
      return false;
    }
    MemberEntry e;
    const std::uint32_t name_length = h[kHeaderNameLength];
    if (left < kMemberHeaderSize + name_length) {
      reason = "a member name is cut short";
      return false;
    }
    e.name.assign(reinterpret_cast<const char*>(h + kMemberHeaderSize), name_length);
    if (!IsMemberName(e.name)) {
      reason = "a member name is not a plain DOS file name";
      return false;
    }
    e.packed_size = Get32(h + kHeaderPackedSize);
    e.crc = Get32(h + kHeaderCrc);
    e.unpacked_size = Get32(h + kHeaderUnpackedSize);
    e.time.hour = h[kHeaderDateTime];
    e.time.minute = h[kHeaderDateTime + 1];
    e.time.year =
        static_cast<std::uint16_t>(h[kHeaderDateTime + 2] | (h[kHeaderDateTime + 3] << 8));
    e.time.month = h[kHeaderDateTime + 4];
    e.time.day = h[kHeaderDateTime + 5];
    e.data_offset = position + kMemberHeaderSize + name_length;
    members.push_back(e);
    // Extraction adds the sizes in 32 bits.
    position =
        static_cast<std::uint32_t>(position + kMemberHeaderSize + name_length + e.packed_size);
  }
}

bool TestMember(std::span<const std::uint8_t> archive, const MemberEntry& member,
                std::uint16_t& load_error) {
  // Like extraction, the stream is read on to the end of the archive, not just its packed size.
  g_test.input = archive;
  g_test.offset =
      static_cast<std::size_t>(std::min<std::uint64_t>(member.data_offset, archive.size()));
  g_test.crc = 0xFFFFFFFFu;
  std::uint16_t code = 0;
  const bool ok = ExpandStream(ReadTestBytes, CheckTestBytes, member.unpacked_size, code) != 0;
  if (!ok || ~g_test.crc != member.crc) {
    load_error = code == kExpandReadFailed ? kLoadErrorDisk : kLoadErrorMember;
    return false;
  }
  return true;
}

const char* DescribeLoadError(std::uint16_t code) {
  switch (code) {
    case kLoadErrorDisk:
      return "the archive is damaged or cannot be read, or a member file cannot be created";
    case kLoadErrorNoArchive:
      return "the archive cannot be opened";
    case kLoadErrorMember:
      return "a member did not expand to a correct file";
    case kLoadErrorWrite:
      return "a member file could not be written (is the disk full?)";
    default:
      return "unknown error";
  }
}

MemberTime TimeOfHostFile(const std::string& host_path) {
  MemberTime t;
  struct stat info {};
  if (stat(host_path.c_str(), &info) != 0) {
    return t;
  }
  std::tm local{};
  const std::time_t when = info.st_mtime;
  if (localtime_r(&when, &local) == nullptr) {
    return t;
  }
  t.hour = static_cast<std::uint8_t>(local.tm_hour);
  t.minute = static_cast<std::uint8_t>(local.tm_min);
  t.year = static_cast<std::uint16_t>(local.tm_year + 1900);
  t.month = static_cast<std::uint8_t>(local.tm_mon + 1);
  t.day = static_cast<std::uint8_t>(local.tm_mday);
  return t;
}

}  // namespace qza
