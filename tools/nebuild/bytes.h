// The module builder's byte buffers and its one way to fail: little-endian writers and the
// readers of the input files.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/host/little_endian.h"

namespace nebuild {
using Bytes = std::vector<std::uint8_t>;

[[noreturn]] inline void Fail(const std::string& where, const std::string& what) {
  std::cerr << "nebuild: " << where << ": " << what << "\n";
  std::exit(1);
}

inline std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) Fail(path, std::strerror(errno));
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline std::string DirectoryOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

inline void Put8(Bytes& out, unsigned value) {
  out.push_back(static_cast<std::uint8_t>(value));
}
inline void Put16(Bytes& out, unsigned value) {
  le::Append16(out, static_cast<std::uint16_t>(value & 0xFFFF));
}
inline void Put32(Bytes& out, std::uint32_t value) {
  le::Append32(out, value);
}
inline void PutZ(Bytes& out, const std::string& text) {
  out.insert(out.end(), text.begin(), text.end());
  out.push_back(0);
}
// Over or from bytes already in `out`/`in`: the callers place them first.
inline void Poke16(Bytes& out, std::size_t at, unsigned value) {
  le::Store16(out.data() + at, static_cast<std::uint16_t>(value & 0xFFFF));
}
inline void Poke32(Bytes& out, std::size_t at, std::uint32_t value) {
  le::Store32(out.data() + at, value);
}
inline unsigned Peek16(const Bytes& in, std::size_t at) {
  return le::Read16Or(in, at, 0);
}

}  // namespace nebuild
