// The -lh5- decoder.
//
// Flow of one expansion:
//
//   obtain work memory -> load the first 16 bits -> for every chunk of 16,384 bytes:
//       finish the pending copy -> decode symbols (a block header whenever a block is used up)
//       -> hand the chunk to the write callback
//   -> free the work memory
//
// Two decoding loops share the bit reader, the block headers and the chunk logic:
//
// - The portable loop, which every target builds, decodes one symbol at a time through the
//   tables of the work memory: a 12-bit lookup table and trees for longer codes.
// - The fast loop of 64-bit hosts decodes from tables of its own, whose entries say at once
//   whether a code is a literal or a match length and how many bits it takes (a code longer than
//   the table's index has a second-level table, not a tree). It runs while at least eight input
//   bytes and room for three literals remain, with a branch-free refill of the bit register,
//   the next entry looked up before a match is copied, and matches copied 8 or 16 bytes at a
//   time into a window of its own, with spare room behind it and, before it, a copy of the
//   previous chunk's second half, so no source wraps around. Near the end of the input buffer, of
//   the chunk or of a block it hands over to the portable loop's symbol step, run on its tables. A
//   block whose literal code is the identity (256 codes of 8 bits, as the compressor sends bytes
//   that do not compress) is copied as it stands while it lies on a byte boundary.
//
// The bit reader keeps up to 64 bits in a register, but it asks the read callback for more
// input only at the moment a 16-bit reader would: when fewer than 16 unconsumed bits are left
// and the input buffer is empty. So a read error surfaces at the same point of the output, and
// the callback sees the same number of calls, as with a reader that holds just 16 bits; both
// loops keep to this, so they give the same bytes, calls and error codes.
#include "korvelin/expand.h"

#include <cstddef>
#include <cstdint>

namespace {

constexpr unsigned kLiteralSymbols = 510;  // 256 literals and 254 match lengths (3 to 256)
constexpr unsigned kLengthSymbols = 19;    // the code that sends the literal/length lengths
constexpr unsigned kPositionSymbols = 14;  // position classes 0 to 13
constexpr unsigned kLiteralTableBits = 12;
constexpr unsigned kSmallTableBits = 8;
constexpr unsigned kMaxCodeBits = 16;
constexpr unsigned kTreeNodes = 1020;
constexpr std::uint32_t kWindowSize = 16384;
constexpr std::uint32_t kWindowMask = kWindowSize - 1;
constexpr unsigned kMatchBase = kExpandMatchBase;

// A table entry: the symbol (or tree node) in the low 11 bits and the code length in the top
// five, so a short code is decoded with one load. A node entry has length 0; so does the entry
// of a code sent as a single symbol, which consumes no bits.
constexpr std::uint16_t kValueMask = 0x7FF;
constexpr unsigned kLengthShift = 11;

// The work memory, in the order of its parts. The spare bytes leave room for a compressor's
// frequency and code tables; expansion never touches them.
struct WorkMemory {
  std::uint16_t left[kTreeNodes];
  std::uint16_t right[kTreeNodes];
  std::uint8_t literal_lengths[kLiteralSymbols];
  std::uint8_t small_lengths[20];
  std::uint16_t literal_table[1u << kLiteralTableBits];
  std::uint16_t small_table[1u << kSmallTableBits];
  std::uint8_t spare[16546 - 13314];
  std::uint8_t input[kExpandReadBlock];
  std::uint8_t window[kWindowSize];
};
static_assert(sizeof(WorkMemory) == kExpandWorkMemory);
static_assert(offsetof(WorkMemory, input) == 16546);

// The parts of the work memory as the decoder reaches them: far pointers into the global block,
// which are ordinary pointers on a host.
struct WorkParts {
  explicit WorkParts(win16::FarPtr<void> block)
      : left(Part<std::uint16_t>(block, offsetof(WorkMemory, left))),
        right(Part<std::uint16_t>(block, offsetof(WorkMemory, right))),
        literal_lengths(Part<std::uint8_t>(block, offsetof(WorkMemory, literal_lengths))),
        small_lengths(Part<std::uint8_t>(block, offsetof(WorkMemory, small_lengths))),
        literal_table(Part<std::uint16_t>(block, offsetof(WorkMemory, literal_table))),
        small_table(Part<std::uint16_t>(block, offsetof(WorkMemory, small_table))),
        input(Part<std::uint8_t>(block, offsetof(WorkMemory, input))),
        window(Part<std::uint8_t>(block, offsetof(WorkMemory, window))) {}

  template <class T>
  static win16::FarPtr<T> Part(win16::FarPtr<void> block, std::size_t offset) {
    return win16::FarCast<T>(win16::FarCast<std::uint8_t>(block) + offset);
  }

