// Our compressor's streams through our decoder.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "compress.h"
#include "lh5_test_util.h"

namespace {

std::vector<std::uint8_t> Text(std::size_t size) {
  static const char* words[] = {"the ",    "archive ", "member ",  "installer ", "loader ", "of ",
                                "window ", "\r\n",     "Velmora ", "disk ",      "a ",      "and "};
  std::mt19937 rng(7);
  std::vector<std::uint8_t> out;
  while (out.size() < size) {
    std::string w = words[rng() % 12];
    out.insert(out.end(), w.begin(), w.end());
  }
  out.resize(size);
  return out;
}

std::vector<std::uint8_t> Random(std::size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> out(size);
  for (auto& b : out) {
    b = static_cast<std::uint8_t>(rng());
  }
  return out;
}

void ExpectRoundTrip(const std::vector<std::uint8_t>& data, const qza::CompressOptions& options) {
  std::vector<std::uint8_t> stream = qza::CompressLh5(data, options);
  lh5test::ExpandRun run = lh5test::Expand(stream, static_cast<std::uint32_t>(data.size()));
  ASSERT_EQ(run.result, 1) << "error " << run.error;
  ASSERT_EQ(run.output.size(), data.size());
  for (std::size_t i = 0; i < data.size(); ++i) {
    ASSERT_EQ(run.output[i], data[i]) << "first difference at byte " << i;
  }
}

TEST(CompressRoundTrip, ShapesOfInput) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> data;
  };
  std::vector<Case> cases = {
      {"empty", {}},
      {"one byte", {0x41}},
      {"text 100 KB", Text(100000)},
      {"one byte repeated 1 MB", std::vector<std::uint8_t>(1 << 20, 0xAA)},
      {"random 70 KB", Random(70000, 1)},
      {"text then random",
       [] {
         auto t = Text(40000);
         auto r = Random(40000, 2);
         t.insert(t.end(), r.begin(), r.end());
         return t;
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectRoundTrip(c.data, {});
  }
}

TEST(CompressRoundTrip, OtherSettings) {
  struct Case {
    const char* name;
    qza::CompressOptions options;
    std::vector<std::uint8_t> data;
  };
  qza::CompressOptions lazy_one;
  lazy_one.optimal = false;
  lazy_one.block_symbols = 1;
  qza::CompressOptions lazy_big;
  lazy_big.optimal = false;
  lazy_big.block_symbols = 65535;
  lazy_big.max_chain = 1;
  qza::CompressOptions small_blocks;
  small_blocks.block_bytes = 1024;
  small_blocks.passes = 3;
  qza::CompressOptions one_thread;
  one_thread.threads = 1;
  auto mixed = Text(1500000);
  auto noise = Random(600000, 9);
  mixed.insert(mixed.begin() + 700000, noise.begin(), noise.end());
  std::vector<Case> cases = {
      {"lazy, one symbol per block", lazy_one, Text(3000)},
      {"lazy, largest blocks, chain of one", lazy_big, Text(300000)},
      {"optimal, small blocks, three passes", small_blocks, Text(50000)},
      {"optimal, several parts", {}, mixed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectRoundTrip(c.data, c.options);
  }
  // The stream is the same whatever the number of threads.
  EXPECT_EQ(qza::CompressLh5(mixed), qza::CompressLh5(mixed, one_thread));
}

// Bytes that do not compress go out as they stand, in blocks whose literal code is the byte
// itself: a few bytes of header per 32 KB block, and the data on a byte boundary of the stream.
TEST(CompressRoundTrip, IncompressibleBlocksAreStoredAsTheyStand) {
  for (std::size_t size : {std::size_t{1000}, std::size_t{100000}}) {
    SCOPED_TRACE(size);
    auto data = Random(size, 4);
    auto stream = qza::CompressLh5(data);
    const std::size_t blocks = (size + 32767) / 32768;
    EXPECT_LE(stream.size(), size + 9 * blocks);
    // The first block's bytes follow its header: 16 + 10 + 9 + 8 bits.
    ASSERT_GE(stream.size(), 6 + size);
    EXPECT_TRUE(std::equal(data.begin(), data.begin() + 100, stream.begin() + 6));
    ExpectRoundTrip(data, {});
  }
}

// Blocks are joined where one costs fewer bits than two: a repeated phrase becomes a block of
// many parse segments, while noise in the middle stays in blocks of its own, stored as it
// stands, and no block holds more than the 65,535 symbols it can count.
TEST(CompressRoundTrip, BlocksAreJoinedWhereThatCostsNoBits) {
  std::vector<std::uint8_t> phrase;
  for (int i = 0; i < 20000; ++i) {  // 760 KB: one part of the input
    const std::string line = "status installed package:amd64 1.2-3\n";
    phrase.insert(phrase.end(), line.begin(), line.end());
  }
  qza::CompressStats stats;
  ExpectRoundTrip(phrase, {});
  qza::CompressLh5(phrase, {}, &stats);
  // 24 parse segments; the first, parsed before anything is known of the input, may keep a
  // block of its own.
  EXPECT_LE(stats.blocks, 2u) << stats.symbols;

  auto mixed = Text(200000);
  const auto noise = Random(70000, 5);
  mixed.insert(mixed.begin() + 100000, noise.begin(), noise.end());
  stats = {};
  const auto stream = qza::CompressLh5(mixed, {}, &stats);
  ExpectRoundTrip(mixed, {});
  EXPECT_GE(stats.blocks, 4u);  // text, noise in two stored blocks at least, text
  // The noise as it stands, and the text after it starts with no text in its window.
  EXPECT_LE(stream.size(), qza::CompressLh5(Text(200000)).size() + noise.size() + 4096);

  // One symbol per byte: more than 65,535 of them never share a block.
  const auto bytes = Random(200000, 6);
  qza::CompressOptions literal_only;
  literal_only.max_chain = 0;
  stats = {};
  qza::CompressLh5(bytes, literal_only, &stats);
  ExpectRoundTrip(bytes, literal_only);
  EXPECT_GE(stats.blocks, 4u);
}

// The input is read only a few parts ahead of the stream written, whatever its size, and a
// failed read or write ends the compression at once (with its threads).
TEST(CompressParts, HoldsAFewPartsAndStopsOnAFailure) {
  constexpr std::size_t kPart = std::size_t{1} << 20;
  const std::uint64_t size = 16 * kPart;
  qza::CompressOptions options;
  options.threads = 4;
  options.optimal = false;  // the parts go the same way, faster
  std::uint64_t read_parts = 0;
  std::uint64_t most_ahead = 0;
  std::uint64_t written_parts = 0;
  std::mt19937 rng(3);
  const auto read = [&](std::uint8_t* into, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) into[i] = static_cast<std::uint8_t>(rng() % 4);
    ++read_parts;
    most_ahead = std::max(most_ahead, read_parts - written_parts);
    return true;
  };
  const auto write = [&](std::span<const std::uint8_t>) {
    ++written_parts;
    return true;
  };
  ASSERT_TRUE(qza::CompressLh5Parts(size, read, write, options));
  EXPECT_EQ(read_parts, 16u);
  EXPECT_LE(most_ahead, 2u * options.threads + 1);

  for (bool fail_read : {true, false}) {
    SCOPED_TRACE(fail_read ? "read fails" : "write fails");
    read_parts = 0;
    written_parts = 0;
    const bool ok = qza::CompressLh5Parts(
        size,
        [&](std::uint8_t* into, std::size_t n) {
          return (!fail_read || read_parts < 5) && read(into, n);
        },
        [&](std::span<const std::uint8_t> bytes) {
          return (fail_read || written_parts < 3) && write(bytes);
        },
        options);
    EXPECT_FALSE(ok);
    EXPECT_LT(read_parts, 15u);
  }
}

TEST(LimitedCodeLengths, StaysWithinLimitAndFillsCodeSpace) {
  // Fibonacci counts make an unlimited Huffman code as deep as there are symbols.
  std::vector<std::uint32_t> freq(30);
  std::uint32_t a = 1;
  std::uint32_t b = 1;
  for (auto& f : freq) {
    f = a;
    std::uint32_t c = a + b;
    a = b;
    b = c;
  }
  for (unsigned limit : {16u, 8u, 5u}) {
    auto lengths = qza::LimitedCodeLengths(freq, limit);
    std::uint64_t kraft = 0;
    for (auto l : lengths) {
      ASSERT_GE(l, 1);
      ASSERT_LE(l, limit);
      kraft += std::uint64_t{1} << (limit - l);
    }
    EXPECT_EQ(kraft, std::uint64_t{1} << limit) << "limit " << limit;
  }
}

}  // namespace
