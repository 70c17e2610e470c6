// The group's own -lh5- compressor: LZ77 over the 8 KB window, parsed for the fewest bits (or
// lazily, for speed), in blocks that each carry their own Huffman codes, limited to 16 bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace qza {

// How hard the compressor works. The defaults give archives no larger than other -lh5-
// archivers make.
struct CompressOptions {
  bool optimal = true;                  // cheapest parse by bit costs; false: lazy matching
  std::uint32_t max_chain = 32;         // candidates tried per position
  unsigned threads = 4;                 // parts of 1 MB parsed and coded side by side
  std::uint32_t nice_length = 128;      // a match this long is taken without looking further
  std::uint32_t skip_length = 32;       // optimal parse: inside a match this long, searched
  std::uint32_t inside_chain = 4;       //   with this many candidates only (0: not searched)
  std::uint32_t block_bytes = 32768;    // optimal parse: bytes per parse segment, 1,024 to 60,000
  std::uint32_t passes = 2;             // optimal parse: parses per block, each with new costs
  std::uint32_t block_symbols = 16384;  // lazy matching: symbols per block, 1 to 65,535
};

// What a compression made: its blocks and its symbols (literals and matches).
struct CompressStats {
  std::uint64_t blocks = 0;
  std::uint64_t symbols = 0;
};

// The -lh5- stream of `data`. Any input works, incompressible input included (it then grows
// slightly); the stream expands back to exactly `data.size()` bytes.
std::vector<std::uint8_t> CompressLh5(std::span<const std::uint8_t> data,
                                      const CompressOptions& options = {},
                                      CompressStats* stats = nullptr);

// Fills `into` with the next `size` bytes of the input; false when they cannot be had.
using ReadInput = std::function<bool(std::uint8_t* into, std::size_t size)>;
// Takes the next bytes of the stream; false when they cannot be kept.
using WriteOutput = std::function<bool(std::span<const std::uint8_t> bytes)>;

// The stream of `size` bytes read in order through `read`, handed to `write` as it is made: the
// same stream as CompressLh5's. The input is taken in parts of 1 MB, each coded by one of the
// threads, and only a few parts per thread are held at a time, so memory does not grow with the
// input. False as soon as `read` or `write` fails.
bool CompressLh5Parts(std::uint64_t size, const ReadInput& read, const WriteOutput& write,
                      const CompressOptions& options = {}, CompressStats* stats = nullptr);

// Optimal code lengths for `freq` with no code longer than `limit` bits (package-merge).
// Symbols of frequency 0 get length 0; a single used symbol gets length 1.
std::vector<std::uint8_t> LimitedCodeLengths(std::span<const std::uint32_t> freq, unsigned limit);

}  // namespace qza