  win16::FarPtr<std::uint16_t> left;
  win16::FarPtr<std::uint16_t> right;
  win16::FarPtr<std::uint8_t> literal_lengths;
  win16::FarPtr<std::uint8_t> small_lengths;
  win16::FarPtr<std::uint16_t> literal_table;
  win16::FarPtr<std::uint16_t> small_table;
  win16::FarPtr<std::uint8_t> input;
  win16::FarPtr<std::uint8_t> window;
};

// Counts the codes of every length and gives the first code of each, left-aligned in 16 bits
// (next[len] for len 1 to 16). False when the codes do not fill the code space exactly.
bool FirstCodes(unsigned alphabet, win16::FarPtr<const std::uint8_t> lengths,
                std::uint32_t* per_length, std::uint32_t* next) {
  for (unsigned len = 0; len <= kMaxCodeBits; ++len) {
    per_length[len] = 0;
  }
  for (unsigned i = 0; i < alphabet; ++i) {
    ++per_length[lengths[i]];
  }
  next[0] = 0;
  next[1] = 0;
  for (unsigned len = 1; len <= kMaxCodeBits; ++len) {
    next[len + 1] = next[len] + (per_length[len] << (kMaxCodeBits - len));
  }
  return next[kMaxCodeBits + 1] == (std::uint32_t{1} << kMaxCodeBits);
}

// Copies a match of `match` bytes from `value` + 1 bytes back; what does not fit into the chunk
// becomes the pending copy. Returns the new output position.
inline std::uint32_t CopyMatch(win16::FarPtr<std::uint8_t> window, std::uint32_t out,
                               std::uint32_t chunk, std::uint32_t match, std::uint32_t value,
                               std::uint32_t& pending, std::uint32_t& pending_src) {
  const std::uint32_t src = (out - value - 1) & kWindowMask;
  const std::uint32_t room = chunk - out;
  const std::uint32_t n = match < room ? match : room;
  for (std::uint32_t i = 0; i < n; ++i) {
    window[out + i] = window[(src + i) & kWindowMask];
  }
  if (n < match) {
    pending = match - n;
    pending_src = (src + n) & kWindowMask;
  }
  return out + n;
}

#if KORVELIN_EXPAND_FAST

// Tables of the fast loop. A literal/length entry holds, in its low six bits, how many bits
// the code takes; bits 16 and up hold the literal byte or the match length; kFastLiteral marks
// a literal and kFastSubtable an entry whose code is longer than the index: bits 16 and up then
// give the start of a second-level table indexed by the code's remaining bits.
constexpr unsigned kFastLiteralBits = 11;
constexpr unsigned kFastLiteralSubBits = kMaxCodeBits - kFastLiteralBits;
constexpr std::uint32_t kFastLiteral = 0x80000000u;
constexpr std::uint32_t kFastSubtable = 0x40000000u;
constexpr std::uint32_t kFastIndexMask = 0x3FFF;  // of bits 16 and up: a second-level start
// A complete code has at least two codes under every prefix that needs a second-level table.
constexpr unsigned kFastLiteralEntries =
    (1u << kFastLiteralBits) + (kLiteralSymbols / 2) * (1u << kFastLiteralSubBits);
// A position entry holds in its low six bits the bits of the code and its extra bits together,
// in bits 6 to 17 a mask of as many low bits as there are extra bits, and from bit 18 the value
// of the class's first position; kFastPositionSubtable marks a second-level entry, whose start
// is in bits 16 and up.
constexpr std::uint32_t kFastPositionSubtable = 0x80000000u;
constexpr unsigned kFastPositionBits = 8;
constexpr unsigned kFastPositionSubBits = kMaxCodeBits - kFastPositionBits;
constexpr unsigned kFastPositionEntries =
    (1u << kFastPositionBits) + (kPositionSymbols / 2) * (1u << kFastPositionSubBits);
// Room behind the window for a match that runs past the chunk's end, copied whole, plus the
// 32 bytes that the wide copies may write past a match.
constexpr std::uint32_t kWindowSlack = 256 + 48;
// The fast loop needs this many input bytes: one 8-byte load per round.
constexpr std::ptrdiff_t kFastInputMargin = 8;
// Before the window lies a copy of its second half, made after every chunk, so that a match
// early in a chunk finds the previous chunk's bytes right before the window's start.
constexpr std::uint32_t kHistory = kWindowSize / 2;

struct FastTables {
  std::uint32_t literal[kFastLiteralEntries];
  std::uint32_t position[kFastPositionEntries];
  alignas(64) std::uint8_t history_and_window[kHistory + kWindowSize + kWindowSlack];
};
// One expansion at a time, as for the rest of the engine state.
FastTables g_fast;

inline std::uint64_t LoadBigEndian64(const std::uint8_t* p) {
  std::uint64_t v;
  __builtin_memcpy(&v, p, sizeof v);
  return __builtin_bswap64(v);
}

struct FastLiteralEntry {
  std::uint32_t operator()(unsigned symbol, unsigned length) const {
    return symbol < 256 ? kFastLiteral | (symbol << 16) | length
                        : ((symbol - kMatchBase) << 16) | length;
  }
  std::uint32_t Pointer(std::uint32_t start) const { return kFastSubtable | (start << 16); }
};

struct FastPositionEntry {
  std::uint32_t operator()(unsigned symbol, unsigned length) const {
    const unsigned extra = symbol > 1 ? symbol - 1 : 0;
    const unsigned base = symbol > 1 ? 1u << extra : symbol;
    return (base << 18) | (((1u << extra) - 1) << 6) | (length + extra);
  }
  std::uint32_t Pointer(std::uint32_t start) const { return kFastPositionSubtable | (start << 16); }
};

// Fills a fast table from a length list that FirstCodes accepted; `entry`(symbol, length)
// makes an entry. Codes up to `bits` long fill runs of the first level; longer ones fill runs
// of a second-level table below the entry of their first `bits` bits.
template <typename Entry>
void BuildFastTable(unsigned alphabet, const std::uint8_t* lengths, unsigned bits,
                    std::uint32_t* table, const std::uint32_t* per_length, Entry entry) {
  // The symbols in the order of their codes: by length, then by symbol.
  std::uint16_t order[kLiteralSymbols];
  unsigned offset[kMaxCodeBits + 2];
  offset[1] = 0;
  for (unsigned len = 1; len <= kMaxCodeBits; ++len) {
    offset[len + 1] = offset[len] + per_length[len];
  }
  for (unsigned s = 0; s < alphabet; ++s) {
    if (lengths[s] != 0) {
      order[offset[lengths[s]]++] = static_cast<std::uint16_t>(s);
    }
  }
  const unsigned used = offset[kMaxCodeBits];  // offset[len] now ends the codes of len
  std::uint32_t at = 0;                        // next first-level entry
  unsigned k = 0;
  for (; k < used; ++k) {
    const unsigned s = order[k];
    const unsigned len = lengths[s];
    if (len > bits) {
      break;
    }
    const std::uint32_t e = entry(s, len);
    const std::uint32_t n = std::uint32_t{1} << (bits - len);
    std::uint32_t* p = table + at;
    if (n >= 4) {
      const std::uint64_t two = e * 0x0000000100000001ull;
      for (std::uint32_t i = 0; i < n; i += 4) {
        __builtin_memcpy(p + i, &two, 8);
        __builtin_memcpy(p + i + 2, &two, 8);
      }
    } else {
      for (std::uint32_t i = 0; i < n; ++i) {
        p[i] = e;
      }
    }
    at += n;
  }
  // Longer codes, left-aligned in 16 bits from where the short ones end.
  const unsigned sub_bits = kMaxCodeBits - bits;
  std::uint32_t code = at << sub_bits;
  std::uint32_t sub_next = std::uint32_t{1} << bits;
  std::uint32_t prefix = ~std::uint32_t{0};
  std::uint32_t sub_start = 0;
  for (; k < used; ++k) {
    const unsigned s = order[k];
    const unsigned len = lengths[s];
    if ((code >> sub_bits) != prefix) {
      prefix = code >> sub_bits;
      sub_start = sub_next;
      sub_next += std::uint32_t{1} << sub_bits;
      table[prefix] = entry.Pointer(sub_start);
    }
    const std::uint32_t e = entry(s, len);
    const std::uint32_t n = std::uint32_t{1} << (kMaxCodeBits - len);
    std::uint32_t* p = table + sub_start + (code & ((std::uint32_t{1} << sub_bits) - 1));
    for (std::uint32_t i = 0; i < n; ++i) {
      p[i] = e;
    }
    code += n;
  }
}

#endif  // KORVELIN_EXPAND_FAST

// The decoder of one expansion. kFast selects the fast loop and its tables; without it only
// the work memory is used.
template <bool kFast>
class Decoder {
 public:
  Decoder(WorkParts work, ExpandReadCallback read) : w_(work), read_(read) {
    window_ = work.window;
#if KORVELIN_EXPAND_FAST
    if constexpr (kFast) {
      window_ = g_fast.history_and_window + kHistory;
    }
#endif
  }

