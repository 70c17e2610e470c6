// Writing and reading INSTALL.QZA archives on the host, for the qza tool and the tests.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "compress.h"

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

// One member as the archive describes it.
struct MemberEntry {
  std::string name;
  std::uint32_t packed_size = 0;
  std::uint32_t unpacked_size = 0;
  std::uint32_t crc = 0;
  MemberTime time;
  std::uint64_t data_offset = 0;  // where the packed stream starts in the archive
};

// True for a name extraction accepts: 1 to 13 bytes, no backslash, slash, colon or zero byte,
// not dots only.
bool IsMemberName(const std::string& name);

// The whole archive: prologue, every member compressed, end mark. False (with a reason) for a
// bad member name or a member too large for the 32-bit sizes.
bool BuildArchive(const std::vector<InputMember>& members, std::vector<std::uint8_t>& archive,
                  std::string& reason, const CompressOptions& options = {});

// The members of `archive`, checked as extraction checks them (positions, marks, names); on
// damage false, with the load error code extraction would give (1000) and a reason.
bool ReadDirectory(std::span<const std::uint8_t> archive, std::vector<MemberEntry>& members,
                   std::string& reason);

// Expands one member held in memory and checks its CRC-32 and size; false with the load error
// code extraction would give (2001 for a damaged stream or checksum).
bool TestMember(std::span<const std::uint8_t> archive, const MemberEntry& member,
                std::uint16_t& load_error);

// The short description of a load error code.
const char* DescribeLoadError(std::uint16_t code);

// The stored time of a host file's modification time (local time).
MemberTime TimeOfHostFile(const std::string& host_path);

}  // namespace qza
