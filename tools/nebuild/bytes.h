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
  Put8(out, value & 0xFF);
  Put8(out, (value >> 8) & 0xFF);
}
inline void Put32(Bytes& out, std::uint32_t value) {
  Put16(out, value & 0xFFFF);
  Put16(out, value >> 16);
}
inline void PutZ(Bytes& out, const std::string& text) {
  out.insert(out.end(), text.begin(), text.end());
  out.push_back(0);
}
inline void Poke16(Bytes& out, std::size_t at, unsigned value) {
  out[at] = static_cast<std::uint8_t>(value & 0xFF);
  out[at + 1] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
}
inline void Poke32(Bytes& out, std::size_t at, std::uint32_t value) {
  Poke16(out, at, value & 0xFFFF);
  Poke16(out, at + 2, value >> 16);
}
inline unsigned Peek16(const Bytes& in, std::size_t at) {
  return in[at] | (in[at + 1] << 8);
}

}  // namespace nebuild
