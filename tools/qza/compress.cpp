// The -lh5- compressor.
//
// The input is taken in parts of 1 MB (each with the 8 KB window before it), parsed and coded
// by worker threads and put together in order. In a part, matches are found through hash chains
// (inside a long match the search follows it with a few candidates only), then parsed for the
// fewest bits in segments, each with the statistics of the one before; neighbouring segments
// are joined into one block where that costs no bits, and each block is parsed again with its
// own statistics. The lazy parse (a match is put off by one byte when the next position holds
// a longer one) is the fast alternative. Every block gets codes built from its own counts.
#include "compress.h"

#include <algorithm>
#include <array>
#include <bit>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "korvelin/expand.h"

namespace qza {
namespace {

constexpr unsigned kLiteralSymbols = 510;  // 256 literals and 254 match lengths (3 to 256)
constexpr unsigned kLengthSymbols = 19;    // the code-length code's alphabet
constexpr unsigned kPositionSymbols = 14;  // position classes 0 to 13
constexpr unsigned kMinMatch = 3;
constexpr unsigned kMaxMatch = 256;
constexpr std::uint32_t kMaxDistance = 8192;
constexpr unsigned kHashBits = 16;  // most; a small input gets a smaller table
constexpr unsigned kHash3Bits = 14;
constexpr std::uint32_t kChainSize = 1u << 14;  // > kMaxDistance, a power of two
// The input is compressed in parts of this many bytes, each with the window before it, parsed
// and coded side by side; the stream does not depend on how many threads run.
constexpr std::size_t kPartBytes = std::size_t{1} << 20;

class BitWriter {
 public:
  explicit BitWriter(std::vector<std::uint8_t>& out) : out_(out) {}
  // Appends the low `n` bits of `value` (n up to 32), most significant first.
  void Put(std::uint32_t value, unsigned n) {
    if (n == 0) {
      return;
    }
    acc_ = (acc_ << n) | (value & ((std::uint64_t{1} << n) - 1));
    count_ += n;
    while (count_ >= 8) {
      count_ -= 8;
      out_.push_back(static_cast<std::uint8_t>(acc_ >> count_));
    }
  }
  void Flush() {
    if (count_ > 0) {
      out_.push_back(static_cast<std::uint8_t>(acc_ << (8 - count_)));
      count_ = 0;
    }
  }
  // Bits written so far, and a way back to an earlier count.
  std::size_t BitCount() const { return out_.size() * 8 + count_; }
  struct Mark {
    std::size_t bytes;
    std::uint64_t acc;
    unsigned count;
  };
  Mark Here() const { return {out_.size(), acc_, count_}; }
  void Rewind(const Mark& m) {
    out_.resize(m.bytes);
    acc_ = m.acc;
    count_ = m.count;
  }

 private:
  std::vector<std::uint8_t>& out_;
  std::uint64_t acc_ = 0;
  unsigned count_ = 0;
};

// Canonical codes for a length list (RFC 1951, 3.2.2).
std::vector<std::uint16_t> CanonicalCodes(std::span<const std::uint8_t> lengths) {
  std::array<std::uint32_t, 18> per_length{};
  for (std::uint8_t l : lengths) {
    ++per_length[l];
  }
  per_length[0] = 0;
  std::array<std::uint32_t, 18> next{};
  std::uint32_t code = 0;
  for (unsigned l = 1; l <= 16; ++l) {
    code = (code + per_length[l - 1]) << 1;
    next[l] = code;
  }
  std::vector<std::uint16_t> codes(lengths.size(), 0);
  for (std::size_t s = 0; s < lengths.size(); ++s) {
    if (lengths[s] != 0) {
      codes[s] = static_cast<std::uint16_t>(next[lengths[s]]++);
    }
  }
  return codes;
}

// The position symbol of a match value: its bit length (0 for 0).
inline unsigned PositionClass(std::uint32_t value) {
  return value == 0 ? 0u : 32u - static_cast<unsigned>(__builtin_clz(value));
}

// One decoded item: a literal (length 0) or a match.
struct Item {
  std::uint16_t length;  // 0 for a literal, else 3 to 256
  std::uint16_t value;   // the literal byte, or distance - 1
};

// How many bytes from the start of `a` and `b` agree, up to `limit`; eight at a time while
// eight remain.
inline unsigned MatchLength(const std::uint8_t* a, const std::uint8_t* b, unsigned limit) {
  unsigned len = 0;
  while (len + 8 <= limit) {
    std::uint64_t x;
    std::uint64_t y;
    std::memcpy(&x, a + len, 8);
    std::memcpy(&y, b + len, 8);
    if (x != y) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
      return len + static_cast<unsigned>(__builtin_ctzll(x ^ y) >> 3);
#else
      return len + static_cast<unsigned>(__builtin_clzll(x ^ y) >> 3);
#endif
    }
    len += 8;
  }
  while (len < limit && a[len] == b[len]) {
    ++len;
  }
  return len;
}

// Hash chains over four-byte prefixes find the longer matches; for three-byte matches only the
// most recent position with the same three bytes is kept, since a far one rarely pays.
class MatchFinder {
 public:
  // The tables are sized by the input, so that a small member costs little to start.
  MatchFinder(std::span<const std::uint8_t> data, const CompressOptions& options)
      : data_(data),
        options_(options),
        hash_bits_(std::clamp(static_cast<unsigned>(std::bit_width(data.size())), 10u, kHashBits)),
        hash3_bits_(std::min(kHash3Bits, hash_bits_)),
        head_(std::size_t{1} << hash_bits_, -1),
        head3_(std::size_t{1} << hash3_bits_, -1),
        prev_(
            std::min<std::size_t>(kChainSize, std::bit_ceil(std::max<std::size_t>(data.size(), 1))),
            -1) {}

