/*
 * Runs ExpandStream over bytes in memory and builds -lh5- streams bit by bit for it to read.
 * Expand sets up g_state, which the Read and Write callbacks use to hand out input and collect
 * output. On the building side, StreamBuilder::Header sends the code lengths and keeps them, and
 * StreamBuilder::Put derives the same canonical codes from them, so a Header must come before the
 * symbols of its block. Both write through BitWriter, whose Bytes yields the finished stream.
 * Reference works out the expected output from the symbols alone, without any bit coding.
 */
#include "lh5_test_util.h"

#include <algorithm>
#include <cstring>

#include "korvelin/expand.h"

namespace lh5test {
namespace {

struct State {
  std::span<const std::uint8_t> input;
  std::size_t offset = 0;
  ExpandSetup setup;
  ExpandRun* run = nullptr;
  int writes = 0;
};
// The callbacks have no parameter for a context, so they find the current run here; only one
// expansion can be under way at a time.
State g_state;

std::uint16_t Read(std::uint8_t* buffer, std::uint16_t capacity) {
  ++g_state.run->read_calls;
  // The call is counted before the comparison, so the setting is 1-based and its default 0 never
  // matches.
  if (g_state.run->read_calls == g_state.setup.fail_read_at) {
    return 0xFFFF;
  }
  // Once the input is used up n is 0, and the call reports zero bytes.
  std::size_t n = std::min<std::size_t>(
      {g_state.input.size() - g_state.offset, capacity, g_state.setup.read_piece});
  if (n > 0) {
    std::memcpy(buffer, g_state.input.data() + g_state.offset, n);
  }
  g_state.offset += n;
  return static_cast<std::uint16_t>(n);
}

int Write(const std::uint8_t* buffer, std::uint16_t count) {
  ++g_state.writes;
  // Recorded before the refusal check: a refused chunk appears in chunk_sizes but not in output.
  g_state.run->chunk_sizes.push_back(count);
  if (g_state.writes == g_state.setup.refuse_write_at) {
    return 0;
  }
  g_state.run->output.insert(g_state.run->output.end(), buffer, buffer + count);
  return 1;
}

}  // namespace

ExpandRun Expand(std::span<const std::uint8_t> stream, std::uint32_t size,
                 const ExpandSetup& setup) {
  ExpandRun run;
  g_state = State{stream, 0, setup, &run, 0};
  run.result = ExpandStream(Read, Write, size, run.error);
  // The pointer refers to a local of this call, so it must not outlive it.
  g_state.run = nullptr;
  return run;
}

// Sends the low n bits of value, highest first; n of 0 writes nothing.
void BitWriter::Put(std::uint32_t value, unsigned n) {
  for (unsigned i = n; i-- > 0;) {
    acc_ = (acc_ << 1) | ((value >> i) & 1);
    if (++count_ == 8) {
      bytes_.push_back(static_cast<std::uint8_t>(acc_));
      acc_ = 0;
      count_ = 0;
    }
  }
}

// Lengths from 7 up are 111, a one for each step above 7, then a closing zero: 9 becomes 111110.
void BitWriter::PutLength(unsigned length) {
  if (length < 7) {
    Put(length, 3);
    return;
  }
  Put(7, 3);
  for (unsigned i = 7; i < length; ++i) {
    Put(1, 1);
  }
  Put(0, 1);
}

std::vector<std::uint8_t> BitWriter::Bytes() const {
  std::vector<std::uint8_t> out = bytes_;
  if (count_ > 0) {
    // Moves the pending bits to the top and pads with zeros: 101 becomes 0xA0.
    out.push_back(static_cast<std::uint8_t>(acc_ << (8 - count_)));
  }
  return out;
}

std::vector<std::uint8_t> UniformLengths(const std::vector<unsigned>& symbols, unsigned alphabet) {
  std::vector<std::uint8_t> lengths(alphabet, 0);
  const std::size_t m = symbols.size();
  unsigned k = 0;
  while ((std::size_t{1} << k) < m) {
    ++k;
  }
  // 2^k - m symbols one bit shorter, the rest k bits: the code space is exactly full.
  std::size_t shorter = (std::size_t{1} << k) - m;
  // Five symbols give k = 3 and shorter = 3: three 2-bit and two 3-bit codes, 3/4 + 2/8 = 1. One
  // symbol would get length 0, hence the minimum of two.
  for (std::size_t i = 0; i < m; ++i) {
    lengths[symbols[i]] = static_cast<std::uint8_t>(i < shorter ? k - 1 : k);
  }
  return lengths;
}

std::vector<std::uint16_t> Codes(const std::vector<std::uint8_t>& lengths) {
  unsigned count[17] = {};
  for (auto l : lengths) {
    ++count[l];
  }
  // Unused symbols take no code space; counting them would shift every first code.
  count[0] = 0;
  unsigned next[18] = {};
  unsigned code = 0;
  for (unsigned l = 1; l <= 16; ++l) {
    code = (code + count[l - 1]) << 1;
    next[l] = code;
  }
  std::vector<std::uint16_t> codes(lengths.size());
  for (std::size_t s = 0; s < lengths.size(); ++s) {
    if (lengths[s] != 0) {
      codes[s] = static_cast<std::uint16_t>(next[lengths[s]]++);
    }
  }
  return codes;
}

namespace {

// Returns -1 both for no used symbol and for more than one.
int SingleSymbol(const std::vector<std::uint8_t>& lengths) {
  int found = -1;
  for (std::size_t s = 0; s < lengths.size(); ++s) {
    if (lengths[s] != 0) {
      if (found >= 0) {
        return -1;
      }
      found = static_cast<int>(s);
    }
  }
  return found;
}

void PutSmallList(BitWriter& bits, const std::vector<std::uint8_t>& lengths, unsigned width,
                  bool run) {
  int single = SingleSymbol(lengths);
  if (single >= 0) {
    bits.Put(0, width);
    bits.Put(static_cast<unsigned>(single), width);
    return;
  }
  unsigned n = static_cast<unsigned>(lengths.size());
  while (n > 0 && lengths[n - 1] == 0) {
    --n;
  }
  bits.Put(n, width);
  for (unsigned i = 0; i < n;) {
    bits.PutLength(lengths[i++]);
    // The index passes 3 once, so this 2-bit count of skipped zeros is sent once, even when it is
    // 0.
    if (run && i == 3) {
      unsigned zeros = 0;
      while (zeros < 3 && i < n && lengths[i] == 0) {
        ++zeros;
        ++i;
      }
      bits.Put(zeros, 2);
    }
  }
}

unsigned PositionClass(unsigned value) {
  unsigned p = 0;
  while (value != 0) {
    ++p;
    value >>= 1;
  }
  return p;
}

}  // namespace

void StreamBuilder::Header(unsigned count, const std::vector<std::uint8_t>& literal,
                           const std::vector<std::uint8_t>& position) {
  literal_ = literal;
  position_ = position;
  bits_.Put(count, 16);
  int single = SingleSymbol(literal);
  if (single >= 0) {
    // The code-length code is not used; send it as a single symbol too.
    bits_.Put(0, 5);
    bits_.Put(0, 5);
    bits_.Put(0, 9);
    bits_.Put(static_cast<unsigned>(single), 9);
  } else {
    unsigned n = 510;
    while (n > 0 && literal[n - 1] == 0) {
      --n;
    }
    // Each zero as symbol 0, each length L as L + 2.
    std::vector<unsigned> used;
    std::vector<bool> seen(19, false);
    for (unsigned i = 0; i < n; ++i) {
      unsigned x = literal[i] == 0 ? 0 : literal[i] + 2u;
      if (!seen[x]) {
        seen[x] = true;
        used.push_back(x);
      }
    }
    std::vector<std::uint8_t> t_lengths(19, 0);
    if (used.size() == 1) {
      // UniformLengths would give a lone symbol length 0, and SingleSymbol would then miss it.
      t_lengths[used[0]] = 1;
    } else {
      t_lengths = UniformLengths(used, 19);
    }
    PutSmallList(bits_, t_lengths, 5, true);
    const bool t_single = used.size() == 1;
    std::vector<std::uint16_t> t_codes = Codes(t_lengths);
    bits_.Put(n, 9);
    for (unsigned i = 0; i < n; ++i) {
      unsigned x = literal[i] == 0 ? 0 : literal[i] + 2u;
      if (!t_single) {
        bits_.Put(t_codes[x], t_lengths[x]);
      }
    }
  }
  PutSmallList(bits_, position, 4, false);
}

void StreamBuilder::Put(const std::vector<Symbol>& symbols) {
  const bool literal_single = SingleSymbol(literal_) >= 0;
  const bool position_single = SingleSymbol(position_) >= 0;
  std::vector<std::uint16_t> c_codes = Codes(literal_);
  std::vector<std::uint16_t> p_codes = Codes(position_);
  for (const Symbol& s : symbols) {
    // Match lengths 3 to 256 become codes 256 to 509, just above the literal bytes.
    unsigned c = s.length == 0 ? s.value : s.length + 253;
    if (!literal_single) {
      bits_.Put(c_codes[c], literal_[c]);
    }
    if (s.length == 0) {
      continue;
    }
    unsigned value = s.value - 1;
    unsigned p = PositionClass(value);
    if (!position_single) {
      bits_.Put(p_codes[p], position_[p]);
    }
    if (p > 1) {
      // The class implies the top bit, so only the rest is sent: distance 6 gives value 5, class
      // 3, and 5 - 4 = 1 in two bits.
      bits_.Put(value - (1u << (p - 1)), p - 1);
    }
  }
}

std::vector<std::uint8_t> Reference(const std::vector<Symbol>& symbols) {
  std::vector<std::uint8_t> out;
  for (const Symbol& s : symbols) {
    if (s.length == 0) {
      out.push_back(static_cast<std::uint8_t>(s.value));
      continue;
    }
    for (unsigned i = 0; i < s.length; ++i) {
      // Copying byte by byte lets a match overlap its own output: "ab" with length 4, distance 2
      // gives "ababab".
      out.push_back(out.size() >= s.value ? out[out.size() - s.value] : std::uint8_t{' '});
    }
  }
  return out;
}

}  // namespace lh5test
