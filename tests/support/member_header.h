// A hand-made member header of an INSTALL.QZA archive and its name, with the sizes as given
// whatever data follows: for archives that a compressor would never write.
#pragma once

#include <cstdint>
#include <string>

#include "platform/host/little_endian.h"

namespace orven::test {

// The 27-byte header (mark, packed size, method, CRC-32, unpacked size, 1991-06-15 14:30) and
// the name behind it.
inline std::string MemberHeader(std::uint32_t packed, std::uint32_t crc, std::uint32_t unpacked,
                                const std::string& name) {
  std::string h = "RSW!";
  le::Append32(h, packed);
  le::Append16(h, 5);
  le::Append32(h, crc);
  le::Append16(h, 0);
  le::Append32(h, unpacked);
  h += std::string{14, 30};
  le::Append16(h, 1991);
  h += std::string{6, 15};
  h.push_back(static_cast<char>(name.size()));
  return h + name;
}

}  // namespace orven::test