  // Starts the chains at `pos`: only the window before it is hashed, so that separate parts of
  // the input can be searched independently.
  void StartAt(std::size_t pos) { inserted_ = pos > kMaxDistance ? pos - kMaxDistance : 0; }

  // Adds every position before `end` to the chains.
  void InsertUpTo(std::size_t end) {
    end = std::min(end, data_.size());
    for (; inserted_ < end; ++inserted_) {
      const std::size_t p = inserted_;
      if (p + 4 <= data_.size()) {
        const std::uint32_t h = Hash4(p);
        prev_[p & (prev_.size() - 1)] = head_[h];
        head_[h] = static_cast<std::int32_t>(p);
      }
      if (p + 3 <= data_.size()) {
        head3_[Hash3(p)] = static_cast<std::int32_t>(p);
      }
    }
  }

  // Every match at `pos` that is longer than the ones nearer to it, nearest first, up to
  // `limit` bytes (earlier positions must be inserted). Returns how many were stored.
  unsigned Candidates(std::size_t pos, std::size_t limit, std::pair<unsigned, std::uint32_t>* out,
                      unsigned capacity, std::uint32_t max_chain) const {
    const std::size_t avail = std::min(data_.size() - pos, limit);
    if (avail < kMinMatch) {
      return 0;
    }
    const unsigned max_len = static_cast<unsigned>(std::min<std::size_t>(avail, kMaxMatch));
    const std::uint8_t* here = data_.data() + pos;
    unsigned best = kMinMatch - 1;
    unsigned stored = 0;
    auto consider = [&](std::int32_t cand) {
      const std::uint32_t distance =
          static_cast<std::uint32_t>(pos - static_cast<std::size_t>(cand));
      const std::uint8_t* there = data_.data() + cand;
      if (there[best] != here[best] || there[0] != here[0] || there[1] != here[1]) {
        return false;
      }
      const unsigned len = MatchLength(here, there, max_len);
      if (len <= best) {
        return false;
      }
      best = len;
      if (stored == capacity) {
        --stored;  // keep the longest in the last place
      }
      out[stored++] = {len, distance};
      return len >= max_len || len >= options_.nice_length;
    };
    const std::int32_t near3 = head3_[Hash3(pos)];
    if (near3 >= 0 && pos - static_cast<std::size_t>(near3) <= kMaxDistance && consider(near3)) {
      return stored;
    }
    if (max_len < 4) {
      return stored;
    }
    std::int32_t cand = head_[Hash4(pos)];
    std::uint32_t chain = max_chain;
    while (cand >= 0 && chain-- > 0) {
      if (pos - static_cast<std::size_t>(cand) > kMaxDistance) {
        break;
      }
      if (best >= max_len || consider(cand)) {
        break;
      }
      const std::int32_t next = prev_[static_cast<std::size_t>(cand) & (prev_.size() - 1)];
      if (next >= cand) {
        break;
      }
      cand = next;
    }
    return stored;
  }

  // The longest match at `pos` if it is longer than `at_least`; length 0 otherwise.
  std::pair<unsigned, std::uint32_t> Longest(std::size_t pos, unsigned at_least) const {
    std::pair<unsigned, std::uint32_t> found[4];
    const unsigned n = Candidates(pos, data_.size() - pos, found, 4, options_.max_chain);
    if (n == 0 || found[n - 1].first <= at_least) {
      return {0, 0};
    }
    return found[n - 1];
  }

