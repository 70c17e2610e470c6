// Little-endian 16- and 32-bit values in byte buffers, the byte order of every PC format the
// tools and tests read and write. Reads from a span check that the value lies wholly inside it;
// loads from a pointer are for bytes already known to be there; stores and appends are for
// writers. Host code and tools only: the programs keep their own freestanding readers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace le {

// The value in p[0] and p[1]; `p` must point at two readable bytes.
constexpr std::uint16_t Load16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

// The value in p[0] to p[3]; `p` must point at four readable bytes.
constexpr std::uint32_t Load32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
         (std::uint32_t{p[3]} << 24);
}

// Whether `size` bytes starting at `offset` lie inside `bytes` (no overflow for any offset).
constexpr bool Holds(std::span<const std::uint8_t> bytes, std::size_t offset, std::size_t size) {
  return offset <= bytes.size() && bytes.size() - offset >= size;
}

// The value at `offset`, or nothing when the buffer ends before the value does.
constexpr std::optional<std::uint16_t> Read16(std::span<const std::uint8_t> bytes,
                                              std::size_t offset) {
  if (!Holds(bytes, offset, 2)) return std::nullopt;
  return Load16(bytes.data() + offset);
}
constexpr std::optional<std::uint32_t> Read32(std::span<const std::uint8_t> bytes,
                                              std::size_t offset) {
  if (!Holds(bytes, offset, 4)) return std::nullopt;
  return Load32(bytes.data() + offset);
}

// The value at `offset`, or `fallback` when the buffer ends before the value does.
constexpr std::uint16_t Read16Or(std::span<const std::uint8_t> bytes, std::size_t offset,
                                 std::uint16_t fallback) {
  return Read16(bytes, offset).value_or(fallback);
}
constexpr std::uint32_t Read32Or(std::span<const std::uint8_t> bytes, std::size_t offset,
                                 std::uint32_t fallback) {
  return Read32(bytes, offset).value_or(fallback);
}

// Writes `value` into p[0] and p[1] (p[0] to p[3]); `p` must point at writable bytes.
constexpr void Store16(std::uint8_t* p, std::uint16_t value) {
  p[0] = static_cast<std::uint8_t>(value);
  p[1] = static_cast<std::uint8_t>(value >> 8);
}
constexpr void Store32(std::uint8_t* p, std::uint32_t value) {
  Store16(p, static_cast<std::uint16_t>(value));
  Store16(p + 2, static_cast<std::uint16_t>(value >> 16));
}

// Appends `value` to a byte container of char or std::uint8_t (std::string, std::vector).
template <typename Bytes>
void Append16(Bytes& out, std::uint16_t value) {
  using Byte = typename Bytes::value_type;
  out.push_back(static_cast<Byte>(value & 0xFF));
  out.push_back(static_cast<Byte>(value >> 8));
}
template <typename Bytes>
void Append32(Bytes& out, std::uint32_t value) {
  Append16(out, static_cast<std::uint16_t>(value));
  Append16(out, static_cast<std::uint16_t>(value >> 16));
}

}  // namespace le