  win16::FarPtr<std::uint8_t> window() const {
    return window_;
  }

  // Loads the first 16 bits; false after a read error.
  bool Start() {
    return Fill();
  }

  bool Run(ExpandWriteCallback write, std::uint32_t remaining, std::uint16_t& error);

 private:
  // Tops the register up to at least 16 bits, from the input buffer first and from the read
  // callback only when the buffer is used up.
  bool Fill();

  bool Consume(unsigned n) {
    bits_ <<= n;
    count_ -= n;
    return count_ >= 16 || Fill();
  }

  // Reads an n-bit number (n from 0 to 16).
  bool GetBits(unsigned n, unsigned& value) {
    value = n == 0 ? 0u : static_cast<unsigned>(bits_ >> (64 - n));
    return Consume(n);
  }

  unsigned Walk(unsigned node, unsigned alphabet, unsigned index_bits) const {
    std::uint64_t mask = std::uint64_t{1} << (63 - index_bits);
    while (node >= alphabet) {
      node = (bits_ & mask) != 0 ? w_.right[node] : w_.left[node];
      mask >>= 1;
    }
    return node;
  }

  bool DecodeSmall(unsigned alphabet, unsigned& symbol) {
    std::uint16_t e = w_.small_table[bits_ >> (64 - kSmallTableBits)];
    unsigned s = e & kValueMask;
    unsigned length = e >> kLengthShift;
    if (s >= alphabet) {
      s = Walk(s, alphabet, kSmallTableBits);
      length = w_.small_lengths[s];
    }
    symbol = s;
    return Consume(length);
  }

  // One symbol of the current block: a literal is stored at `out`, a match copied. Returns
  // false after a read error.
  bool Symbol(std::uint32_t& out, std::uint32_t chunk, std::uint32_t& pending,
              std::uint32_t& pending_src);

#if KORVELIN_EXPAND_FAST
  // In a block whose literal code is the identity and at a byte boundary of the stream: copies
  // the block's bytes as they stand, as far as the chunk and the input buffer allow while two
  // bytes stay in the buffer, so the register is topped up from them without a read.
  void StoredBytes(std::uint32_t& out, std::uint32_t chunk);