 private:
  std::uint32_t Hash4(std::size_t pos) const {
    std::uint32_t v;
    std::memcpy(&v, data_.data() + pos, 4);
    return (v * 2654435761u) >> (32 - hash_bits_);
  }
  std::uint32_t Hash3(std::size_t pos) const {
    const std::uint8_t* p = data_.data() + pos;
    const std::uint32_t v = (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
    return (v * 2654435761u) >> (32 - hash3_bits_);
  }

  std::span<const std::uint8_t> data_;
  const CompressOptions& options_;
  unsigned hash_bits_;
  unsigned hash3_bits_;
  std::vector<std::int32_t> head_;
  std::vector<std::int32_t> head3_;
  std::vector<std::int32_t> prev_;
  std::size_t inserted_ = 0;
};

// A long match at a far distance costs about as much as its bytes sent as literals.
bool WorthTaking(unsigned length, std::uint32_t distance) {
  return length > kMinMatch || distance <= 2048;
}

void WriteSmallLengths(BitWriter& out, std::span<const std::uint8_t> lengths, unsigned count_bits,
                       bool run_after_third) {
  unsigned n = static_cast<unsigned>(lengths.size());
  while (n > 0 && lengths[n - 1] == 0) {
    --n;
  }
  out.Put(n, count_bits);
  unsigned i = 0;
  while (i < n) {
    unsigned len = lengths[i++];
    if (len < 7) {
      out.Put(len, 3);
    } else {
      out.Put(7, 3);
      for (unsigned k = 7; k < len; ++k) {
        out.Put(1, 1);
      }
      out.Put(0, 1);
    }
    if (run_after_third && i == 3) {
      unsigned zeros = 0;
      while (zeros < 3 && i < n && lengths[i] == 0) {
        ++zeros;
        ++i;
      }
      out.Put(zeros, 2);
    }
  }
}

// How many symbols of `lengths` are used, and the first one.
std::pair<unsigned, unsigned> UsedSymbols(std::span<const std::uint8_t> lengths) {
  unsigned used = 0;
  unsigned first = 0;
  for (unsigned s = 0; s < lengths.size(); ++s) {
    if (lengths[s] != 0) {
      if (used++ == 0) {
        first = s;
      }
    }
  }
  return {used, first};
}

// A small code (code-length or position) with its length list, or as a single symbol.
void WriteSmallCode(BitWriter& out, std::span<const std::uint32_t> freq,
                    std::vector<std::uint8_t>& lengths, unsigned count_bits, bool run) {
  lengths = LimitedCodeLengths(freq, 16);
  auto [used, first] = UsedSymbols(lengths);
  if (used <= 1) {
    out.Put(0, count_bits);
    out.Put(first, count_bits);
    std::fill(lengths.begin(), lengths.end(), 0);
    return;
  }
  WriteSmallLengths(out, lengths, count_bits, run);
}

// A block of `raw` bytes sent as literals of the identity code: every literal 8 bits long, so
// its code is the byte itself. The position code, unused, is sent in the form whose length
// puts the data on a byte boundary, where a decoder can copy it as it stands.
void WriteStoredBlock(BitWriter& out, std::span<const std::uint8_t> raw) {
  out.Put(static_cast<std::uint32_t>(raw.size()), 16);
  out.Put(0, 5);  // the code-length code: the single symbol 10, a length of 8
  out.Put(10, 5);
  out.Put(256, 9);  // 256 literal lengths, each decoded without a bit
  // The position code as a single symbol takes 8 bits; as classes 0 and n - 1 of length 1
  // (n from 2 to 9), 4 + 3n bits. Together they give every remainder modulo 8.
  const unsigned phase = static_cast<unsigned>((out.BitCount() + 8) % 8);
  if (phase == 0) {
    out.Put(0, 4);
    out.Put(0, 4);
  } else {
    unsigned n = 2;
    while ((out.BitCount() + 4 + 3 * n) % 8 != 0) {
      ++n;
    }
    out.Put(n, 4);
    out.Put(1, 3);
    for (unsigned i = 1; i + 1 < n; ++i) {
      out.Put(0, 3);
    }
    out.Put(1, 3);
  }
  for (std::uint8_t b : raw) {
    out.Put(b, 8);
  }
}

// Bits of a stored block of `bytes` bytes, at most: the header with its longest position code.
constexpr std::size_t StoredBlockBits(std::size_t bytes) {
  return 16 + 10 + 9 + (4 + 3 * 9) + 8 * bytes;
}

// A block's symbol counts.
struct Frequencies {
  std::vector<std::uint32_t> literal = std::vector<std::uint32_t>(kLiteralSymbols, 0);
  std::vector<std::uint32_t> position = std::vector<std::uint32_t>(kPositionSymbols, 0);
  std::size_t symbols = 0;
  std::size_t bytes = 0;  // of input the symbols make

