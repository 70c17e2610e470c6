// The archive as the qza tool writes it, and the loader's walk over it on the host.
#include "qza_archive.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <filesystem>
#include <optional>
#include <system_error>
#include <unordered_map>

#include "korvelin/crc32.h"
#include "korvelin/file_layer.h"
#include "platform/dos/host_paths.h"
#include "platform/host/little_endian.h"
#include "tools/source_date.h"

namespace qza {
namespace {

// Ours: a readable tag, a DOS end-of-file byte for anyone who types the file, then zeros.
constexpr char kPrologue[] = "QZA installer archive 1.0\r\n\x1a";
// The sizeof counts the closing zero that ArchivePrologue leaves out, so a tag that passes here
// fits the fixed-size prologue with at least one byte to spare.
static_assert(sizeof kPrologue <= kArchivePrologue);

// The two header words nothing reads hold the method (5 for -lh5-) and zero.
constexpr std::uint16_t kMethodWord = 5;

// The letter of a name as Windows upper-cases it (AnsiUpper): ASCII, and the accented small
// letters of the Windows character set.
unsigned char FoldName(unsigned char c) {
  if (c >= 'a' && c <= 'z') {
    return static_cast<unsigned char>(c - 0x20);
  }
  // In this range small and capital letters lie 0x20 apart, as in ASCII: 0xE9 becomes 0xC9. 0xF7
  // is the division sign, and folding it would make it equal to the multiplication sign 0xD7.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) {
    return static_cast<unsigned char>(c - 0x20);
  }
  return c;
}

// What WalkHostArchive hands the loader's walk.
struct HostWalk {
  Walk mode;
  // Borrowed from the caller of WalkHostArchive, so it must outlive the walk.
  const std::function<void(const MemberEntry&)>* visit;
  // Stays empty unless TestMember rejects a member; an exception from `visit` does not set it.
  std::string failed;
  std::exception_ptr thrown;  // from `visit`, carried past the loader's code to the caller
};

// In test mode the member is checked before `visit` sees it, so Test prints "ok" only for members
// that passed. FALSE reports a failure to the walk, with the reason in `load_error`.
BOOL VisitMember(HFILE archive, const MemberHeader& header, void* context,
                 std::uint16_t& load_error) {
  HostWalk& walk = *static_cast<HostWalk*>(context);
  if (walk.mode == Walk::kTest && !TestMember(archive, header, load_error)) {
    walk.failed = header.name;
    return FALSE;
  }
  try {
    (*walk.visit)(EntryOf(header));
  } catch (...) {
    walk.thrown = std::current_exception();
    // This code does not reach the caller, as WalkHostArchive rethrows the stored exception before
    // it would return a code.
    load_error = kLoadErrorDisk;
    return FALSE;
  }
  return TRUE;
}

}  // namespace

MemberEntry EntryOf(const MemberHeader& header) {
  MemberEntry e;
  e.name.assign(header.name, header.name_length);
  e.packed_size = header.packed_size;
  e.unpacked_size = header.unpacked_size;
  e.crc = header.crc;
  // Six bytes in the order MemberHeaderBytes writes them: hour, minute, year as a little-endian
  // word, month, day.
  e.time.hour = header.date_time[0];
  e.time.minute = header.date_time[1];
  e.time.year = le::Load16(header.date_time + 2);
  e.time.month = header.date_time[4];
  e.time.day = header.date_time[5];
  return e;
}

bool IsMemberName(const std::string& name) {
  // The length is tested first so that the cast to 32 bits cannot cut a huge size down to an
  // acceptable one. The leading :: reaches the loader's own check, which this function's name
  // would otherwise hide.
  return name.size() <= kMaxMemberName &&
         ::IsMemberName(name.data(), static_cast<std::uint32_t>(name.size()));
}

