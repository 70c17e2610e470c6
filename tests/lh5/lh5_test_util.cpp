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
State g_state;

std::uint16_t Read(std::uint8_t* buffer, std::uint16_t capacity) {
  ++g_state.run->read_calls;
  if (g_state.run->read_calls == g_state.setup.fail_read_at) {
    return 0xFFFF;
  }
  std::size_t n = std::min<std::size_t>(
      {g_state.input.size() - g_state.offset, capacity, g_state.setup.read_piece});
  std::memcpy(buffer, g_state.input.data() + g_state.offset, n);
  g_state.offset += n;
  return static_cast<std::uint16_t>(n);
}

int Write(const std::uint8_t* buffer, std::uint16_t count) {
  ++g_state.writes;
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
  g_state.run = nullptr;
  return run;
}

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
    out.push_back(static_cast<std::uint8_t>(acc_ << (8 - count_)));
  }
  return out;
}

}  // namespace lh5test
