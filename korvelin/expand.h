// The -lh5- decompressor: LZ77 with an 8 KB dictionary and static Huffman codes sent at the
// start of every block. The stream has no header or end mark; the caller says how many bytes
// it must produce and moves the bytes in and out through two callbacks.
#pragma once

#include <cstdint>

#include "platform/win16/kernel.h"

// Fills `buffer` with up to `capacity` bytes of the stream and returns how many it placed there:
// 0 when no input is left (the stream then reads as zero bits), 0xFFFF when reading failed. The
// buffer lies in the work memory, a global block: a far pointer (an ordinary one on a host).
using ExpandReadCallback = std::uint16_t (*)(win16::FarPtr<std::uint8_t> buffer,
                                             std::uint16_t capacity);

// Takes `count` expanded bytes from the window in the work memory (a far pointer, as above);
// returns nonzero when it took them all, 0 to refuse them.
using ExpandWriteCallback = int (*)(win16::FarPtr<const std::uint8_t> buffer, std::uint16_t count);

// Error codes of an expansion.
inline constexpr std::uint16_t kExpandOk = 0;              // also: no work memory could be had
inline constexpr std::uint16_t kExpandReadFailed = 1000;   // the read callback returned 0xFFFF
inline constexpr std::uint16_t kExpandWriteFailed = 1001;  // the write callback refused a chunk
inline constexpr std::uint16_t kExpandDamaged = 1002;      // a block header that no encoder makes

// Sizes the callbacks see: every read offers the whole input buffer; every chunk but the last
// holds 16,384 bytes.
inline constexpr std::uint16_t kExpandReadBlock = 12288;
inline constexpr std::uint16_t kExpandChunk = 16384;

// A match symbol s (256 to 509) copies s - kExpandMatchBase bytes: 3 to 256.
inline constexpr unsigned kExpandMatchBase = 253;

// The one moveable global block an expansion works in, obtained and freed per call.
inline constexpr DWORD kExpandWorkMemory = 45218;

// Produces exactly `unpacked_size` bytes from the stream and hands them to `write` in chunks.
// Returns 1 on success and 0 on failure; `error` is always written (0 on success, and also 0
// when the work memory could not be obtained). Chunks delivered before a failure stay delivered.
// One expansion at a time: the engine is not reentrant.
BOOL ExpandStream(ExpandReadCallback read, ExpandWriteCallback write, std::uint32_t unpacked_size,
                  std::uint16_t& error);

// The decoding loops. The portable loop is built on every target and decodes through the tables
// of the work memory; the fast loop exists on 64-bit hosts only and uses tables and a window of
// its own besides. Both give the same bytes, callback calls and error codes on any stream.
enum class ExpandLoop : std::uint8_t { kPortable, kFast };
#if (defined(__x86_64__) || defined(__aarch64__)) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define KORVELIN_EXPAND_FAST 1
#else
#define KORVELIN_EXPAND_FAST 0
#endif
inline constexpr bool kExpandFastLoop = KORVELIN_EXPAND_FAST != 0;  // ExpandStream uses it

// ExpandStream with a chosen loop; kFast falls back to the portable loop where it is not built.
BOOL ExpandStreamWith(ExpandLoop loop, ExpandReadCallback read, ExpandWriteCallback write,
                      std::uint32_t unpacked_size, std::uint16_t& error);
