// ExtractArchive over a fuzzed INSTALL.QZA on drive D: (a scratch folder), into D:\OUT. Whatever
// the archive says, the extraction writes only plain files directly inside OUT under names
// that pass the member name checks, touches nothing else, and answers TRUE with no code or FALSE
// with a code of the load error table. After success every member's file holds its stored size
// and CRC-32. Members that claim more than 1 MB unpacked are not tried, to keep runs short.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "common.h"
#include "korvelin/archive.h"

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kMaxUnpacked = 1u << 20;

std::uint32_t Get32(const std::uint8_t* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// A plain bitwise CRC-32 (reflected, polynomial 0xEDB88320), independent of the loader's own.
std::uint32_t Crc32(const std::string& bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const char c : bytes) {
    crc ^= static_cast<std::uint8_t>(c);
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

bool PassesNameChecks(const std::string& name) {
  if (name.empty() || name.size() > kMaxMemberName) return false;
  return name.find_first_of(std::string("\\/:\0", 4)) == std::string::npos &&
         name.find_first_not_of('.') != std::string::npos;
}

std::string Upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

struct Member {
  std::string name;
  std::uint32_t size;
  std::uint32_t crc;
};

// Walks the members as the archive layout gives them; false when a member is too large to try.
bool Members(const std::uint8_t* data, std::size_t size, std::vector<Member>& members) {
  std::uint64_t at = kArchivePrologue;
  while (at + kMemberHeaderSize <= size && data[at] == 'R' && data[at + 1] == 'S' &&
         data[at + 2] == 'W' && data[at + 3] == '!') {
    const std::uint8_t* header = data + at;
    const std::uint32_t unpacked = Get32(header + kHeaderUnpackedSize);
    if (unpacked > kMaxUnpacked) return false;
    const std::uint32_t name_length = header[kHeaderNameLength];
    if (at + kMemberHeaderSize + name_length > size) break;
    members.push_back(
        {std::string(reinterpret_cast<const char*>(header) + kMemberHeaderSize, name_length),
         unpacked, Get32(header + kHeaderCrc)});
    at += kMemberHeaderSize + name_length + Get32(header + kHeaderPackedSize);
  }
  return true;
}

fs::path g_root;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_root = fuzz::ScratchFolder("extract");
  setenv("ORVEN_DRIVE_D", g_root.c_str(), 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<Member> members;
  if (!Members(data, size, members)) return -1;
  fuzz::EmptyFolder(g_root);
  fs::create_directories(g_root / "OUT");
  if (!fuzz::WriteFile(g_root / "INSTALL.QZA", data, size)) std::abort();

  std::uint16_t code = 0xBEEF;
  const BOOL ok = ExtractArchive("D:\\INSTALL.QZA", "D:\\OUT", code);
  FUZZ_CHECK(ok == TRUE || ok == FALSE, "a result other than TRUE or FALSE");
  if (ok == TRUE) {
    FUZZ_CHECK(code == 0xBEEF, "success wrote a load error");
  } else {
    FUZZ_CHECK(code == kLoadErrorDisk || code == kLoadErrorNoArchive || code == kLoadErrorMember ||
                   code == kLoadErrorWrite,
               "a load error outside the table");
  }

  // Nothing but the archive and OUT in the drive, nothing but plain files in OUT.
  for (const fs::directory_entry& entry : fs::directory_iterator(g_root)) {
    const std::string name = entry.path().filename().string();
    FUZZ_CHECK(name == "INSTALL.QZA" || name == "OUT", "a file written outside the destination");
  }
  std::map<std::string, std::string> written;  // by upper-cased name, as DOS finds them
  for (const fs::directory_entry& entry : fs::directory_iterator(g_root / "OUT")) {
    FUZZ_CHECK(entry.is_regular_file() && !entry.is_symlink(), "not a plain file in OUT");
    const std::string name = entry.path().filename().string();
    FUZZ_CHECK(PassesNameChecks(name), "a file name that fails the member checks");
    std::ifstream in(entry.path(), std::ios::binary);
    written[Upper(name)] = std::string(std::istreambuf_iterator<char>(in), {});
  }
  if (ok == TRUE) {
    // A later member of the same name replaces an earlier one.
    std::map<std::string, Member> last;
    for (const Member& m : members) last.insert_or_assign(Upper(m.name), m);
    FUZZ_CHECK(written.size() == last.size(), "success without every member's file");
    for (const auto& [name, m] : last) {
      const auto found = written.find(name);
      FUZZ_CHECK(found != written.end(), "a member's file is missing after success");
      FUZZ_CHECK(found->second.size() == m.size, "a member of the wrong size after success");
      FUZZ_CHECK(Crc32(found->second) == m.crc, "a member with the wrong CRC after success");
    }
  } else {
    FUZZ_CHECK(written.size() <= members.size(), "more files than members");
  }
  return 0;
}
