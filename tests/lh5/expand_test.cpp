// The decoder on hand-made streams: chunking, matches, single-symbol codes, damaged headers and
// the three ways an expansion can fail.
#include "korvelin/expand.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "compress.h"
#include "lh5_test_util.h"
#include "platform/dos/faults.h"

namespace {

using lh5test::Lit;
using lh5test::Match;
using lh5test::StreamBuilder;
using lh5test::Symbol;

// A literal/length code over the given symbols, and a position code over classes 0 to 13.
std::vector<std::uint8_t> LiteralCode(const std::vector<unsigned>& symbols) {
  return lh5test::UniformLengths(symbols, 510);
}
std::vector<std::uint8_t> AllPositions() {
  std::vector<unsigned> all;
  for (unsigned p = 0; p < 14; ++p) {
    all.push_back(p);
  }
  return lh5test::UniformLengths(all, 14);
}
std::vector<std::uint8_t> OnlySymbol(unsigned symbol, unsigned alphabet) {
  std::vector<std::uint8_t> lengths(alphabet, 0);
  lengths[symbol] = 1;
  return lengths;
}

// Every literal byte and every match length: the code of a general block.
std::vector<std::uint8_t> FullLiteralCode() {
  std::vector<unsigned> all;
  for (unsigned s = 0; s < 510; ++s) {
    all.push_back(s);
  }
  return LiteralCode(all);
}

std::vector<std::uint8_t> OneBlock(const std::vector<Symbol>& symbols) {
  StreamBuilder b;
  b.Header(static_cast<unsigned>(symbols.size()), FullLiteralCode(), AllPositions());
  b.Put(symbols);
  return b.Bytes();
}

// Bytes produced by `symbols`, counted.
std::uint32_t Produced(const std::vector<Symbol>& symbols) {
  return static_cast<std::uint32_t>(lh5test::Reference(symbols).size());
}

// Symbols that produce `size` bytes of a repeating pattern of `period` distinct bytes.
std::vector<Symbol> Pattern(std::uint32_t size, unsigned period) {
  std::vector<Symbol> s;
  for (unsigned i = 0; i < period && s.size() < size; ++i) {
    s.push_back(Lit('a' + i % 26));
  }
  std::uint32_t made = static_cast<std::uint32_t>(s.size());
  while (made < size) {
    unsigned len = size - made < 256 ? size - made : 256;
    if (len < 3) {
      s.push_back(Lit('!'));
      ++made;
      continue;
    }
    s.push_back(Match(len, period));
    made += len;
  }
  return s;
}

TEST(ExpandStream, ProducesExactlyTheSizeInChunks) {
  struct Case {
    const char* name;
    std::vector<Symbol> symbols;
    std::vector<std::uint16_t> chunks;
  };
  std::vector<Case> cases = {
      {"16,384 bytes: one chunk", Pattern(16384, 5), {16384}},
      {"16,385 bytes: a full chunk and one byte", Pattern(16385, 5), {16384, 1}},
      {"a match of 256 at distance 1", {Lit('B'), Match(256, 1)}, {257}},
      {"a match that reaches before the first byte copies spaces",
       {Lit('x'), Match(5, 100), Lit('y')},
       {7}},
      {"a match at the largest distance",
       [] {
         auto s = Pattern(8192, 97);
         s.push_back(Match(40, 8192));
         return s;
       }(),
       {8232}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto stream = OneBlock(c.symbols);
    auto run = lh5test::Expand(stream, Produced(c.symbols));
    EXPECT_EQ(run.result, 1);
    EXPECT_EQ(run.error, 0);
    EXPECT_EQ(run.chunk_sizes, c.chunks);
    EXPECT_EQ(run.output, lh5test::Reference(c.symbols));
  }
}

TEST(ExpandStream, EmptyOutputStillStartsTheReader) {
  auto stream = OneBlock({Lit('a')});
  auto run = lh5test::Expand(stream, 0);
  EXPECT_EQ(run.result, 1);
  EXPECT_EQ(run.error, 0);
  EXPECT_TRUE(run.chunk_sizes.empty());
  EXPECT_EQ(run.read_calls, 1);
}

TEST(ExpandStream, MatchesAcrossAndIntoChunks) {
  // 16,382 bytes of a period-31 pattern, then two literals, then a match that starts two bytes
  // before the chunk end and so continues as the next chunk's first bytes; then matches early
  // in the second chunk that reach back into the first.
  std::vector<Symbol> s = Pattern(16382, 31);
  s.push_back(Lit('Q'));
  s.push_back(Lit('R'));
  s.push_back(Match(200, 3));
  s.push_back(Match(50, 1000));
  s.push_back(Match(256, 8192));
  s.push_back(Lit('Z'));
  auto stream = OneBlock(s);
  for (std::uint16_t piece : {std::uint16_t{12288}, std::uint16_t{1}, std::uint16_t{7}}) {
    SCOPED_TRACE(piece);
    lh5test::ExpandSetup setup;
    setup.read_piece = piece;
    auto run = lh5test::Expand(stream, Produced(s), setup);
    ASSERT_EQ(run.result, 1);
    EXPECT_EQ(run.chunk_sizes,
              (std::vector<std::uint16_t>{16384, static_cast<std::uint16_t>(Produced(s) - 16384)}));
    EXPECT_EQ(run.output, lh5test::Reference(s));
  }
}

TEST(ExpandStream, AsksForInputWhenA16BitReaderWould) {
  // A reader that always holds the next 16 bits has taken every byte up to 16 bits past the last
  // one consumed; past the end of the input each such byte costs a call that returns 0.
  std::vector<std::vector<Symbol>> streams = {
      Pattern(100, 3), Pattern(16385, 7), {Lit('x'), Match(5, 100)}, Pattern(40000, 29)};
  for (const auto& symbols : streams) {
    StreamBuilder b;
    b.Header(static_cast<unsigned>(symbols.size()), FullLiteralCode(), AllPositions());
    b.Put(symbols);
    const std::size_t bits = b.bits().BitCount();
    const auto stream = b.Bytes();
    const std::size_t taken = (bits + 16 + 7) / 8;
    for (std::uint16_t piece : {std::uint16_t{1}, std::uint16_t{100}, std::uint16_t{12288}}) {
      SCOPED_TRACE(testing::Message() << symbols.size() << " symbols, piece " << piece);
      lh5test::ExpandSetup setup;
      setup.read_piece = piece;
      auto run = lh5test::Expand(stream, Produced(symbols), setup);
      ASSERT_EQ(run.result, 1);
      ASSERT_GE(taken, stream.size());
      const std::size_t expected = (stream.size() + piece - 1) / piece + (taken - stream.size());
      EXPECT_EQ(static_cast<std::size_t>(run.read_calls), expected);
    }
  }
}

TEST(ExpandStream, InputEndingEarlyReadsAsZeroBits) {
  auto s = Pattern(30000, 13);
  auto stream = OneBlock(s);
  const std::size_t keep = stream.size() / 2;
  std::vector<std::uint8_t> cut(stream.begin(), stream.begin() + static_cast<long>(keep));
  auto full = lh5test::Expand(stream, Produced(s));
  auto run = lh5test::Expand(cut, Produced(s));
  EXPECT_EQ(run.result, 1);
  EXPECT_EQ(run.error, 0);
  ASSERT_EQ(run.output.size(), Produced(s));
  // The first chunk came from real input; the rest differs, made of zero bits.
  EXPECT_TRUE(std::equal(run.output.begin(), run.output.begin() + 8000, full.output.begin()));
  EXPECT_NE(run.output, full.output);
}

TEST(ExpandStream, SingleSymbolCodesConsumeNoBits) {
  // Literal code of one symbol: every decode gives 'Z'.
  {
    StreamBuilder b;
    b.Header(5, OnlySymbol('Z', 510), OnlySymbol(0, 14));
    auto run = lh5test::Expand(b.Bytes(), 5);
    EXPECT_EQ(run.result, 1);
    EXPECT_EQ(run.output, std::vector<std::uint8_t>(5, 'Z'));
  }
  // Position code of the single class 3: each match still reads its two extra bits (value
  // 4 + extra, distance value + 1).
  {
    std::vector<Symbol> s;
    for (unsigned i = 0; i < 9; ++i) {
      s.push_back(Lit('a' + i));
    }
    s.push_back(Match(3, 5));  // value 4, extra 0
    s.push_back(Match(4, 8));  // value 7, extra 3
    s.push_back(Lit('!'));
    StreamBuilder b;
    std::vector<unsigned> used;
    for (unsigned i = 0; i < 9; ++i) {
      used.push_back('a' + i);
    }
    used.push_back('!');
    used.push_back(3 + 253);
    used.push_back(4 + 253);
    b.Header(static_cast<unsigned>(s.size()), LiteralCode(used), OnlySymbol(3, 14));
    b.Put(s);
    auto run = lh5test::Expand(b.Bytes(), Produced(s));
    EXPECT_EQ(run.result, 1);
    EXPECT_EQ(run.output, lh5test::Reference(s));
  }
}

TEST(ExpandStream, BlockCountZeroMeans65536) {
  StreamBuilder b;
  b.Header(0, OnlySymbol('q', 510), OnlySymbol(0, 14));
  b.Header(1, OnlySymbol('r', 510), OnlySymbol(0, 14));
  auto run = lh5test::Expand(b.Bytes(), 65537);
  ASSERT_EQ(run.result, 1);
  std::vector<std::uint8_t> expected(65536, 'q');
  expected.push_back('r');
  EXPECT_EQ(run.output, expected);
}

TEST(ExpandStream, HeaderIsReadOnlyWhenASymbolIsNeeded) {
  // The block ends with the output; what follows would be a damaged header but is never read.
  StreamBuilder b;
  b.Header(2, LiteralCode({'o', 'k'}), OnlySymbol(0, 14));
  b.Put({Lit('o'), Lit('k')});
  b.bits().Put(0xFFFF, 16);
  b.bits().Put(0xFFFF, 16);
  auto run = lh5test::Expand(b.Bytes(), 2);
  EXPECT_EQ(run.result, 1);
  EXPECT_EQ(run.output, (std::vector<std::uint8_t>{'o', 'k'}));
}

// A header written bit by bit, for values no encoder sends.
struct RawHeader {
  const char* name;
  std::vector<std::pair<std::uint32_t, unsigned>> fields;  // value, width
};

TEST(ExpandStream, DamagedHeadersAre1002) {
  // Prefixes that are fine: a count, then a code-length code of the single symbol 3 (length 1).
  const std::pair<std::uint32_t, unsigned> count = {10, 16};
  const std::pair<std::uint32_t, unsigned> t_zero = {0, 5};
  const std::pair<std::uint32_t, unsigned> t_single3 = {3, 5};
  std::vector<RawHeader> cases = {
      {"code-length count above 19", {count, {20, 5}}},
      {"code-length single symbol outside the alphabet", {count, t_zero, {19, 5}}},
      {"code-length lengths that leave space empty", {count, {2, 5}, {2, 3}, {2, 3}}},
      {"code-length list with no length", {count, {4, 5}, {0, 3}, {0, 3}, {0, 3}, {0, 2}, {0, 3}}},
      {"a length above 16 in the list", {count, {2, 5}, {7, 3}, {0x3FF, 10}, {0, 1}, {1, 3}}},
      {"literal count above 510", {count, t_zero, t_single3, {511, 9}}},
      {"literal single symbol outside the alphabet", {count, t_zero, t_single3, {0, 9}, {510, 9}}},
      // Code-length code of symbols 0 (length 1) and 2 (length 1): "0" one zero, "1" + 9 bits
      // a run of 20 + value zeros.
      {"a zero run past the literal alphabet",
       {count, {3, 5}, {1, 3}, {0, 3}, {1, 3}, {0, 2}, {510, 9}, {1, 1}, {511, 9}}},
      // 510 lengths of 1 (x = 3, the single code-length symbol) overfill the space.
      {"literal lengths that overfill the space", {count, t_zero, t_single3, {510, 9}}},
      {"position count above 14", {count, t_zero, t_zero, {0, 9}, {'a', 9}, {15, 4}}},
      {"position single symbol outside the alphabet",
       {count, t_zero, t_zero, {0, 9}, {'a', 9}, {0, 4}, {14, 4}}},
      {"position lengths that leave space empty (two of length 2)",
       {count, t_zero, t_zero, {0, 9}, {'a', 9}, {2, 4}, {2, 3}, {2, 3}}},
  };
  for (const RawHeader& c : cases) {
    SCOPED_TRACE(c.name);
    lh5test::BitWriter w;
    for (auto [value, width] : c.fields) {
      w.Put(value, width);
    }
    auto run = lh5test::Expand(w.Bytes(), 10);
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.error, 1002);
    EXPECT_TRUE(run.chunk_sizes.empty());
  }
}

TEST(ExpandStream, ReadWriteAndMemoryFailures) {
  auto s = Pattern(40000, 11);
  auto stream = OneBlock(s);
  struct Case {
    const char* name;
    lh5test::ExpandSetup setup;
    bool memory_refused;
    std::uint16_t error;
    std::size_t chunks_delivered;
  };
  std::vector<Case> cases = {
      {"first read fails", {12288, 1, 0}, false, 1000, 0},
      {"a later read fails after a chunk went out",
       {1, static_cast<int>(stream.size()) - 2, 0},
       false,
       1000,
       2},
      {"first chunk refused", {12288, 0, 1}, false, 1001, 0},
      {"second chunk refused", {12288, 0, 2}, false, 1001, 1},
      {"no work memory", {}, true, 0, 0},
  };
  // Each case runs more often than the layer has global blocks: a way out that kept its block
  // would leave a later expansion without work memory, which ends with error code 0.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int round = 0; round < 300 && !HasFailure(); ++round) {
      dos::faults::Reset();
      if (c.memory_refused) {
        dos::faults::FailNth(dos::faults::Kind::kAlloc, 1);
      }
      auto run = lh5test::Expand(stream, Produced(s), c.setup);
      dos::faults::Reset();
      EXPECT_EQ(run.result, 0) << "round " << round;
      EXPECT_EQ(run.error, c.error) << "round " << round;
      EXPECT_EQ(run.output.size(), c.chunks_delivered * 16384);
      if (c.memory_refused) {
        EXPECT_EQ(run.read_calls, 0);
      }
    }
  }
}

}  // namespace

