// CRC-32 three ways: the plain table loop, slicing by eight, and folding with carry-less
// multiplication. All give the same value; the loader uses the fastest the processor allows.
#include "korvelin/crc32.h"

#include <array>
#include <type_traits>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

constexpr std::uint32_t kPolynomial = 0xEDB88320u;

constexpr std::array<std::array<std::uint32_t, 256>, 8> MakeSliceTables() {
  std::array<std::array<std::uint32_t, 256>, 8> t{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    for (int k = 0; k < 8; ++k) {
      c = (c & 1) != 0 ? (c >> 1) ^ kPolynomial : c >> 1;
    }
    t[0][i] = c;
  }
  for (std::size_t s = 1; s < 8; ++s) {
    for (std::uint32_t i = 0; i < 256; ++i) {
      t[s][i] = (t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xFF];
    }
  }
  return t;
}

// Slice s gives the effect of a byte followed by s zero bytes.
constexpr auto kSlices = MakeSliceTables();

inline std::uint32_t Load32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
         (std::uint32_t{p[3]} << 24);
}

#if defined(__x86_64__)

// x^n modulo the polynomial, reflected, shifted left by one bit: the form in which a constant
// multiplies a reflected 64-bit half of a 128-bit lane.
constexpr std::uint64_t FoldConstant(unsigned n) {
  std::uint32_t r = 0x80000000u;  // x^0
  for (unsigned i = 0; i < n; ++i) {
    r = (r & 1) != 0 ? (r >> 1) ^ kPolynomial : r >> 1;
  }
  return std::uint64_t{r} << 1;
}

// Moving a 128-bit lane D bits further along multiplies its first half by x^(D+32) and its
// second half by x^(D-32), both reduced.
constexpr std::uint64_t kFold512First = FoldConstant(512 + 32);
constexpr std::uint64_t kFold512Second = FoldConstant(512 - 32);
constexpr std::uint64_t kFold128First = FoldConstant(128 + 32);
constexpr std::uint64_t kFold128Second = FoldConstant(128 - 32);

__attribute__((target("pclmul,sse2"))) inline __m128i FoldLane(__m128i lane, __m128i k) {
  return _mm_xor_si128(_mm_clmulepi64_si128(lane, k, 0x00), _mm_clmulepi64_si128(lane, k, 0x11));
}

// Needs at least 64 bytes. Four lanes run side by side over 64-byte steps, then fold into one;
// the last 128-bit lane and the tail go through the table (a lane folded this way is congruent
// to all the bytes before it, with the start value already mixed into the first four).
__attribute__((target("pclmul,sse2"))) std::uint32_t FoldBlocks(std::uint32_t checksum,
                                                                const std::uint8_t* p,
                                                                std::size_t count) {
  const __m128i k512 =
      _mm_set_epi64x(static_cast<long long>(kFold512Second), static_cast<long long>(kFold512First));
  const __m128i k128 =
      _mm_set_epi64x(static_cast<long long>(kFold128Second), static_cast<long long>(kFold128First));
  auto load = [](const std::uint8_t* q) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
  };
  __m128i x0 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(static_cast<int>(checksum)));
  __m128i x1 = load(p + 16);
  __m128i x2 = load(p + 32);
  __m128i x3 = load(p + 48);
  p += 64;
  count -= 64;
  while (count >= 64) {
    x0 = _mm_xor_si128(FoldLane(x0, k512), load(p));
    x1 = _mm_xor_si128(FoldLane(x1, k512), load(p + 16));
    x2 = _mm_xor_si128(FoldLane(x2, k512), load(p + 32));
    x3 = _mm_xor_si128(FoldLane(x3, k512), load(p + 48));
    p += 64;
    count -= 64;
  }
  __m128i x = _mm_xor_si128(FoldLane(x0, k128), x1);
  x = _mm_xor_si128(FoldLane(x, k128), x2);
  x = _mm_xor_si128(FoldLane(x, k128), x3);
  while (count >= 16) {
    x = _mm_xor_si128(FoldLane(x, k128), load(p));
    p += 16;
    count -= 16;
  }
  alignas(16) std::uint8_t lane[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(lane), x);
  std::uint32_t c = crc32_detail::UpdateSliced(0, lane, sizeof lane);
  return crc32_detail::UpdateSliced(c, p, count);
}

bool DetectFolding() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse2");
}

#endif

}  // namespace

namespace crc32_detail {

constinit const std::array<std::uint32_t, 256> kTable = kSlices[0];

}  // namespace crc32_detail

namespace {

// The plain loop over plain bytes or the far bytes of a global block.
template <class Bytes>
std::uint32_t Bytewise(std::uint32_t checksum, Bytes buffer, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    checksum = crc32_detail::kTable[(checksum ^ buffer[i]) & 0xFF] ^ (checksum >> 8);
  }
  return checksum;
}

}  // namespace

namespace crc32_detail {

std::uint32_t UpdateBytewise(std::uint32_t checksum, const std::uint8_t* buffer,
                             std::size_t count) {
  return Bytewise(checksum, buffer, count);
}

std::uint32_t UpdateSliced(std::uint32_t checksum, const std::uint8_t* buffer, std::size_t count) {
  const auto& t = kSlices;
  while (count >= 8) {
    std::uint32_t a = Load32(buffer) ^ checksum;
    std::uint32_t b = Load32(buffer + 4);
    checksum = t[7][a & 0xFF] ^ t[6][(a >> 8) & 0xFF] ^ t[5][(a >> 16) & 0xFF] ^ t[4][a >> 24] ^
               t[3][b & 0xFF] ^ t[2][(b >> 8) & 0xFF] ^ t[1][(b >> 16) & 0xFF] ^ t[0][b >> 24];
    buffer += 8;
    count -= 8;
  }
  while (count-- > 0) {
    checksum = t[0][(checksum ^ *buffer++) & 0xFF] ^ (checksum >> 8);
  }
  return checksum;
}

bool HasFolding() {
#if defined(__x86_64__)
  // Asked once; a plain variable rather than a guarded static (one thread, freestanding-ready).
  static int known = 0;  // 0 not asked yet, 1 yes, 2 no
  if (known == 0) {
    known = DetectFolding() ? 1 : 2;
  }
  return known == 1;
#else
  return false;
#endif
}

std::uint32_t UpdateFolded(std::uint32_t checksum, const std::uint8_t* buffer, std::size_t count) {
#if defined(__x86_64__)
  if (count >= 64 && HasFolding()) {
    return FoldBlocks(checksum, buffer, count);
  }
#endif
  return UpdateSliced(checksum, buffer, count);
}

}  // namespace crc32_detail

namespace {

// Plain bytes take the fastest loop; far bytes are read one by one through their selector, with
// one table lookup each.
template <class Bytes>
std::uint32_t Update(std::uint32_t checksum, Bytes buffer, std::size_t count) {
  if constexpr (std::is_pointer_v<Bytes>) {
    return crc32_detail::UpdateFolded(checksum, buffer, count);
  } else {
    return Bytewise(checksum, buffer, count);
  }
}

}  // namespace

std::uint32_t Crc32Update(std::uint32_t checksum, win16::FarPtr<const std::uint8_t> buffer,
                          std::uint16_t count) {
  return Update(checksum, buffer, count);
}

std::uint32_t Crc32UpdateLong(std::uint32_t checksum, const std::uint8_t* buffer,
                              std::size_t count) {
  return crc32_detail::UpdateFolded(checksum, buffer, count);
}