  explicit Frequencies(std::span<const Item> items = {}) {
    for (const Item& it : items) {
      if (it.length == 0) {
        ++literal[it.value];
        ++bytes;
      } else {
        ++literal[it.length + kExpandMatchBase];
        ++position[PositionClass(it.value)];
        bytes += it.length;
      }
    }
    symbols = items.size();
  }
  void Add(const Frequencies& o) {
    for (unsigned s = 0; s < kLiteralSymbols; ++s) literal[s] += o.literal[s];
    for (unsigned p = 0; p < kPositionSymbols; ++p) position[p] += o.position[p];
    symbols += o.symbols;
    bytes += o.bytes;
  }
};

// The code lengths a block's header sends.
struct BlockCodes {
  std::vector<std::uint8_t> literal;
  std::vector<std::uint8_t> position;  // all 0 when the position code is a single symbol
};

// Writes the header of a coded block of `f.symbols` symbols: the counts give the codes.
BlockCodes WriteBlockHeader(BitWriter& out, const Frequencies& f) {
  std::vector<std::uint32_t> literal_freq = f.literal;
  // Two used symbols at least: a literal code sent as a single symbol is valid but not read by
  // every decoder, and the second symbol costs one bit per symbol at most.
  {
    unsigned used = 0;
    for (std::uint32_t count : literal_freq) {
      used += count != 0 ? 1u : 0u;
    }
    if (used < 2) {
      literal_freq[literal_freq[0] == 0 ? 0 : 1] = 1;
    }
  }
  std::vector<std::uint8_t> literal_lengths = LimitedCodeLengths(literal_freq, 16);
  unsigned n = kLiteralSymbols;
  while (n > 0 && literal_lengths[n - 1] == 0) {
    --n;
  }

  // The literal/length lengths as code-length symbols: 0 one zero, 1 a run of 3 to 18 zeros,
  // 2 a run of 20 to 531 zeros, 3 to 18 the lengths 1 to 16.
  struct LengthSymbol {
    std::uint8_t symbol;
    std::uint16_t extra;
  };
  std::vector<LengthSymbol> length_symbols;
  for (unsigned i = 0; i < n;) {
    if (literal_lengths[i] != 0) {
      length_symbols.push_back({static_cast<std::uint8_t>(literal_lengths[i] + 2), 0});
      ++i;
      continue;
    }
    unsigned run = 0;
    while (i + run < n && literal_lengths[i + run] == 0) {
      ++run;
    }
    i += run;
    while (run > 0) {
      if (run <= 2) {
        length_symbols.push_back({0, 0});
        --run;
      } else if (run <= 18) {
        length_symbols.push_back({1, static_cast<std::uint16_t>(run - 3)});
        run = 0;
      } else if (run == 19) {
        length_symbols.push_back({0, 0});
        length_symbols.push_back({1, 15});
        run = 0;
      } else {
        unsigned take = std::min(run, 531u);
        length_symbols.push_back({2, static_cast<std::uint16_t>(take - 20)});
        run -= take;
      }
    }
  }
  std::vector<std::uint32_t> length_freq(kLengthSymbols, 0);
  for (const LengthSymbol& ls : length_symbols) {
    ++length_freq[ls.symbol];
  }

  out.Put(static_cast<std::uint32_t>(f.symbols), 16);
  // The code-length code: the code in which the literal/length code lengths are sent.
  std::vector<std::uint8_t> length_code_lengths;
  WriteSmallCode(out, length_freq, length_code_lengths, 5, true);
  const bool length_code_single = UsedSymbols(length_code_lengths).first == 0;
  std::vector<std::uint16_t> length_code_codes = CanonicalCodes(length_code_lengths);
  out.Put(n, 9);
  for (const LengthSymbol& ls : length_symbols) {
    if (!length_code_single) {
      out.Put(length_code_codes[ls.symbol], length_code_lengths[ls.symbol]);
    }
    if (ls.symbol == 1) {
      out.Put(ls.extra, 4);
    } else if (ls.symbol == 2) {
      out.Put(ls.extra, 9);
    }
  }
  std::vector<std::uint8_t> position_lengths;
  WriteSmallCode(out, f.position, position_lengths, 4, false);
  return {std::move(literal_lengths), std::move(position_lengths)};
}

// Bits of the block with counts `f` coded with its own codes.
std::size_t CodedBlockBits(const Frequencies& f) {
  std::vector<std::uint8_t> scratch;
  BitWriter header(scratch);
  const BlockCodes codes = WriteBlockHeader(header, f);
  std::size_t bits = header.BitCount();
  for (unsigned s = 0; s < kLiteralSymbols; ++s) {
    bits += std::size_t{f.literal[s]} * codes.literal[s];
  }
  for (unsigned p = 0; p < kPositionSymbols; ++p) {
    bits += std::size_t{f.position[p]} * (codes.position[p] + (p > 1 ? p - 1 : 0));
  }
  return bits;
}

void WriteCodedBlock(BitWriter& out, std::span<const Item> items) {
  const BlockCodes codes = WriteBlockHeader(out, Frequencies(items));
  const std::vector<std::uint8_t>& literal_lengths = codes.literal;
  const std::vector<std::uint8_t>& position_lengths = codes.position;
  std::vector<std::uint16_t> position_codes = CanonicalCodes(position_lengths);
  std::vector<std::uint16_t> literal_codes = CanonicalCodes(literal_lengths);

  for (const Item& it : items) {
    if (it.length == 0) {
      out.Put(literal_codes[it.value], literal_lengths[it.value]);
      continue;
    }
    const unsigned s = it.length + kExpandMatchBase;
    out.Put(literal_codes[s], literal_lengths[s]);
    const unsigned p = PositionClass(it.value);
    out.Put(position_codes[p],
            position_lengths[p]);  // length 0 when the position code is a single symbol
    if (p > 1) {
      out.Put(it.value - (1u << (p - 1)), p - 1);
    }
  }
}

// Bit costs of every symbol, from the code lengths of a block already parsed.
struct CostModel {
  std::array<std::uint32_t, kLiteralSymbols> literal{};
  std::array<std::uint32_t, kPositionSymbols> position{};  // with the extra bits

