// ExpandStream over random streams. Four header bytes: the unpacked size (18 bits of bytes 0 to
// 2), then a mode byte that chooses the read piece size, a read that fails, a chunk that is
// refused or work memory that is refused. An expansion must produce exactly the unpacked size
// in 16,384-byte chunks or fail with a code of the table (the failure asked for, or 1002 for a
// damaged stream), and the bytes must not depend on how the input is handed out.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common.h"
#include "korvelin/expand.h"
#include "platform/dos/faults.h"
#include "platform/host/little_endian.h"

namespace {

struct Run {
  const std::uint8_t* input = nullptr;
  std::size_t size = 0;
  std::size_t next = 0;
  std::uint16_t piece = kExpandReadBlock;
  int fail_read_at = 0;     // 1-based read call that returns 0xFFFF; 0 for none
  int refuse_write_at = 0;  // 1-based chunk that is refused; 0 for none
  int reads = 0;
  bool read_failed = false;
  bool write_refused = false;
  std::vector<std::uint8_t> output;
  std::vector<std::uint16_t> chunks;
};

Run* g_run = nullptr;

std::uint16_t Read(std::uint8_t* buffer, std::uint16_t capacity) {
  Run& run = *g_run;
  FUZZ_CHECK(capacity == kExpandReadBlock, "a read that does not offer the whole buffer");
  if (++run.reads == run.fail_read_at) {
    run.read_failed = true;
    return 0xFFFF;
  }
  const std::size_t n = std::min<std::size_t>({run.size - run.next, capacity, run.piece});
  std::copy_n(run.input + run.next, n, buffer);
  run.next += n;
  return static_cast<std::uint16_t>(n);
}

int Write(const std::uint8_t* buffer, std::uint16_t count) {
  Run& run = *g_run;
  run.chunks.push_back(count);
  if (static_cast<int>(run.chunks.size()) == run.refuse_write_at) {
    run.write_refused = true;
    return 0;
  }
  run.output.insert(run.output.end(), buffer, buffer + count);
  return 1;
}

void Expand(Run& run, std::uint32_t unpacked, bool no_memory, int& result, std::uint16_t& error) {
  g_run = &run;
  dos::faults::Reset();
  if (no_memory) dos::faults::FailNth(dos::faults::Kind::kAlloc, 1);
  error = 0xBEEF;
  result = ExpandStream(Read, Write, unpacked, error);
  dos::faults::Reset();
  g_run = nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return -1;
  const std::uint32_t unpacked = le::Load32(data) & 0x3FFFFu;
  const std::uint8_t mode = data[3];
  Run run;
  run.input = data + 4;
  run.size = size - 4;
  static constexpr std::uint16_t kPieces[] = {kExpandReadBlock, 1, 7, 100, 4096, 12287};
  run.piece = kPieces[(mode & 0x07) % 6];
  const bool no_memory = (mode & 0xF8) == 0xF8;
  if (!no_memory) {
    if (mode & 0x08) run.fail_read_at = 1 + (mode >> 4 & 0x07);
    if (mode & 0x80) run.refuse_write_at = 1 + (mode >> 4 & 0x07);
  }
  int result = -1;
  std::uint16_t error = 0;
  Expand(run, unpacked, no_memory, result, error);

  if (no_memory) {
    FUZZ_CHECK(result == 0 && error == 0, "refused work memory is not a failure with code 0");
    FUZZ_CHECK(run.chunks.empty() && run.reads == 0, "work without work memory");
    return 0;
  }
  FUZZ_CHECK(result == 0 || result == 1, "a result other than 0 or 1");
  // Every chunk but the last holds 16,384 bytes, and no more than the unpacked size arrives.
  for (std::size_t i = 0; i + 1 < run.chunks.size(); ++i) {
    FUZZ_CHECK(run.chunks[i] == kExpandChunk, "a short chunk before the last");
  }
  std::uint64_t offered = 0;
  for (const std::uint16_t c : run.chunks) offered += c;
  FUZZ_CHECK(offered <= unpacked, "more bytes than the unpacked size");
  if (result == 1) {
    FUZZ_CHECK(error == 0, "success with an error code");
    FUZZ_CHECK(offered == unpacked && run.output.size() == unpacked, "success with a wrong size");
    FUZZ_CHECK(!run.read_failed && !run.write_refused, "success after a failed callback");
  } else if (run.read_failed) {
    FUZZ_CHECK(error == kExpandReadFailed, "a failed read not reported as 1000");
  } else if (run.write_refused) {
    FUZZ_CHECK(error == kExpandWriteFailed, "a refused chunk not reported as 1001");
  } else {
    FUZZ_CHECK(error == kExpandDamaged, "a failure that is not a damaged stream");
  }

  // The same stream handed out whole gives the same bytes, as far as the first run went.
  if (run.piece != kExpandReadBlock || run.fail_read_at != 0 || run.refuse_write_at != 0) {
    Run whole;
    whole.input = data + 4;
    whole.size = size - 4;
    int whole_result = -1;
    std::uint16_t whole_error = 0;
    Expand(whole, unpacked, false, whole_result, whole_error);
    if (!run.read_failed && !run.write_refused) {
      FUZZ_CHECK(whole_result == result && whole_error == error, "the result depends on reads");
      FUZZ_CHECK(whole.output == run.output, "the bytes depend on how the input is read");
    } else {
      FUZZ_CHECK(run.output.size() <= whole.output.size() &&
                     std::equal(run.output.begin(), run.output.end(), whole.output.begin()),
                 "the bytes before a failure differ from the whole run's");
    }
  }
  return 0;
}
