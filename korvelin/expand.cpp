// The -lh5- decoder.
//
// Flow of one expansion:
//
//   obtain work memory -> load the first 16 bits -> for every chunk of 16,384 bytes:
//       finish the pending copy -> decode symbols (a block header whenever a block is used up)
//       -> hand the chunk to the write callback
//   -> free the work memory
//
// The bit reader keeps up to 64 bits in a register, but it asks the read callback for more
// input only at the moment a 16-bit reader would: when fewer than 16 unconsumed bits are left
// and the input buffer is empty. So a read error surfaces at the same point of the output, and
// the callback sees the same number of calls, as with a reader that holds just 16 bits.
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
constexpr unsigned kMatchBase = 253;  // symbol 256 is a match of 3 bytes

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

inline std::uint64_t LoadBigEndian64(const std::uint8_t* p) {
  std::uint64_t v;
  __builtin_memcpy(&v, p, sizeof v);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  v = __builtin_bswap64(v);
#endif
  return v;
}

// Copies a match of `match` bytes from `value` + 1 bytes back; what does not fit into the chunk
// becomes the pending copy. Returns the new output position.
inline std::uint32_t CopyMatch(std::uint8_t* window, std::uint32_t out, std::uint32_t chunk,
                               std::uint32_t match, std::uint32_t value, std::uint32_t& pending,
                               std::uint32_t& pending_src) {
  const std::uint32_t src = (out - value - 1) & kWindowMask;
  const std::uint32_t room = chunk - out;
  const std::uint32_t n = match < room ? match : room;
  std::uint8_t* d = window + out;
  const std::uint32_t offset = value + 1;
  if (src < out && out + n + 16 <= kWindowSize) {
    // The source lies wholly before the destination in the window.
    const std::uint8_t* from = window + src;
    if (offset >= 16) {
      // Sixteen bytes at a time, as below.
      for (std::uint32_t i = 0; i < n; i += 16) {
        __builtin_memcpy(d + i, from + i, 16);
      }
    } else if (offset >= 8) {
      // Eight bytes at a time read only bytes already final; the few bytes written past the
      // match lie too far back to be a source of anything still to come.
      for (std::uint32_t i = 0; i < n; i += 8) {
        __builtin_memcpy(d + i, from + i, 8);
      }
    } else if (offset == 1) {
      __builtin_memset(d, *from, n);
    } else {
      // A short period: the first eight bytes one by one, then eight at a time from a whole
      // number of periods back, at least eight bytes away.
      for (std::uint32_t i = 0; i < 8; ++i) {
        d[i] = from[i];
      }
      const std::uint32_t step = offset * ((8 + offset - 1) / offset);
      for (std::uint32_t i = 8; i < n; i += 8) {
        __builtin_memcpy(d + i, d + i - step, 8);
      }
    }
  } else if (src > out && src + n <= kWindowSize) {
    // From the older bytes at the end of the window; at least 8,192 bytes apart, so the two
    // ranges cannot overlap.
    __builtin_memcpy(d, window + src, n);
  } else {
    for (std::uint32_t i = 0; i < n; ++i) {
      d[i] = window[(src + i) & kWindowMask];
    }
  }
  if (n < match) {
    pending = match - n;
    pending_src = (src + n) & kWindowMask;
  }
  return out + n;
}

class Decoder {
 public:
  Decoder(WorkMemory& work, ExpandReadCallback read) : w_(work), read_(read) {}

  // Loads the first 16 bits; false after a read error.
  bool Start() { return Fill(); }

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

  // Decodes symbols of the current block while at least eight input bytes remain, with the bit
  // reader in locals; returns the new output position. May leave fewer than 16 bits behind
  // (the input buffer is then not empty), which the caller tops up.
  std::uint32_t FastSymbols(std::uint32_t out, std::uint32_t chunk, std::uint32_t& pending,
                            std::uint32_t& pending_src);

  bool ReadBlockHeader(std::uint16_t& error);
  bool ReadSmallLengths(unsigned alphabet, unsigned count_bits, unsigned run_after,
                        std::uint16_t& error);
  bool ReadLiteralLengths(std::uint16_t& error);
  bool MakeTable(unsigned alphabet, const std::uint8_t* lengths, unsigned table_bits,
                 std::uint16_t* table);

  WorkMemory& w_;
  ExpandReadCallback read_;
  std::uint64_t bits_ = 0;  // unconsumed bits, the next one in bit 63
  unsigned count_ = 0;      // how many bits of bits_ are valid
  const std::uint8_t* pos_ = nullptr;
  const std::uint8_t* end_ = nullptr;
  std::uint32_t block_left_ = 0;  // symbols left in the block; 0: a header comes next
  bool read_failed_ = false;
};

