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
  std::vector<std::uint8_t> output;             // every byte the write callback took
  std::vector<std::uint16_t> chunk_sizes;       // the count of each write call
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

 private:
  std::vector<std::uint8_t> bytes_;
  std::uint32_t acc_ = 0;
  unsigned count_ = 0;
};

}  // namespace lh5test