  // A first guess for a block nothing is known about yet.
  static CostModel Initial() {
    CostModel m;
    for (unsigned s = 0; s < 256; ++s) {
      m.literal[s] = 8;
    }
    for (unsigned s = 256; s < kLiteralSymbols; ++s) {
      m.literal[s] = s < 256 + 16 ? 6 : 10;
    }
    for (unsigned p = 0; p < kPositionSymbols; ++p) {
      m.position[p] = 4 + (p > 1 ? p - 1 : 0);
    }
    return m;
  }

  static CostModel From(std::span<const Item> items) {
    std::vector<std::uint32_t> lf(kLiteralSymbols, 0);
    std::vector<std::uint32_t> pf(kPositionSymbols, 0);
    for (const Item& it : items) {
      if (it.length == 0) {
        ++lf[it.value];
      } else {
        ++lf[it.length + kExpandMatchBase];
        ++pf[PositionClass(it.value)];
      }
    }
    auto ll = LimitedCodeLengths(lf, 16);
    auto pl = LimitedCodeLengths(pf, 16);
    CostModel m;
    // Symbols the block did not use may still be worth a little in the next pass.
    for (unsigned s = 0; s < kLiteralSymbols; ++s) {
      m.literal[s] = ll[s] != 0 ? ll[s] : 14;
    }
    for (unsigned p = 0; p < kPositionSymbols; ++p) {
      m.position[p] = (pl[p] != 0 ? pl[p] : 8) + (p > 1 ? p - 1 : 0);
    }
    return m;
  }
};

constexpr unsigned kMaxCandidates = 8;

// The matches found at every position of a part: for position i (from the part's start), the
// candidates from first[i] to first[i + 1], each a length (9 bits) and a distance - 1 (13 bits).
struct Candidates {
  std::vector<std::uint32_t> first;
  std::vector<std::uint32_t> packed;

