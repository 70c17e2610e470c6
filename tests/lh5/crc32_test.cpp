// The CRC-32 in all its forms against the one-lookup-per-byte loop.
#include "korvelin/crc32.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

// The function works on the raw register, so the caller starts it at all ones and inverts the
// result.
TEST(Crc32, KnownValues) {
  const std::uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  EXPECT_EQ(~Crc32Update(0xFFFFFFFFu, check, sizeof check), 0xCBF43926u);
  // With no bytes the register stays all ones, which inverts to 0; the null pointer must not be
  // read.
  EXPECT_EQ(~Crc32Update(0xFFFFFFFFu, nullptr, 0), 0u);
  EXPECT_EQ(crc32_detail::kTable[1], 0x77073096u);
  // For 128 only the last of the eight shifts pushes out a 1, so the entry is the reflected
  // polynomial itself.
  EXPECT_EQ(crc32_detail::kTable[128], 0xEDB88320u);
  EXPECT_EQ(crc32_detail::kTable[255], 0x2D02EF8Du);
}

TEST(Crc32, FastFormsMatchTheByteLoopOnAnySizeAndAlignment) {
  std::mt19937 rng(1992);
  // The 64 spare bytes cover the largest offset, 63, on top of the largest size drawn.
  std::vector<std::uint8_t> data(70000 + 64);
  for (auto& b : data) {
    b = static_cast<std::uint8_t>(rng());
  }
  std::vector<std::size_t> sizes = {0,  1,   7,   8,   15,  16,   17,    63,   64,
                                    65, 127, 128, 129, 255, 4096, 16384, 65535};
  for (int i = 0; i < 200; ++i) {
    sizes.push_back(rng() % 70000);
  }
  for (std::size_t size : sizes) {
    const std::size_t offset = rng() % 64;
    const std::uint32_t start = static_cast<std::uint32_t>(rng());
    const std::uint8_t* p = data.data() + offset;
    const std::uint32_t expected = crc32_detail::UpdateBytewise(start, p, size);
    SCOPED_TRACE(testing::Message() << "size " << size << " offset " << offset);
    ASSERT_EQ(crc32_detail::UpdateSliced(start, p, size), expected);
    ASSERT_EQ(crc32_detail::UpdateFolded(start, p, size), expected);
    ASSERT_EQ(Crc32UpdateLong(start, p, size), expected);
    // The count is 16 bits wide here, so a larger size would be cut by the cast and cover fewer
    // bytes.
    if (size <= 0xFFFF) {
      ASSERT_EQ(Crc32Update(start, p, static_cast<std::uint16_t>(size)), expected);
    }
  }
}

TEST(Crc32, PiecesGiveTheSameAsTheWhole) {
  std::vector<std::uint8_t> data(50000);
  for (std::size_t i = 0; i < data.size(); ++i) {
    // The shifted term raises each next stretch of 256 bytes by 2; without it they would all be
    // alike.
    data[i] = static_cast<std::uint8_t>(i * 131 + (i >> 7));
  }
  std::uint32_t whole = ~Crc32UpdateLong(0xFFFFFFFFu, data.data(), data.size());
  std::uint32_t c = 0xFFFFFFFFu;
  // 50000 bytes make three pieces of 16384 and a last one of 848, the register passing from each
  // to the next.
  for (std::size_t at = 0; at < data.size(); at += 16384) {
    std::size_t n = std::min<std::size_t>(16384, data.size() - at);
    c = Crc32Update(c, data.data() + at, static_cast<std::uint16_t>(n));
  }
  EXPECT_EQ(~c, whole);
}

}  // namespace
