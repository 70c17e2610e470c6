// ExtractArchive over a fuzzed INSTALL.QZA on drive D: (a scratch folder), into D:\OUT, which
// holds three planted entries: LINK.BIN, a symbolic link to a file outside OUT; FOLDER, a
// folder; PLANTED.TXT, a plain file. Whatever the archive says, the extraction writes only plain
// files directly inside OUT under the names DOS makes of the members, never writes through
// the link or into the folder, touches nothing else, and answers TRUE with no code or FALSE with
// a code of the load error table. After success every member's file holds its stored size and
// CRC-32. The members are found by the loader's own walk. Members of any size are tried: the
// drive fills up after 4 MB (the DOS layer cuts that write short), so a huge member ends soon
// with 2122.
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
#include "korvelin/file_layer.h"
#include "platform/dos/faults.h"
#include "platform/dos/host_paths.h"

namespace fs = std::filesystem;

namespace {

// Every chunk of 16,384 bytes is one DOS write: the 257th is cut short, a full drive at 4 MB.
constexpr int kWritesUntilFull = 4 * 1024 * 1024 / 16384 + 1;

constexpr char kOutsideText[] = "outside";
constexpr char kPlantedText[] = "planted";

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

struct Member {
  std::string name;
  std::uint32_t size;
  std::uint32_t crc;
};

fs::path g_root;

// The file that the planted link points at, beside OUT.
fs::path Outside() {
  return g_root / "OUTSIDE.TXT";
}

// The loader's walk, reading headers only, collects the members.
BOOL CollectMember(HFILE, const MemberHeader& header, void* context, std::uint16_t&) {
  static_cast<std::vector<Member>*>(context)->push_back(
      {std::string(header.name, header.name_length), header.unpacked_size, header.crc});
  return TRUE;
}

std::vector<Member> Members() {
  std::vector<Member> members;
  const HFILE archive = FileOpen("D:\\INSTALL.QZA", OF_READ);
  if (archive == -1) std::abort();
  std::uint16_t ignored = 0;
  WalkArchive(archive, CollectMember, &members, ignored);
  FileClose(archive);
  return members;
}

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The host file that the member's name makes in OUT: the name as DOS makes it ("A." and "A "
// are A, "readme.txt" is README.TXT, the base cut to 8 and the extension to 3), then the file
// the DOS layer finds for it. False for a name DOS refuses to create.
bool HostFileOf(const std::string& name, fs::path& file) {
  char dos_name[kMaxMemberName + 1];
  if (!MemberFileName(name.c_str(), dos_name)) return false;
  std::string host;
  unsigned error = 0;
  if (!dos::host_paths::ToHost((std::string("D:\\OUT\\") + dos_name).c_str(), host, error)) {
    std::abort();
  }
  file = fs::path(host).lexically_normal();
  return true;
}

void Plant(const fs::path& out) {
  const std::uint8_t* outside = reinterpret_cast<const std::uint8_t*>(kOutsideText);
  const std::uint8_t* planted = reinterpret_cast<const std::uint8_t*>(kPlantedText);
  if (!fuzz::WriteFile(Outside(), outside, sizeof kOutsideText - 1)) std::abort();
  fs::create_symlink(Outside(), out / "LINK.BIN");
  fs::create_directories(out / "FOLDER");
  if (!fuzz::WriteFile(out / "FOLDER" / "KEEP", planted, sizeof kPlantedText - 1)) std::abort();
  if (!fuzz::WriteFile(out / "PLANTED.TXT", planted, sizeof kPlantedText - 1)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_root = fuzz::ScratchFolder("extract");
  setenv("ORVEN_DRIVE_D", g_root.c_str(), 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::EmptyFolder(g_root);
  const fs::path out = g_root / "OUT";
  fs::create_directories(out);
  Plant(out);
  if (!fuzz::WriteFile(g_root / "INSTALL.QZA", data, size)) std::abort();
  const std::vector<Member> members = Members();

  dos::faults::Reset();
  dos::faults::FailNth(dos::faults::Kind::kShortWrite, kWritesUntilFull);
  std::uint16_t code = 0xBEEF;
  const BOOL ok = ExtractArchive("D:\\INSTALL.QZA", "D:\\OUT", code);
  dos::faults::Reset();
  FUZZ_CHECK(ok == TRUE || ok == FALSE, "a result other than TRUE or FALSE");
  if (ok == TRUE) {
    FUZZ_CHECK(code == 0xBEEF, "success wrote a load error");
  } else {
    FUZZ_CHECK(code == kLoadErrorDisk || code == kLoadErrorNoArchive || code == kLoadErrorMember ||
                   code == kLoadErrorWrite,
               "a load error outside the table");
  }

  // The planted entries stand as planted: nothing written through the link or into the folder.
  FUZZ_CHECK(ReadAll(Outside()) == kOutsideText, "written through a planted link");
  FUZZ_CHECK(fs::is_symlink(out / "LINK.BIN"), "the planted link was replaced");
  FUZZ_CHECK(fs::is_directory(out / "FOLDER"), "the planted folder was replaced");
  FUZZ_CHECK(ReadAll(out / "FOLDER" / "KEEP") == kPlantedText, "written into the planted folder");
  std::size_t entries = 0;
  for (auto it = fs::directory_iterator(out / "FOLDER"); it != fs::directory_iterator(); ++it) {
    ++entries;
  }
  FUZZ_CHECK(entries == 1, "a file made inside the planted folder");

  // Nothing but the archive, the link's target and OUT in the drive; in OUT, besides the
  // plants, only plain files with names that pass the checks.
  for (const fs::directory_entry& entry : fs::directory_iterator(g_root)) {
    const std::string name = entry.path().filename().string();
    FUZZ_CHECK(name == "INSTALL.QZA" || name == "OUT" || name == Outside().filename(),
               "a file written outside the destination");
  }
  std::map<fs::path, std::string> written;
  for (const fs::directory_entry& entry : fs::directory_iterator(out)) {
    const std::string name = entry.path().filename().string();
    if (name == "LINK.BIN" || name == "FOLDER") continue;
    FUZZ_CHECK(entry.is_regular_file() && !entry.is_symlink(), "not a plain file in OUT");
    FUZZ_CHECK(PassesNameChecks(name), "a file name that fails the member checks");
    written[entry.path().lexically_normal()] = ReadAll(entry.path());
  }
  if (ok == TRUE) {
    // Each member's file is the one the DOS layer finds for its name; a later member of the
    // same name replaces an earlier one.
    std::map<fs::path, Member> last;
    for (const Member& m : members) {
      fs::path file;
      FUZZ_CHECK(HostFileOf(m.name, file), "success with a member whose file DOS cannot create");
      last.insert_or_assign(file, m);
    }
    for (const auto& [path, m] : last) {
      FUZZ_CHECK(path != (out / "LINK.BIN").lexically_normal() &&
                     path != (out / "FOLDER").lexically_normal(),
                 "success with a member written over a planted entry");
      const auto found = written.find(path);
      FUZZ_CHECK(found != written.end(), "a member's file is missing after success");
      FUZZ_CHECK(found->second.size() == m.size, "a member of the wrong size after success");
      FUZZ_CHECK(Crc32(found->second) == m.crc, "a member with the wrong CRC after success");
    }
    // The planted plain file is the only other file that may remain.
    const std::size_t planted_kept = last.count((out / "PLANTED.TXT").lexically_normal()) ? 0 : 1;
    FUZZ_CHECK(written.size() == last.size() + planted_kept, "a file that no member explains");
  } else {
    FUZZ_CHECK(written.size() <= members.size() + 1, "more files than members");
  }
  return 0;
}
