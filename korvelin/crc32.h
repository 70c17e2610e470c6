// The CRC-32 of IEEE 802.3 (reflected polynomial 0xEDB88320) that the archive keeps for every
// member.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/win16/far.h"

// Feeds `count` bytes into `checksum` and returns the new value. A user starts with 0xFFFFFFFF
// and complements all 32 bits at the end; so the checksum of no bytes is 0. The result is that
// of the one-lookup-per-byte loop over the standard table, however it is computed.
// The bytes may lie in a global block: `buffer` is a far pointer (an ordinary one on a host).
std::uint32_t Crc32Update(std::uint32_t checksum, win16::FarPtr<const std::uint8_t> buffer,
                          std::uint16_t count);

// The same computation over a longer run, for callers outside the loader (tools, benchmarks).
std::uint32_t Crc32UpdateLong(std::uint32_t checksum, const std::uint8_t* buffer,
                              std::size_t count);

namespace crc32_detail {

// The standard reflected table: entry i is i shifted right eight times, taking the
// exclusive-or with 0xEDB88320 whenever a 1 bit falls out.
extern const std::array<std::uint32_t, 256> kTable;

// The plain loop and the two fast forms, so that tests can hold each against the loop.
std::uint32_t UpdateBytewise(std::uint32_t checksum, const std::uint8_t* buffer, std::size_t count);
std::uint32_t UpdateSliced(std::uint32_t checksum, const std::uint8_t* buffer, std::size_t count);
// Carry-less multiply; falls back to the sliced form where the processor lacks it.
std::uint32_t UpdateFolded(std::uint32_t checksum, const std::uint8_t* buffer, std::size_t count);
// Whether UpdateFolded really folds on this processor.
bool HasFolding();

}  // namespace crc32_detail
