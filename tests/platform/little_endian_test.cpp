// The little-endian reader of the tools and tests: the byte order, the bounds at the end of a
// buffer, and writers that the readers read back.
#include "platform/host/little_endian.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace orven_test {
namespace {

TEST(LittleEndian, ReadsInsideTheBufferOnly) {
  const std::vector<std::uint8_t> bytes = {0x34, 0x12, 0xFF, 0x80, 0x01};
  constexpr std::size_t kFar = std::numeric_limits<std::size_t>::max();
  struct Case {
    std::size_t offset;
    std::optional<std::uint16_t> word;
    std::optional<std::uint32_t> dword;
  };
  const Case cases[] = {
      {0, 0x1234, 0x80FF1234u},  // low byte first, and no sign from the high bit
      {1, 0xFF12, 0x0180FF12u},  // the last value that fits ends at the last byte
      {2, 0x80FF, std::nullopt},
      {3, 0x0180, std::nullopt},
      {4, std::nullopt, std::nullopt},  // one byte left
      {5, std::nullopt, std::nullopt},  // at the end
      {6, std::nullopt, std::nullopt},  // past it
      {kFar, std::nullopt, std::nullopt},
      {kFar - 1, std::nullopt, std::nullopt},  // offset + size would wrap to a small number
  };
  for (const Case& c : cases) {
    EXPECT_EQ(le::Read16(bytes, c.offset), c.word) << "at " << c.offset;
    EXPECT_EQ(le::Read32(bytes, c.offset), c.dword) << "at " << c.offset;
    EXPECT_EQ(le::Read16Or(bytes, c.offset, 0xBEEF), c.word.value_or(0xBEEF)) << c.offset;
    EXPECT_EQ(le::Read32Or(bytes, c.offset, 7), c.dword.value_or(7)) << c.offset;
  }
  EXPECT_EQ(le::Read16(std::span<const std::uint8_t>(), 0), std::nullopt);
}

TEST(LittleEndian, WritersGiveWhatTheReadersRead) {
  for (const std::uint32_t value :
       {0u, 1u, 0x7Fu, 0x80u, 0xFFu, 0x1234u, 0x8000FF01u, 0xFFFFFFFFu}) {
    std::vector<std::uint8_t> vector;
    std::string text;
    le::Append32(vector, value);
    le::Append16(vector, static_cast<std::uint16_t>(value));
    le::Append32(text, value);
    le::Append16(text, static_cast<std::uint16_t>(value));
    ASSERT_EQ(vector.size(), 6u);
    EXPECT_EQ(std::string(vector.begin(), vector.end()), text) << value;
    EXPECT_EQ(vector[0], value & 0xFF) << "low byte first";
    EXPECT_EQ(le::Load32(vector.data()), value);
    EXPECT_EQ(le::Load16(vector.data() + 4), value & 0xFFFF);

    std::uint8_t stored[6] = {};
    le::Store32(stored, value);
    le::Store16(stored + 4, static_cast<std::uint16_t>(value));
    EXPECT_EQ(std::vector<std::uint8_t>(stored, stored + 6), vector) << value;
  }
}

}  // namespace
}  // namespace orven_test
