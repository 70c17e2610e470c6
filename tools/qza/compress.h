// The group's own -lh5- compressor: LZ77 over the 8 KB window with lazy matching, and blocks
// that each carry their own Huffman codes, limited to 16 bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace qza {

struct CompressOptions {
  std::uint32_t max_chain = 160;        // candidates tried per position
  std::uint32_t nice_length = 128;      // a match this long is taken without looking further
  std::uint32_t block_symbols = 32768;  // symbols per block, 1 to 65,535
};

// The -lh5- stream of `data`. Any input works, incompressible input included (it then grows
// slightly); the stream expands back to exactly `data.size()` bytes.
std::vector<std::uint8_t> CompressLh5(std::span<const std::uint8_t> data,
                                      const CompressOptions& options = {});

// Optimal code lengths for `freq` with no code longer than `limit` bits (package-merge).
// Symbols of frequency 0 get length 0; a single used symbol gets length 1.
std::vector<std::uint8_t> LimitedCodeLengths(std::span<const std::uint32_t> freq, unsigned limit);

}  // namespace qza