bool SameMemberName(const std::string& a, const std::string& b) {
  // FoldName maps one byte to one byte, so names of different length can never match.
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (FoldName(static_cast<unsigned char>(a[i])) != FoldName(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// Stops at the first bad or repeated name and explains it in `reason`, which is left alone on
// success. An empty list passes.
bool CheckMemberNames(const std::vector<std::string>& names, std::string& reason) {
  // Each name by its upper case, as DOS and Windows compare names.
  std::unordered_map<std::string, std::size_t> seen;
  seen.reserve(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string& name = names[i];
    if (!IsMemberName(name)) {
      reason = "'" + PrintableName(name) + "' is not a DOS file name of 1 to 13 bytes";
      return false;
    }
    std::string folded = name;
    for (char& c : folded) {
      c = static_cast<char>(FoldName(static_cast<unsigned char>(c)));
    }
    // The value is the index of the first holder of the folded name, so the message can show both
    // spellings as given. With README.TXT at 0 and readme.txt at 2, the second emplace adds
    // nothing and `it->second` is 0.
    const auto [it, added] = seen.emplace(std::move(folded), i);
    if (!added) {
      // Extraction would write the second over the first.
      reason = "'" + PrintableName(names[it->second]) + "' and '" + PrintableName(name) +
               "' name the same file, as DOS and Windows ignore case";
      return false;
    }
  }
  return true;
}

std::vector<std::uint8_t> ArchivePrologue() {
  std::vector<std::uint8_t> prologue(kArchivePrologue, 0);
  std::memcpy(prologue.data(), kPrologue, sizeof kPrologue - 1);
  return prologue;
}

// PackMember writes this header with zero for packed size and CRC, then patches both at fixed
// offsets. Moving a field here means changing kHeaderPackedSizeAt or kHeaderCrcAt, and EntryOf's
// date order, with it.
std::vector<std::uint8_t> MemberHeaderBytes(const std::string& name, const MemberTime& time,
                                            std::uint32_t packed_size, std::uint32_t crc,
                                            std::uint32_t unpacked_size) {
  std::vector<std::uint8_t> header(std::begin(kMemberMark), std::end(kMemberMark));
  le::Append32(header, packed_size);
  le::Append16(header, kMethodWord);
  le::Append32(header, crc);
  le::Append16(header, 0);
  le::Append32(header, unpacked_size);
  header.push_back(time.hour);
  header.push_back(time.minute);
  le::Append16(header, time.year);
  header.push_back(time.month);
  header.push_back(time.day);
  // The length has one byte, which is enough only because callers pass names through
  // CheckMemberNames first.
  header.push_back(static_cast<std::uint8_t>(name.size()));
  header.insert(header.end(), name.begin(), name.end());
  return header;
}

// Builds the whole archive in memory, where PackMember streams. A rejected name leaves `archive`
// untouched, but a size failure further on leaves it partly filled, so use it only after true. No
// members gives the prologue followed by the end mark.
bool BuildArchive(const std::vector<InputMember>& members, std::vector<std::uint8_t>& archive,
                  std::string& reason, const CompressOptions& options) {
  std::vector<std::string> names;
  names.reserve(members.size());
  for (const InputMember& m : members) {
    names.push_back(m.name);
  }
  if (!CheckMemberNames(names, reason)) {
    return false;
  }
  archive = ArchivePrologue();
  for (const InputMember& m : members) {
    if (m.data.size() > 0xFFFFFFFFu) {
      reason = "'" + m.name + "' is larger than 4 GB";
      return false;
    }
    std::vector<std::uint8_t> packed = CompressLh5(m.data, options);
    // Checked apart from the input size, because data that does not compress can come out longer
    // than it went in.
    if (packed.size() > 0xFFFFFFFFu) {
      reason = "'" + m.name + "' packs larger than 4 GB";
      return false;
    }
    // The CRC starts from all ones and is inverted at the end, as PackMember does across its
    // parts; both must agree or the same file would get two different checksums.
    const std::uint32_t crc = ~Crc32UpdateLong(0xFFFFFFFFu, m.data.data(), m.data.size());
    const std::vector<std::uint8_t> header =
        MemberHeaderBytes(m.name, m.time, static_cast<std::uint32_t>(packed.size()), crc,
                          static_cast<std::uint32_t>(m.data.size()));
    archive.insert(archive.end(), header.begin(), header.end());
    archive.insert(archive.end(), packed.begin(), packed.end());
  }
  archive.insert(archive.end(), std::begin(kEndMark), std::end(kEndMark));
  return true;
}

std::string DosPathOf(const std::string& host_path) {
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(host_path, ec);
  if (ec) {
    absolute = host_path;
  }
  // Normalizing works on the text alone: /a/./b/../c becomes /a/c without a look at the disk.
  return dos::host_paths::ToDos(absolute.lexically_normal().string());
}

std::uint16_t WalkHostArchive(const std::string& host_path, Walk mode,
                              const std::function<void(const MemberEntry&)>& visit,
                              std::string* failed) {
  const std::string dos_path = DosPathOf(host_path);
  const HFILE archive = FileOpen(dos_path.c_str(), OF_READ);
  if (archive == -1) {
    return kLoadErrorNoArchive;
  }
  HostWalk walk{mode, &visit, {}, {}};
  std::uint16_t load_error = 0;
  const BOOL ok = WalkArchive(archive, VisitMember, &walk, load_error);
  // Closed before the rethrow below, so an exception from `visit` does not leak the handle.
  FileClose(archive);
  if (walk.thrown) {
    std::rethrow_exception(walk.thrown);
  }
  // Also written after a clean walk, when it becomes empty; an archive that cannot be opened
  // returns earlier and leaves it as it was.
  if (failed != nullptr) {
    *failed = walk.failed;
  }
  return ok ? 0 : load_error;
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

// Makes a name fit for a terminal or a message: printable ASCII and printable UTF-8 pass, and
// other bytes become \x and two hex digits. An escape byte 0x1B prints as \x1b, and a lone 0xE9 as
// \xe9.
std::string PrintableName(const std::string& name) {
  std::string out;
  const auto escape = [&out](unsigned char c) {
    char text[5];
    std::snprintf(text, sizeof text, "\\x%02x", c);
    out += text;
  };
  std::size_t i = 0;
  while (i < name.size()) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    // A whole UTF-8 character passes when it is printable: not a C1 control (U+0080 to
    // U+009F), not overlong, not a surrogate, and within Unicode.
    std::size_t length = 0;
    std::uint32_t code = 0;
    // Lead bytes 0xC0 and 0xC1 could only begin overlong forms, and those above 0xF4 exceed
    // Unicode, so they keep length 0 and are escaped.
    if (c >= 0xC2 && c <= 0xDF) {
      length = 2;
      code = c & 0x1Fu;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3;
      code = c & 0x0Fu;
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4;
      code = c & 0x07u;
    }
    bool valid = length > 0 && i + length <= name.size();
    for (std::size_t k = 1; valid && k < length; ++k) {
      const auto next = static_cast<unsigned char>(name[i + k]);
      valid = (next & 0xC0u) == 0x80u;
      // Each following byte adds six bits: 0xC3 0xA9 starts with 3, then 3 << 6 | 0x29 gives 0xE9.
      code = (code << 6) | (next & 0x3Fu);
    }
    // The smallest code that needs each length, indexed by length. 0xE0 0x80 0xAF decodes to 0x2F,
    // below 0x800, and is refused as overlong. Length 0 never gets this far, since `valid` is
    // already false.
    const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    valid = valid && code >= least[length] && code >= 0xA0 && code <= 0x10FFFF &&
            (code < 0xD800 || code > 0xDFFF);
    if (valid) {
      out.append(name, i, length);
      i += length;
    } else {
      escape(c);
      // Only one byte is skipped, so a broken lead byte does not swallow what follows: 0xE0 then
      // 'A' prints as \xe0A.
      ++i;
    }
  }
  return out;
}

// When the file cannot be examined or its time cannot be converted, the result is a default
// MemberTime rather than an error. Seconds are dropped, as the header has no field for them.
MemberTime TimeOfHostFile(const std::string& host_path) {
  MemberTime t;
  struct stat info {};
  if (stat(host_path.c_str(), &info) != 0) {
    return t;
  }
  std::tm local{};
  std::time_t when = info.st_mtime;
  // For archives that one source gives again byte for byte: with SOURCE_DATE_EPOCH set, no
  // member is dated after it, and dates are taken in UTC rather than in the local zone.
  const char* epoch_text = std::getenv("SOURCE_DATE_EPOCH");
  const std::optional<std::int64_t> epoch =
      epoch_text != nullptr ? source_date::ParseEpoch(epoch_text) : std::nullopt;
  // Only later times are pulled back: with an epoch of 1000, a file time of 1500 becomes 1000 and
  // one of 500 stays.
  if (epoch && when > *epoch) when = static_cast<std::time_t>(*epoch);
  if ((epoch ? gmtime_r(&when, &local) : localtime_r(&when, &local)) == nullptr) {
    return t;
  }
  t.hour = static_cast<std::uint8_t>(local.tm_hour);
  t.minute = static_cast<std::uint8_t>(local.tm_min);
  // The C library counts years from 1900 and months from 0, so 124 is stored as 2024 and month 0
  // as 1.
  t.year = static_cast<std::uint16_t>(local.tm_year + 1900);
  t.month = static_cast<std::uint8_t>(local.tm_mon + 1);
  t.day = static_cast<std::uint8_t>(local.tm_mday);
  return t;
}

namespace {

// The CRC-16 of LHA headers: reflected polynomial 0xA001, start 0.
std::uint16_t Crc16(const std::vector<std::uint8_t>& data) {
  std::uint16_t c = 0;
  for (std::uint8_t b : data) {
    c ^= b;
    for (int i = 0; i < 8; ++i) {
      // Works from the lowest bit up: a set bit that is shifted out folds the polynomial in. The
      // single byte 0x01 ends as 0xC0C1, and empty data gives 0.
      c = (c & 1) != 0 ? static_cast<std::uint16_t>((c >> 1) ^ 0xA001) : c >> 1;
    }
  }
  return c;
}

}  // namespace

// Wraps an -lh5- stream as an LHA archive with one member and a level 0 header. `original`
// supplies only its size and CRC-16; `packed` is copied in as it stands.
std::vector<std::uint8_t> WrapLevel0(const std::vector<std::uint8_t>& original,
                                     const std::vector<std::uint8_t>& packed) {
  std::vector<std::uint8_t> body = {'-', 'l', 'h', '5', '-'};
  le::Append32(body, static_cast<std::uint32_t>(packed.size()));
  le::Append32(body, static_cast<std::uint32_t>(original.size()));
  // Stored low byte first, so the time word 0x73C0 precedes the date word 0x16CF. The stamp is
  // fixed, which keeps the output the same for the same input.
  le::Append32(body, 0x16CF73C0);  // time word, then date word
  body.push_back(0x20);            // attribute
  body.push_back(0);               // level
  const std::string name = "file.bin";
  body.push_back(static_cast<std::uint8_t>(name.size()));
  body.insert(body.end(), name.begin(), name.end());
  le::Append16(body, Crc16(original));
  std::uint8_t sum = 0;
  // The checksum is the sum of the body bytes modulo 256. It must come after the last append to
  // `body`, and it covers neither itself nor the size byte.
  for (std::uint8_t b : body) sum = static_cast<std::uint8_t>(sum + b);
  std::vector<std::uint8_t> out;
  out.reserve(2 + body.size() + packed.size() + 1);
  // The size also leaves out the two leading bytes. With the eight-letter name the body is 30
  // bytes, well within one byte; a much longer name would not fit.
  out.push_back(static_cast<std::uint8_t>(body.size()));
  out.push_back(sum);
  out.insert(out.end(), body.begin(), body.end());
  out.insert(out.end(), packed.begin(), packed.end());
  out.push_back(0);  // end of archive
  return out;
}

}  // namespace qza