namespace {

// Random bytes and randomly damaged good streams: every expansion ends with success or one of
// its error codes, and (under the sanitizers) nothing is read or written out of bounds.
TEST(ExpandStream, ArbitraryInputNeverGoesOutOfBounds) {
  std::mt19937 rng(2026);
  auto good = OneBlock(Pattern(20000, 23));
  for (int round = 0; round < 400; ++round) {
    std::vector<std::uint8_t> stream;
    if (round % 2 == 0) {
      stream.resize(rng() % 600);
      for (auto& b : stream) {
        b = static_cast<std::uint8_t>(rng());
      }
    } else {
      stream = good;
      for (int flips = 0; flips < 3; ++flips) {
        stream[rng() % stream.size()] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
      }
    }
    const auto size = static_cast<std::uint32_t>(rng() % 40000);
    auto run = lh5test::Expand(stream, size);
    if (run.result == 1) {
      EXPECT_EQ(run.error, 0);
      EXPECT_EQ(run.output.size(), size);
    } else {
      EXPECT_EQ(run.error, 1002);
    }
  }
}

}  // namespace

namespace {

// Everything an expansion shows to its caller, in order: each read with what it returned and
// each write with its count, the bytes taken, the result and the error code.
struct Trace {
  std::vector<std::int32_t> events;  // a read: -1 - its result; a write: its count
  std::vector<std::uint8_t> output;
  int result = -1;
  std::uint16_t error = 0xFFFF;
};

struct TraceSetup {
  std::uint16_t read_piece = 12288;
  int fail_read_at = 0;     // this read (1-based) returns 0xFFFF
  int refuse_write_at = 0;  // this write (1-based) is refused
};

struct TraceState {
  const std::vector<std::uint8_t>* input;
  std::size_t offset;
  TraceSetup setup;
  Trace* trace;
  int reads;
  int writes;
} g_trace;

std::uint16_t TraceRead(std::uint8_t* buffer, std::uint16_t capacity) {
  std::uint16_t n = 0xFFFF;
  if (++g_trace.reads != g_trace.setup.fail_read_at) {
    const std::size_t left = g_trace.input->size() - g_trace.offset;
    n = static_cast<std::uint16_t>(
        std::min<std::size_t>({left, capacity, g_trace.setup.read_piece}));
    std::copy_n(g_trace.input->begin() + static_cast<long>(g_trace.offset), n, buffer);
    g_trace.offset += n;
  }
  g_trace.trace->events.push_back(-1 - n);
  return n;
}

int TraceWrite(const std::uint8_t* buffer, std::uint16_t count) {
  g_trace.trace->events.push_back(count);
  if (++g_trace.writes == g_trace.setup.refuse_write_at) {
    return 0;
  }
  g_trace.trace->output.insert(g_trace.trace->output.end(), buffer, buffer + count);
  return 1;
}

Trace TraceExpand(ExpandLoop loop, const std::vector<std::uint8_t>& stream, std::uint32_t size,
                  const TraceSetup& setup = {}) {
  Trace trace;
  g_trace = {&stream, 0, setup, &trace, 0, 0};
  trace.result = ExpandStreamWith(loop, TraceRead, TraceWrite, size, trace.error);
  return trace;
}

// Runs both loops and expects the same trace; returns the fast loop's.
Trace ExpectSameInBothLoops(const std::vector<std::uint8_t>& stream, std::uint32_t size,
                            const TraceSetup& setup = {}) {
  Trace portable = TraceExpand(ExpandLoop::kPortable, stream, size, setup);
  Trace fast = TraceExpand(ExpandLoop::kFast, stream, size, setup);
  EXPECT_EQ(fast.result, portable.result);
  EXPECT_EQ(fast.error, portable.error);
  EXPECT_EQ(fast.events, portable.events);
  EXPECT_TRUE(fast.output == portable.output) << "the delivered bytes differ";
  return fast;
}

// A complete code with lengths 1, 2, ..., up to `longest` (twice): the deepest codes there are,
// which the fast loop decodes through second-level tables.
std::vector<std::uint8_t> DeepCode(const std::vector<unsigned>& symbols, unsigned alphabet) {
  std::vector<std::uint8_t> lengths(alphabet, 0);
  for (std::size_t i = 0; i < symbols.size(); ++i) {
    const std::size_t len = i + 1 < symbols.size() ? i + 1 : i;
    lengths[symbols[i]] = static_cast<std::uint8_t>(len);
  }
  return lengths;
}

// Symbols drawn from `used` (literals and match lengths) with distances up to `max_distance`,
// for about `size` bytes.
std::vector<Symbol> RandomSymbols(std::mt19937& rng, const std::vector<unsigned>& used,
                                  std::uint32_t size, unsigned max_distance) {
  std::vector<Symbol> s;
  std::uint32_t made = 0;
  while (made < size) {
    const unsigned symbol = used[rng() % used.size()];
    if (symbol < 256) {
      s.push_back(Lit(symbol));
      ++made;
    } else {
      const auto distance =
          static_cast<unsigned>(1 + rng() % std::min<unsigned>(max_distance, made + 40));
      s.push_back(Match(symbol - kExpandMatchBase, distance));
      made += symbol - kExpandMatchBase;
    }
  }
  return s;
}

TEST(ExpandLoops, CompressedDataAgreesAcrossChunksBlocksAndReads) {
  std::mt19937 rng(16);
  std::vector<std::uint8_t> data;
  // Text-like runs, binary noise and long repeats, so every copy width and both window halves
  // are used; more than four chunks.
  while (data.size() < 70000) {
    const auto kind = static_cast<unsigned>(rng() % 3);
    const std::size_t n = 500 + rng() % 4000;
    for (std::size_t i = 0; i < n; ++i) {
      data.push_back(kind == 0   ? static_cast<std::uint8_t>("lh5 window "[rng() % 11])
                     : kind == 1 ? static_cast<std::uint8_t>(rng())
                                 : static_cast<std::uint8_t>('0' + (i / 3) % (1 + n % 9)));
    }
  }
  qza::CompressOptions small_blocks;
  small_blocks.block_bytes = 1024;
  qza::CompressOptions lazy;
  lazy.optimal = false;
  lazy.block_symbols = 777;
  // Noise alone: blocks stored as bytes at a byte boundary of the stream.
  std::vector<std::uint8_t> noise(70000);
  for (auto& b : noise) {
    b = static_cast<std::uint8_t>(rng());
  }
  // Lines over and over: segments joined into a block of far more than 65,535 bytes.
  std::vector<std::uint8_t> lines;
  while (lines.size() < 300000) {
    const std::string line =
        "2024-01-01 status installed lh5:amd64 " + std::to_string(rng() % 4) + "\n";
    lines.insert(lines.end(), line.begin(), line.end());
  }
  struct Input {
    const std::vector<std::uint8_t>& bytes;
    qza::CompressOptions options;
  };
  for (const Input& input : {Input{data, {}}, Input{data, small_blocks}, Input{data, lazy},
                             Input{noise, {}}, Input{noise, small_blocks}, Input{lines, {}}}) {
    const qza::CompressOptions& options = input.options;
    const auto stream = qza::CompressLh5(input.bytes, options);
    for (std::uint16_t piece : {std::uint16_t{12288}, std::uint16_t{1}, std::uint16_t{13}}) {
      SCOPED_TRACE(testing::Message()
                   << "block bytes " << options.block_bytes << ", piece " << piece);
      TraceSetup setup;
      setup.read_piece = piece;
      Trace t =
          ExpectSameInBothLoops(stream, static_cast<std::uint32_t>(input.bytes.size()), setup);
      EXPECT_EQ(t.result, 1);
      EXPECT_TRUE(t.output == input.bytes);
    }
  }
}

TEST(ExpandLoops, DeepCodesAndSingleSymbolCodesAgree) {
  std::mt19937 rng(3);
  // 17 literal/length symbols with codes of 1 to 16 bits, 14 position classes of 1 to 13.
  const std::vector<unsigned> literal_symbols = {'e', 256, 't', 300, 'a', 259, 'o', 509, 'n',
                                                 257, 'i', 400, 's', 260, 'r', 258, 'h'};
  std::vector<unsigned> positions;
  for (unsigned p = 0; p < 14; ++p) {
    positions.push_back((p * 5) % 14);
  }
  struct Case {
    const char* name;
    std::vector<std::uint8_t> literal;
    std::vector<std::uint8_t> position;
    bool only_class_13;
  };
  std::vector<Case> cases = {
      {"deep literal and position codes", DeepCode(literal_symbols, 510), DeepCode(positions, 14),
       false},
      {"deep literal code, single position class 13", DeepCode(literal_symbols, 510),
       OnlySymbol(13, 14), true},
      {"full literal code, deep position code", FullLiteralCode(), DeepCode(positions, 14), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<unsigned> used;
    for (unsigned s = 0; s < 510; ++s) {
      if (c.literal[s] != 0) {
        used.push_back(s);
      }
    }
    StreamBuilder b;
    std::vector<Symbol> all;
    // Several blocks, so the tables are built again over old ones.
    for (int block = 0; block < 4; ++block) {
      auto s = RandomSymbols(rng, used, 9000, 8192);
      if (c.only_class_13) {
        for (Symbol& sym : s) {
          if (sym.length != 0) {
            sym.value = 4097 + (sym.value % 4096);  // class 13 only
          }
        }
      }
      b.Header(static_cast<unsigned>(s.size()), c.literal, c.position);
      b.Put(s);
      all.insert(all.end(), s.begin(), s.end());
    }
    const auto stream = b.Bytes();
    Trace t = ExpectSameInBothLoops(stream, Produced(all));
    EXPECT_EQ(t.result, 1) << "error " << t.error;
    EXPECT_TRUE(t.output == lh5test::Reference(all));
  }
}

// Hostile and cut streams, failing reads and refused writes: the loops fail alike, at the same
// call, with the same bytes delivered before.
TEST(ExpandLoops, DamagedStreamsAndFailuresAgree) {
  std::mt19937 rng(12);
  std::vector<std::uint8_t> data(50000);
  for (std::size_t i = 0; i < data.size(); ++i) {
    data[i] = static_cast<std::uint8_t>(i % 251 < 40 ? rng() : "abcab"[i % 5]);
  }
  const auto good = qza::CompressLh5(data);
  int failures = 0;
  for (int round = 0; round < 300; ++round) {
    std::vector<std::uint8_t> stream = good;
    switch (round % 4) {
      case 0:  // random bytes; none at all in the first round
        stream.resize(round == 0 ? 0 : rng() % 3000);
        for (auto& b : stream) {
          b = static_cast<std::uint8_t>(rng());
        }
        break;
      case 1:  // a few flipped bits
        for (int flips = 0; flips < 4; ++flips) {
          stream[rng() % stream.size()] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
        }
        break;
      case 2:  // cut short
        stream.resize(rng() % stream.size());
        break;
      default:  // whole, but a read fails or a write is refused
        break;
    }
    TraceSetup setup;
    setup.read_piece = static_cast<std::uint16_t>(round % 3 == 0 ? 12288 : 1 + rng() % 5000);
    if (round % 4 == 3) {
      (round % 8 == 3 ? setup.fail_read_at : setup.refuse_write_at) =
          1 + static_cast<int>(rng() % 4);
    }
    const auto size = static_cast<std::uint32_t>(round % 4 == 0 ? rng() % 40000 : data.size());
    SCOPED_TRACE(testing::Message() << "round " << round);
    Trace t = ExpectSameInBothLoops(stream, size, setup);
    failures += t.result == 0 ? 1 : 0;
  }
  // The rounds include every kind of failure, not only successes.
  EXPECT_GT(failures, 50);
}

}  // namespace