  static std::uint32_t Pack(unsigned length, std::uint32_t distance) {
    return (static_cast<std::uint32_t>(length) << 13) | (distance - 1);
  }
  static unsigned Length(std::uint32_t c) { return c >> 13; }
  static std::uint32_t Value(std::uint32_t c) { return c & 0x1FFF; }
};

// The cheapest items for data[begin, end) under `model`, by a shortest path over the byte
// positions; `cands` holds the matches at each position from `at` (the position of `begin`),
// which may run past `end`.
std::vector<Item> ParseOptimal(std::span<const std::uint8_t> data, std::size_t begin,
                               std::size_t end, const Candidates& cands, std::size_t at,
                               const CostModel& model) {
  const std::size_t n = end - begin;
  constexpr std::uint32_t kInfinite = 0xFFFFFFFFu;
  std::vector<std::uint32_t> price(n + 1, kInfinite);
  std::vector<Item> from(n + 1, Item{0, 0});
  price[0] = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t here = price[i];
    if (here == kInfinite) {
      continue;
    }
    const std::uint32_t lit = here + model.literal[data[begin + i]];
    if (lit < price[i + 1]) {
      price[i + 1] = lit;
      from[i + 1] = {0, data[begin + i]};
    }
    unsigned prev_len = kMinMatch - 1;
    const unsigned room = static_cast<unsigned>(std::min<std::size_t>(n - i, kMaxMatch));
    for (std::uint32_t k = cands.first[at + i]; k < cands.first[at + i + 1]; ++k) {
      const unsigned len = std::min(Candidates::Length(cands.packed[k]), room);
      if (len <= prev_len) {
        break;
      }
      const std::uint32_t value = Candidates::Value(cands.packed[k]);
      const std::uint32_t base = here + model.position[PositionClass(value)];
      // All lengths of a short candidate; of a long one, its full length and a few below it.
      unsigned first = prev_len + 1;
      if (len - first > 8) {
        first = len - 8;
      }
      for (unsigned l = first; l <= len; ++l) {
        const std::uint32_t cost = base + model.literal[l + kExpandMatchBase];
        if (cost < price[i + l]) {
          price[i + l] = cost;
          from[i + l] = {static_cast<std::uint16_t>(l), static_cast<std::uint16_t>(value)};
        }
      }
      prev_len = len;
    }
  }
  std::vector<Item> items;
  for (std::size_t pos = n; pos > 0;) {
    const Item it = from[pos];
    items.push_back(it);
    pos -= it.length == 0 ? 1 : it.length;
  }
  std::reverse(items.begin(), items.end());
  return items;
}

// The matches at every position of data[begin, end); inside a long match only the positions
// are hashed.
Candidates FindCandidates(std::span<const std::uint8_t> data, std::size_t begin, std::size_t end,
                          const CompressOptions& options) {
  MatchFinder finder(data, options);
  finder.StartAt(begin);
  Candidates cands;
  cands.first.reserve(end - begin + 1);
  cands.packed.reserve((end - begin) * 2);
  std::size_t skip_to = begin;
  std::pair<unsigned, std::uint32_t> found[kMaxCandidates];
  const std::size_t segment = std::clamp<std::size_t>(options.block_bytes, 1024, 60000);
  for (std::size_t i = begin; i < end; ++i) {
    finder.InsertUpTo(i);
    cands.first.push_back(static_cast<std::uint32_t>(cands.packed.size()));
    if ((i - begin) % segment == 0) {
      skip_to = i;
    }
    // Inside a long match the search follows it with a few candidates only.
    const std::uint32_t chain = i < skip_to ? options.inside_chain : options.max_chain;
    if (chain == 0) {
      continue;
    }
    const unsigned c = finder.Candidates(i, end - i, found, kMaxCandidates, chain);
    for (unsigned k = 0; k < c; ++k) {
      cands.packed.push_back(Candidates::Pack(found[k].first, found[k].second));
    }
    if (c > 0 && found[c - 1].first >= options.skip_length) {
      skip_to = i + found[c - 1].first;
    }
  }
  cands.first.push_back(static_cast<std::uint32_t>(cands.packed.size()));
  return cands;
}

std::vector<std::vector<Item>> JoinBlocks(std::vector<std::vector<Item>> blocks);

// The blocks of data[begin, end), parsed independently of the rest of the input (the window
// before `begin` is still searched). Segments of `block_bytes` are parsed in turn, each with the
// statistics of the one before; neighbours are joined where that costs no bits; each joined block
// is then parsed again `passes` - 1 times with the statistics of its previous parse.
std::vector<std::vector<Item>> ParsePart(std::span<const std::uint8_t> data, std::size_t begin,
                                         std::size_t end, const CompressOptions& options) {
  const Candidates cands = FindCandidates(data, begin, end, options);
  const std::size_t segment = std::clamp<std::size_t>(options.block_bytes, 1024, 60000);
  std::vector<std::vector<Item>> blocks;
  CostModel model = CostModel::Initial();
  for (std::size_t first = begin; first < end; first += segment) {
    const std::size_t last = std::min(end, first + segment);
    blocks.push_back(ParseOptimal(data, first, last, cands, first - begin, model));
    model = CostModel::From(blocks.back());
  }
  blocks = JoinBlocks(std::move(blocks));
  if (options.passes <= 1) {
    return blocks;
  }
  std::vector<std::vector<Item>> parsed;
  std::size_t first = begin;
  for (std::vector<Item>& items : blocks) {
    std::size_t bytes = 0;
    for (const Item& it : items) {
      bytes += it.length == 0 ? 1 : it.length;
    }
    for (unsigned pass = 1; pass < options.passes; ++pass) {
      std::vector<Item> again =
          ParseOptimal(data, first, first + bytes, cands, first - begin, CostModel::From(items));
      if (again.size() > 65535) {
        break;  // a block counts its symbols in 16 bits
      }
      items = std::move(again);
    }
    parsed.push_back(std::move(items));
    first += bytes;
  }
  return parsed;
}

// The blocks of data[begin, end) parsed lazily (a match is put off by one byte when the next
// position holds a longer one), each of up to `block_symbols` items.
std::vector<std::vector<Item>> ParsePartLazy(std::span<const std::uint8_t> data, std::size_t begin,
                                             std::size_t end, const CompressOptions& options) {
  std::vector<std::vector<Item>> blocks;
  MatchFinder finder(data, options);
  finder.StartAt(begin);
  const std::size_t block_limit = std::clamp<std::uint32_t>(options.block_symbols, 1, 65535);
  std::vector<Item> items;
  auto emit = [&](Item it) {
    items.push_back(it);
    if (items.size() == block_limit) {
      blocks.push_back(std::move(items));
      items.clear();
    }
  };
  std::size_t pos = begin;
  while (pos < end) {
    finder.InsertUpTo(pos);
    auto [len, dist] = finder.Longest(pos, 0);
    if (len >= kMinMatch && !WorthTaking(len, dist)) {
      len = 0;
    }
    if (len < kMinMatch) {
      emit({0, data[pos]});
      ++pos;
      continue;
    }
    while (len < options.nice_length && pos + 1 < end) {
      finder.InsertUpTo(pos + 1);
      auto [len2, dist2] = finder.Longest(pos + 1, len);
      if (len2 <= len || !WorthTaking(len2, dist2)) {
        break;
      }
      emit({0, data[pos]});
      ++pos;
      len = len2;
      dist = dist2;
    }
    emit({static_cast<std::uint16_t>(len), static_cast<std::uint16_t>(dist - 1)});
    pos += len;
  }
  if (!items.empty()) {
    blocks.push_back(std::move(items));
  }
  return blocks;
}

// One part's coded blocks: bits in order, and after them, where a block is better stored, that
// block's bytes. A stored block's header depends on the bit position in the whole stream, so it
// is written when the parts are put together.
struct PartPiece {
  std::vector<std::uint8_t> bytes;  // coded blocks, the last byte filled from the top
  std::size_t bits = 0;
  std::size_t stored_at = 0;  // then a stored block of input[stored_at, stored_at + stored_size)
  std::size_t stored_size = 0;
};

struct Part {
  std::vector<std::uint8_t> input;  // the window before the part, then the part
  std::size_t begin = 0;            // where the part starts in `input`
  std::vector<PartPiece> pieces;
  std::uint64_t blocks = 0;
  std::uint64_t symbols = 0;
  bool done = false;
};

// Adjacent blocks joined wherever one block costs no more bits than the two (each coded or
// stored, whichever is smaller), within the 65,535 symbols a block can count.
std::vector<std::vector<Item>> JoinBlocks(std::vector<std::vector<Item>> blocks) {
  const auto cost = [](const Frequencies& f) {
    const std::size_t coded = CodedBlockBits(f);
    return f.bytes <= 65535 ? std::min(coded, StoredBlockBits(f.bytes)) : coded;
  };
  std::vector<std::vector<Item>> joined;
  Frequencies last;
  std::size_t last_bits = 0;
  for (std::vector<Item>& block : blocks) {
    Frequencies f(block);
    const std::size_t bits = cost(f);
    if (!joined.empty() && last.symbols + f.symbols <= 65535) {
      Frequencies both = last;
      both.Add(f);
      const std::size_t both_bits = cost(both);
      if (both_bits <= last_bits + bits) {
        joined.back().insert(joined.back().end(), block.begin(), block.end());
        last = std::move(both);
        last_bits = both_bits;
        continue;
      }
    }
    joined.push_back(std::move(block));
    last = std::move(f);
    last_bits = bits;
  }
  return joined;
}

// Parses and codes a part.
void CodePart(Part& part, const CompressOptions& options) {
  const std::span<const std::uint8_t> data(part.input);
  const auto blocks = options.optimal
                          ? JoinBlocks(ParsePart(data, part.begin, data.size(), options))
                          : ParsePartLazy(data, part.begin, data.size(), options);
  part.pieces.emplace_back();
  auto out = std::make_unique<BitWriter>(part.pieces.back().bytes);
  std::size_t at = part.begin;
  for (const auto& items : blocks) {
    std::size_t bytes = 0;
    for (const Item& it : items) {
      bytes += it.length == 0 ? 1 : it.length;
    }
    const std::size_t start = out->BitCount();
    const BitWriter::Mark before = out->Here();
    WriteCodedBlock(*out, items);
    // Lazy blocks are never stored: their symbol count, not their size, is bounded.
    if (options.optimal && bytes <= 65535 && out->BitCount() - start >= StoredBlockBits(bytes)) {
      out->Rewind(before);
      PartPiece& piece = part.pieces.back();
      piece.bits = out->BitCount();
      out->Flush();
      piece.stored_at = at;
      piece.stored_size = bytes;
      part.pieces.emplace_back();
      out = std::make_unique<BitWriter>(part.pieces.back().bytes);
    }
    at += bytes;
    part.symbols += items.size();
    ++part.blocks;
  }
  part.pieces.back().bits = out->BitCount();
  out->Flush();
}

// Appends `bits` bits of `bytes` (filled from the top) to `out`.
void AppendBits(BitWriter& out, const std::vector<std::uint8_t>& bytes, std::size_t bits) {
  std::size_t i = 0;
  for (; i < bits / 8; ++i) {
    out.Put(bytes[i], 8);
  }
  if (bits % 8 != 0) {
    out.Put(static_cast<std::uint32_t>(bytes[i] >> (8 - bits % 8)), bits % 8);
  }
}

}  // namespace

