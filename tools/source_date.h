// The date the tools stamp into what they write, for output that one source gives byte for byte
// again: the reproducible-builds convention SOURCE_DATE_EPOCH, decimal seconds since 1970-01-01
// 00:00 UTC, stands for "now" when it is set. A malformed value is ignored, as the convention
// asks, and the clock is read instead.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string_view>

namespace source_date {

// The latest time taken: 9999-12-31 23:59:59 UTC, so that a year always has four digits.
inline constexpr std::int64_t kLatestSeconds = 253402300799;

// The seconds a SOURCE_DATE_EPOCH value names, or nothing when the value is malformed: empty,
// anything but the digits 0-9 (no sign, no spaces), or later than kLatestSeconds. Any length is
// read without overflow: the value stops growing once it passes the latest time.
constexpr std::optional<std::int64_t> ParseEpoch(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::int64_t seconds = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    seconds = seconds * 10 + (c - '0');
    if (seconds > kLatestSeconds) return std::nullopt;
  }
  return seconds;
}

// The time to stamp into output: SOURCE_DATE_EPOCH's when it is set and well formed, else the
// clock's.
inline std::time_t Now() {
  if (const char* value = std::getenv("SOURCE_DATE_EPOCH")) {
    if (const std::optional<std::int64_t> seconds = ParseEpoch(value)) {
      return static_cast<std::time_t>(*seconds);
    }
  }
  return std::time(nullptr);
}

}  // namespace source_date
