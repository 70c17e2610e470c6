// Helpers of the -lh5- tests: running ExpandStream over bytes in memory, and a bit writer for
// hand-made streams.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace lh5test {

// What one expansion did.
struct ExpandRun {
  int result = -1;
  std::uint16_t error = 0xFFFF;
  std::vector<std::uint8_t> output;        // every byte the write callback took
  std::vector<std::uint16_t> chunk_sizes;  // the count of each write call
  int read_calls = 0;
};

// How the callbacks behave: the read callback hands the input out in pieces of at most
// `read_piece` bytes; `fail_read_at` (1-based) makes that call return 0xFFFF; `refuse_write_at`
// makes that write call refuse.
struct ExpandSetup {
  std::uint16_t read_piece = 12288;
  int fail_read_at = 0;
  int refuse_write_at = 0;
};

ExpandRun Expand(std::span<const std::uint8_t> stream, std::uint32_t size,
                 const ExpandSetup& setup = {});

// Writes bits most significant first, as the stream is read.
class BitWriter {
 public:
  void Put(std::uint32_t value, unsigned n);
  // A length of the 3-bit form with its unary extension.
  void PutLength(unsigned length);
  std::vector<std::uint8_t> Bytes() const;
  std::size_t BitCount() const { return bytes_.size() * 8 + count_; }

 private:
  std::vector<std::uint8_t> bytes_;
  std::uint32_t acc_ = 0;
  unsigned count_ = 0;
};

// Lengths of a complete code over `symbols` (at least two), nearly equal, for an alphabet of
// `alphabet` symbols.
std::vector<std::uint8_t> UniformLengths(const std::vector<unsigned>& symbols, unsigned alphabet);

// One item of a hand-made stream: a literal, or a match of `length` bytes `distance` back.
struct Symbol {
  unsigned length;  // 0 for a literal
  unsigned value;   // the byte, or the distance (1 to 8,192)
};
inline Symbol Lit(unsigned byte) {
  return {0, byte};
}
inline Symbol Match(unsigned length, unsigned distance) {
  return {length, distance};
}

// Writes blocks of -lh5- by hand. A code given with exactly one used symbol is sent in the
// single-symbol form; the code-length code is made from what the literal lengths need.
class StreamBuilder {
 public:
  // A block header for `count` symbols (the 16-bit field; 0 means 65,536). `literal` has 510
  // lengths, `position` 14.
  void Header(unsigned count, const std::vector<std::uint8_t>& literal,
              const std::vector<std::uint8_t>& position);
  // The symbols of the current block, coded with its codes.
  void Put(const std::vector<Symbol>& symbols);
  BitWriter& bits() { return bits_; }
  std::vector<std::uint8_t> Bytes() const { return bits_.Bytes(); }

 private:
  BitWriter bits_;
  std::vector<std::uint8_t> literal_;
  std::vector<std::uint8_t> position_;
};

// What the stream means, by the plain definition: every byte before the first is a space.
std::vector<std::uint8_t> Reference(const std::vector<Symbol>& symbols);

// Canonical codes for a length list.
std::vector<std::uint16_t> Codes(const std::vector<std::uint8_t>& lengths);

}  // namespace lh5test