std::vector<std::uint8_t> LimitedCodeLengths(std::span<const std::uint32_t> freq, unsigned limit) {
  std::vector<std::uint8_t> lengths(freq.size(), 0);
  std::vector<std::pair<std::uint64_t, unsigned>> leaves;
  for (unsigned s = 0; s < freq.size(); ++s) {
    if (freq[s] != 0) {
      leaves.emplace_back(freq[s], s);
    }
  }
  if (leaves.empty()) {
    return lengths;
  }
  if (leaves.size() == 1) {
    lengths[leaves[0].second] = 1;
    return lengths;
  }
  std::sort(leaves.begin(), leaves.end());
  const std::size_t m = leaves.size();
  // levels[k] says, for the merged list of level k (0 is the top, the shortest codes), which
  // items are leaves; the bottom level holds only leaves.
  std::vector<std::vector<bool>> levels(limit);
  std::vector<std::uint64_t> list;
  for (const auto& leaf : leaves) {
    list.push_back(leaf.first);
  }
  levels[limit - 1].assign(m, true);
  for (unsigned level = limit - 1; level-- > 0;) {
    std::vector<std::uint64_t> merged;
    std::vector<bool>& flags = levels[level];
    std::size_t li = 0;
    std::size_t pi = 0;
    const std::size_t packages = list.size() / 2;
    merged.reserve(m + packages);
    while (li < m || pi < packages) {
      const std::uint64_t pw = pi < packages ? list[2 * pi] + list[2 * pi + 1] : ~std::uint64_t{0};
      if (li < m && leaves[li].first <= pw) {
        merged.push_back(leaves[li++].first);
        flags.push_back(true);
      } else {
        merged.push_back(pw);
        flags.push_back(false);
        ++pi;
      }
    }
    list = std::move(merged);
  }
  std::size_t take = 2 * m - 2;
  for (unsigned level = 0; level < limit && take > 0; ++level) {
    const std::vector<bool>& flags = levels[level];
    std::size_t leaf_count = 0;
    for (std::size_t i = 0; i < take && i < flags.size(); ++i) {
      leaf_count += flags[i] ? 1 : 0;
    }
    for (std::size_t i = 0; i < leaf_count; ++i) {
      ++lengths[leaves[i].second];
    }
    take = 2 * (std::min(take, flags.size()) - leaf_count);
  }
  return lengths;
}

