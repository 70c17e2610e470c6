// Writing INSTALL.QZA archives on the host, and walking them through the loader's own walk, for
// the qza tool and the tests.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "compress.h"
#include "korvelin/archive.h"

namespace qza {

// Date and time of a member as its header keeps them (local time, no seconds).
struct MemberTime {
  std::uint8_t hour = 0;
  std::uint8_t minute = 0;
  std::uint16_t year = 1980;
  std::uint8_t month = 1;
  std::uint8_t day = 1;
};

// One file to pack.
struct InputMember {
  std::string name;  // a plain DOS file name of 1 to 13 bytes
  std::vector<std::uint8_t> data;
  MemberTime time;
};

// One member as the archive's header describes it.
struct MemberEntry {
  std::string name;
  std::uint32_t packed_size = 0;
  std::uint32_t unpacked_size = 0;
  std::uint32_t crc = 0;
  MemberTime time;
};

// The entry of a header that the loader's walk has read.
MemberEntry EntryOf(const MemberHeader& header);

// True for a name extraction accepts (the loader's own check).
bool IsMemberName(const std::string& name);

// The two names stand for the same file on DOS or Windows, whose names ignore case (ASCII
// letters, and the accented letters of the Windows character set).
bool SameMemberName(const std::string& a, const std::string& b);

// False, with the reason, for a bad member name or two names that differ only in case.
bool CheckMemberNames(const std::vector<std::string>& names, std::string& reason);

// The archive's first bytes, before the members.
std::vector<std::uint8_t> ArchivePrologue();

// A member's header, from its mark to its name. The packed size and the CRC-32 sit at these
// offsets, for a writer that knows them only once the data is written.
std::vector<std::uint8_t> MemberHeaderBytes(const std::string& name, const MemberTime& time,
                                            std::uint32_t packed_size, std::uint32_t crc,
                                            std::uint32_t unpacked_size);
inline constexpr std::size_t kHeaderPackedSizeAt = 4;
inline constexpr std::size_t kHeaderCrcAt = 10;

// The whole archive: prologue, every member compressed, end mark. False (with a reason) for a
// bad member name, two names that differ only in case, or a member too large for 32 bits.
bool BuildArchive(const std::vector<InputMember>& members, std::vector<std::uint8_t>& archive,
                  std::string& reason, const CompressOptions& options = {});

// A peer's archive (.lzh) of one level-0 member "file.bin" holding the -lh5- stream `packed` of
// `original`, dated 1991-06-15 14:30, with the header's CRC-16 and the end mark: the form the
// other -lh5- implementations read, for interoperability tests and benchmarks.
std::vector<std::uint8_t> WrapLevel0(const std::vector<std::uint8_t>& original,
                                     const std::vector<std::uint8_t>& packed);

// What WalkHostArchive does with each member.
enum class Walk : std::uint8_t {
  kList,  // read the headers only
  kTest,  // also expand each member and check its CRC-32, writing nothing
};

// Walks the archive file `host_path` through the loader's walk on the DOS layer, calling
// `visit` with each member (in kTest mode after the member tested good). 0 after the end mark;
// otherwise the load error the loader would give (2000 when the archive cannot be opened), and
// `failed`, when not null, names the member that failed (empty when the walk itself failed).
std::uint16_t WalkHostArchive(const std::string& host_path, Walk mode,
                              const std::function<void(const MemberEntry&)>& visit,
                              std::string* failed = nullptr);

// The DOS form of a host path, as the loader's file layer takes it.
std::string DosPathOf(const std::string& host_path);

// The short description of a load error code.
const char* DescribeLoadError(std::uint16_t code);

// A member name as it may be shown on a terminal: bytes that are not printable (control bytes,
// and anything that is not a printable UTF-8 character) as \xNN.
std::string PrintableName(const std::string& name);

// The stored time of a host file's modification time (local time).
MemberTime TimeOfHostFile(const std::string& host_path);

}  // namespace qza