  // Decodes symbols of the current block while input, output room and symbols of the block
  // allow, with the bit reader in locals; returns the new output position. May leave fewer
  // than 16 bits behind (the input buffer is then not empty), which the caller tops up.
  std::uint32_t FastSymbols(std::uint32_t out, std::uint32_t chunk, std::uint32_t& pending,
                            std::uint32_t& pending_src);
#endif

  bool ReadBlockHeader(std::uint16_t& error);
  bool ReadSmallLengths(unsigned alphabet, unsigned count_bits, unsigned run_after, bool position,
                        std::uint16_t& error);
  bool ReadLiteralLengths(std::uint16_t& error);
  bool MakeTable(unsigned alphabet, win16::FarPtr<const std::uint8_t> lengths, unsigned table_bits,
                 win16::FarPtr<std::uint16_t> table);
  void SingleSymbol(bool literal, unsigned symbol);

  WorkParts w_;
  ExpandReadCallback read_;
  win16::FarPtr<std::uint8_t> window_;
  std::uint64_t bits_ = 0;  // unconsumed bits, the next one in bit 63
  unsigned count_ = 0;      // how many bits of bits_ are valid
  win16::FarPtr<const std::uint8_t> pos_ = nullptr;
  win16::FarPtr<const std::uint8_t> end_ = nullptr;
  std::uint32_t block_left_ = 0;  // symbols left in the block; 0: a header comes next
  bool stored_ = false;           // the block's literal code is the identity: bytes as they are
};

template <bool kFast>
bool Decoder<kFast>::Fill() {
  while (count_ < 16) {
    if (pos_ == end_) {
      // Only bits from bytes already taken may stand in the register now.
      bits_ = count_ == 0 ? 0 : bits_ & (~std::uint64_t{0} << (64 - count_));
      std::uint16_t got = read_(w_.input, kExpandReadBlock);
      if (got == 0xFFFF) {
        return false;
      }
      if (got == 0) {
        // Past the end of the input the stream reads as zero bits.
        count_ += 8;
        continue;
      }
      if (got > kExpandReadBlock) {
        got = kExpandReadBlock;  // a callback that claims more than the buffer holds
      }
      pos_ = w_.input;
      end_ = w_.input + got;
    }
    while (count_ < 56 && pos_ != end_) {  // at most 63 bits, as the fast loop needs
      bits_ |= std::uint64_t{*pos_++} << (56 - count_);
      count_ += 8;
    }
  }
  return true;
}

// Builds the lookup table and trees of the portable loop; false when the lengths do not fill
// the code space exactly.
template <bool kFast>
bool Decoder<kFast>::MakeTable(unsigned alphabet, win16::FarPtr<const std::uint8_t> lengths,
                               unsigned table_bits, win16::FarPtr<std::uint16_t> table) {
  std::uint32_t per_length[kMaxCodeBits + 1];
  std::uint32_t next[kMaxCodeBits + 2];
  if (!FirstCodes(alphabet, lengths, per_length, next)) {
    return false;
  }
  const unsigned table_size = 1u << table_bits;
  const unsigned drop = kMaxCodeBits - table_bits;
  // Short codes first: they take the lowest entries, in canonical order.
  std::uint32_t filled_end = 0;
  for (unsigned s = 0; s < alphabet; ++s) {
    unsigned len = lengths[s];
    if (len == 0 || len > table_bits) {
      continue;
    }
    std::uint32_t first = next[len] >> drop;
    std::uint32_t n = 1u << (table_bits - len);
    const std::uint16_t entry = static_cast<std::uint16_t>(s | (len << kLengthShift));
    for (std::uint32_t i = 0; i < n; ++i) {
      table[first + i] = entry;
    }
    next[len] += std::uint32_t{1} << (kMaxCodeBits - len);
    filled_end = first + n > filled_end ? first + n : filled_end;
  }
  for (std::uint32_t i = filled_end; i < table_size; ++i) {
    table[i] = 0;
  }
  // Longer codes hang in trees below the entry of their top bits.
  unsigned avail = alphabet;
  for (unsigned s = 0; s < alphabet; ++s) {
    unsigned len = lengths[s];
    if (len <= table_bits) {
      continue;
    }
    std::uint32_t code = next[len];
    next[len] += std::uint32_t{1} << (kMaxCodeBits - len);
    win16::FarPtr<std::uint16_t> place = &table[code >> drop];
    for (unsigned bit = table_bits; bit < len; ++bit) {
      if (*place == 0) {
        if (avail >= kTreeNodes) {
          return false;
        }
        w_.left[avail] = 0;
        w_.right[avail] = 0;
        *place = static_cast<std::uint16_t>(avail++);
      }
      unsigned node = *place;
      place = ((code >> (kMaxCodeBits - 1 - bit)) & 1) != 0 ? &w_.right[node] : &w_.left[node];
    }
    *place = static_cast<std::uint16_t>(s);
  }
  return true;
}

// A literal/length code (`literal`) or a position code sent as the single symbol `symbol`:
// every decode yields it and consumes no bits.
template <bool kFast>
void Decoder<kFast>::SingleSymbol(bool literal, unsigned symbol) {
#if KORVELIN_EXPAND_FAST
  if constexpr (kFast) {
    std::uint32_t* table = literal ? g_fast.literal : g_fast.position;
    const unsigned size = 1u << (literal ? kFastLiteralBits : kFastPositionBits);
    const std::uint32_t e =
        literal ? FastLiteralEntry()(symbol, 0) : FastPositionEntry()(symbol, 0);
    for (unsigned i = 0; i < size; ++i) {
      table[i] = e;
    }
    return;
  }
#endif
  if (literal) {
    for (unsigned i = 0; i < kLiteralSymbols; ++i) {
      w_.literal_lengths[i] = 0;
    }
    for (unsigned i = 0; i < 1u << kLiteralTableBits; ++i) {
      w_.literal_table[i] = static_cast<std::uint16_t>(symbol);
    }
  } else {
    for (unsigned i = 0; i < sizeof WorkMemory::small_lengths; ++i) {
      w_.small_lengths[i] = 0;
    }
    for (unsigned i = 0; i < 1u << kSmallTableBits; ++i) {
      w_.small_table[i] = static_cast<std::uint16_t>(symbol);
    }
  }
}

// A length list of the code-length code (5-bit count, zero run after the third length) or of
// the position code (4-bit count, no zero run). Builds the table that decodes with it.
template <bool kFast>
bool Decoder<kFast>::ReadSmallLengths(unsigned alphabet, unsigned count_bits, unsigned run_after,
                                      bool position, std::uint16_t& error) {
  unsigned n;
  if (!GetBits(count_bits, n)) {
    return false;
  }
  if (n == 0) {
    unsigned v;
    if (!GetBits(count_bits, v)) {
      return false;
    }
    if (v >= alphabet) {
      error = kExpandDamaged;
      return false;
    }
    if (position) {
      SingleSymbol(false, v);
    } else {
      for (unsigned i = 0; i < alphabet; ++i) {
        w_.small_lengths[i] = 0;
      }
      for (unsigned i = 0; i < 1u << kSmallTableBits; ++i) {
        w_.small_table[i] = static_cast<std::uint16_t>(v);
      }
    }
    return true;
  }
  if (n > alphabet) {
    error = kExpandDamaged;
    return false;
  }
  unsigned i = 0;
  while (i < n) {
    unsigned len = static_cast<unsigned>(bits_ >> 61);
    if (len == 7) {
      // Unary extension: each 1 bit after the three adds one; the 0 that ends it is consumed.
      std::uint64_t mask = std::uint64_t{1} << 60;
      while ((bits_ & mask) != 0 && len < 20) {
        ++len;
        mask >>= 1;
      }
      if (len > kMaxCodeBits) {
        error = kExpandDamaged;
        return false;
      }
    }
    if (!Consume(len < 7 ? 3 : len - 3)) {
      return false;
    }
    w_.small_lengths[i++] = static_cast<std::uint8_t>(len);
    if (i == run_after) {
      unsigned zeros;
      if (!GetBits(2, zeros)) {
        return false;
      }
      if (i + zeros > alphabet) {
        error = kExpandDamaged;
        return false;
      }
      while (zeros-- > 0) {
        w_.small_lengths[i++] = 0;
      }
    }
  }
  while (i < alphabet) {
    w_.small_lengths[i++] = 0;
  }
#if KORVELIN_EXPAND_FAST
  if constexpr (kFast) {
    if (position) {
      std::uint32_t per_length[kMaxCodeBits + 1];
      std::uint32_t next[kMaxCodeBits + 2];
      if (!FirstCodes(alphabet, w_.small_lengths, per_length, next)) {
        error = kExpandDamaged;
        return false;
      }
      BuildFastTable(alphabet, w_.small_lengths, kFastPositionBits, g_fast.position, per_length,
                     FastPositionEntry());
      return true;
    }
  }
#endif
  if (!MakeTable(alphabet, w_.small_lengths, kSmallTableBits, w_.small_table)) {
    error = kExpandDamaged;
    return false;
  }
  return true;
}

template <bool kFast>
bool Decoder<kFast>::ReadLiteralLengths(std::uint16_t& error) {
  unsigned n;
  if (!GetBits(9, n)) {
    return false;
  }
  if (n == 0) {
    unsigned v;
    if (!GetBits(9, v)) {
      return false;
    }
    if (v >= kLiteralSymbols) {
      error = kExpandDamaged;
      return false;
    }
    SingleSymbol(true, v);
    stored_ = false;
    return true;
  }
  if (n > kLiteralSymbols) {
    error = kExpandDamaged;
    return false;
  }
  unsigned i = 0;
  while (i < n) {
    unsigned x;
    if (!DecodeSmall(kLengthSymbols, x)) {
      return false;
    }
    if (x > 2) {
      w_.literal_lengths[i++] = static_cast<std::uint8_t>(x - 2);
      continue;
    }
    unsigned zeros = 1;
    if (x == 1) {
      if (!GetBits(4, zeros)) {
        return false;
      }
      zeros += 3;
    } else if (x == 2) {
      if (!GetBits(9, zeros)) {
        return false;
      }
      zeros += 20;
    }
    if (i + zeros > kLiteralSymbols) {
      error = kExpandDamaged;
      return false;
    }
    while (zeros-- > 0) {
      w_.literal_lengths[i++] = 0;
    }
  }
  while (i < kLiteralSymbols) {
    w_.literal_lengths[i++] = 0;
  }
#if KORVELIN_EXPAND_FAST
  if constexpr (kFast) {
    std::uint32_t per_length[kMaxCodeBits + 1];
    std::uint32_t next[kMaxCodeBits + 2];
    if (!FirstCodes(kLiteralSymbols, w_.literal_lengths, per_length, next)) {
      error = kExpandDamaged;
      return false;
    }
    BuildFastTable(kLiteralSymbols, w_.literal_lengths, kFastLiteralBits, g_fast.literal,
                   per_length, FastLiteralEntry());
    // With 256 codes of 8 bits the code space is full: every code is the literal byte itself.
    stored_ = per_length[8] == 256;
    for (unsigned b = 0; stored_ && b < 256; ++b) {
      stored_ = w_.literal_lengths[b] == 8;
    }
    return true;
  }
#endif
  if (!MakeTable(kLiteralSymbols, w_.literal_lengths, kLiteralTableBits, w_.literal_table)) {
    error = kExpandDamaged;
    return false;
  }
  return true;
}

template <bool kFast>
bool Decoder<kFast>::ReadBlockHeader(std::uint16_t& error) {
  unsigned symbols;
  if (!GetBits(16, symbols)) {
    return false;
  }
  block_left_ = symbols == 0 ? 65536u : symbols;
  // The code-length code serves only the literal/length lengths; the position code then takes
  // its length array and table.
  return ReadSmallLengths(kLengthSymbols, 5, 3, false, error) && ReadLiteralLengths(error) &&
         ReadSmallLengths(kPositionSymbols, 4, 0, true, error);
}

template <bool kFast>
bool Decoder<kFast>::Symbol(std::uint32_t& out, std::uint32_t chunk, std::uint32_t& pending,
                            std::uint32_t& pending_src) {
  --block_left_;
  unsigned length;
  unsigned p;
  unsigned code_bits;
#if KORVELIN_EXPAND_FAST
  if constexpr (kFast) {
    std::uint32_t e = g_fast.literal[bits_ >> (64 - kFastLiteralBits)];
    if ((e & kFastSubtable) != 0) {
      e = g_fast.literal[((e >> 16) & kFastIndexMask) +
                         ((bits_ >> (64 - kMaxCodeBits)) & ((1u << kFastLiteralSubBits) - 1))];
    }
    if (!Consume(e & 63)) {
      return false;
    }
    if ((e & kFastLiteral) != 0) {
      window_[out++] = static_cast<std::uint8_t>(e >> 16);
      return true;
    }
    length = (e >> 16) & 0x1FF;
    std::uint32_t pe = g_fast.position[bits_ >> (64 - kFastPositionBits)];
    if ((pe & kFastPositionSubtable) != 0) {
      pe = g_fast.position[((pe >> 16) & kFastIndexMask) +
                           ((bits_ >> (64 - kMaxCodeBits)) & ((1u << kFastPositionSubBits) - 1))];
    }
    const unsigned extra = static_cast<unsigned>(__builtin_popcount((pe >> 6) & 0xFFF));
    p = extra > 0 ? extra + 1 : (pe >> 18);
    code_bits = (pe & 63) - extra;
  } else
#endif
  {
    std::uint16_t e = w_.literal_table[bits_ >> (64 - kLiteralTableBits)];
    unsigned s = e & kValueMask;
    unsigned bits = e >> kLengthShift;
    if (s >= kLiteralSymbols) {
      s = Walk(s, kLiteralSymbols, kLiteralTableBits);
      bits = w_.literal_lengths[s];
    }
    if (!Consume(bits)) {
      return false;
    }
    if (s < 256) {
      window_[out++] = static_cast<std::uint8_t>(s);
      return true;
    }
    length = s - kMatchBase;
    std::uint16_t pe = w_.small_table[bits_ >> (64 - kSmallTableBits)];
    p = pe & kValueMask;
    code_bits = pe >> kLengthShift;
    if (p >= kPositionSymbols) {
      p = Walk(p, kPositionSymbols, kSmallTableBits);
      code_bits = w_.small_lengths[p];
    }
  }
  if (!Consume(code_bits)) {
    return false;
  }
  std::uint32_t value = p;
  if (p > 1) {
    unsigned extra;
    if (!GetBits(p - 1, extra)) {
      return false;
    }
    value = (std::uint32_t{1} << (p - 1)) + extra;
  }
  out = CopyMatch(window_, out, chunk, length, value, pending, pending_src);
  return true;
}

#if KORVELIN_EXPAND_FAST

// Copies `length` bytes from `distance` back to `d`, a whole number of 8 or 16 bytes at a time
// where the distance allows; up to 31 bytes past the match may be written.
__attribute__((always_inline)) inline void FastCopy(std::uint8_t* d, std::uint32_t length,
                                                    std::uint32_t distance) {
  const std::uint8_t* from = d - distance;
  std::uint8_t* const stop = d + length;
  if (distance >= 16) {
    // Every 16 bytes read lie before the 16 written. Most matches take the first two copies.
    __builtin_memcpy(d, from, 16);
    __builtin_memcpy(d + 16, from + 16, 16);
    while (d + 32 < stop) {
      d += 16;
      from += 16;
      __builtin_memcpy(d + 16, from + 16, 16);
    }
  } else if (distance == 1) {
    std::uint64_t v = *from * 0x0101010101010101ull;
    do {
      __builtin_memcpy(d, &v, 8);
      __builtin_memcpy(d + 8, &v, 8);
      d += 16;
    } while (d < stop);
  } else if (distance >= 8) {
    __builtin_memcpy(d, from, 8);
    __builtin_memcpy(d + 8, from + 8, 8);
    for (d += 16, from += 16; d < stop; d += 8, from += 8) {
      __builtin_memcpy(d, from, 8);
    }
  } else {
    // A short period: the first eight bytes one by one, then eight at a time from a whole
    // number of periods back, at least eight bytes away.
    for (unsigned i = 0; i < 8; ++i) {
      d[i] = from[i];
    }
    const std::uint32_t step = distance * ((8 + distance - 1) / distance);
    for (d += 8; d < stop; d += 8) {
      __builtin_memcpy(d, d - step, 8);
    }
  }
}

template <bool kFast>
std::uint32_t Decoder<kFast>::FastSymbols(std::uint32_t out_index, std::uint32_t chunk,
                                          std::uint32_t& pending, std::uint32_t& pending_src) {
  std::uint8_t* const window = window_;
  const std::uint32_t* const literal_table = g_fast.literal;
  const std::uint32_t* const position_table = g_fast.position;
  std::uint8_t* out = window + out_index;
  std::uint8_t* const out_end = window + chunk;
  std::uint8_t* const out_limit = out_end - 3;  // room for three literals
  // Before the first byte of input the buffer pointers are both null: compare counts first.
  if (end_ - pos_ < kFastInputMargin) {
    return out_index;
  }
  const std::uint8_t* in = pos_;
  const std::uint8_t* const in_limit = end_ - kFastInputMargin;
  std::uint64_t bits = bits_;
  // Only the low six bits of `count` are the number of valid bits; subtracting a whole entry
  // leaves garbage above them, which saves masking on every symbol.
  std::uint32_t count = count_;
  std::uint32_t left = block_left_;
  if (out > out_limit || left < 3) {
    return out_index;
  }

  // Tops the register up to 56 bits or more without a branch: the bytes from `in` go in below
  // the valid bits, and `in` moves on by the whole bytes that fitted.
  auto refill = [&] {
    bits |= LoadBigEndian64(in) >> (count & 63);
    in += 7 - ((count >> 3) & 7);
    count |= 56;
  };
  auto top = [&](unsigned n) { return static_cast<std::uint32_t>(bits >> (64 - n)); };
  auto literal_entry = [&] { return literal_table[top(kFastLiteralBits)]; };
  auto second_level = [&](std::uint32_t e) {
    return literal_table[((e >> 16) & kFastIndexMask) +
                         (top(kMaxCodeBits) & ((1u << kFastLiteralSubBits) - 1))];
  };
  auto take = [&](std::uint32_t e) {
    bits <<= (e & 63);
    count -= e;
  };

  refill();
  std::uint32_t e = literal_entry();
  do {
    // Here the register holds 56 bits or more and `e` is the entry of its first bits.
    if ((e & kFastLiteral) != 0) {
      // Up to three literals: 11 bits at most each, as the first-level entries hold them.
      take(e);
      *out++ = static_cast<std::uint8_t>(e >> 16);
      --left;
      e = literal_entry();
      if ((e & kFastLiteral) != 0) {
        take(e);
        *out++ = static_cast<std::uint8_t>(e >> 16);
        --left;
        e = literal_entry();
        if ((e & kFastLiteral) != 0) {
          take(e);
          *out++ = static_cast<std::uint8_t>(e >> 16);
          --left;
          e = literal_entry();
        }
      }
      refill();
      continue;
    }
    if ((e & kFastSubtable) != 0) [[unlikely]] {
      e = second_level(e);
      if ((e & kFastLiteral) != 0) {
        take(e);
        *out++ = static_cast<std::uint8_t>(e >> 16);
        --left;
        e = literal_entry();
        refill();
        continue;
      }
    }
    // A match: its length code, then the position code and extra bits, at most 44 bits.
    const std::uint32_t length = e >> 16;  // a match entry has no flags
    take(e);
    --left;
    std::uint32_t pe = position_table[top(kFastPositionBits)];
    if ((pe & kFastPositionSubtable) != 0) [[unlikely]] {
      pe = position_table[((pe >> 16) & kFastIndexMask) +
                          (top(kMaxCodeBits) & ((1u << kFastPositionSubBits) - 1))];
    }
    const unsigned total = pe & 63;
    const std::uint32_t distance =
        (pe >> 18) + (static_cast<std::uint32_t>((bits >> (63 - total)) >> 1) & (pe >> 6) & 0xFFF) +
        1;
    bits <<= total;
    count -= pe;
    e = literal_entry();  // 12 bits or more are left
    refill();

    // A source before the window's start lies in the copy of the previous chunk's end.
    FastCopy(out, length, distance);
    out += length;
    if (out > out_end) [[unlikely]] {
      // The rest of the match goes to the next chunk.
      pending = static_cast<std::uint32_t>(out - out_end);
      pending_src = static_cast<std::uint32_t>(out_end - distance - window) & kWindowMask;
      out = out_end;
      break;
    }
  } while (out <= out_limit && in <= in_limit && left >= 3);

  // Below the counted bits stand bits of bytes not yet taken from the buffer: clear them.
  count &= 63;
  bits_ = bits & (count == 0 ? 0 : ~std::uint64_t{0} << (64 - count));
  count_ = count;
  pos_ = in;
  block_left_ = left;
  return static_cast<std::uint32_t>(out - window);
}

#endif  // KORVELIN_EXPAND_FAST

#if KORVELIN_EXPAND_FAST

template <bool kFast>
void Decoder<kFast>::StoredBytes(std::uint32_t& out, std::uint32_t chunk) {
  const std::uint32_t held = count_ / 8;
  const std::uint32_t buffered = static_cast<std::uint32_t>(end_ - pos_);
  if (buffered < 2) {
    return;
  }
  std::uint32_t n = buffered - 2 + held;
  n = n < chunk - out ? n : chunk - out;
  n = n < block_left_ ? n : block_left_;
  if (n < held) {
    return;
  }
  for (std::uint32_t i = 0; i < held; ++i) {
    window_[out++] = static_cast<std::uint8_t>(bits_ >> (56 - 8 * i));
  }
  __builtin_memcpy(window_ + out, pos_, n - held);
  out += n - held;
  pos_ += n - held;
  block_left_ -= n;
  bits_ = 0;
  count_ = 0;
  Fill();  // from the two bytes or more still buffered: no read
}

#endif  // KORVELIN_EXPAND_FAST

template <bool kFast>
bool Decoder<kFast>::Run(ExpandWriteCallback write, std::uint32_t remaining, std::uint16_t& error) {
  const win16::FarPtr<std::uint8_t> window = window_;
  std::uint32_t pending = 0;      // bytes of a match still to copy into the next chunk
  std::uint32_t pending_src = 0;  // where in the window that copy continues

  while (remaining > 0) {
    const std::uint32_t chunk = remaining < kWindowSize ? remaining : kWindowSize;
    std::uint32_t out = 0;
    while (pending > 0 && out < chunk) {
      window[out++] = window[pending_src];
      pending_src = (pending_src + 1) & kWindowMask;
      --pending;
    }
    while (out < chunk) {
      if (block_left_ == 0 && !ReadBlockHeader(error)) {
        return false;
      }
#if KORVELIN_EXPAND_FAST
      if constexpr (kFast) {
        if (stored_ && count_ % 8 == 0) {
          StoredBytes(out, chunk);
          if (out >= chunk || block_left_ == 0) {
            continue;
          }
        }
        out = FastSymbols(out, chunk, pending, pending_src);
        if (count_ < 16 && !Fill()) {
          return false;
        }
        if (out >= chunk || block_left_ == 0) {
          continue;
        }
      }
#endif
      if (!Symbol(out, chunk, pending, pending_src)) {
        return false;
      }
    }
    remaining -= chunk;
    if (write(window, static_cast<std::uint16_t>(chunk)) == 0) {
      error = kExpandWriteFailed;
      return false;
    }
#if KORVELIN_EXPAND_FAST
    if constexpr (kFast) {
      __builtin_memcpy(window - kHistory, window + kWindowSize - kHistory, kHistory);
    }
#endif
  }
  return true;
}

template <bool kFast>
BOOL Expand(ExpandReadCallback read, ExpandWriteCallback write, std::uint32_t unpacked_size,
            std::uint16_t& error) {
  error = kExpandOk;
  HGLOBAL handle = GlobalAlloc(GMEM_MOVEABLE, kExpandWorkMemory);
  if (handle == 0) {
    return FALSE;
  }
  const win16::FarPtr<void> work = GlobalLock(handle);
  if (work == nullptr) {
    GlobalFree(handle);
    return FALSE;
  }
  Decoder<kFast> decoder(WorkParts(work), read);
  // The window starts as spaces, as other -lh5- decoders have it, so a match that reaches
  // before the first byte gives the same bytes on every run.
  win16::FarPtr<std::uint8_t> window = decoder.window();
  std::uint32_t spaces = kWindowSize;
#if KORVELIN_EXPAND_FAST
  if constexpr (kFast) {
    window -= kHistory;  // the copy of the previous chunk's end, spaces too at first
    spaces += kHistory;
  }
#endif
  win16::FarFill(window, ' ', spaces);

  std::uint16_t code = kExpandOk;
  bool ok = decoder.Start() && decoder.Run(write, unpacked_size, code);
  if (!ok && code == kExpandOk) {
    code = kExpandReadFailed;  // the only failure that sets no code of its own
  }
  GlobalUnlock(handle);
  GlobalFree(handle);
  error = ok ? kExpandOk : code;
  return ok ? TRUE : FALSE;
}

}  // namespace

BOOL ExpandStreamWith(ExpandLoop loop, ExpandReadCallback read, ExpandWriteCallback write,
                      std::uint32_t unpacked_size, std::uint16_t& error) {
#if KORVELIN_EXPAND_FAST
  if (loop == ExpandLoop::kFast) {
    return Expand<true>(read, write, unpacked_size, error);
  }
#else
  (void)loop;
#endif
  return Expand<false>(read, write, unpacked_size, error);
}

BOOL ExpandStream(ExpandReadCallback read, ExpandWriteCallback write, std::uint32_t unpacked_size,
                  std::uint16_t& error) {
  return ExpandStreamWith(kExpandFastLoop ? ExpandLoop::kFast : ExpandLoop::kPortable, read, write,
                          unpacked_size, error);
}