bool CompressLh5Parts(std::uint64_t size, const ReadInput& read, const WriteOutput& write,
                      const CompressOptions& options, CompressStats* stats) {
  const std::uint64_t parts = (size + kPartBytes - 1) / kPartBytes;
  const unsigned threads =
      static_cast<unsigned>(std::min<std::uint64_t>(parts, std::max(1u, options.threads)));
  // Parts read ahead of the one being written: enough to keep every thread busy.
  const std::size_t ahead = threads <= 1 ? 1 : 2 * std::size_t{threads};

  std::mutex lock;
  std::condition_variable work_ready;
  std::condition_variable part_done;
  std::deque<Part*> waiting;  // read, not yet taken by a thread
  bool stopping = false;
  std::vector<std::thread> pool;
  if (threads > 1) {
    for (unsigned t = 0; t < threads; ++t) {
      pool.emplace_back([&] {
        for (;;) {
          Part* part = nullptr;
          {
            std::unique_lock<std::mutex> hold(lock);
            work_ready.wait(hold, [&] { return stopping || !waiting.empty(); });
            if (waiting.empty()) return;
            part = waiting.front();
            waiting.pop_front();
          }
          CodePart(*part, options);
          {
            std::lock_guard<std::mutex> hold(lock);
            part->done = true;
          }
          part_done.notify_all();
        }
      });
    }
  }
  const auto stop = [&] {
    {
      std::lock_guard<std::mutex> hold(lock);
      stopping = true;
      waiting.clear();
    }
    work_ready.notify_all();
    for (auto& t : pool) {
      t.join();
    }
  };

  std::deque<std::unique_ptr<Part>> order;  // read and not yet written, in input order
  std::vector<std::uint8_t> stream;
  BitWriter out(stream);
  std::vector<std::uint8_t> window;  // the last bytes of the part before
  std::uint64_t read_parts = 0;
  std::uint64_t remaining = size;
  bool ok = true;
  while (ok) {
    while (order.size() < ahead && read_parts < parts) {
      auto part = std::make_unique<Part>();
      const std::size_t length =
          static_cast<std::size_t>(std::min<std::uint64_t>(remaining, kPartBytes));
      part->input.resize(window.size() + length);
      std::copy(window.begin(), window.end(), part->input.begin());
      part->begin = window.size();
      if (!read(part->input.data() + part->begin, length)) {
        ok = false;
        break;
      }
      remaining -= length;
      ++read_parts;
      const std::size_t keep = std::min<std::size_t>(part->input.size(), kMaxDistance);
      window.assign(part->input.end() - static_cast<std::ptrdiff_t>(keep), part->input.end());
      if (pool.empty()) {
        CodePart(*part, options);
        part->done = true;
      } else {
        {
          std::lock_guard<std::mutex> hold(lock);
          waiting.push_back(part.get());
        }
        work_ready.notify_one();
      }
      order.push_back(std::move(part));
    }
    if (!ok || order.empty()) {
      break;
    }
    Part& first = *order.front();
    {
      std::unique_lock<std::mutex> hold(lock);
      part_done.wait(hold, [&] { return first.done; });
    }
    for (const PartPiece& piece : first.pieces) {
      AppendBits(out, piece.bytes, piece.bits);
      if (piece.stored_size > 0) {
        WriteStoredBlock(
            out,
            std::span<const std::uint8_t>(first.input).subspan(piece.stored_at, piece.stored_size));
      }
    }
    if (stats != nullptr) {
      stats->blocks += first.blocks;
      stats->symbols += first.symbols;
    }
    order.pop_front();
    if (read_parts == parts && order.empty()) {
      out.Flush();
    }
    if (!stream.empty()) {
      ok = write(stream);
      stream.clear();
    }
  }
  if (!ok) {
    // The threads finish the parts they hold; the rest are dropped.
    stop();
    return false;
  }
  stop();
  return true;
}

std::vector<std::uint8_t> CompressLh5(std::span<const std::uint8_t> data,
                                      const CompressOptions& options, CompressStats* stats) {
  std::vector<std::uint8_t> stream;
  std::size_t at = 0;
  CompressLh5Parts(
      data.size(),
      [&](std::uint8_t* into, std::size_t size) {
        std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(at), size, into);
        at += size;
        return true;
      },
      [&](std::span<const std::uint8_t> bytes) {
        stream.insert(stream.end(), bytes.begin(), bytes.end());
        return true;
      },
      options, stats);
  return stream;
}

}  // namespace qza
