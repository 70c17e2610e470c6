// Interim KERNEL file and memory services (the kernel part of the layer replaces this file).
#pragma once

#include <cstdint>

using BOOL = std::int16_t;
using HFILE = std::int16_t;
using HGLOBAL = std::uint16_t;

inline constexpr HFILE HFILE_ERROR = -1;

struct OFSTRUCT {
  std::uint8_t cBytes;
  std::uint8_t fFixedDisk;
  std::uint16_t nErrCode;
  std::uint8_t reserved[4];
  char szPathName[128];
};

inline constexpr std::uint16_t OF_READ = 0x0000;
inline constexpr std::uint16_t OF_WRITE = 0x0001;
inline constexpr std::uint16_t OF_READWRITE = 0x0002;
inline constexpr std::uint16_t OF_SHARE_DENY_NONE = 0x0040;
inline constexpr std::uint16_t OF_DELETE = 0x0200;
inline constexpr std::uint16_t OF_CREATE = 0x1000;
inline constexpr std::uint16_t OF_EXIST = 0x4000;

HFILE OpenFile(const char* path, OFSTRUCT* of, std::uint16_t style);