bool Decoder::Fill() {
  while (count_ < 16) {
    if (pos_ == end_) {
      // Only bits from bytes already taken may stand in the register now.
      bits_ = count_ == 0 ? 0 : bits_ & (~std::uint64_t{0} << (64 - count_));
      std::uint16_t got = read_(w_.input, kExpandReadBlock);
      if (got == 0xFFFF) {
        read_failed_ = true;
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
    while (count_ < 56 && pos_ != end_) {  // at most 63 bits, as the fast path needs
      bits_ |= std::uint64_t{*pos_++} << (56 - count_);
      count_ += 8;
    }
  }
  return true;
}

bool Decoder::MakeTable(unsigned alphabet, const std::uint8_t* lengths, unsigned table_bits,
                        std::uint16_t* table) {
  std::uint32_t per_length[kMaxCodeBits + 1] = {};
  for (unsigned i = 0; i < alphabet; ++i) {
    ++per_length[lengths[i]];
  }
  // First code of every length, left-aligned in 16 bits; the codes must fill the space exactly.
  std::uint32_t next[kMaxCodeBits + 2] = {};
  for (unsigned len = 1; len <= kMaxCodeBits; ++len) {
    next[len + 1] = next[len] + (per_length[len] << (kMaxCodeBits - len));
  }
  if (next[kMaxCodeBits + 1] != (std::uint32_t{1} << kMaxCodeBits)) {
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
    if (n >= 4) {
      // The run starts at a multiple of its length: four entries per store.
      const std::uint64_t four = entry * 0x0001000100010001ull;
      for (std::uint32_t i = 0; i < n; i += 4) {
        __builtin_memcpy(&table[first + i], &four, sizeof four);
      }
    } else {
      for (std::uint32_t i = 0; i < n; ++i) {
        table[first + i] = entry;
      }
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
    std::uint16_t* place = &table[code >> drop];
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

// A length list of the code-length code (5-bit count, zero run after the third length) or of
// the position code (4-bit count, no zero run). Builds the small table from it.
bool Decoder::ReadSmallLengths(unsigned alphabet, unsigned count_bits, unsigned run_after,
                               std::uint16_t& error) {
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
    for (unsigned i = 0; i < alphabet; ++i) {
      w_.small_lengths[i] = 0;
    }
    for (std::uint16_t& e : w_.small_table) {
      e = static_cast<std::uint16_t>(v);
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
  if (!MakeTable(alphabet, w_.small_lengths, kSmallTableBits, w_.small_table)) {
    error = kExpandDamaged;
    return false;
  }
  return true;
}

bool Decoder::ReadLiteralLengths(std::uint16_t& error) {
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
    for (std::uint8_t& len : w_.literal_lengths) {
      len = 0;
    }
    for (std::uint16_t& e : w_.literal_table) {
      e = static_cast<std::uint16_t>(v);
    }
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
  if (!MakeTable(kLiteralSymbols, w_.literal_lengths, kLiteralTableBits, w_.literal_table)) {
    error = kExpandDamaged;
    return false;
  }
  return true;
}

bool Decoder::ReadBlockHeader(std::uint16_t& error) {
  unsigned symbols;
  if (!GetBits(16, symbols)) {
    return false;
  }
  block_left_ = symbols == 0 ? 65536u : symbols;
  // The code-length code serves only the literal/length lengths; the position code then takes
  // its length array and table.
  return ReadSmallLengths(kLengthSymbols, 5, 3, error) && ReadLiteralLengths(error) &&
         ReadSmallLengths(kPositionSymbols, 4, 0, error);
}

std::uint32_t Decoder::FastSymbols(std::uint32_t out, std::uint32_t chunk, std::uint32_t& pending,
                                   std::uint32_t& pending_src) {
  std::uint8_t* const window = w_.window;
  const std::uint16_t* const literal_table = w_.literal_table;
  const std::uint16_t* const small_table = w_.small_table;
  std::uint64_t bits = bits_;
  unsigned count = count_;
  const std::uint8_t* pos = pos_;
  const std::uint8_t* const last = end_ - 8;
  std::uint32_t left = block_left_;
  auto walk = [&](unsigned node, unsigned alphabet, unsigned index_bits) {
    std::uint64_t mask = std::uint64_t{1} << (63 - index_bits);
    while (node >= alphabet) {
      node = (bits & mask) != 0 ? w_.right[node] : w_.left[node];
      mask >>= 1;
    }
    return node;
  };
  while (out < chunk && left > 0 && pos <= last) {
    bits |= LoadBigEndian64(pos) >> count;
    pos += (63 - count) >> 3;
    count |= 56;
    std::uint16_t e = literal_table[bits >> (64 - kLiteralTableBits)];
  another_symbol:  // `e` is the entry of the next symbol, and 44 bits or more are at hand
    --left;
    unsigned s = e & kValueMask;
    unsigned length = e >> kLengthShift;
    if (s >= kLiteralSymbols) [[unlikely]] {
      s = walk(s, kLiteralSymbols, kLiteralTableBits);
      length = w_.literal_lengths[s];
    }
    bits <<= length;
    count -= length;
    if (s < 256) {
      window[out++] = static_cast<std::uint8_t>(s);
      // A run of literals with short codes needs no top-up while 12 bits remain; any other
      // symbol does unless 44 bits (a symbol with its position and extra bits) remain.
      while (count >= kLiteralTableBits && out < chunk && left > 0) {
        e = literal_table[bits >> (64 - kLiteralTableBits)];
        if ((e & kValueMask) >= 256) {
          if (count >= 44) {
            goto another_symbol;
          }
          break;
        }
        --left;
        const unsigned short_length = e >> kLengthShift;
        bits <<= short_length;
        count -= short_length;
        window[out++] = static_cast<std::uint8_t>(e);
      }
      continue;
    }
    e = small_table[bits >> (64 - kSmallTableBits)];
    unsigned p = e & kValueMask;
    length = e >> kLengthShift;
    if (p >= kPositionSymbols) [[unlikely]] {
      p = walk(p, kPositionSymbols, kSmallTableBits);
      length = w_.small_lengths[p];
    }
    bits <<= length;
    count -= length;
    std::uint32_t value = p;
    if (p > 1) {
      const unsigned extra_bits = p - 1;
      value =
          (std::uint32_t{1} << extra_bits) + static_cast<std::uint32_t>(bits >> (64 - extra_bits));
      bits <<= extra_bits;
      count -= extra_bits;
    }
    out = CopyMatch(window, out, chunk, s - kMatchBase, value, pending, pending_src);
  }
  bits_ = bits;
  count_ = count;
  pos_ = pos;
  block_left_ = left;
  return out;
}

bool Decoder::Run(ExpandWriteCallback write, std::uint32_t remaining, std::uint16_t& error) {
  std::uint8_t* const window = w_.window;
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
      if (end_ - pos_ >= 16) {
        out = FastSymbols(out, chunk, pending, pending_src);
        if (count_ < 16 && !Fill()) {
          return false;
        }
        continue;
      }
      --block_left_;
      std::uint16_t e = w_.literal_table[bits_ >> (64 - kLiteralTableBits)];
      unsigned s = e & kValueMask;
      unsigned length = e >> kLengthShift;
      if (s >= kLiteralSymbols) {
        s = Walk(s, kLiteralSymbols, kLiteralTableBits);
        length = w_.literal_lengths[s];
      }
      if (!Consume(length)) {
        return false;
      }
      if (s < 256) {
        window[out++] = static_cast<std::uint8_t>(s);
        continue;
      }
      const std::uint32_t match = s - kMatchBase;
      unsigned p;
      if (!DecodeSmall(kPositionSymbols, p)) {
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
      out = CopyMatch(window, out, chunk, match, value, pending, pending_src);
    }
    remaining -= chunk;
    if (write(window, static_cast<std::uint16_t>(chunk)) == 0) {
      error = kExpandWriteFailed;
      return false;
    }
  }
  return true;
}

}  // namespace

BOOL ExpandStream(ExpandReadCallback read, ExpandWriteCallback write, std::uint32_t unpacked_size,
                  std::uint16_t& error) {
  error = kExpandOk;
  HGLOBAL handle = GlobalAlloc(GMEM_MOVEABLE, kExpandWorkMemory);
  if (handle == 0) {
    return FALSE;
  }
  auto* work = static_cast<WorkMemory*>(GlobalLock(handle));
  if (work == nullptr) {
    GlobalFree(handle);
    return FALSE;
  }
  // The window starts as spaces, as other -lh5- decoders have it, so a match that reaches
  // before the first byte gives the same bytes on every run.
  __builtin_memset(work->window, ' ', sizeof work->window);

  Decoder decoder(*work, read);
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
